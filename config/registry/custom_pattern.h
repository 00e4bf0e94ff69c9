// The user's own phone pattern (per-user value CustomRegExp), judged in this one place so that the
// add-on and the settings program always agree on whether it is in use.
#pragma once

#include <string>
#include <string_view>

namespace dialora {

enum class CustomPatternState {
  kAbsent,   // not read, or nothing left once trimmed
  kInvalid,  // does not compile once trimmed
  kInUse,    // compiles once trimmed: the add-on searches with it
};

struct CustomPattern {
  CustomPatternState state = CustomPatternState::kAbsent;
  std::string text;  // the trimmed pattern
};

// Judges the value's text as read (`read`: ReadCustomRegExp returned 0). The text is trimmed of
// blanks, CR and LF at both ends and then compiled (Boost.Regex, Perl syntax): judging the
// untrimmed text would accept "\d{7}\ ", which loses its escaped blank and no longer compiles.
CustomPattern JudgeCustomPattern(bool read, std::string_view text);

// Reads CustomRegExp and judges it.
CustomPattern ReadCustomPattern();

}  // namespace dialora
