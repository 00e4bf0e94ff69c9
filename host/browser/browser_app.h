// The dialora-browser program: opens addresses in Chromium, scans every loaded page and prints
// each page's address with the scanner's count.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>


namespace dialora {

struct BrowserAppOptions {
  bool headless = false;
  bool exitAfterLoad = false;  // exit once every given address has been loaded and scanned
  bool pressFirstLink = false;  // press the first call link of the first page once it is made
  std::string profileDir;      // empty: a fresh profile, removed at exit
  std::string chromium = "/usr/bin/chromium";
  std::vector<std::string> addresses;  // as given: URLs or file paths
};

// Reads the command line (without the program name). On a usage error returns nothing and sets
// *error.
std::optional<BrowserAppOptions> parseBrowserArgs(std::span<char* const> args, std::string* error);

// The address to load for a command-line argument: a URL ("http:", "file:", "about:", "data:",
// ...) as it is, otherwise the path of an existing file as a file: URL. Nothing (and *error) for
// a path that does not exist.
std::optional<std::string> addressFor(const std::string& argument, std::string* error);

// Runs the program: starts the browser, opens every address in its own tab with the add-on's
// object on it (which scans the page 200 ms after its last page event and makes its call links),
// and prints "<address>\t<count>" to `out` per scan result. Returns the exit code: 0, or 1 when
// the browser could not start or ended before every page was scanned.
int runBrowserApp(const BrowserAppOptions& options, std::ostream& out, std::ostream& err);

}  // namespace dialora
