// Which generation of the operating system this is.
#pragma once

namespace dialora::system_info {

// True on a system with per-user protection of machine-wide settings, where a per-user value of
// the system goes through the broker.
bool ModernSystem();

}  // namespace dialora::system_info
