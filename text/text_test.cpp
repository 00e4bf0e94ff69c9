/*
 * Table-driven tests of the ASCII, atoi-like and hex helpers. Each check streams its input into
 * the failure message.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "text/ascii.h"
#include "text/atoi_like.h"
#include "text/hex.h"

namespace dialora::text {
namespace {

TEST(Ascii, FoldsLettersOnly) {
  // '@', '[', '`' and '{' sit just outside the letter ranges, and the high bytes must also pass
  // through unchanged.
  const std::string bytes = "AZaz@[`{09 \xC3\x84\xFF";
  EXPECT_EQ(LowerAscii(bytes), "azaz@[`{09 \xC3\x84\xFF");
  EXPECT_EQ(UpperAscii(bytes), "AZAZ@[`{09 \xC3\x84\xFF");
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Content-Type", "content-TYPE", true}, {"", "", true},      {"a", "ab", false},
      {"@", "`", false},                      {"[", "{", false},   {"\xC3\x84", "\xC3\xA4", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

TEST(Ascii, TrimsBlanksAndLineBreaksOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {" \r\n", ""}, {" a b\r\n", "a b"}, {"\ta\t", "\ta\t"}, {"\\d{7}\\ ", "\\d{7}\\"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TrimBlanksAndLineBreaks(in), out) << in;
}

TEST(AtoiLike, ReadsAsCDoes) {
  const std::pair<const char*, int> cases[] = {
      {"42", 42},
      {"  \t\n\v\f\r42abc", 42},
      {"+7", 7},
      {"-7", -7},
      {"", 0},
      {"x1", 0},
      {"- 1", 0},
      {"007", 7},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"99999999999999999999999", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-99999999999999999999999", INT_MIN},
  };
  for (const auto& [in, value] : cases) EXPECT_EQ(AtoiLike(in), value) << in;
}

TEST(Hex, ReadsAndWritesDigits) {
  const std::string digits = "0123456789abcdefABCDEF";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Indices 0 to 15 give their own value; 'A' to 'F' sit at indices 16 to 21 and give 10 to 15
    // through i - 6.
    EXPECT_EQ(HexDigitValue(digits[i]), static_cast<int>(i < 16 ? i : i - 6)) << digits[i];
  }
  // Each of these bytes sits just beside a digit range or is outside ASCII.
  for (char c : std::string("/:@`gG \xFF")) EXPECT_EQ(HexDigitValue(c), -1) << c;
  std::string out;
  AppendHexByte(out, 0x00);
  AppendHexByte(out, 0xAB);
  AppendHexByte(out, 0xAB, HexCase::kUpper);
  AppendHexByte(out, 0xFF);
  EXPECT_EQ(out, "00abABff");
  // The predicate escapes space, controls and 0x7F and above, but not '%'. So "b%" stays as it is
  // before "%7F%FF".
  EXPECT_EQ(PercentEscape("a b%\x7F\xFF", [](unsigned char b) { return b <= 0x20 || b >= 0x7F; }),
            "a%20b%%7F%FF");
}

}  // namespace
}  // namespace dialora::text
