/*
 * Checks which command lines count as the About switch, and that argument vectors turned into text
 * keep the same answer.
 */
#include "settings_app/command_line.h"

#include <gtest/gtest.h>

namespace dialora {
namespace {

TEST(CommandLine, AboutOnlyForTheWholeWordAfterTheProgramName) {
  const struct {
    const char* line;
    bool about;
  } kCases[] = {
      {"Settings --about", true},
      {"Settings --ABOUT", true},
      {"Settings    --About", true},
      {"Settings\t--about", true},
      {"\"C:\\Program Files\\Dialora\\Settings.exe\" --about", true},
      {"\"/opt/my dialora/Settings\"   --aBouT", true},
      {"Settings", false},
      {"Settings ", false},
      {"Settings --about x", false},
      {"Settings --about ", false},
      {"Settings -about", false},
      {"Settings --aboutx", false},
      {"Settings \"--about\"", false},
      {"", false},
  };
  // A quoted "--about" fails because the quotes stay in the text compared. A trailing blank fails
  // because only the blanks before the switch are skipped.
  for (const auto& c : kCases) EXPECT_EQ(IsAboutCommandLine(c.line), c.about) << c.line;
}

TEST(CommandLine, ArgumentVectorsBecomeTheTextACallerWouldWrite) {
  const struct {
    std::vector<const char*> argv;
    const char* line;
    bool about;
  } kCases[] = {
      {{"/opt/d/Settings", "--ABOUT"}, "\"/opt/d/Settings\" --ABOUT", true},
      {{"/opt/d/Settings"}, "\"/opt/d/Settings\"", false},
      {{"Settings", "--about", "x"}, "\"Settings\" --about x", false},
      {{"Settings", "--about "}, "\"Settings\" \"--about \"", false},
      {{"Settings", "  --about"}, "\"Settings\" \"  --about\"", false},
      {{"Settings", ""}, "\"Settings\" \"\"", false},
  };
  // Quoting keeps an argument's blanks inside it, so "  --about" or "--about " never turns into
  // the bare switch, while "--ABOUT" stays plain and still matches.
  for (const auto& c : kCases) {
    std::string line = CommandLineFromArguments(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(IsAboutCommandLine(line), c.about) << line;
  }
}

}  // namespace
}  // namespace dialora
