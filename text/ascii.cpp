/*
 * The string versions apply the single-character folds to a copy. The comparison rejects different
 * lengths first, then folds each pair of bytes.
 */
#include "text/ascii.h"

namespace dialora::text {

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // "Content-Type" matches "content-TYPE", but "@" and "`" differ because only letters are
    // folded.
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string_view TrimBlanksAndLineBreaks(std::string_view s) {
  // Tabs are kept, so "\ta\t" comes back unchanged.
  auto drop = [](char c) { return c == ' ' || c == '\r' || c == '\n'; };
  while (!s.empty() && drop(s.front())) s.remove_prefix(1);
  while (!s.empty() && drop(s.back())) s.remove_suffix(1);
  // The result views the caller's storage, which must outlive it.
  return s;
}

}  // namespace dialora::text
