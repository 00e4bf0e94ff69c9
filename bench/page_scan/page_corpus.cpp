/*
 * Builds the page-scan bench's pages. It reads the .html files under a folder in name order and
 * puts telephone numbers into each one: a sentence in about one paragraph in four, and a contact
 * block before the end of the body. Pages are kept until a page count or a byte budget is reached.
 * When the folder yields no page, it builds manual-shaped pages from prose paragraphs instead. The
 * seed starts at 1 and goes up by one for each page, so the same input gives the same pages.
 */
#include "bench/page_scan/page_corpus.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "bench/corpus/prose_corpus.h"

namespace dialora::bench {
namespace {

// Numbers in the shapes pages show them, each with a sentence around it.
constexpr const char* kNumbers[] = {
    "(555) 201-4490", "555-201-4491",  "+1 555 201 4492",  "+44 20 7946 0958",
    "555.201.4493",   "0049 30 901820", "+33 4 72 10 30 30", "1-555-201-4494",
};
// Each sentence holds exactly one %s, which fill relies on.
constexpr const char* kSentences[] = {
    " For help call %s on weekdays.",
    " Questions about this page? Our desk answers on %s.",
    " (Training: %s, ask for the course office.)",
    " Fax corrections to %s.",
};

// Replaces the first %s with the number; a sentence without one would make find return npos and
// replace throw.
std::string fill(const char* sentence, const char* number) {
  std::string s = sentence;
  s.replace(s.find("%s"), 2, number);
  return s;
}

// Two draws pick the Sales and Support numbers, which may be the same. The footer adds digit runs
// shaped like a date, an address and a year range, none of them in kNumbers.
std::string contactBlock(std::mt19937& random) {
  auto pick = [&] { return kNumbers[random() % std::size(kNumbers)]; };
  std::string block = "<div class=\"contact\"><h3>Contact</h3><table><tr><td>Sales</td><td>";
  block += pick();
  block += "</td></tr><tr><td>Support</td><td>";
  block += pick();
  block += "</td></tr></table><p>Page updated 2023-01-17, mirror 192.168.10.20, "
           "revision 1999-2023.</p></div>";
  return block;
}

// A page of generated prose in the shape of a manual page.
std::string generatedPage(const std::vector<std::string>& paragraphs, std::size_t& next,
                          std::size_t count, int index) {
  std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Manual page " +
                     std::to_string(index) + "</title></head><body><div id=\"content\"><h1>" +
                     "Manual page " + std::to_string(index) + "</h1>";
  // `next` is shared across calls, so each page takes the next `count` unused paragraphs, and the
  // last page may have fewer. After every fifth paragraph (i = 4, 9, ...) a preformatted block
  // follows.
  for (std::size_t i = 0; i < count && next < paragraphs.size(); ++i, ++next) {
    page += "<div class=\"paragraph\"><p>" + paragraphs[next] + "</p></div>\n";
    if (i % 5 == 4) page += "<pre>  $ example --option value\n  output line</pre>\n";
  }
  page += "</div></body></html>";
  return page;
}

}  // namespace

std::string withNumbers(const std::string& page, unsigned seed) {
  std::mt19937 random(seed);
  std::string out;
  out.reserve(page.size() + 1024);
  std::size_t from = 0;
  while (true) {
    std::size_t at = page.find("</p>", from);
    if (at == std::string::npos) break;
    out.append(page, from, at - from);
    // The sentence goes in front of its </p>, so it stays inside the paragraph. One draw of
    // random() % 4 per paragraph puts a sentence into about one paragraph in four.
    if (random() % 4 == 0) {
      out += fill(kSentences[random() % std::size(kSentences)],
                  kNumbers[random() % std::size(kNumbers)]);
    }
    // from steps past the four bytes of </p> once the tag is copied, so the next find starts after
    // it.
    from = at;
    out += "</p>";
    from += 4;
  }
  out.append(page, from, std::string::npos);
  // The contact block goes before the last </body>, or at the end of a page that has none.
  std::size_t body = out.rfind("</body>");
  if (body == std::string::npos) body = out.size();
  out.insert(body, contactBlock(random));
  return out;
}

PageCorpus loadPageCorpus(const std::string& folder, std::size_t maxPages, std::size_t maxBytes) {
  PageCorpus corpus;
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Errors while walking, including a missing folder, end the walk quietly; only regular files
    // ending in .html are kept.
    if (it->is_regular_file(ec) && it->path().extension() == ".html") files.push_back(it->path());
  }
  // Sorting fixes the order, so each seed always goes with the same file.
  std::sort(files.begin(), files.end());
  unsigned seed = 1;
  for (const auto& file : files) {
    if (corpus.pages.size() >= maxPages) break;
    std::ifstream in(file, std::ios::binary);
    std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    page = withNumbers(page, seed++);
    // The first page that would pass maxBytes ends the load rather than being skipped. If even the
    // first page is too big, the corpus stays empty and generated pages are used.
    if (corpus.bytes + page.size() > maxBytes) break;
    corpus.bytes += page.size();
    corpus.pages.push_back(std::move(page));
  }
  if (!corpus.pages.empty()) {
    corpus.source = folder;
    return corpus;
  }

  // No manuals here: pages of generated prose, about 40 KB each.
  const std::vector<std::string> paragraphs = corpus::proseParagraphs(maxBytes, 7);
  std::size_t next = 0;
  // Sixty paragraphs per page; the loop stops at maxPages, at maxBytes, or when the paragraphs run
  // out.
  for (int i = 0; corpus.pages.size() < maxPages && next < paragraphs.size(); ++i) {
    std::string page = withNumbers(generatedPage(paragraphs, next, 60, i), seed++);
    if (corpus.bytes + page.size() > maxBytes) break;
    corpus.bytes += page.size();
    corpus.pages.push_back(std::move(page));
  }
  corpus.source = "generated prose pages";
  return corpus;
}

}  // namespace dialora::bench
