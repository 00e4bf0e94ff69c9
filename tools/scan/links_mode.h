// dialora-scan --links [--settings FILE] PAGE.html: the scan and then the call-link pass, as the
// add-on runs them on a page, with the installation's templates, script, popup and style.
#pragma once

#include <iosfwd>
#include <string>

namespace dialora::scan {

// Loads the settings file (`settingsPath`, or the user's own when empty), scans the page at
// `pagePath`, runs the call-link pass over the page and every frame document that has a body, and
// writes the pages as the page mode does. Returns the exit code: 0 after the pass, 2 when the
// page or the settings file cannot be read, 3 when the pattern library gave up on the page, 4
// when the installation's link templates or image values are missing, 5 when the pass failed
// (its page injection or reading a marker; what it did stays in the printed page).
// The links carry their address without the password digest, as in the browser, unless
// `withDigest`: then the printed page holds the digest in the clear.
int runLinksMode(const std::string& pagePath, const std::string& settingsPath, std::ostream& out,
                 std::ostream& err, bool withDigest = false);

}  // namespace dialora::scan
