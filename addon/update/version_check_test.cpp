/*
 * Table-driven tests for the four version helpers: each case gives an input and the expected text
 * or number, and the loop reports the failing input (or SCOPED_TRACE name) with each mismatch.
 */
#include "addon/update/version_check.h"

#include <gtest/gtest.h>

namespace dialora {
namespace {

// "1..3" gives 100 because reading stops at the empty second number, so the third is never read.
// "-1.0.0" gives -100 wrapped to unsigned 32 bits.
TEST(ParseVersionNumber, ReadsThreeNumbersAsScanfDoes) {
  const struct {
    const char* text;
    std::uint32_t number;
  } cases[] = {
      {"1.2.3", 123},       {"2.0.10", 210},      {"1.2.3 beta2", 123},  {" 1. 2. 3", 123},
      {"1.2", 120},         {"7", 700},           {"x.1.1", 0},          {"", 0},
      {"1..3", 100},        {"1.2.3.4", 123},     {"-1.0.0", 0xFFFFFF9Cu},
      {"99999999999.0.0", 0x7FFFFFFFu * 100u},  // stops at INT_MAX, then wraps as 32 bits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseVersionNumber(c.text), c.number) << c.text;
  }
}

// %02d only pads and never cuts, so a month of 123 stays three digits. The last case shows the
// 19-character limit cutting the first number to five digits.
TEST(ReleaseDateStamp, YearMonthDayOfDayMonthYear) {
  const struct {
    const char* released;
    const char* stamp;
  } cases[] = {
      {"21-05-2008", "08.05.21"}, {"1-2-2010", "10.02.01"},   {"21-05", "00.05.21"},
      {"", "00.00.00"},           {"x-05-2008", "00.00.00"},  {"5-123-2008", "08.123.05"},
      {"2147483647-2147483647-9", "09.2147483647.21474"},  // at most 19 characters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReleaseDateStamp(c.released), c.stamp) << c.released;
  }
}

// An empty InstalledVersion yields "1.0.0". A missing build text still leaves the blank after the
// digits. A 200-character build text is cut to 99 characters in total.
TEST(InstalledVersionText, VersionDigitsAndBuildText) {
  EXPECT_EQ(InstalledVersionText({}), "1.0.0");
  EXPECT_EQ(InstalledVersionText({123u, "beta2"}), "1.2.3 beta2");
  EXPECT_EQ(InstalledVersionText({123u, std::nullopt}), "1.2.3 ");
  EXPECT_EQ(InstalledVersionText({std::nullopt, "beta2"}), "1.0.0");
  EXPECT_EQ(InstalledVersionText({123u, std::string(200, 'b')}).size(), 99u);
}

// A short feed version counts as installed even when CurrentVersion is higher, as long as the date
// stamps match. A build text under 8 characters never matches a stamp.
TEST(JudgeFeedVersion, ShortTextsByNumberAndDateLongTextsWhole) {
  const struct {
    const char* what;
    const char* version;
    const char* released;
    InstalledVersion installed;
    bool current;
    const char* messageVersion;
  } cases[] = {
      {"same number and date", "1.2.3", "21-05-2008", {123u, "08.05.21 rc"}, true,
       "1.2.3 08.05.21"},
      {"other build date", "1.2.3", "21-05-2008", {123u, "08.05.20"}, false, "1.2.3 08.05.21"},
      {"installed is newer, other date", "1.2.3", "21-05-2008", {124u, "07.01.01"}, false,
       "1.2.3 08.05.21"},
      {"installed is newer, same date", "1.2.3", "21-05-2008", {124u, "08.05.21"}, true,
       "1.2.3 08.05.21"},
      {"feed is newer", "1.2.4", "21-05-2008", {123u, "08.05.21"}, false, "1.2.4 08.05.21"},
      {"no CurrentVersion", "1.2.3", "21-05-2008", {std::nullopt, "08.05.21"}, false,
       "1.2.3 08.05.21"},
      {"no build text", "1.2.3", "21-05-2008", {123u, std::nullopt}, false, "1.2.3 08.05.21"},
      {"build text shorter than 8", "1.2.3", "21-05-2008", {123u, "08.05"}, false,
       "1.2.3 08.05.21"},
      {"long text equal to the installed one", "1.2.3 beta2", "21-05-2008", {123u, "beta2"},
       true, "1.2.3 beta2"},
      {"long text without CurrentVersion", "1.2.3 beta2", "", {std::nullopt, "beta2"}, false,
       "1.2.3 beta2"},
      {"long text, other build", "1.2.3 beta3", "", {123u, "beta2"}, false, "1.2.3 beta3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VersionVerdict verdict = JudgeFeedVersion(c.version, c.released, c.installed);
    EXPECT_EQ(verdict.installed, c.current);
    EXPECT_EQ(verdict.messageVersion, c.messageVersion);
  }
}

}  // namespace
}  // namespace dialora
