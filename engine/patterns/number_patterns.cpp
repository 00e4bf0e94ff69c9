#include "engine/patterns/number_patterns.h"

#include "config/registry/custom_pattern.h"
#include "engine/resources/hook_resources.h"
#include "text/ascii.h"

#include <algorithm>

namespace dialora {
namespace {

bool compiles(const std::string& pattern) {
  try {
    boost::regex compiled(pattern);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

// The pieces of the exclusion text: every piece up to the last LF, and the rest when not empty.
std::vector<std::string> splitExclusions(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (std::size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', from)) {
    pieces.push_back(trimPattern(std::string_view(text).substr(from, lf - from)));
    from = lf + 1;
  }
  if (from < text.size()) pieces.push_back(trimPattern(std::string_view(text).substr(from)));
  return pieces;
}

}  // namespace

std::string trimPattern(std::string_view text) {
  return std::string(text::TrimBlanksAndLineBreaks(text));
}

NumberPatterns::NumberPatterns() : NumberPatterns(loadPatterns(false, std::string())) {}

NumberPatterns::NumberPatterns(const std::string& phonePattern,
                               const std::vector<std::string>& exclusions)
    : phone_(phonePattern), candidateText_(kCandidatePattern), candidate_(candidateText_) {
  for (const std::string& text : exclusions) {
    Exclusion x{text, std::nullopt, nullptr};
    if (!text.empty()) {
      try {
        x.regex.emplace(text);
      } catch (const std::runtime_error&) {
        x.compileError = std::current_exception();
      }
    }
    exclusions_.push_back(std::move(x));
  }
}

std::vector<std::string> NumberPatterns::exclusionPatterns() const {
  std::vector<std::string> texts;
  for (const Exclusion& x : exclusions_) texts.push_back(x.text);
  return texts;
}

bool NumberPatterns::isCandidateText(std::string_view text) const {
  const char* const from = text.data();
  return boost::regex_search(from, from + text.size(), candidate_, boost::match_not_bob);
}

bool NumberPatterns::containsNumber(std::string_view text) const {
  return findPhone(text, 0, true).has_value();
}

std::vector<PhoneMatch> NumberPatterns::acceptedNumbers(std::string_view text) const {
  std::vector<PhoneMatch> found;
  std::size_t start = 0;
  bool first = true;
  // Matches are never empty, so `start` grows on every round and the loop ends.
  while (auto m = findPhone(text, start, first)) {
    if (acceptNumber(text.substr(m->begin, m->end - m->begin))) found.push_back(*m);
    start = m->end;
    first = false;
  }
  return found;
}

bool NumberPatterns::acceptNumber(std::string_view number) const {
  const auto digits = std::count_if(number.begin(), number.end(),
                                    [](char c) { return c >= '0' && c <= '9'; });
  if (digits < 7 || digits > 14) return false;
  const char* const from = number.data();
  for (const Exclusion& x : exclusions_) {
    if (x.compileError) std::rethrow_exception(x.compileError);
    // An empty piece has no compiled form: it could only match an empty text, which has no digits.
    if (!x.regex) continue;
    if (boost::regex_match(from, from + number.size(), *x.regex)) return false;
  }
  return true;
}

NumberPatterns loadPatterns(bool customRead, const std::string& customText,
                            const ResourceModule& resources) {
  // The custom text is judged where the settings program judges it too (custom_pattern.h).
  std::string phone;
  CustomPattern custom = JudgeCustomPattern(customRead, customText);
  if (custom.state == CustomPatternState::kInUse) phone = std::move(custom.text);
  if (phone.empty()) {
    phone = kFallbackPhonePattern;
    std::string builtIn;
    if (LoadCustomResource(resources, kPhonePatternResource, builtIn) == 0) {
      builtIn = trimPattern(builtIn);
      // The built-in text always compiles; a damaged one must not leave the set without a pattern.
      if (!builtIn.empty() && compiles(builtIn)) phone = std::move(builtIn);
    }
  }

  std::vector<std::string> exclusions;
  std::string exclusionText;
  if (LoadCustomResource(resources, kExclusionPatternsResource, exclusionText) == 0) {
    exclusions = splitExclusions(exclusionText);
  }
  return NumberPatterns(phone, exclusions);
}

NumberPatterns loadPatterns(bool customRead, const std::string& customText) {
  return loadPatterns(customRead, customText, dialoraHookResources());
}

std::string markerContent(std::string_view number) {
  static constexpr std::string_view kBreak = "<!-- -->";
  std::string out;
  out.reserve(number.size() + (number.size() / 4 + 1) * kBreak.size());
  for (std::size_t i = 0; i < number.size(); ++i) {
    out += number[i];
    if (i % 4 == 0) out += kBreak;
  }
  return out;
}

std::string displayText(std::string_view number) {
  return "&nbsp;" + markerContent(number) + "&nbsp;";
}

std::string dialString(std::string_view number) {
  // "\s" is white space as the pattern syntax classifies it, so the same rule holds for every byte.
  static const boost::regex kDialNoise("\\(|\\)|\\.|-|\\s");
  return boost::regex_replace(std::string(number), kDialNoise, "");
}

}  // namespace dialora
