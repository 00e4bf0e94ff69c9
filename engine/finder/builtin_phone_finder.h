// A fast search for the built-in phone pattern (resource 205) that gives exactly the matches of the
// plain Boost.Regex search, at close to the speed of a byte scan, and in time linear in the text
// whatever the text holds.
//
// How it stays fast and exact:
//  - Every match of the built-in pattern contains two digits, at most one of "-", "." or blank,
//    and two more digits ("55-12", "5512"). Texts without such a core are passed over at byte-scan
//    speed (eight bytes at a time looking for a digit).
//  - A match lies in a run of the pattern's own bytes (digits, blank, "+", "-", ".", "(", ")") and
//    is at most 50 bytes long; its look-behind and look-ahead test one byte on each side. So the
//    leftmost match near a core is decided by a small window of text around it.
//  - That window is matched by RE2 (no backtracking, linear time) with leftmost-first semantics,
//    which are Perl's: the same match, alternatives tried in the same order. The one-byte
//    look-around is written as a consumed byte or the edge of the searched range.
//
// The plain Boost search stays the definition of the results; the differential test beside this
// file compares both on real pages, generated texts and fuzz input.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace re2 {
class RE2;
}

namespace dialora {

// The built-in phone pattern, the exact bytes of resource 205 (332 bytes, one line). The finder
// answers for this pattern only; any other pattern text keeps the plain search.
inline constexpr std::string_view kBuiltInPhonePattern =
    "(?<!([a-zA-Z_0-9=/\\.\\,\\\"\\*\\-\\(:]))(((\\+?[0-9]{1,2}[\\-\\ \\.])?[0-9]{3}[\\-\\ \\.]"
    "[0-9]{3}[\\-\\ \\.][0-9]{4})|(((\\+)|(00)([\\-\\.\\ ]?))?([0-9]{1,4})?([\\-\\.\\ ]?)(\\(("
    "[0-9]{1,4})\\))?([\\-\\.\\ ]?)(([0-9]{1,4}([\\-\\.\\ ]?))?[0-9]{2,4}([\\-\\.\\ ]?)[0-9]{2,15}"
    "(([\\-\\.\\ ]?)[0-9]{2,3})?(([\\-\\.\\ ]?)[0-9]{2,3})?((\\ [0-9]{1})?))))(?![\\.a-zA-Z_0-9"
    "=/\\*\\-\\\"\\):])";

// A found number: the bytes [begin, end) of the searched text.
struct NumberSpan {
  std::size_t begin;
  std::size_t end;

  friend bool operator==(const NumberSpan&, const NumberSpan&) = default;
};

// The finder for the built-in phone pattern. Immutable after construction: const calls are safe
// from any thread at the same time (RE2 guards its own caches).
class BuiltInPhoneFinder {
 public:
  BuiltInPhoneFinder();
  ~BuiltInPhoneFinder();
  BuiltInPhoneFinder(const BuiltInPhoneFinder&) = delete;
  BuiltInPhoneFinder& operator=(const BuiltInPhoneFinder&) = delete;

  // True when `pattern` is the built-in pattern byte for byte, so that find() may stand in for a
  // plain search of it.
  static bool handles(std::string_view pattern) { return pattern == kBuiltInPhonePattern; }

  // The leftmost match of the built-in pattern in text[start, text.size()), exactly as Boost's
  // regex_search finds it with `start` as the search base (a look-behind sees no byte before
  // `start`), with match_not_bob for the first search of a text and match_prev_avail |
  // match_not_bob for later ones: the pattern holds no test that those flags change, so one
  // answer serves both. Never an empty match.
  // REQUIRES: start <= text.size().
  std::optional<NumberSpan> find(std::string_view text, std::size_t start) const;

 private:
  // Where the number begins inside a whole RE2 match that begins at `wholeBegin`.
  std::size_t numberBegin(std::string_view text, std::size_t start, std::size_t wholeBegin,
                          std::size_t windowEnd) const;

  std::unique_ptr<re2::RE2> window_;    // the pattern with its look-around written for RE2
  std::unique_ptr<re2::RE2> anchored_;  // the number and its look-ahead, matched at one place
};

// The one finder of the process, built on first use.
const BuiltInPhoneFinder& builtInPhoneFinder();

}  // namespace dialora
