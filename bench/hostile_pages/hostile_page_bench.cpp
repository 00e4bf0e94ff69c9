// Parse and scan times of pages built to make the in-process document slow: elements nested very
// deep with a number at the bottom, and one element with a great many attributes. Each page is
// parsed, then scanned as the worker scans a page; the times are of one run each.
//
//   dialora-hostile-page-bench [NAME...]    (all pages when no name is given)
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/scanner/page_scanner.h"
#include "platform/dom/memory/memory_document.h"

namespace {

std::string nested(int depth, const std::string& tag, const std::string& text) {
  std::string page;
  for (int i = 0; i < depth; ++i) page += "<" + tag + ">";
  return page + text;
}

std::string manyAttributes(int count) {
  std::string page = "<p";
  for (int i = 0; i < count; ++i) page += " a" + std::to_string(i) + "=x";
  return page + ">Call 555-1234</p>";
}

struct Page {
  const char* name;
  std::function<std::string()> make;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Page> pages = {
      {"deep-20000", [] { return nested(20000, "div", "Call 555-1234"); }},
      {"deep-20000-no-number", [] { return nested(20000, "div", "nothing to call"); }},
      {"deep-100000", [] { return nested(100000, "div", "Call 555-1234"); }},
      {"deep-inline-100000", [] { return nested(100000, "span", "Call 555-1234"); }},
      {"attributes-100000", [] { return manyAttributes(100000); }},
  };
  dialora::PageScanner scanner(dialora::loadPatterns(false, ""), dialora::kDefaultMaxTextLength);
  std::printf("%-24s %10s %10s %10s %6s\n", "page", "bytes", "parse s", "scan s", "found");
  for (const Page& page : pages) {
    bool wanted = argc < 2;
    for (int i = 1; i < argc; ++i) wanted = wanted || page.name == std::string(argv[i]);
    if (!wanted) continue;
    const std::string html = page.make();
    auto start = std::chrono::steady_clock::now();
    dialora::DocumentPtr doc = dialora::parseMemoryDocument(html);
    const double parse = secondsSince(start);
    start = std::chrono::steady_clock::now();
    const int found = scanner.scanRequest(*doc, nullptr, 0).count;
    const double scan = secondsSince(start);
    std::printf("%-24s %10zu %10.3f %10.3f %6d\n", page.name, html.size(), parse, scan, found);
    std::fflush(stdout);
  }
  return 0;
}
