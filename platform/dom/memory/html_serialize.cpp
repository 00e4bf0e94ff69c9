// HTML fragment serialisation: innerHTML, outerHTML and start tags.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/dom/memory/html_tree.h"
#include "platform/dom/memory/html_tree_internal.h"

namespace dialora::html {

using detail::isVoidElement;
using detail::writeClosing;
using detail::writeOpening;

namespace {

// Text directly inside these elements is written as it is, without escaping.
bool isRawTextParent(const HtmlNode* n) {
  // A null parent, as for a text node serialised on its own after removal, or any parent outside
  // the HTML namespace, gives escaped text.
  if (n == nullptr || n->kind != NodeKind::element || n->ns != Namespace::html) return false;
  static constexpr std::string_view kRaw[] = {"style", "script", "xmp", "iframe", "noembed",
                                              "noframes", "plaintext", "noscript"};
  // The comparison is exact, so it relies on the lowercase names that parsing gives HTML elements;
  // a name stored as "Script" would not match.
  return std::find(std::begin(kRaw), std::end(kRaw), n->name) != std::end(kRaw);
}

// Always escapes "&", "<" and ">"; in attribute mode it also escapes the double quote, since
// writeStartTag always quotes values with it. For example, the value a"b&c becomes a&quot;b&amp;c
// in attribute mode, and a"b&amp;c in text mode.
void escapeInto(std::string_view s, bool attributeMode, std::string& out) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '&') {
      out += "&amp;";
    } else if (c == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0') {
      // The byte pair 0xC2 0xA0 becomes one entity, and the extra ++i skips the second byte. A
      // lone 0xC2 is copied as it is.
      out += "&nbsp;";  // U+00A0 in UTF-8
      ++i;
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"' && attributeMode) {
      out += "&quot;";
    } else {
      out += c;
    }
  }
}

// Every attribute is written with a quoted value, even an empty one, as name="". Names are written
// as stored, and a void element gets no closing slash.
void writeStartTag(const HtmlNode& n, std::string& out) {
  out += '<';
  out += n.name;
  for (const Attribute& a : n.attributes) {
    out += ' ';
    out += a.name;
    out += "=\"";
    escapeInto(a.value, true, out);
    out += '"';
  }
  out += '>';
}

}  // namespace

namespace detail {

// Void elements are written with no children and no end tag, even when their children vector is
// not empty.
bool isVoidElement(const HtmlNode& n) {
  if (n.kind != NodeKind::element || n.ns != Namespace::html) return false;
  static constexpr std::string_view kVoid[] = {
      "area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img",
      "input", "keygen", "link", "meta", "param", "source", "track", "wbr"};
  return std::find(std::begin(kVoid), std::end(kVoid), n.name) != std::end(kVoid);
}

// Returns true when the caller must write the node's children and then call writeClosing. A
// document writes nothing of its own but returns true, so its children still get written.
bool writeOpening(const HtmlNode& n, std::string& out) {
  switch (n.kind) {
    case NodeKind::element:
      writeStartTag(n, out);
      return !isVoidElement(n);
    case NodeKind::text:
      if (isRawTextParent(n.parent)) {
        out += n.data;
      } else {
        escapeInto(n.data, false, out);
      }
      return false;
    case NodeKind::comment:
      out += "<!--";
      out += n.data;
      out += "-->";
      return false;
    case NodeKind::doctype:
      out += "<!DOCTYPE ";
      out += n.name;
      out += '>';
      return false;
    case NodeKind::document:
      return true;
  }
  return false;
}

void writeClosing(const HtmlNode& n, std::string& out) {
  if (n.kind != NodeKind::element) return;
  out += "</";
  out += n.name;
  out += '>';
}

}  // namespace detail

namespace {

// Writes only what is below `node`. When `node` itself is popped the stack is empty, so it gets no
// end tag; serializeNode writes that tag itself. For <p>a<b>c</b></p>, this gives a<b>c</b>.
void serializeChildrenInto(const HtmlNode& node, std::string& out) {
  if (isVoidElement(node)) return;
  std::vector<std::pair<const HtmlNode*, std::size_t>> stack;
  stack.emplace_back(&node, 0);
  while (!stack.empty()) {
    // These references point into the stack. `next` must be advanced at 534 before the push at
    // 535, because that push can reallocate the stack.
    auto& [n, next] = stack.back();
    if (next == n->children.size()) {
      const HtmlNode* done = n;
      stack.pop_back();
      if (!stack.empty()) writeClosing(*done, out);
      continue;
    }
    const HtmlNode& child = *n->children[next++];
    if (writeOpening(child, out)) stack.emplace_back(&child, 0);
  }
}

}  // namespace

std::string serializeStartTag(const HtmlNode& element) {
  std::string out;
  writeStartTag(element, out);
  return out;
}

std::string serializeChildren(const HtmlNode& node) {
  std::string out;
  serializeChildrenInto(node, out);
  return out;
}

// A text node is escaped according to its own parent. So the outerHTML of text inside a script is
// raw, and for any node that is not an element only its opening part is written.
std::string serializeNode(const HtmlNode& node) {
  std::string out;
  if (writeOpening(node, out)) {
    serializeChildrenInto(node, out);
    writeClosing(node, out);
  }
  return out;
}

}  // namespace dialora::html
