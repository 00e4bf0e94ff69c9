// dialora-browser: Chromium on the given addresses, every loaded page scanned for phone numbers.
//
//   dialora-browser [--headless] [--exit-after-load] [--press-first-link] [--profile DIR]
//                   [--chromium PATH] ADDRESS...
//
// ADDRESS is a URL or the path of a file. Per scanned page one line: the address, a tab, the
// scanner's count.
#include <iostream>
#include <span>

#include "host/browser/browser_app.h"

namespace {

constexpr const char* kUsage =
    "usage: dialora-browser [--headless] [--exit-after-load] [--press-first-link] [--profile DIR]\n"
    "                       [--chromium PATH] ADDRESS...\n";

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
  return dialora::runBrowserApp(*options, std::cout, std::cerr);
}
