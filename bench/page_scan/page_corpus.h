// The pages of the page-scan bench: real HTML manual pages (Debian's git-doc, installed by
// tools/install-deps) with telephone numbers put into them the way pages carry them: a sentence
// with a number in some paragraphs, and a contact table and a dated footer at the end of the body.
// Where the manuals are missing, pages of the same shape are generated from the prose corpus.
// Deterministic: the same files and seed give the same pages.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace dialora::bench {

struct PageCorpus {
  std::vector<std::string> pages;  // whole HTML pages
  std::string source;              // where they came from, for the report
  std::size_t bytes = 0;           // sum of the pages' sizes
};

// Up to `maxPages` pages of at most `maxBytes` bytes in all, from the HTML files under `folder`
// (sorted by name), or generated when the folder holds none.
PageCorpus loadPageCorpus(const std::string& folder, std::size_t maxPages, std::size_t maxBytes);

// Puts numbers into one page: into about one paragraph in four, and a contact block before the
// end of the body.
std::string withNumbers(const std::string& page, unsigned seed);

}  // namespace dialora::bench
