// Hex digits: reading one, writing a byte as two, and %XX escapes.
#pragma once

#include <string>
#include <string_view>

namespace dialora::text {

// 0 to 15 for '0'-'9', 'a'-'f' and 'A'-'F'; -1 for any other byte.
int HexDigitValue(char c);

enum class HexCase { kLower, kUpper };
// Appends `byte` as two hex digits: 0xAB as "ab" or "AB".
void AppendHexByte(std::string& out, unsigned char byte, HexCase hexCase = HexCase::kLower);

// `text` with every byte for which `escape` is true written as "%XX" (upper-case digits).
std::string PercentEscape(std::string_view text, bool (*escape)(unsigned char byte));

}  // namespace dialora::text
