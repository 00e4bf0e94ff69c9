#include "engine/patterns/phone_finder.h"

namespace dialora {

std::optional<PhoneMatch> plainPhoneSearch(const boost::regex& pattern, std::string_view text,
                                           std::size_t start, bool first) {
  if (start > text.size()) return std::nullopt;
  const char* const begin = text.data();
  const char* const from = begin + start;
  const char* const to = begin + text.size();
  // Without a byte before `start` there is nothing to make available.
  boost::match_flag_type flags = boost::match_not_bob;
  if (!first && start > 0) flags |= boost::match_prev_avail;

  boost::cmatch m;
  if (!boost::regex_search(from, to, m, pattern, flags, from)) return std::nullopt;
  if (m[0].first == m[0].second) {
    // An empty match would stall every loop: ask for the leftmost non-empty match instead.
    if (!boost::regex_search(from, to, m, pattern, flags | boost::match_not_null, from)) {
      return std::nullopt;
    }
  }
  const auto matchBegin = static_cast<std::size_t>(m[0].first - begin);
  const auto matchEnd = static_cast<std::size_t>(m[0].second - begin);
  return PhoneMatch{matchBegin, matchEnd};
}

PhoneFinder::PhoneFinder(const std::string& pattern)
    : pattern_(pattern),
      regex_(pattern),
      builtIn_(BuiltInPhoneFinder::handles(pattern) ? &builtInPhoneFinder() : nullptr) {}

std::optional<PhoneMatch> PhoneFinder::find(std::string_view text, std::size_t start,
                                            bool first) const {
  // The built-in pattern has a finder that gives the plain search's matches in linear time.
  if (builtIn_ != nullptr) {
    if (start > text.size()) return std::nullopt;
    const std::optional<NumberSpan> m = builtIn_->find(text, start);
    if (!m) return std::nullopt;
    return PhoneMatch{m->begin, m->end};
  }
  return plainPhoneSearch(regex_, text, start, first);
}

}  // namespace dialora
