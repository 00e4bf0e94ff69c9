/*
 * Recognises the About switch in command-line text and builds such text from an argument vector,
 * so an argument vector and a raw line are judged by the same test.
 */
#include "settings_app/command_line.h"

#include "text/ascii.h"

namespace dialora {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Quoted(std::string_view argument) {
  // An empty argument, or one holding a blank or quote, is quoted, and only quotes inside get a
  // backslash: a"b becomes "a\"b".
  bool plain = !argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos;
  if (plain) return std::string(argument);
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

bool IsAboutCommandLine(std::string_view commandLine) {
  std::size_t i = 0;
  if (i < commandLine.size() && commandLine[i] == '"') {
    std::size_t close = commandLine.find('"', 1);
    // An unclosed quote makes the whole line the program name, which leaves nothing after it, so
    // the answer is false.
    i = close == std::string_view::npos ? commandLine.size() : close + 1;
  } else {
    while (i < commandLine.size() && !IsBlank(commandLine[i])) ++i;
  }
  while (i < commandLine.size() && IsBlank(commandLine[i])) ++i;
  std::string_view rest = commandLine.substr(i);
  static constexpr std::string_view kAbout = "--about";
  // A trailing blank or a further argument changes the length, so "--about " fails.
  if (rest.size() != kAbout.size()) return false;
  for (std::size_t k = 0; k < rest.size(); ++k) {
    if (text::LowerAscii(rest[k]) != kAbout[k]) return false;
  }
  return true;
}

std::string CommandLineFromArguments(int argc, const char* const* argv) {
  // The program name is always quoted, even when plain, and a missing or null argv[0] gives "".
  std::string line = "\"" + std::string(argc > 0 && argv[0] != nullptr ? argv[0] : "") + "\"";
  for (int i = 1; i < argc; ++i) line += " " + Quoted(argv[i] != nullptr ? argv[i] : "");
  return line;
}

}  // namespace dialora
