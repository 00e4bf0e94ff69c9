// dialora-scan --numbers FILE: lists the accepted telephone numbers of a file's text.
#pragma once

#include "engine/patterns/number_patterns.h"

#include <iosfwd>
#include <string>
#include <string_view>

namespace dialora::scan {

// Writes one line per accepted number of `text`, in order: the number as found, a tab, its dial
// string. Control bytes and backslashes inside a number (possible only with a custom pattern) are
// written as escapes ("\n", "\t", "\r", "\\", "\xNN") so that each number stays on its own line.
// Throws std::runtime_error when the pattern library gives up on the text.
void listNumbers(std::string_view text, const NumberPatterns& patterns, std::ostream& out);

// The --numbers mode: reads the file at `path` as bytes, loads the patterns with the per-user
// CustomRegExp and lists the numbers on `out`. Returns the program's exit code: 0 when listed
// (even when none was found), 2 when the file cannot be read, 3 when the search failed; errors
// are explained on `err`.
int runNumbersMode(const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace dialora::scan
