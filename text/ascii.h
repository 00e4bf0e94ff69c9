// ASCII case and trimming: letters A-Z and a-z only, every other byte as it is, so the results do
// not depend on the locale or on the text being UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace dialora::text {

// 'A'-'Z' to 'a'-'z'; every other byte unchanged.
inline char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// 'a'-'z' to 'A'-'Z'; every other byte unchanged.
inline char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string LowerAscii(std::string_view s);
std::string UpperAscii(std::string_view s);
// Same length and the same bytes once ASCII letters are folded.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// `s` without blanks, CR and LF (and no other characters) at both ends.
std::string_view TrimBlanksAndLineBreaks(std::string_view s);

}  // namespace dialora::text
