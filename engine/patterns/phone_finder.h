// The one place where the phone pattern is searched in a text. The page scanner's wrapNumbers, its
// count pass and NumberPatterns::containsNumber all go through PhoneFinder::find, so they agree on
// what a match is.
//
// Contract of a search (kept narrow so that a faster finder can replace the inside of find() for
// the built-in pattern and must give exactly the same answers as plainPhoneSearch):
//  - The searched range is text[start, text.size()); `start` is also Boost's search base, so a
//    look-behind never sees a byte before `start`.
//  - The first search of a text (first == true) uses match_not_bob alone: nothing before `start`
//    is visible, and "\A" does not match at `start`.
//  - Every later search (first == false) starts where the previous match ended and uses
//    match_prev_avail | match_not_bob: text[start - 1] is visible to "^", "\b" and similar tests.
//  - Matching is Perl's: the leftmost match, alternatives tried in order.
//  - Empty matches are never reported. A custom pattern may match the empty string; when the
//    leftmost match is empty, the same search is repeated with match_not_null, which gives the
//    leftmost non-empty match (none can start before the empty one, or the first search would
//    have found it there). So every match has start <= begin < end, and a loop that continues at
//    `end` always moves forward and ends.
//
// Errors: when Boost gives up on a text (its complexity limit or memory for a hostile custom
// pattern), find() throws boost::regex_error, a std::runtime_error. Nothing else escapes. The
// scanner lets it end the scan of the current page; the worker thread catches it there.
#pragma once

#include "engine/finder/builtin_phone_finder.h"

#include <boost/regex.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dialora {

// A match of the phone pattern: the bytes [begin, end) of the searched text.
struct PhoneMatch {
  std::size_t begin;
  std::size_t end;

  friend bool operator==(const PhoneMatch&, const PhoneMatch&) = default;
};

// The reference search: Boost's regex_search with the flags and base described above.
// REQUIRES: start <= text.size(). A later search (first == false) at start 0 has no byte before
// it and is searched as a first one.
std::optional<PhoneMatch> plainPhoneSearch(const boost::regex& pattern, std::string_view text,
                                           std::size_t start, bool first);

// One compiled phone pattern. Immutable after construction, so const calls are safe from any
// thread; in the add-on it lives on the worker thread.
class PhoneFinder {
 public:
  // Compiles `pattern` (Perl syntax, default options, case-sensitive).
  // Throws boost::regex_error when it does not compile.
  explicit PhoneFinder(const std::string& pattern);

  // The next match at or after `start`, or nothing. See the contract above.
  // REQUIRES: start <= text.size().
  std::optional<PhoneMatch> find(std::string_view text, std::size_t start, bool first) const;

  const std::string& pattern() const { return pattern_; }

 private:
  std::string pattern_;  // the pattern text as compiled
  boost::regex regex_;   // its compiled form
  const BuiltInPhoneFinder* builtIn_;  // the fast finder when pattern_ is the built-in one
};

}  // namespace dialora
