/*
 * Finds the running program's file by reading the /proc/self/exe link, and returns empty when the
 * link cannot be read.
 */
#include "platform/system/program_path.h"

#include <unistd.h>

#include <vector>

namespace dialora::system_info {

std::string ProgramPath() {
  std::vector<char> buffer(4096);
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // A result that fills the whole 4096-byte buffer may have been cut short, so it counts as a
  // failure.
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

}  // namespace dialora::system_info
