// dialora-reg: reads and changes the registry hives from the command line, in the manner of
// reg.exe (query, add, delete, import, export; roots HKLM, HKCU, HKCR and their long names).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace dialora {

// Runs one command line (without the program name). Questions ("overwrite (Yes/No)?") are
// answered from `in`; an answer that is not yes, or the end of `in`, cancels. Returns the exit
// code: 0 on success, 1 on any error (reported on `err` with "ERROR: ").
int RunRegTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
               std::ostream& err);

}  // namespace dialora
