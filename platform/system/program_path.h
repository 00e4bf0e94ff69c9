// The file of the running program.
#pragma once

#include <string>

namespace dialora::system_info {

// The full path of the program this process runs; empty when it cannot be had.
std::string ProgramPath();

}  // namespace dialora::system_info
