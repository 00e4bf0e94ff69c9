// Properties every scan keeps, checked on generated pages: prose with numbers of many shapes among
// dates, years and addresses, cut by inline elements, links, comments, line breaks, tables, lists
// and preformatted blocks.
//  - The page's visible text is the same after the scan: markers only wrap what was there.
//  - Marker ids are unique, and each marker holds an accepted number.
//  - A second scan changes nothing.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "bench/corpus/prose_corpus.h"
#include "engine/scanner/page_scanner.h"
#include "platform/dom/memory/memory_document.h"

namespace dialora {
namespace {

std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else out += c;
  }
  return out;
}

// Cuts a paragraph at word boundaries and puts some of the pieces in inline elements, links or
// comments, or separates them with line breaks.
std::string cutUp(const std::string& text, std::mt19937& random) {
  std::string out;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t to = text.find(' ', from + 1 + random() % 60);
    if (to == std::string::npos) to = text.size();
    const std::string piece = escape(text.substr(from, to - from));
    switch (random() % 10) {
      case 0: out += "<b>" + piece + "</b>"; break;
      case 1: out += "<a href=\"#x\">" + piece + "</a>"; break;
      case 2: out += "<span class=\"n\"><i>" + piece + "</i></span>"; break;
      case 3: out += piece + "<!-- note 555-0000 -->"; break;
      case 4: out += piece + "<br>"; break;
      case 5: out += piece + "\n"; break;
      default: out += piece; break;
    }
    from = to;
  }
  return out;
}

std::string page(const std::vector<std::string>& paragraphs, std::mt19937& random) {
  std::string html = "<!DOCTYPE html><html><head><title>t</title></head><body>";
  for (const std::string& p : paragraphs) {
    switch (random() % 6) {
      case 0: html += "<pre>" + escape(p) + "</pre>"; break;
      case 1: html += "<table><tr><td>" + cutUp(p, random) + "</td><td>x</td></tr></table>"; break;
      case 2: html += "<ul><li>" + cutUp(p, random) + "</li></ul>"; break;
      case 3: html += "<div>" + cutUp(p, random) + "<p>" + cutUp(p, random) + "</p></div>"; break;
      default: html += "<p>" + cutUp(p, random) + "</p>"; break;
    }
  }
  return html + "</body></html>";
}

std::string text(Document& doc) { return doc.body().value()->innerText().value(); }
std::string html(Document& doc) { return doc.body().value()->innerHTML().value(); }

TEST(ScanInvariants, HoldOnGeneratedPages) {
  const std::vector<std::string> paragraphs = corpus::proseParagraphs(120 * 1024, 11);
  std::mt19937 random(5);
  PageScanner scanner(loadPatterns(false, ""), kDefaultMaxTextLength);
  int markers = 0;
  for (std::size_t first = 0; first + 6 <= paragraphs.size(); first += 6) {
    const std::string source =
        page({paragraphs.begin() + first, paragraphs.begin() + first + 6}, random);
    DocumentPtr doc = parseMemoryDocument(source);
    const std::string before = text(*doc);
    ASSERT_TRUE(scanner.scanRequest(*doc, nullptr, 0).completed);
    EXPECT_EQ(text(*doc), before) << source;

    std::set<std::string> ids;
    for (int n = 0, misses = 0; misses < 50; ++n) {  // markers are numbered from 0 with few gaps
      DomResult<ElementPtr> marker = doc->getElementById("PhoneParser_" + std::to_string(n));
      if (!marker.available()) {
        ++misses;
        continue;
      }
      misses = 0;
      ++markers;
      // The number as it stood in the page's HTML: the marker's content without its comments.
      const std::string content = marker.value()->innerHTML().value();
      std::string number = content;
      for (std::size_t at; (at = number.find("<!-- -->")) != std::string::npos;) {
        number.erase(at, 8);
      }
      EXPECT_TRUE(scanner.patterns().acceptNumber(number)) << number;
      EXPECT_EQ(content, markerContent(number));
    }
    // No marker id twice in the page.
    const std::string after = html(*doc);
    for (std::size_t at = after.find("id=\"PhoneParser_"); at != std::string::npos;
         at = after.find("id=\"PhoneParser_", at + 1)) {
      const std::string id = after.substr(at, after.find('"', at + 4) - at);
      EXPECT_TRUE(ids.insert(id).second) << "duplicate marker " << id;
    }

    scanner.scanRequest(*doc, nullptr, 0);
    EXPECT_EQ(html(*doc), after) << "a second scan changed the page";
  }
  EXPECT_GT(markers, 50);  // the pages did hold numbers
}

}  // namespace
}  // namespace dialora
