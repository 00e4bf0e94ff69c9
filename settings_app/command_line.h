// The settings program's command line: "--about" shows the About dialog, anything else the main
// dialog.
#pragma once

#include <string>
#include <string_view>

namespace dialora {

// True when the text after the program name (which may be quoted) and the blanks that follow it
// is "--about" as a whole, ASCII case ignored.
bool IsAboutCommandLine(std::string_view commandLine);

// The command-line text for an argument vector: each argument separated by one blank; the
// program name and any argument that is empty or holds a blank or quote are put in quotes, as a
// caller would have to write them.
std::string CommandLineFromArguments(int argc, const char* const* argv);

}  // namespace dialora
