/*
 * Reads and writes whole files in binary mode, so bytes pass through unchanged; a file that cannot
 * be opened is read as an empty string.
 */
#include "testing/files.h"

#include <fstream>
#include <sstream>

namespace dialora::testing {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::error_code ignored;
  // Errors while making the folders are dropped, so a folder that cannot be made shows up only as
  // a write that silently does nothing.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace dialora::testing
