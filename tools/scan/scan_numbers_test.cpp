// Runs the built dialora-scan program as a real process, with its hives in a fresh folder.
#include "config/registry/registry_store.h"
#include "tools/scan/scan_program_test.h"

#include <string>
#include <vector>

namespace dialora {
namespace {

namespace fs = std::filesystem;

class ScanNumbers : public ScanProgramTest {
 protected:
  // Writes the pattern to the user hive, which the fixture keeps in the test's own folder, so each
  // test starts without a custom pattern.
  void setCustomRegExp(const std::string& pattern) {
    ASSERT_EQ(WriteRegString(RegRoot::CurrentUser, kProductKey, "CustomRegExp", pattern), 0);
  }
};

TEST_F(ScanNumbers, ListsAcceptedNumbersWithDialStrings) {
  const fs::path page = writeFile("page.html",
      "<p>Call us at (555) 123-4567 or +1 (555) 123.4567 since 1999-2008.</p>\n"
      "<td>+44 20 7946 0958</td><td>14.05.2008</td> kiosk 192.168.100.200\n"
      "<a href=\"tel:5551230000\">555-0199</a> $12.50 and 555-123\n");
  const ScanRun r = scan({"--numbers", page.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Only these four are listed, in text order; the year range, the date, the dotted address, the
  // tel: digits, the price and 555-123 are not. The dial string keeps a leading + and the digits
  // only.
  EXPECT_EQ(r.out,
            "(555) 123-4567\t5551234567\n"
            "+1 (555) 123.4567\t+15551234567\n"
            "+44 20 7946 0958\t+442079460958\n"
            "555-0199\t5550199\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(ScanNumbers, UsesTheCustomPatternOfTheUserHive) {
  const fs::path text = writeFile("text.txt", "code 555.1234. and 555-9876");
  // The custom pattern replaces the built-in one: 555-9876, which the built-in pattern lists
  // below, is not listed here.
  setCustomRegExp(" \\d{3}\\.\\d{4} ");
  ScanRun r = scan({"--numbers", text.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "555.1234\t5551234\n");

  setCustomRegExp("[0-9");  // does not compile: the built-in pattern again
  r = scan({"--numbers", text.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // With the built-in pattern back, 555.1234 is no longer listed.
  EXPECT_EQ(r.out, "555-9876\t5559876\n");

  setCustomRegExp("\\d{3}\\n\\d{4}");  // a number across a line end stays on one output line
  const fs::path lines = writeFile("lines.txt", "555\n1234");
  r = scan({"--numbers", lines.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The line end inside the number is written as the two characters backslash and n, while the
  // dial string keeps only the digits.
  EXPECT_EQ(r.out, "555\\n1234\t5551234\n");
}

TEST_F(ScanNumbers, BadInputGetsAClearErrorAndExitCode) {
  const fs::path empty = writeFile("empty.txt", "");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* errContains;
  };
  // Usage errors end with 1, and unreadable paths, a folder included, end with 2; an empty file
  // lists nothing and ends with 0.
  const Case cases[] = {
      {{}, 1, "usage:"},
      {{"--nothing", "x"}, 1, "unknown mode --nothing"},
      {{"--numbers"}, 1, "usage:"},
      {{"--numbers", "a", "b"}, 1, "usage:"},
      {{"--numbers", (dir_ / "missing.txt").string()}, 2, "cannot read"},
      {{"--numbers", dir_.string()}, 2, "cannot read"},  // a folder
      {{"--numbers", empty.string()}, 0, ""},
  };
  for (const Case& c : cases) {
    const ScanRun r = scan(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << "args: " << ::testing::PrintToString(c.args);
    EXPECT_NE(r.err.find(c.errContains), std::string::npos) << r.err;
  }
}

TEST_F(ScanNumbers, PatternLibraryFailureIsReportedNotFatal) {
  // The nested repetition over forty 1s with no y in the text makes the pattern library give up;
  // the program reports it on stderr with exit code 3 and prints no partial list.
  setCustomRegExp("(\\d+\\d+)+y");
  const fs::path digits = writeFile("digits.txt", std::string(40, '1'));
  const ScanRun r = scan({"--numbers", digits.string()});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("could not be searched"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace dialora
