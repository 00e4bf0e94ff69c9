/*
 * Turns the raw CustomRegExp text into a judgement: unread or blank text stays kAbsent, otherwise
 * the trimmed text is kept and compiled once to choose kInUse or kInvalid.
 */
#include "config/registry/custom_pattern.h"

#include <exception>

#include <boost/regex.hpp>

#include "config/registry/registry_store.h"
#include "text/ascii.h"

namespace dialora {

CustomPattern JudgeCustomPattern(bool read, std::string_view text) {
  CustomPattern pattern;
  if (!read) return pattern;
  pattern.text = std::string(text::TrimBlanksAndLineBreaks(text));
  if (pattern.text.empty()) return pattern;
  try {
    // The compiled object is dropped; only whether construction throws matters.
    boost::regex compiled(pattern.text);  // Perl syntax, default options
    pattern.state = CustomPatternState::kInUse;
  } catch (const std::exception&) {
    pattern.state = CustomPatternState::kInvalid;
  }
  return pattern;
}

CustomPattern ReadCustomPattern() {
  std::string text;
  const bool read = ReadCustomRegExp(text) == 0;
  return JudgeCustomPattern(read, text);
}

}  // namespace dialora
