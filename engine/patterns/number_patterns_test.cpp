#include "engine/patterns/number_patterns.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace dialora {
namespace {

// The accepted numbers of `text`, as strings.
std::vector<std::string> acceptedIn(const NumberPatterns& p, const std::string& text) {
  std::vector<std::string> out;
  for (const PhoneMatch& m : p.acceptedNumbers(text)) {
    out.push_back(text.substr(m.begin, m.end - m.begin));
  }
  return out;
}

// Each number between realistic text on both sides, searched and judged as the scanner does.
TEST(NumberPatterns, FindsAndAcceptsNumbersInContext) {
  struct Case {
    const char* text;
    std::vector<std::string> accepted;
  };
  const Case cases[] = {
      {"Call 555-1234 today", {"555-1234"}},
      {"Call us at (555) 123-4567 or 555-0199.", {"(555) 123-4567"}},  // "." after forbids it
      {"Reception: +1 (555) 123.4567, billing 555 987 6543", {"+1 (555) 123.4567", "555 987 6543"}},
      {"London +44 20 7946 0958; Berlin 0049 30 1234567", {"+44 20 7946 0958", "0049 30 1234567"}},
      {"Two numbers 555-1234,555-1234", {"555-1234"}},  // the second follows a comma
      {"a 14 digit run 12345678901234 and a 15 digit run 123456789012345",
       {"12345678901234"}},
      {"short 555-123 is not a number", {}},
      {"guarded id=5551234 x5551234 5551234x 555-1234. /5551234", {}},
      {"Renovated 1999-2008 and reopened 2008-05-14", {}},
      {"On 05.14.2008 or 14.05.2008 we moved", {}},
      {"The kiosk lives at 192.168.100.200; do not call it", {}},
      {"<td> 2008-05-14</td>", {}},  // the match begins with a blank, the dates allow it
      {"Invoice no. 20081230 is not a number; 20081330 has no month 13",
       {" 20081330"}},  // the separator before it belongs to the match
      {"Not an address: 256.168.100.200 ", {"256.168.100.200"}},
      {"Parking costs $12.50 per day at 1200 Harbor Street, hours 8:00 - 17:00", {}},
  };
  const NumberPatterns p;
  for (const Case& c : cases) {
    EXPECT_EQ(acceptedIn(p, c.text), c.accepted) << "text: " << c.text;
  }
}

TEST(NumberPatterns, AcceptsByDigitCountAndExclusions) {
  struct Case {
    const char* number;
    bool accepted;
  };
  const Case cases[] = {
      {"555-1234", true},            // 7 digits
      {"555-123", false},            // 6 digits
      {"12345678901234", true},      // 14 digits
      {"123456789012345", false},    // 15 digits
      {"(555) 123-4567", true},
      {"1999-2008", false},          // year range
      {"2008-05-14", false},         // year-month-day
      {"20080514", false},           // the same without separators
      {"05.14.2008", false},         // month-day-year
      {"14.05.2008", false},         // day-month-year
      {" 2008-05-14", false},        // leading blank allowed by the date patterns
      {"2008-13-14", true},          // no month 13: not a date
      {"192.168.100.200", false},    // IPv4 address
      {"256.168.100.200", true},     // 256 is not an address part
  };
  const NumberPatterns p;
  for (const Case& c : cases) {
    EXPECT_EQ(p.acceptNumber(c.number), c.accepted) << "number: " << c.number;
  }
}

TEST(NumberPatterns, TextForms) {
  struct Case {
    const char* number;
    const char* marker;
    const char* dial;
  };
  const Case cases[] = {
      {"555-1234", "5<!-- -->55-1<!-- -->234", "5551234"},
      {"", "", ""},
      {"5", "5<!-- -->", "5"},
      {"(555) 123-4567", "(<!-- -->555)<!-- --> 123<!-- -->-456<!-- -->7", "5551234567"},
      {"+1 (555) 123.4567", "+<!-- -->1 (5<!-- -->55) <!-- -->123.<!-- -->4567<!-- -->",
       "+15551234567"},
      {"555\t12\r\n34\v\f5", "5<!-- -->55\t1<!-- -->2\r\n3<!-- -->4\v\f5<!-- -->", "55512345"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(markerContent(c.number), c.marker) << "number: " << c.number;
    EXPECT_EQ(displayText(c.number), std::string("&nbsp;") + c.marker + "&nbsp;")
        << "number: " << c.number;
    EXPECT_EQ(dialString(c.number), c.dial) << "number: " << c.number;
  }
}

TEST(NumberPatterns, CandidateText) {
  const NumberPatterns p;
  EXPECT_EQ(p.candidatePattern(), "[0-9\\-\\ \\(\\)\\+\\.]{5, 40}");
  EXPECT_TRUE(p.isCandidateText("call 555-1234 now"));
  EXPECT_TRUE(p.isCandidateText("(+ .)"));        // five of the characters, no digit needed
  EXPECT_TRUE(p.isCandidateText(std::string(60, '1')));
  EXPECT_TRUE(p.isCandidateText("1234 is four"));   // the blank after it is one of the five
  EXPECT_FALSE(p.isCandidateText("a1234b"));        // the blank in "{5, 40}" is not a character
  EXPECT_FALSE(p.isCandidateText("12a34b56"));
  EXPECT_FALSE(p.isCandidateText(""));
}

TEST(LoadPatterns, BuiltInSet) {
  const NumberPatterns p = loadPatterns(false, "ignored when not read");
  EXPECT_EQ(p.phonePattern().size(), 332u);
  EXPECT_EQ(p.phonePattern().substr(0, 40), "(?<!([a-zA-Z_0-9=/\\.\\,\\\"\\*\\-\\(:]))(((\\+?");
  const std::vector<std::string> expected = {
      R"(\s*((19)|(20))([0-9]{2})\-((19)|(20))([0-9]{2}))",
      R"(\s*((19)|(20))([0-9]{2})[\-\.]?(((0[0-9]{1})|(1[0-2]{1})))[\-\.]?(([0-2]{1}[0-9]{1})|(3[0-1]{1})))",
      R"(\s*(((0[0-9]{1})|(1[0-2]{1})))[\-\.]?(([0-2]{1}[0-9]{1})|(3[0-1]{1}))[\-\.]?((19)|(20))([0-9]{2}))",
      R"(\s*(([0-2]{1}[0-9]{1})|(3[0-1]{1}))[\-\.]?(((0[0-9]{1})|(1[0-2]{1})))[\-\.]?((19)|(20))([0-9]{2}))",
      R"(\b(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\b)",
  };
  EXPECT_EQ(p.exclusionPatterns(), expected);
}

TEST(LoadPatterns, ChoosesTheCustomPatternOnlyWhenUsable) {
  const std::string builtIn = NumberPatterns().phonePattern();
  struct Case {
    bool read;
    const char* custom;
    std::string expected;
  };
  const Case cases[] = {
      {true, " \\d{3}-\\d{4} ", "\\d{3}-\\d{4}"},   // trimmed, then used
      {true, "\r\n\\d{7}\r\n", "\\d{7}"},
      {true, "\t\\d{7}", "\t\\d{7}"},               // only blanks, CR and LF are trimmed
      {false, "\\d{7}", builtIn},                  // not read: never used
      {true, "", builtIn},
      {true, "[0-9", builtIn},                     // does not compile
      {true, "  \r\n ", builtIn},                  // nothing left after trimming
      {true, "\\d{7}\\ ", builtIn},                // trimming leaves a dangling backslash
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loadPatterns(c.read, c.custom).phonePattern(), c.expected)
        << "custom: '" << c.custom << "' read: " << c.read;
  }
  const NumberPatterns custom = loadPatterns(true, " \\d{3}-\\d{4} ");
  EXPECT_TRUE(custom.containsNumber("ext. 123-4567"));   // the built-in one refuses "." before it
  EXPECT_FALSE(NumberPatterns().containsNumber("ext.123-4567"));
  // The exclusion list is the same whichever phone pattern is chosen.
  EXPECT_EQ(custom.exclusionPatterns().size(), 5u);
}

// Resource modules standing in for a damaged or stripped library.
const unsigned char kExclusionsWithGaps[] = "\\d{7}\r\n\r\n  x+ \r\n";  // trailing LF, empty line
const unsigned char kExclusionsNoLineEnd[] = "\\d{7}\nx+";
const unsigned char kBadPhone[] = "[0-9";
const unsigned char kBadExclusion[] = "(\\d{7}";
constexpr std::array<CustomResource, 1> kOnlyGaps = {
    {{206, kExclusionsWithGaps, sizeof kExclusionsWithGaps - 1}}};
constexpr std::array<CustomResource, 1> kOnlyNoLineEnd = {
    {{206, kExclusionsNoLineEnd, sizeof kExclusionsNoLineEnd - 1}}};
constexpr std::array<CustomResource, 2> kBadBoth = {{{205, kBadPhone, sizeof kBadPhone - 1},
                                                     {206, kBadExclusion, sizeof kBadExclusion - 1}}};

TEST(LoadPatterns, MissingOrDamagedResources) {
  const NumberPatterns none = loadPatterns(false, "", ResourceModule{});
  EXPECT_EQ(none.phonePattern(), kFallbackPhonePattern);
  EXPECT_TRUE(none.exclusionPatterns().empty());
  EXPECT_TRUE(none.acceptNumber("1999-2008"));  // nothing excludes it any more

  EXPECT_EQ(loadPatterns(false, "", ResourceModule{kOnlyGaps}).exclusionPatterns(),
            (std::vector<std::string>{"\\d{7}", "", "x+"}));
  EXPECT_EQ(loadPatterns(false, "", ResourceModule{kOnlyNoLineEnd}).exclusionPatterns(),
            (std::vector<std::string>{"\\d{7}", "x+"}));
  const NumberPatterns gaps = loadPatterns(false, "", ResourceModule{kOnlyGaps});
  EXPECT_FALSE(gaps.acceptNumber("5551234"));  // the first piece excludes it
  EXPECT_TRUE(gaps.acceptNumber("555-1234"));  // the empty piece rejects nothing

  // A phone pattern resource that does not compile leaves the fallback; an exclusion pattern that
  // does not compile fails the acceptance test with the pattern error, which the scan catches.
  const NumberPatterns bad = loadPatterns(false, "", ResourceModule{kBadBoth});
  EXPECT_EQ(bad.phonePattern(), kFallbackPhonePattern);
  EXPECT_THROW(bad.acceptNumber("555-1234"), std::runtime_error);
  EXPECT_FALSE(bad.acceptNumber("555-12"));  // the digit count decides first
}

// A custom pattern may match the empty string: no loop may stall on it.
TEST(LoadPatterns, CustomPatternsThatMatchEmptyTextsEndEveryLoop) {
  struct Case {
    const char* pattern;
    const char* text;
    bool contains;
    std::vector<std::string> accepted;
  };
  const Case cases[] = {
      {"\\b", "call 555-1234 now", false, {}},
      {"\\d*", "call 555-1234 now", true, {}},  // "555" and "1234" alone are too short
      {"[0-9-]*", "call 555-1234 or 555-9876", true, {"555-1234", "555-9876"}},
      {"(?:)|\\d{3}-\\d{4}", "555-1234", true, {"555-1234"}},
      {"x?", "", false, {}},
  };
  for (const Case& c : cases) {
    const NumberPatterns p = loadPatterns(true, c.pattern);
    ASSERT_EQ(p.phonePattern(), c.pattern);
    EXPECT_EQ(p.containsNumber(c.text), c.contains) << "pattern: " << c.pattern;
    EXPECT_EQ(acceptedIn(p, c.text), c.accepted) << "pattern: " << c.pattern;
  }
}

// Boost gives up on some custom patterns over long texts; that must reach the caller as a
// std::runtime_error it can catch, from every search operation.
TEST(LoadPatterns, HostileCustomPatternThrowsACatchableError) {
  const NumberPatterns p = loadPatterns(true, "(\\d+\\d+)+y");
  const std::string text(40, '1');
  EXPECT_THROW(p.containsNumber(text), std::runtime_error);
  EXPECT_THROW(p.acceptedNumbers(text), std::runtime_error);
  EXPECT_TRUE(p.containsNumber("1234y"));  // short texts still work
}

}  // namespace
}  // namespace dialora
