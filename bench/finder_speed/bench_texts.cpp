/*
 * Builds the texts the finder benchmarks run on: prose paragraphs, the same paragraphs wrapped in
 * page markup, real pages read from disk and the text between their tags, and hostile units read
 * from a folder. Each list but the hostile one is a function-local static, built on the first call
 * and returned unchanged afterwards.
 */
#include "bench/finder_speed/bench_texts.h"

#include "bench/corpus/prose_corpus.h"
#include "bench/page_scan/page_corpus.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

namespace dialora::bench {

const std::vector<std::string>& proseSegments(std::size_t bytes) {
  // Built once: a later call with another `bytes` still returns the first call's segments.
  static const std::vector<std::string> segments = corpus::proseParagraphs(bytes);
  return segments;
}

const std::vector<std::string>& pageSegments(std::size_t bytes) {
  static const std::vector<std::string> segments = [bytes] {
    std::vector<std::string> out;
    std::size_t i = 0;
    // Seed 2, not the default 1 that proseSegments uses.
    for (const std::string& p : corpus::proseParagraphs(bytes, 2)) {
      // Gives each paragraph's markup its own number, e.g. i = 3 gives 23757.
      const std::string n = std::to_string(i * 7919 % 100000);
      std::string page;
      for (const std::string_view piece :
           {std::string_view("<div class=\"col-md-6 item-"), std::string_view(n),
            std::string_view("\" id=\"post-"), std::string_view(n),
            std::string_view("\" style=\"margin:12px 0 8px;width:33.3%\"><p>"), std::string_view(p),
            std::string_view(" <a href=\"https://example.com/2024/05/story-"), std::string_view(n),
            std::string_view(".html?utm_id="), std::string_view(n),
            std::string_view("&amp;page=2\">Read more</a></p><img src=\"/img/"), std::string_view(n),
            std::string_view("_640x480.jpg\" width=\"640\" height=\"480\" alt=\"\"></div>")}) {
        page += piece;
      }
      out.push_back(std::move(page));
      ++i;
    }
    return out;
  }();
  return segments;
}

const std::vector<std::string>& realPages() {
  static const std::vector<std::string> pages =
      loadPageCorpus("/usr/share/doc/git-doc", 40, std::size_t{1} << 20).pages;
  return pages;
}

const std::vector<std::string>& realPageSegments() {
  static const std::vector<std::string> segments = [] {
    std::vector<std::string> out;
    for (const std::string& page : realPages()) {
      std::size_t from = 0;
      while (from < page.size()) {
        // A missing '<' becomes page.size(), so the text after the last tag is kept.
        const std::size_t open = std::min(page.find('<', from), page.size());
        // Empty runs between adjacent tags are skipped.
        if (open > from) out.push_back(page.substr(from, open - from));
        const std::size_t close = page.find('>', open);
        // A '<' with no closing '>' ends the page, dropping what follows it.
        if (close == std::string::npos) break;
        from = close + 1;
      }
    }
    return out;
  }();
  return segments;
}

std::vector<HostileText> hostileUnits() {
  std::vector<HostileText> units;
  for (const auto& entry : std::filesystem::directory_iterator(DIALORA_HOSTILE_DIR)) {
    std::ifstream in(entry.path(), std::ios::binary);
    units.push_back({entry.path().filename().string(),
                     std::string(std::istreambuf_iterator<char>(in), {})});
  }
  // Sorted by name because directory iteration order is unspecified.
  std::sort(units.begin(), units.end(),
            [](const HostileText& a, const HostileText& b) { return a.name < b.name; });
  return units;
}

std::string repeatTo(const std::string& unit, std::size_t bytes) {
  std::string text;
  // An empty unit would never grow the text, so it gives an empty text.
  if (unit.empty()) return text;
  text.reserve(bytes + unit.size());
  while (text.size() < bytes) text += unit;
  // Cuts the last copy short: a 5-byte unit to 12 bytes grows to 15, then becomes 12.
  text.resize(bytes);
  return text;
}

std::size_t totalBytes(const std::vector<std::string>& segments) {
  std::size_t n = 0;
  for (const std::string& s : segments) n += s.size();
  return n;
}

}  // namespace dialora::bench
