// The finder against the plain Boost search on real text: the prose corpus, real HTML pages with
// numbers put in (the page-scan bench's corpus), and the pages of the scanner's case table. Each
// text is compared whole and cut into the pieces between tags, as the scanner's segments are.
#include "bench/corpus/prose_corpus.h"
#include "bench/page_scan/page_corpus.h"
#include "engine/finder/reference_search.h"
#include "engine/scanner/scanner_cases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dialora {
namespace {

// The pieces of `html` between tags.
std::vector<std::string_view> textPieces(std::string_view html) {
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  while (from < html.size()) {
    const std::size_t open = std::min(html.find('<', from), html.size());
    if (open > from) pieces.push_back(html.substr(from, open - from));
    const std::size_t close = html.find('>', open);
    if (close == std::string_view::npos) break;
    from = close + 1;
  }
  return pieces;
}

// Compares the whole text and each piece between its tags; gives the number of texts compared.
std::size_t compareHtml(std::string_view html, const std::string& where) {
  std::size_t compared = 0;
  std::vector<std::string_view> texts = textPieces(html);
  texts.push_back(html);
  for (std::string_view text : texts) {
    const Comparison c = compareWithPlainSearch(text, text.size() / 2);
    EXPECT_FALSE(c.referenceGaveUp) << where;
    EXPECT_EQ(c.difference, "") << where << ": \"" << text.substr(0, 200) << "\"";
    if (!c.difference.empty()) return compared;
    ++compared;
  }
  return compared;
}

TEST(FinderCorpusDifferential, ProseCorpus) {
  std::size_t compared = 0;
  for (const std::string& paragraph : corpus::proseParagraphs(256 * 1024)) {
    compared += compareHtml(paragraph, "prose paragraph");
  }
  compareHtml(corpus::proseText(64 * 1024, 3), "prose text");
  RecordProperty("texts", static_cast<int>(compared));
}

TEST(FinderCorpusDifferential, RealPagesWithNumbers) {
  const bench::PageCorpus pages = bench::loadPageCorpus("/usr/share/doc/git-doc", 40, 1 << 20);
  ASSERT_FALSE(pages.pages.empty());
  std::size_t compared = 0;
  for (std::size_t i = 0; i < pages.pages.size(); ++i) {
    compared += compareHtml(pages.pages[i], pages.source + " page " + std::to_string(i));
  }
  RecordProperty("texts", static_cast<int>(compared));
  RecordProperty("bytes", static_cast<int>(pages.bytes));
}

TEST(FinderCorpusDifferential, ScannerCasePages) {
  for (const scanner_cases::ScannerCase& c : scanner_cases::scannerCases()) {
    compareHtml(c.page, c.name);
    for (const scanner_cases::PageFile& f : c.files) compareHtml(f.content, c.name);
  }
}

}  // namespace
}  // namespace dialora
