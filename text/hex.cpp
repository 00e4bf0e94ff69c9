/*
 * Converts single hex digits in both directions and builds %XX escapes. The escape rule is
 * supplied by the caller as a predicate on each byte.
 */
#include "text/hex.h"

namespace dialora::text {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The high nibble comes first: 0xAB gives 'a' then 'b', or "AB" in upper case.
void AppendHexByte(std::string& out, unsigned char byte, HexCase hexCase) {
  static constexpr char kLower[] = "0123456789abcdef";
  static constexpr char kUpper[] = "0123456789ABCDEF";
  const char* digits = hexCase == HexCase::kLower ? kLower : kUpper;
  out += digits[byte >> 4];
  out += digits[byte & 15];
}

// Each escaped byte grows the output by two; the reserve covers only the unescaped size. The
// predicate alone decides, so '%' stays literal unless it says otherwise.
std::string PercentEscape(std::string_view text, bool (*escape)(unsigned char byte)) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (escape(byte)) {
      out += '%';
      AppendHexByte(out, byte, HexCase::kUpper);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace dialora::text
