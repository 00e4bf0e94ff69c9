// Helpers shared by the files that make up the HTML tree (parsing, serialisation, rendered text
// and the read cache). Not part of the tree's interface.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/dom/memory/html_tree.h"
#include "text/ascii.h"

namespace dialora::html::detail {

inline constexpr auto& asciiEqualIgnoringCase = text::EqualsIgnoringAsciiCase;
inline std::string (&asciiLower)(std::string_view) = text::LowerAscii;

// --- serialisation (html_serialize.cpp) ----------------------------------------------------------

bool isVoidElement(const HtmlNode& n);
// Writes one node that has no children to write (or whose children come later).
// Returns true when the caller must then write the children and the end tag.
bool writeOpening(const HtmlNode& n, std::string& out);
void writeClosing(const HtmlNode& n, std::string& out);

// --- rendered text (rendered_text.cpp) -----------------------------------------------------------

bool isWhite(char c);

// How an element's content is laid out in a page without style sheets.
struct Layout {
  bool hidden = false;  // not rendered: hidden by default, or replaced by a widget or picture
  int breaks = 0;       // line breaks asked for around the content (blocks 1, paragraphs 2)
  bool pre = false;     // white space kept as written
  bool cell = false;    // a table cell
  bool row = false;     // a table row
  bool lineBreak = false;
  bool tablePart = false;  // table structure, between whose parts white space makes no box
  bool replaced = false;   // shown as a box of its own (a picture, a field), with no text
};

const Layout& layoutOf(const HtmlNode& n);
bool isNotRendered(const HtmlNode& n);
bool isPreformatted(const HtmlNode& n);
bool hasFollowingSibling(const HtmlNode& n, std::initializer_list<std::string_view> names);
// True when a table row has another row after it in the same table.
bool hasFollowingRow(const HtmlNode& row);
bool isTableStructure(const HtmlNode* n);
// What stands next to an inline element on its line, looking backwards or forwards from it:
// +1 text that a space beside the element separates from it (the space is kept),
// -1 the line's edge or white space (the space collapses away), 0 nothing seen yet.
int lookAcross(const HtmlNode& start, bool forward);

}  // namespace dialora::html::detail
