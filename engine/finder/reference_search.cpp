/*
 * Implements the Boost reference search and the comparison built on it. matchSequence drives any
 * SearchStep from offset 0, each next search starting at the end of the previous match;
 * compareWithPlainSearch runs it once with the Boost step and once with the finder, then checks
 * one extra search from a chosen start. The compiled regex is one function-local static shared by
 * every call.
 */
#include "engine/finder/reference_search.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>

namespace dialora {

// Compiled on the first call and reused by every later one.
const boost::regex& builtInPhoneRegex() {
  static const boost::regex regex{std::string(kBuiltInPhonePattern)};
  return regex;
}

std::optional<NumberSpan> plainSearch(const boost::regex& pattern, std::string_view text,
                                      std::size_t start, bool first) {
  const char* const begin = text.data();
  const char* const from = begin + start;
  const char* const to = begin + text.size();
  // `from` is also passed as the search base; for later searches match_prev_avail lets look-behind
  // see the byte before `start`, while a first search sees none even when start > 0.
  boost::match_flag_type flags = boost::match_not_bob;
  if (!first && start > 0) flags |= boost::match_prev_avail;
  boost::cmatch m;
  if (!boost::regex_search(from, to, m, pattern, flags, from)) return std::nullopt;
  return NumberSpan{static_cast<std::size_t>(m[0].first - begin),
                    static_cast<std::size_t>(m[0].second - begin)};
}

std::vector<NumberSpan> matchSequence(const SearchStep& search, std::string_view text) {
  std::vector<NumberSpan> matches;
  std::size_t start = 0;
  bool first = true;
  while (auto m = search(text, start, first)) {
    matches.push_back(*m);
    if (m->end <= start) break;  // an empty match would never move on; the built-in has none
    start = m->end;
    first = false;
  }
  return matches;
}

std::optional<NumberSpan> plainBuiltInSearch(std::string_view text, std::size_t start,
                                             bool first) {
  return plainSearch(builtInPhoneRegex(), text, start, first);
}

std::optional<NumberSpan> fastBuiltInSearch(std::string_view text, std::size_t start,
                                            bool /*first*/) {
  // The finder has no first/later mode; compareWithPlainSearch therefore expects its single answer
  // to equal the plain search in both modes.
  return builtInPhoneFinder().find(text, start);
}

namespace {

std::string describe(const std::vector<NumberSpan>& matches) {
  std::ostringstream out;
  for (const NumberSpan& m : matches) out << "[" << m.begin << "," << m.end << ")";
  // An empty list reads "none", as does a missing single match.
  return matches.empty() ? "none" : out.str();
}

std::string describe(const std::optional<NumberSpan>& m) {
  return m ? describe(std::vector<NumberSpan>{*m}) : "none";
}

}  // namespace

Comparison compareWithPlainSearch(std::string_view text, std::size_t start) {
  Comparison result;
  // Clamping keeps plainSearch's precondition start <= text.size(); the fuzz target can pass any
  // 16-bit start.
  start = std::min(start, text.size());
  try {
    const auto plain = matchSequence(plainBuiltInSearch, text);
    const auto fast = matchSequence(fastBuiltInSearch, text);
    // The sequences are compared first; if they differ, the single searches are not run, so at
    // most one difference is reported per text.
    if (plain != fast) {
      result.difference = "sequence: plain " + describe(plain) + " finder " + describe(fast);
      return result;
    }
    const auto fastFrom = builtInPhoneFinder().find(text, start);
    for (bool first : {true, false}) {
      const auto plainFrom = plainBuiltInSearch(text, start, first);
      if (plainFrom != fastFrom) {
        result.difference = "from " + std::to_string(start) + (first ? " (first)" : " (later)") +
                            ": plain " + describe(plainFrom) + " finder " + describe(fastFrom);
        return result;
      }
    }
  } catch (const std::runtime_error&) {
    result.referenceGaveUp = true;  // boost::regex_error: the plain search gave up on this text
  }
  return result;
}

}  // namespace dialora
