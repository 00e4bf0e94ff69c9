// The plain search that defines what the built-in phone pattern matches: Boost's regex_search over
// text[start, end) with `start` as the search base, match_not_bob for the first search of a text
// and match_prev_avail | match_not_bob for every later one. The fast finder is checked against it
// (tests, fuzz target) and measured beside it (bench/finder_speed).
#pragma once

#include "engine/finder/builtin_phone_finder.h"

#include <boost/regex.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dialora {

// The built-in pattern compiled by Boost (Perl syntax, default options), built on first use.
const boost::regex& builtInPhoneRegex();

// One plain search of `pattern`. Throws boost::regex_error when Boost gives up on the text.
// REQUIRES: start <= text.size().
std::optional<NumberSpan> plainSearch(const boost::regex& pattern, std::string_view text,
                                      std::size_t start, bool first);

// One search step as the scanner makes it: (text, start, first) to the next match.
using SearchStep = std::function<std::optional<NumberSpan>(std::string_view, std::size_t, bool)>;

// Every match that the scanner's wrapNumbers visits in `text`, accepted or not: a first search
// from 0, then each next search from the end of the previous match.
std::vector<NumberSpan> matchSequence(const SearchStep& search, std::string_view text);

// The two searches as SearchSteps: the plain Boost search of the built-in pattern, and the finder.
std::optional<NumberSpan> plainBuiltInSearch(std::string_view text, std::size_t start, bool first);
std::optional<NumberSpan> fastBuiltInSearch(std::string_view text, std::size_t start, bool first);

// The outcome of comparing the finder with the plain search on one text.
struct Comparison {
  bool referenceGaveUp = false;  // Boost gave up (complexity limit): nothing to compare
  std::string difference;        // empty when both agree, else what differed
};

// Compares the whole wrapNumbers sequence of matches of `text`, and one search from `start`
// (clamped to the text) as a first and as a later search.
Comparison compareWithPlainSearch(std::string_view text, std::size_t start);

}  // namespace dialora
