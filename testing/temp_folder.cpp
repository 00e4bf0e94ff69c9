/*
 * Makes a folder with a random name under the system temporary directory, trying up to 100 names.
 * The destructor removes the folder and everything in it. path_ stays empty when no folder could
 * be made.
 */
#include "testing/temp_folder.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace dialora::testing {

TempFolder::TempFolder() {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return;
  std::random_device seed;
  // Two 32-bit draws are combined into one 64-bit seed.
  std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[40];
    // The name is "dialora-test-" followed by 16 hex digits.
    std::snprintf(name, sizeof name, "dialora-test-%016llx",
                  static_cast<unsigned long long>(random()));
    const std::filesystem::path p = base / name;
    // create_directory returns false for a name that already exists, so a collision moves on to
    // the next name instead of sharing a folder.
    if (std::filesystem::create_directory(p, ec) && !ec) {  // false when it already existed
      path_ = p.string();
      return;
    }
  }
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::write(const std::string& name, const std::string& content) const {
  const std::string p = path_ + "/" + name;
  std::ofstream out(p, std::ios::binary);
  out << content;
  // Returns the path only when the stream is still good after the write.
  return out ? p : std::string();
}

}  // namespace dialora::testing
