// dialora-browser: Chromium on the given addresses, every loaded page scanned for phone numbers.
//
//   dialora-browser [--headless] [--exit-after-load] [--stats] [--profile DIR] [--chromium PATH]
//                   [--extension DIR] ADDRESS...
//
// ADDRESS is a URL or the path of a file. Per scanned page one line: the address, a tab, the
// scanner's count; with --stats also a tab, the DevTools round trips of the scan, a tab, and its
// milliseconds.
#include <iostream>
#include <span>

#include "engine/scanner/page_scanner.h"
#include "host/browser/browser_app.h"

namespace {

constexpr const char* kUsage =
    "usage: dialora-browser [--headless] [--exit-after-load] [--stats] [--profile DIR] "
    "[--chromium PATH] [--extension DIR] ADDRESS...\n";

}  // namespace

int main(int argc, char** argv) {
  std::span<char* const> args(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  if (!args.empty() && (std::string(args[0]) == "--help" || std::string(args[0]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  std::string error;
  std::optional<dialora::BrowserAppOptions> options = dialora::parseBrowserArgs(args, &error);
  if (!options) {
    std::cerr << "dialora-browser: " << error << '\n' << kUsage;
    return 2;
  }
  // Runs on the program's one scan thread: the scanner is built there on first use, from the
  // patterns and limits the registry gives, and kept for every later scan.
  dialora::PageScanStatsLog stats;
  auto scan = [&stats](const dialora::DocumentPtr& document, dialora::SyncContext& generation,
                       int expected) {
    static dialora::PageScanner scanner = dialora::loadPageScanner();
    return dialora::scanPageMeasured(scanner, *document, generation, expected, &stats);
  };
  return dialora::runBrowserApp(*options, scan, std::cout, std::cerr, &stats);
}
