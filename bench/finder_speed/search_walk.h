// The two searches the finder benches compare, and a walk over a text as wrapNumbers walks it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "engine/finder/builtin_phone_finder.h"
#include "engine/finder/reference_search.h"

namespace dialora::bench {

// Every match of `text`, each search starting where the previous match ended.
template <typename Search>
std::size_t walk(Search search, std::string_view text) {
  std::size_t count = 0;
  std::size_t start = 0;
  bool first = true;
  while (auto m = search(text, start, first)) {
    ++count;
    start = m->end;
    first = false;
  }
  return count;
}

// The plain Boost search of the built-in pattern.
inline std::optional<NumberSpan> plain(std::string_view text, std::size_t start, bool first) {
  return plainBuiltInSearch(text, start, first);
}

// The fast finder (the first and later searches are alike for the built-in pattern).
inline std::optional<NumberSpan> finder(std::string_view text, std::size_t start, bool) {
  return builtInPhoneFinder().find(text, start);
}

}  // namespace dialora::bench
