// The rendered text (innerText) of content without style sheets, worked out by walking the tree.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dom/memory/html_tree.h"
#include "platform/dom/memory/html_tree_internal.h"

namespace dialora::html {

using detail::hasFollowingRow;
using detail::hasFollowingSibling;
using detail::isNotRendered;
using detail::isPreformatted;
using detail::isTableStructure;
using detail::isWhite;
using detail::Layout;
using detail::layoutOf;
using detail::lookAcross;

namespace {

// Matches only HTML-namespace elements whose name equals one of `names`; text nodes and elements
// in other namespaces never match, even with the same name.
bool isHtml(const HtmlNode& n, std::initializer_list<std::string_view> names) {
  if (n.kind != NodeKind::element || n.ns != Namespace::html) return false;
  for (std::string_view name : names) {
    if (n.name == name) return true;
  }
  return false;
}

}  // namespace

namespace detail {

// Only these five ASCII characters count as white space; every other byte is treated as visible
// text.
bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The table is built once, on the first call, and keyed by views of string literals that live for
// the whole program; non-HTML nodes and unlisted names all share the default kInline layout.
const Layout& layoutOf(const HtmlNode& n) {
  static const Layout kInline;
  static const std::unordered_map<std::string_view, Layout> kLayouts = [] {
    std::unordered_map<std::string_view, Layout> m;
    for (std::string_view name :
         {"head", "script", "style", "template", "title", "meta", "link", "base", "noscript",
          "area", "datalist", "param", "rp", "noembed", "noframes", "source", "track"}) {
      m[name].hidden = true;
    }
    for (std::string_view name : {"textarea", "input", "select", "iframe", "frame", "object",
                                  "embed", "img", "video", "audio", "canvas"}) {
      // Replaced elements are hidden too, so their contents give no text, but lookAcross still
      // counts them as content standing on the line.
      m[name].hidden = m[name].replaced = true;
    }
    for (std::string_view name :
         {"html", "body", "address", "blockquote", "center", "dialog", "div", "figure",
          "figcaption", "footer", "form", "header", "hr", "legend", "listing", "main",
          "plaintext", "pre", "search", "xmp", "article", "aside", "h1", "h2", "h3", "h4", "h5",
          "h6", "hgroup", "nav", "section", "dir", "dd", "dl", "dt", "menu", "ol", "ul", "li",
          "table", "caption", "fieldset", "details", "summary", "optgroup", "option",
          "frameset"}) {
      // A break request of 1 asks for a line break on each side of the box; "p" asks for 2, so
      // paragraphs end up separated by a blank line.
      m[name].breaks = 1;
    }
    m["p"].breaks = 2;
    for (std::string_view name : {"pre", "listing", "xmp", "plaintext"}) m[name].pre = true;
    m["td"].cell = m["th"].cell = true;
    m["tr"].row = true;
    m["br"].lineBreak = true;
    for (std::string_view name : {"table", "tbody", "thead", "tfoot", "tr", "colgroup"}) {
      // Text children of these parents that are all white space are dropped by the walk.
      m[name].tablePart = true;
    }
    return m;
  }();
  if (n.kind != NodeKind::element || n.ns != Namespace::html) return kInline;
  auto it = kLayouts.find(n.name);
  return it == kLayouts.end() ? kInline : it->second;
}

// Only elements can be hidden; a "hidden" attribute hides its element whatever its value.
bool isNotRendered(const HtmlNode& n) {
  if (n.kind != NodeKind::element) return false;
  return layoutOf(n).hidden || n.findAttribute("hidden") != nullptr;
}

bool isPreformatted(const HtmlNode& n) { return layoutOf(n).pre; }

bool hasFollowingSibling(const HtmlNode& n, std::initializer_list<std::string_view> names) {
  if (n.parent == nullptr) return false;
  const auto& siblings = n.parent->children;
  // Only siblings after `n` are checked, so the last cell of a row gets no tab after it.
  for (std::size_t i = indexInParent(n) + 1; i < siblings.size(); ++i) {
    if (isHtml(*siblings[i], names)) return true;
  }
  return false;
}

// A row has a following row if a later "tr" sibling exists or, when it sits in a row group, a
// later sibling of that group is a "tr" or a group with a direct "tr" child; deeper nesting is not
// searched.
bool hasFollowingRow(const HtmlNode& row) {
  if (hasFollowingSibling(row, {"tr"})) return true;
  const HtmlNode* section = row.parent;
  if (section == nullptr || !isHtml(*section, {"tbody", "thead", "tfoot"}) ||
      section->parent == nullptr) {
    return false;
  }
  const auto& siblings = section->parent->children;
  for (std::size_t i = indexInParent(*section) + 1; i < siblings.size(); ++i) {
    if (isHtml(*siblings[i], {"tr"})) return true;
    if (isHtml(*siblings[i], {"tbody", "thead", "tfoot"})) {
      for (const auto& c : siblings[i]->children) {
        if (isHtml(*c, {"tr"})) return true;
      }
    }
  }
  return false;
}

bool isTableStructure(const HtmlNode* n) { return n != nullptr && layoutOf(*n).tablePart; }

// Depth-first search in the walk direction; returns 1 when content is met on the same line, -1
// when a line boundary (or, walking back, text ending in white space) comes first, and 0 when
// `start` decides nothing.
int lookAcross(const HtmlNode& start, bool forward) {
  std::vector<const HtmlNode*> pending{&start};
  while (!pending.empty()) {
    const HtmlNode& n = *pending.back();
    pending.pop_back();
    if (n.kind == NodeKind::text) {
      if (n.data.empty()) continue;
      if (forward) {
        if (!std::all_of(n.data.begin(), n.data.end(), isWhite)) return 1;
        continue;  // a run of white space collapses into the element's own
      }
      // Walking back, the nearest non-empty text decides: if it ends in white space, the space is
      // already rendered there, so a leading space of our own would collapse.
      return isWhite(n.data.back()) ? -1 : 1;
    }
    if (n.kind != NodeKind::element) continue;
    const Layout& layout = layoutOf(n);
    if (layout.replaced) return 1;
    if (isNotRendered(n)) continue;
    if (layout.breaks || layout.cell || layout.row || layout.lineBreak) return -1;
    // An inline element: its children in the direction of the walk.
    if (forward) {
      // Children are pushed in reverse so the first child is popped first.
      for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) pending.push_back(it->get());
    } else {
      for (const auto& c : n.children) pending.push_back(c.get());
    }
  }
  return 0;
}

}  // namespace detail

namespace {

// Collects innerText: text runs and requests for line breaks, merged at the end.
class TextCollector {
 public:
  // Outside preformatted content, a run of white space becomes one pending space, dropped at line
  // start and written only before the next visible character. Example: "  a  b " at line start
  // gives "a b" and leaves a space pending.
  void text(std::string_view s, bool preformatted) {
    if (preformatted) {
      if (s.empty()) return;
      flushSpace();
      current() += s;
      lineStart_ = s.back() == '\n';
      return;
    }
    for (char c : s) {
      if (isWhite(c)) {
        if (!lineStart_) pendingSpace_ = true;
        continue;
      }
      flushSpace();
      current() += c;
      lineStart_ = false;
    }
  }
  // A forced character that ends the line's spacing: "\n" for br, "\t" between table cells.
  void hard(char c) {
    pendingSpace_ = false;
    current() += c;
    lineStart_ = true;
  }
  // The text starts in the middle of a line, after other text: a leading space is kept.
  void startMidLine() { lineStart_ = false; }
  // The text ends in the middle of a line, before other text: a trailing space is kept.
  void endMidLine() { flushSpace(); }
  // Content that starts a new line box (a table cell): no space carried in from before.
  void newLineBox() {
    pendingSpace_ = false;
    lineStart_ = true;
  }
  // Example: the end of a "p" (2) followed by the start of a "div" (1) merges into a single
  // request of 2.
  void breaks(int count) {
    pendingSpace_ = false;
    lineStart_ = true;
    // Neighbouring requests merge into the largest of them.
    if (!items_.empty() && items_.back().breaks != 0) {
      items_.back().breaks = std::max(items_.back().breaks, count);
    } else {
      items_.push_back({std::string(), count});
    }
  }

  // Break requests before the first text and after the last are dropped; between texts the largest
  // one gives that many newlines. Example: "a", requests 1 and 2, then "b" gives "a\n\nb".
  std::string finish() {
    std::string out;
    int pending = 0;  // largest break request since the last text
    bool anyText = false;
    for (const Item& item : items_) {
      if (item.breaks > 0) {
        pending = std::max(pending, item.breaks);
        continue;
      }
      if (item.text.empty()) continue;
      if (anyText) out.append(static_cast<std::size_t>(pending), '\n');
      pending = 0;
      anyText = true;
      out += item.text;
    }
    return out;
  }

 private:
  struct Item {
    std::string text;
    int breaks = 0;
  };

  std::string& current() {
    // A new text item is opened after a break item, so text and break items alternate.
    if (items_.empty() || items_.back().breaks != 0) items_.push_back({});
    return items_.back().text;
  }
  void flushSpace() {
    if (pendingSpace_) {
      current() += ' ';
      pendingSpace_ = false;
    }
  }

  std::vector<Item> items_;
  bool lineStart_ = true;
  bool pendingSpace_ = false;
};

// Whether text on the same line stands before (or after) `node`, so that a space at that edge of
// its own text is rendered.
bool textBeside(const HtmlNode& node, bool after) {
  // Climbs from `node`, checking the nearest siblings first at each level, and stops at a parent
  // that is a block, cell, row or not an element, because the line cannot continue past that box.
  for (const HtmlNode* cur = &node; cur->parent != nullptr; cur = cur->parent) {
    const HtmlNode& parent = *cur->parent;
    const std::size_t at = indexInParent(*cur);
    if (after) {
      for (std::size_t i = at + 1; i < parent.children.size(); ++i) {
        if (int r = lookAcross(*parent.children[i], true)) return r > 0;
      }
    } else {
      // Counts down from at - 1 to 0 without wrapping the unsigned index.
      for (std::size_t i = at; i-- > 0;) {
        if (int r = lookAcross(*parent.children[i], false)) return r > 0;
      }
    }
    const Layout& layout = layoutOf(parent);
    if (parent.kind != NodeKind::element || layout.breaks || layout.cell || layout.row) break;
  }
  return false;
}

// Joins every descendant's text data in tree order, ignoring layout and hidden state.
std::string textContent(const HtmlNode& node) {
  std::string out;
  forEachDescendant(node, [&](const HtmlNode& n) {
    if (n.kind == NodeKind::text) out += n.data;
    return true;
  });
  return out;
}

}  // namespace

std::string renderedTextByWalk(const HtmlNode& node) {
  // Content that is not rendered gives its plain text content, as browsers do.
  for (const HtmlNode* n = &node; n != nullptr; n = n->parent) {
    // Any hidden ancestor, or the node itself, makes the whole result plain text content.
    if (isNotRendered(*n)) return textContent(node);
  }
  int preDepth = 0;
  for (const HtmlNode* n = &node; n != nullptr; n = n->parent) {
    if (isPreformatted(*n)) ++preDepth;
  }

  TextCollector collector;
  // An inline element's text continues the line it stands on.
  const Layout& own = layoutOf(node);
  // Only elements can be inline here; blocks and cells begin their own line, so no neighbouring
  // text affects their edges.
  const bool isInline = node.kind == NodeKind::element && own.breaks == 0 && !own.cell;
  if (isInline && preDepth == 0 && textBeside(node, false)) collector.startMidLine();
  struct Step {
    const HtmlNode* node;
    std::size_t next;
  };
  // An explicit stack of (node, next child index) keeps deep pages from overflowing the call
  // stack.
  std::vector<Step> stack{{&node, 0}};
  auto leave = [&](const HtmlNode& n) {
    const Layout& layout = layoutOf(n);
    if (layout.pre) --preDepth;
    if (layout.breaks) collector.breaks(layout.breaks);
    if (layout.cell && hasFollowingSibling(n, {"td", "th"})) collector.hard('\t');
    if (layout.row && hasFollowingRow(n)) collector.hard('\n');
  };
  while (!stack.empty()) {
    Step& s = stack.back();
    if (s.next == s.node->children.size()) {
      const HtmlNode* done = s.node;
      stack.pop_back();
      // The starting node's own closing effects are skipped: its breaks, tab or row newline lie
      // outside its text.
      if (!stack.empty()) leave(*done);
      continue;
    }
    const HtmlNode& child = *s.node->children[s.next++];
    switch (child.kind) {
      case NodeKind::text:
        // White space between table parts makes no box.
        if (isTableStructure(child.parent) &&
            std::all_of(child.data.begin(), child.data.end(), isWhite)) {
          break;
        }
        collector.text(child.data, preDepth > 0);
        break;
      case NodeKind::element: {
        // A hidden child is skipped together with its whole subtree.
        if (isNotRendered(child)) break;
        const Layout& layout = layoutOf(child);
        if (layout.lineBreak) {
          collector.hard('\n');
          break;
        }
        // The opening break request is made here; the matching closing one is made in `leave`.
        if (layout.breaks) collector.breaks(layout.breaks);
        if (layout.cell) collector.newLineBox();
        if (layout.pre) ++preDepth;
        stack.push_back({&child, 0});
        break;
      }
      default:
        break;
    }
  }
  // The trailing pending space is written only when text follows on the same line.
  if (isInline && preDepth == 0 && textBeside(node, true)) collector.endMidLine();
  return collector.finish();
}

// Each call makes a new TreeReadCache, so nothing is remembered between calls.
std::string renderedText(const HtmlNode& node) { return TreeReadCache().renderedText(node); }

}  // namespace dialora::html
