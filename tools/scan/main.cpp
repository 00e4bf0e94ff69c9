// dialora-scan: tries the phone-number engine on a file by hand.
//
//   dialora-scan FILE.html        scans the page and prints its HTML with the numbers wrapped
//   dialora-scan --count FILE     scans the page and prints what the scan returned
//   dialora-scan --numbers FILE   one line per accepted number: the number, a tab, its dial string
//   dialora-scan --links [--settings SETTINGS] [--show-password-digest] FILE.html
//                                 scans the page, makes the call links and prints the page with
//                                 the injected script, popup and style
//
// Each mode is one small function below, listed in kModes with its usage line.
#include "tools/scan/links_mode.h"
#include "tools/scan/numbers_mode.h"
#include "tools/scan/page_mode.h"

#include <iostream>
#include <span>
#include <string>
#include <string_view>

namespace {

// Exit code for a command line that names no known mode or has the wrong arguments.
constexpr int kUsageError = 1;

int numbersMode(std::span<char* const> args) {
  if (args.size() != 1) return -1;
  return dialora::scan::runNumbersMode(args[0], std::cout, std::cerr);
}

int countMode(std::span<char* const> args) {
  if (args.size() != 1) return -1;
  return dialora::scan::runCountMode(args[0], std::cout, std::cerr);
}

// [--settings SETTINGS] [--show-password-digest] FILE.html
int linksMode(std::span<char* const> args) {
  std::string settings;
  bool withDigest = false;
  while (args.size() > 1) {
    const std::string_view option = args[0];
    if (option == "--settings" && args.size() >= 3 && settings.empty()) {
      settings = args[1];
      args = args.subspan(2);
    } else if (option == "--show-password-digest" && !withDigest) {
      withDigest = true;
      args = args.subspan(1);
    } else {
      return -1;
    }
  }
  if (args.size() != 1 || std::string_view(args[0]).starts_with("-")) return -1;
  return dialora::scan::runLinksMode(args[0], settings, std::cout, std::cerr, withDigest);
}

// A lone file name, not an option: the page mode.
int pageMode(std::span<char* const> args) {
  if (args.size() != 1 || std::string_view(args[0]).starts_with("-")) return -1;
  return dialora::scan::runPageMode(args[0], std::cout, std::cerr);
}

struct Mode {
  std::string_view option;                 // the first argument that selects the mode; empty for
                                           // the page mode, chosen by a lone file name
  int (*run)(std::span<char* const> args); // the arguments after it; -1 when they are wrong
  std::string_view usage;                  // its line in the usage text
};

constexpr Mode kModes[] = {
    {"", pageMode,
     "dialora-scan FILE.html        scan the page and print its HTML with the numbers wrapped"},
    {"--count", countMode,
     "dialora-scan --count FILE     scan the page and print what the scan returned"},
    {"--numbers", numbersMode,
     "dialora-scan --numbers FILE   list the accepted numbers of FILE with their dial strings"},
    {"--links", linksMode,
     "dialora-scan --links [--settings SETTINGS] [--show-password-digest] FILE.html\n"
     "                                scan the page, make the call links (the user's settings\n"
     "                                file, or SETTINGS) and print the page with the injected\n"
     "                                script, popup and style; the links' addresses leave out\n"
     "                                the call-API password digest unless\n"
     "                                --show-password-digest is given, which writes the digest\n"
     "                                (it places calls as you) into the printed page"},
};

int usage(std::ostream& out, int code) {
  out << "usage:\n";
  for (const Mode& m : kModes) out << "  " << m.usage << '\n';
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char* const> args(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  if (args.empty()) return usage(std::cerr, kUsageError);
  const std::string_view first = args[0];
  if (first == "--help" || first == "-h") return usage(std::cout, 0);
  for (const Mode& m : kModes) {
    if (m.option.empty() || first != m.option) continue;
    const int code = m.run(args.subspan(1));
    return code < 0 ? usage(std::cerr, kUsageError) : code;
  }
  if (!first.starts_with("-")) {
    const int code = pageMode(args);
    return code < 0 ? usage(std::cerr, kUsageError) : code;
  }
  std::cerr << "dialora-scan: unknown mode " << first << '\n';
  return usage(std::cerr, kUsageError);
}
