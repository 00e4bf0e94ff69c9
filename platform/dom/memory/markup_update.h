// What the innerHTML and outerHTML setters of the in-process document put into the tree.
//
// gumbo, built with assertions on, ends the process on some fragments that a hostile page can
// shape (foreign "html" and "body" elements around a table, re-parsed). The scanner's writes never
// need gumbo for the page's own markup: they hand back an element's children exactly as
// serialised, with only text and marker spans ("<span id='PhoneParser_N'>") between them. Such
// markup is applied by copying the children and parsing only the text between them, which holds
// no tag but marker spans and comments and cannot reach that state. For markup that round-trips,
// this gives the tree a full parse would give. Any other markup is parsed in full.
#pragma once

#include <string_view>
#include <vector>

#include "platform/dom/memory/html_tree.h"

namespace dialora::html {

// The new children of `element` for innerHTML = `markup`.
std::vector<HtmlNodePtr> innerMarkupNodes(const HtmlNode& element, std::string_view markup);

// The nodes that take the place of `element`, whose parent is `parent`, for outerHTML = `markup`.
std::vector<HtmlNodePtr> outerMarkupNodes(const HtmlNode& element, const HtmlNode& parent,
                                          std::string_view markup);

}  // namespace dialora::html
