// Which pieces of text count as telephone numbers, and the text forms of an accepted number.
// Works on narrow (8-bit) strings only and touches no document.
#pragma once

#include "config/resources/custom_resource.h"
#include "engine/patterns/phone_finder.h"

#include <boost/regex.hpp>

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dialora {

// The phone pattern used when resource 205 cannot be loaded.
inline constexpr const char kFallbackPhonePattern[] =
    "((\\+)|(00))?([0-9]{1,3})?(\\.?)(\\(([0-9]{1})\\))?(([0-9]\\ ?\\-?){7,11})";
// The quick pre-test of an element's visible text: 5 to 40 of 0-9 - blank ( ) + . in a row.
// (The blank in "{5, 40}" is ignored by the pattern syntax.)
inline constexpr const char kCandidatePattern[] = "[0-9\\-\\ \\(\\)\\+\\.]{5, 40}";
// Resource numbers of the built-in phone pattern and the exclusion list.
inline constexpr int kPhonePatternResource = 205;
inline constexpr int kExclusionPatternsResource = 206;

// The phone, candidate and exclusion patterns, each compiled once when the set is built.
// Immutable after loading: const calls are safe from any thread (the add-on builds and uses its set
// on the worker thread).
//
// Errors: the search operations (isCandidateText, containsNumber, findPhone, acceptedNumbers,
// acceptNumber) throw boost::regex_error, a std::runtime_error, when Boost gives up on a text
// (complexity limit or memory, possible with a hostile custom pattern). acceptNumber also throws
// it for an exclusion pattern that did not compile. Callers that must survive (the page scan)
// catch std::runtime_error around the whole scan; nothing ends the process.
class NumberPatterns {
 public:
  // The built-in set: the same as loadPatterns(false, "").
  NumberPatterns();

  const std::string& phonePattern() const { return phone_.pattern(); }
  const std::string& candidatePattern() const { return candidateText_; }
  // The exclusion list in order, trimmed; empty pieces included (they reject nothing).
  std::vector<std::string> exclusionPatterns() const;

  // True when the candidate pattern is found anywhere in `text`.
  bool isCandidateText(std::string_view text) const;
  // True when the phone pattern is found anywhere in `text` (one first search, no acceptance test).
  bool containsNumber(std::string_view text) const;
  // The next phone-pattern match at or after `start`: see PhoneFinder::find for the contract
  // (first == true for the first search of a text, false for every later one; never empty).
  std::optional<PhoneMatch> findPhone(std::string_view text, std::size_t start, bool first) const {
    return phone_.find(text, start, first);
  }
  // Every accepted number of `text`, in order, searched as the scanner's wrapNumbers does:
  // a first search from 0, then each next search from the end of the previous match, whether
  // that match was accepted or not.
  std::vector<PhoneMatch> acceptedNumbers(std::string_view text) const;
  // The acceptance test for a whole match: 7 to 14 digits, and no exclusion pattern matches the
  // entire text.
  bool acceptNumber(std::string_view number) const;

 private:
  struct Exclusion {
    std::string text;                     // trimmed pattern text, possibly empty
    std::optional<boost::regex> regex;    // compiled form; absent when empty or not compiling
    std::exception_ptr compileError;      // why it did not compile, raised again when used
  };

  NumberPatterns(const std::string& phonePattern, const std::vector<std::string>& exclusions);

  friend NumberPatterns loadPatterns(bool customRead, const std::string& customText,
                                     const ResourceModule& resources);

  PhoneFinder phone_;                 // the phone pattern and its finder
  std::string candidateText_;         // kCandidatePattern
  boost::regex candidate_;            // its compiled form
  std::vector<Exclusion> exclusions_; // in list order
};

// Builds the pattern set. `customRead` and `customText` are the result of reading the per-user
// value CustomRegExp (ReadCustomRegExp returning 0, and its text). The custom text is trimmed of
// blanks, CR and LF at both ends; it is used when that leaves a pattern that compiles. Otherwise
// the phone pattern is resource 205 of `resources` (trimmed), or the fallback pattern when that
// resource is missing. The exclusion list is resource 206 split at each LF, every piece trimmed;
// empty when the resource is missing. Never fails.
NumberPatterns loadPatterns(bool customRead, const std::string& customText,
                            const ResourceModule& resources);
// The same with the add-on library's own built-in texts.
NumberPatterns loadPatterns(bool customRead, const std::string& customText);

// Removes blanks, CR and LF (and no other characters) from both ends.
std::string trimPattern(std::string_view text);

// The number's bytes with "<!-- -->" after each byte whose zero-based index is a multiple of 4:
// "555-1234" gives "5<!-- -->55-1<!-- -->234".
std::string markerContent(std::string_view number);
// "&nbsp;", the marker content, "&nbsp;".
std::string displayText(std::string_view number);
// The number without "(", ")", ".", "-" and white space: "+1 (555) 123.4567" gives "+15551234567".
std::string dialString(std::string_view number);

}  // namespace dialora
