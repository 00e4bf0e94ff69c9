/*
 * Replaces a file on Linux by writing a hidden temporary beside it and renaming that over the
 * target. ReplaceFileAtomically takes the folder and the name from the last slash and lets
 * mkostemp create the temporary. It writes the text in full through WriteWhole, which retries
 * short and interrupted writes, then flushes, closes and renames the file. On any failure up to
 * the rename it unlinks the temporary.
 */
#include "config/settings/atomic_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace dialora {
namespace {

bool WriteWhole(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool ReplaceFileAtomically(const std::string& path, std::string_view text) {
  std::size_t slash = path.rfind('/');
  // For example, "cfg/settings.xml" gives folder "cfg", name "settings.xml" and pattern
  // "cfg/.settings.xml.XXXXXX", and a bare "settings.xml" gives folder ".".
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = folder + "/." + name + ".XXXXXX";
  std::vector<char> tempPath(pattern.begin(), pattern.end());
  tempPath.push_back('\0');
  int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);  // created with mode 0600
  if (fd < 0) return false;
  bool written = WriteWhole(fd, text) && ::fsync(fd) == 0;
  // close runs even after a failed write, so the descriptor is always released; a failing close
  // also counts as a failed write.
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(tempPath.data(), path.c_str()) != 0) {
    ::unlink(tempPath.data());
    return false;
  }
  // Make the rename itself durable; the new file is in place already, so failing here is no
  // reason to report failure.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace dialora
