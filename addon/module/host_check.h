// Which programs the add-on library agrees to be loaded into.
#pragma once

#include <string>

namespace dialora::hook {

// Longest program path the check reads; a longer one is cut there.
inline constexpr std::size_t kMaxProgramPath = 260;

// False when `programPath` (cut to kMaxProgramPath), in lower case, contains "explorer.exe":
// the library never runs inside the file manager's process.
bool HostProgramAllowed(const std::string& programPath);

}  // namespace dialora::hook
