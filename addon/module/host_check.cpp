/*
 * Decides whether the library may run in a host program by a case-insensitive search of the
 * program's path.
 */
#include "addon/module/host_check.h"

namespace dialora::hook {

bool HostProgramAllowed(const std::string& programPath) {
  std::string path = programPath.substr(0, kMaxProgramPath);
  for (char& c : path)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return path.find("explorer.exe") == std::string::npos;
}

}  // namespace dialora::hook
