// dialora-scan FILE.html and dialora-scan --count FILE.html: the page scanner on a page file, read
// into the in-process document with its frames.
#pragma once

#include <iosfwd>
#include <string>

namespace dialora {
class Document;
}

namespace dialora::scan {

// Scans the page at `path` as the add-on's worker would (patterns with the per-user
// CustomRegExp, text limit from MaxHtmlToAnalyse) and writes the page's HTML after the scan, so
// that the markers show; each frame document follows, after a comment line naming its address.
// Returns the exit code: 0 after a scan, 2 when the file cannot be read, 3 when the pattern
// library gave up on the page (nothing is written to `out` then).
int runPageMode(const std::string& path, std::ostream& out, std::ostream& err);

// Writes the HTML of `doc` and then of each frame document below it, each after a comment line
// naming its address (the output of the page mode).
void writePageAndFrames(Document& doc, std::ostream& out);

// The same scan; writes only the number scanDocument returned, on a line of its own.
int runCountMode(const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace dialora::scan
