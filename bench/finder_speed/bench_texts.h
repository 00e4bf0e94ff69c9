// The texts the finder is measured on: realistic page text (the prose corpus, as plain text and
// wrapped in the markup a page's HTML holds) and hostile texts (found by hostile_search, kept in
// bench/finder_speed/hostile/).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace dialora::bench {

// The prose corpus paragraphs (about `bytes` in all), as the scanner's segments.
const std::vector<std::string>& proseSegments(std::size_t bytes = 256 * 1024);

// The same paragraphs inside page markup: tags with classes, ids, styles with sizes, links with
// numbers in their addresses, as an element's innerHTML holds them.
const std::vector<std::string>& pageSegments(std::size_t bytes = 256 * 1024);

// Real HTML pages (the page-scan bench's corpus: manual pages with numbers put in, about 1 MB),
// each cut into its pieces between tags, as the scanner's segments are.
const std::vector<std::string>& realPageSegments();
// The same pages whole.
const std::vector<std::string>& realPages();

// A hostile text: one file of bench/finder_speed/hostile/, repeated to `bytes` (cut at the end).
struct HostileText {
  std::string name;   // the file name
  std::string unit;   // the file's bytes
};
std::vector<HostileText> hostileUnits();
std::string repeatTo(const std::string& unit, std::size_t bytes);

// The total size of a list of segments.
std::size_t totalBytes(const std::vector<std::string>& segments);

}  // namespace dialora::bench
