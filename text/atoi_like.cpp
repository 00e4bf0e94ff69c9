/*
 * Skips C white space and reads an optional sign and digits into a long long, capping the value so
 * that it never overflows.
 */
#include "text/atoi_like.h"

#include <climits>

namespace dialora::text {
namespace {

bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int AtoiLike(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  // The sign must be followed directly by a digit; "- 1" gives 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT_MAX) {
      // The cap is INT_MAX, or INT_MAX+1 when negative, and negating it then gives INT_MIN. For
      // "-2147483648", the value reaches 2147483648 and the result is INT_MIN.
      value = static_cast<long long>(INT_MAX) + (negative ? 1 : 0);
      break;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace dialora::text
