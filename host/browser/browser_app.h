// The dialora-browser program: opens addresses in Chromium, scans every loaded page and prints
// each page's address with the scanner's count.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "addon/worker/scan_worker.h"
#include "host/browser/page_scan_stats.h"

namespace dialora {

struct BrowserAppOptions {
  bool headless = false;
  bool exitAfterLoad = false;  // exit once every given address has been loaded and scanned
  std::string profileDir;      // empty: a fresh profile, removed at exit
  std::string chromium = "/usr/bin/chromium";
  // The toolbar extension's folder; empty: the installation's "extension" folder, when there
  // is one.
  std::string extensionDir;
  bool stats = false;  // print each scan's DevTools round trips and milliseconds too
  std::vector<std::string> addresses;  // as given: URLs or file paths
};

// Reads the command line (without the program name). On a usage error returns nothing and sets
// *error.
std::optional<BrowserAppOptions> parseBrowserArgs(std::span<char* const> args, std::string* error);

// The address to load for a command-line argument: a URL ("http:", "file:", "about:", "data:",
// ...) as it is, otherwise the path of an existing file as a file: URL. Nothing (and *error) for
// a path that does not exist.
std::optional<std::string> addressFor(const std::string& argument, std::string* error);

// Runs the program: starts the browser, opens every address in its own tab, scans each page 200 ms
// after its last page event, and prints "<address>\t<count>" to `out` per scan; with stats, also
// the scan's round trips and milliseconds as `statsLog` has them (the scan function records them
// there). Returns the exit code: 0, or 1 when the browser could not start or ended before every
// page was scanned.
int runBrowserApp(const BrowserAppOptions& options, const PageScanFunction& scan,
                  std::ostream& out, std::ostream& err, PageScanStatsLog* statsLog = nullptr);

}  // namespace dialora
