#include "platform/dom/memory/html_tree.h"

#include <gumbo.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <unordered_map>
#include <utility>

#include "text/ascii.h"
namespace dialora::html {

namespace {

constexpr auto& asciiEqualIgnoringCase = text::EqualsIgnoringAsciiCase;
std::string (&asciiLower)(std::string_view) = text::LowerAscii;

// --- gumbo memory --------------------------------------------------------------------------------
// gumbo frees its tree recursively, which overflows the stack on deeply nested pages. Its
// allocations are therefore kept on a list of our own and released in one loop once the tree has
// been copied; gumbo_destroy_output is never called.

struct alignas(alignof(std::max_align_t)) AllocationHeader {
  AllocationHeader* prev;
  AllocationHeader* next;
};

struct GumboAllocations {
  AllocationHeader head{&head, &head};
  std::string boundedSource;  // the text gumbo parses when it is not the caller's

  GumboAllocations() = default;
  GumboAllocations(const GumboAllocations&) = delete;
  GumboAllocations& operator=(const GumboAllocations&) = delete;
  ~GumboAllocations() {
    AllocationHeader* h = head.next;
    while (h != &head) {
      AllocationHeader* next = h->next;
      std::free(h);
      h = next;
    }
  }
};

void* allocateForGumbo(void* userdata, std::size_t size) {
  auto* list = static_cast<GumboAllocations*>(userdata);
  auto* h = static_cast<AllocationHeader*>(std::malloc(sizeof(AllocationHeader) + size));
  if (h == nullptr) throw std::bad_alloc();
  h->prev = &list->head;
  h->next = list->head.next;
  list->head.next->prev = h;
  list->head.next = h;
  return h + 1;
}

void freeForGumbo(void*, void* p) {
  if (p == nullptr) return;
  AllocationHeader* h = static_cast<AllocationHeader*>(p) - 1;
  h->prev->next = h->next;
  h->next->prev = h->prev;
  std::free(h);
}

// --- bounding what gumbo reads -------------------------------------------------------------------
// gumbo compares every attribute of a tag with all those before it, and every attribute of a
// repeated "html" or "body" tag with all those the element already has: a tag with 100,000
// attributes costs minutes. No real page comes near the limits below; a page that does has the
// attributes beyond them left out before parsing. The scan follows the tokenizer closely enough
// to find tags: comments, declarations and the content of raw-text elements are passed over.

constexpr int kMaxAttributesPerTag = 256;
constexpr int kMaxRootAttributes = 256;  // over all "html" tags, and over all "body" tags

bool isTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Where the content of a raw-text element that starts at `from` ends: at its end tag, or at the
// end of the source.
std::size_t rawTextEnd(std::string_view source, std::size_t from, const std::string& name) {
  const std::string close = "</" + name;
  for (std::size_t at = source.find("</", from); at != std::string_view::npos;
       at = source.find("</", at + 2)) {
    if (source.size() - at >= close.size() &&
        asciiEqualIgnoringCase(source.substr(at, close.size()), close)) {
      return at;
    }
  }
  return source.size();
}

// The source with attributes beyond the limits taken out; `source` itself when none is.
std::string_view boundAttributes(std::string_view source, std::string& storage) {
  static constexpr std::string_view kRawText[] = {"script", "style", "textarea", "title", "xmp",
                                                  "iframe", "noembed", "noframes", "noscript"};
  std::vector<std::pair<std::size_t, std::size_t>> cuts;  // ranges to leave out
  int htmlAttributes = 0, bodyAttributes = 0;
  std::size_t i = 0;
  while ((i = source.find('<', i)) != std::string_view::npos) {
    if (source.substr(i, 4) == "<!--") {
      const std::size_t end = source.find("-->", i + 4);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    const bool endTag = i + 1 < source.size() && source[i + 1] == '/';
    const std::size_t nameStart = i + (endTag ? 2 : 1);
    if (nameStart >= source.size() || !isAsciiLetter(source[nameStart])) {
      if (nameStart < source.size() && (source[nameStart] == '!' || source[nameStart] == '?')) {
        const std::size_t end = source.find('>', nameStart);
        if (end == std::string_view::npos) break;
        i = end + 1;
      } else {
        ++i;
      }
      continue;
    }
    std::size_t p = nameStart;
    while (p < source.size() && !isTagSpace(source[p]) && source[p] != '/' && source[p] != '>') ++p;
    const std::string name = asciiLower(source.substr(nameStart, p - nameStart));
    int* shared = endTag ? nullptr
                  : name == "html" ? &htmlAttributes
                  : name == "body" ? &bodyAttributes
                                   : nullptr;
    int count = 0;
    std::size_t cutFrom = std::string_view::npos;
    while (p < source.size() && source[p] != '>') {
      if (isTagSpace(source[p]) || source[p] == '/') {
        ++p;
        continue;
      }
      const std::size_t attributeStart = p++;  // the first character may be anything, even "="
      while (p < source.size() && !isTagSpace(source[p]) && source[p] != '/' &&
             source[p] != '>' && source[p] != '=') {
        ++p;
      }
      std::size_t q = p;
      while (q < source.size() && isTagSpace(source[q])) ++q;
      if (q < source.size() && source[q] == '=') {
        p = q + 1;
        while (p < source.size() && isTagSpace(source[p])) ++p;
        if (p < source.size() && (source[p] == '"' || source[p] == '\'')) {
          const std::size_t close = source.find(source[p], p + 1);
          p = close == std::string_view::npos ? source.size() : close + 1;
        } else {
          while (p < source.size() && !isTagSpace(source[p]) && source[p] != '>') ++p;
        }
      }
      ++count;
      const bool over = count > kMaxAttributesPerTag ||
                        (shared != nullptr && *shared + count > kMaxRootAttributes);
      if (over && cutFrom == std::string_view::npos) cutFrom = attributeStart;
    }
    if (shared != nullptr) *shared += count;
    if (cutFrom != std::string_view::npos) cuts.emplace_back(cutFrom, p);
    i = p;
    if (!endTag && std::find(std::begin(kRawText), std::end(kRawText), name) != std::end(kRawText)) {
      i = rawTextEnd(source, std::min(p + 1, source.size()), name);
    } else if (!endTag && name == "plaintext") {
      break;
    }
  }
  if (cuts.empty()) return source;
  storage.clear();
  std::size_t from = 0;
  for (const auto& [begin, end] : cuts) {
    storage.append(source.substr(from, begin - from));
    from = end;
  }
  storage.append(source.substr(from));
  return storage;
}

GumboOutput* runGumbo(GumboAllocations& allocations, std::string_view source, GumboTag context,
                      GumboNamespaceEnum contextNs) {
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &allocateForGumbo;
  options.deallocator = &freeForGumbo;
  options.userdata = &allocations;
  // gumbo copies the stack of open elements into every error it records: quadratic memory on a
  // deep page. The errors are of no use here.
  options.max_errors = 0;
  options.fragment_context = context;
  options.fragment_namespace = contextNs;
  // gumbo's tree points into the text it parsed, which the caller's allocations outlive.
  std::string& bounded = allocations.boundedSource;
  const std::string_view text = boundAttributes(source, bounded);
  return gumbo_parse_with_options(&options, text.data(), text.size());
}

std::string_view piece(const GumboStringPiece& p) { return std::string_view(p.data, p.length); }

std::string elementName(const GumboElement& e) {
  std::string name;
  if (e.tag != GUMBO_TAG_UNKNOWN) {
    name = gumbo_normalized_tagname(e.tag);
  } else {
    GumboStringPiece p = e.original_tag;
    gumbo_tag_from_original_text(&p);
    name = asciiLower(piece(p));
  }
  if (e.tag_namespace == GUMBO_NAMESPACE_SVG) {
    GumboStringPiece p{name.data(), name.size()};
    if (const char* svgName = gumbo_normalize_svg_tagname(&p)) name = svgName;
  }
  return name;
}

Namespace toNamespace(GumboNamespaceEnum ns) {
  switch (ns) {
    case GUMBO_NAMESPACE_SVG: return Namespace::svg;
    case GUMBO_NAMESPACE_MATHML: return Namespace::mathml;
    default: return Namespace::html;
  }
}

GumboNamespaceEnum toGumbo(Namespace ns) {
  switch (ns) {
    case Namespace::svg: return GUMBO_NAMESPACE_SVG;
    case Namespace::mathml: return GUMBO_NAMESPACE_MATHML;
    default: return GUMBO_NAMESPACE_HTML;
  }
}

std::string attributeName(const GumboAttribute& a) {
  std::string name(a.name);
  switch (a.attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_XLINK: return "xlink:" + name;
    case GUMBO_ATTR_NAMESPACE_XML: return "xml:" + name;
    case GUMBO_ATTR_NAMESPACE_XMLNS: return name == "xmlns" ? name : "xmlns:" + name;
    default: return name;
  }
}

HtmlNodePtr copyOne(const GumboNode& g) {
  switch (g.type) {
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
      auto n = std::make_shared<HtmlNode>(NodeKind::element);
      const GumboElement& e = g.v.element;
      n->ns = toNamespace(e.tag_namespace);
      n->name = elementName(e);
      n->attributes.reserve(e.attributes.length);
      for (unsigned i = 0; i < e.attributes.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
        n->attributes.push_back({attributeName(*a), a->value});
      }
      return n;
    }
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_CDATA:
    case GUMBO_NODE_WHITESPACE: {
      auto n = std::make_shared<HtmlNode>(NodeKind::text);
      n->data = g.v.text.text;
      return n;
    }
    case GUMBO_NODE_COMMENT: {
      auto n = std::make_shared<HtmlNode>(NodeKind::comment);
      n->data = g.v.text.text;
      return n;
    }
    case GUMBO_NODE_DOCUMENT:
      break;
  }
  return std::make_shared<HtmlNode>(NodeKind::document);
}

const GumboVector* gumboChildren(const GumboNode& g) {
  switch (g.type) {
    case GUMBO_NODE_DOCUMENT: return &g.v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: return &g.v.element.children;
    default: return nullptr;
  }
}

// Past this depth (the html element is at depth 1) elements are no longer nested: an element
// whose parent is deeper goes beside its parent, while text stays inside the element it belongs
// to. This is how browsers build such a tree. A page nested 100,000 deep would otherwise cost the
// scanner the square of its size, since it reads every element's markup.
constexpr int kMaxTreeDepth = 512;

bool isElementNode(const GumboNode& g) {
  return g.type == GUMBO_NODE_ELEMENT || g.type == GUMBO_NODE_TEMPLATE;
}

// Copies the children of gumbo node `from` below `to`, depth first, without recursion.
void copyChildren(const GumboNode& from, HtmlNode& to) {
  struct Step {
    const GumboNode* source;
    HtmlNode* copy;  // the source's copy: its text goes here
    int depth;       // of the source: 0 for the document
    unsigned next;
  };
  std::vector<Step> stack{{&from, &to, 0, 0}};
  while (!stack.empty()) {
    Step& s = stack.back();
    const GumboVector* kids = gumboChildren(*s.source);
    if (kids == nullptr || s.next >= kids->length) {
      stack.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(kids->data[s.next++]);
    HtmlNode* home = s.copy;
    if (isElementNode(*child) && s.depth > kMaxTreeDepth && s.copy->parent != nullptr) {
      home = s.copy->parent;
    }
    HtmlNodePtr copy = copyOne(*child);
    copy->parent = home;
    HtmlNode* raw = copy.get();
    home->children.push_back(std::move(copy));
    if (gumboChildren(*child) != nullptr) stack.push_back({child, raw, s.depth + 1, 0});
  }
}

// --- serialisation -------------------------------------------------------------------------------

bool isVoidElement(const HtmlNode& n) {
  if (n.kind != NodeKind::element || n.ns != Namespace::html) return false;
  static constexpr std::string_view kVoid[] = {
      "area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img",
      "input", "keygen", "link", "meta", "param", "source", "track", "wbr"};
  return std::find(std::begin(kVoid), std::end(kVoid), n.name) != std::end(kVoid);
}

// Text directly inside these elements is written as it is, without escaping.
bool isRawTextParent(const HtmlNode* n) {
  if (n == nullptr || n->kind != NodeKind::element || n->ns != Namespace::html) return false;
  static constexpr std::string_view kRaw[] = {"style", "script", "xmp", "iframe", "noembed",
                                              "noframes", "plaintext", "noscript"};
  return std::find(std::begin(kRaw), std::end(kRaw), n->name) != std::end(kRaw);
}

void escapeInto(std::string_view s, bool attributeMode, std::string& out) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '&') {
      out += "&amp;";
    } else if (c == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0') {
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

// Writes one node that has no children to write (or whose children come later).
// Returns true when the caller must then write the children and the end tag.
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

void serializeChildrenInto(const HtmlNode& node, std::string& out) {
  if (isVoidElement(node)) return;
  std::vector<std::pair<const HtmlNode*, std::size_t>> stack;
  stack.emplace_back(&node, 0);
  while (!stack.empty()) {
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

// --- rendered text -------------------------------------------------------------------------------

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool isHtml(const HtmlNode& n, std::initializer_list<std::string_view> names) {
  if (n.kind != NodeKind::element || n.ns != Namespace::html) return false;
  for (std::string_view name : names) {
    if (n.name == name) return true;
  }
  return false;
}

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
      m[name].hidden = m[name].replaced = true;
    }
    for (std::string_view name :
         {"html", "body", "address", "blockquote", "center", "dialog", "div", "figure",
          "figcaption", "footer", "form", "header", "hr", "legend", "listing", "main",
          "plaintext", "pre", "search", "xmp", "article", "aside", "h1", "h2", "h3", "h4", "h5",
          "h6", "hgroup", "nav", "section", "dir", "dd", "dl", "dt", "menu", "ol", "ul", "li",
          "table", "caption", "fieldset", "details", "summary", "optgroup", "option",
          "frameset"}) {
      m[name].breaks = 1;
    }
    m["p"].breaks = 2;
    for (std::string_view name : {"pre", "listing", "xmp", "plaintext"}) m[name].pre = true;
    m["td"].cell = m["th"].cell = true;
    m["tr"].row = true;
    m["br"].lineBreak = true;
    for (std::string_view name : {"table", "tbody", "thead", "tfoot", "tr", "colgroup"}) {
      m[name].tablePart = true;
    }
    return m;
  }();
  if (n.kind != NodeKind::element || n.ns != Namespace::html) return kInline;
  auto it = kLayouts.find(n.name);
  return it == kLayouts.end() ? kInline : it->second;
}

bool isNotRendered(const HtmlNode& n) {
  if (n.kind != NodeKind::element) return false;
  return layoutOf(n).hidden || n.findAttribute("hidden") != nullptr;
}

bool isPreformatted(const HtmlNode& n) { return layoutOf(n).pre; }

bool hasFollowingSibling(const HtmlNode& n, std::initializer_list<std::string_view> names) {
  if (n.parent == nullptr) return false;
  const auto& siblings = n.parent->children;
  for (std::size_t i = indexInParent(n) + 1; i < siblings.size(); ++i) {
    if (isHtml(*siblings[i], names)) return true;
  }
  return false;
}

// True when a table row has another row after it in the same table.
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

// Collects innerText: text runs and requests for line breaks, merged at the end.
class TextCollector {
 public:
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

// What stands next to an inline element on its line, looking backwards or forwards from it:
// +1 text that a space beside the element separates from it (the space is kept),
// -1 the line's edge or white space (the space collapses away), 0 nothing seen yet.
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
      return isWhite(n.data.back()) ? -1 : 1;
    }
    if (n.kind != NodeKind::element) continue;
    const Layout& layout = layoutOf(n);
    if (layout.replaced) return 1;
    if (isNotRendered(n)) continue;
    if (layout.breaks || layout.cell || layout.row || layout.lineBreak) return -1;
    // An inline element: its children in the direction of the walk.
    if (forward) {
      for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) pending.push_back(it->get());
    } else {
      for (const auto& c : n.children) pending.push_back(c.get());
    }
  }
  return 0;
}

// Whether text on the same line stands before (or after) `node`, so that a space at that edge of
// its own text is rendered.
bool textBeside(const HtmlNode& node, bool after) {
  for (const HtmlNode* cur = &node; cur->parent != nullptr; cur = cur->parent) {
    const HtmlNode& parent = *cur->parent;
    const std::size_t at = indexInParent(*cur);
    if (after) {
      for (std::size_t i = at + 1; i < parent.children.size(); ++i) {
        if (int r = lookAcross(*parent.children[i], true)) return r > 0;
      }
    } else {
      for (std::size_t i = at; i-- > 0;) {
        if (int r = lookAcross(*parent.children[i], false)) return r > 0;
      }
    }
    const Layout& layout = layoutOf(parent);
    if (parent.kind != NodeKind::element || layout.breaks || layout.cell || layout.row) break;
  }
  return false;
}

std::string textContent(const HtmlNode& node) {
  std::string out;
  forEachDescendant(node, [&](const HtmlNode& n) {
    if (n.kind == NodeKind::text) out += n.data;
    return true;
  });
  return out;
}

}  // namespace

// --- HtmlNode --------------------------------------------------------------------------------------

HtmlNode::~HtmlNode() {
  std::vector<HtmlNodePtr> pending = std::move(children);
  for (auto& c : pending) c->parent = nullptr;
  while (!pending.empty()) {
    HtmlNodePtr n = std::move(pending.back());
    pending.pop_back();
    if (n.use_count() == 1) {  // the last owner: take its children before it goes
      for (auto& c : n->children) {
        c->parent = nullptr;
        pending.push_back(std::move(c));
      }
      n->children.clear();
    }
  }
}

const Attribute* HtmlNode::findAttribute(std::string_view wanted) const {
  for (const Attribute& a : attributes) {
    if (asciiEqualIgnoringCase(a.name, wanted)) return &a;
  }
  return nullptr;
}

Attribute* HtmlNode::findAttribute(std::string_view wanted) {
  return const_cast<Attribute*>(std::as_const(*this).findAttribute(wanted));
}

void HtmlNode::setAttribute(std::string_view attrName, std::string_view value) {
  if (Attribute* a = findAttribute(attrName)) {
    a->value = value;
  } else {
    attributes.push_back({std::string(attrName), std::string(value)});
  }
}

bool HtmlNode::removeAttribute(std::string_view attrName) {
  auto it = std::find_if(attributes.begin(), attributes.end(), [&](const Attribute& a) {
    return asciiEqualIgnoringCase(a.name, attrName);
  });
  if (it == attributes.end()) return false;
  attributes.erase(it);
  return true;
}

// --- parsing -------------------------------------------------------------------------------------

HtmlNodePtr parseDocument(std::string_view source) {
  GumboAllocations allocations;
  GumboOutput* output = runGumbo(allocations, source, GUMBO_TAG_LAST, GUMBO_NAMESPACE_HTML);
  auto doc = std::make_shared<HtmlNode>(NodeKind::document);
  const GumboDocument& gd = output->document->v.document;
  if (gd.has_doctype) {
    auto doctype = std::make_shared<HtmlNode>(NodeKind::doctype);
    doctype->name = gd.name;
    doctype->parent = doc.get();
    doc->children.push_back(std::move(doctype));
  }
  copyChildren(*output->document, *doc);
  return doc;  // `allocations` frees gumbo's tree here
}

std::vector<HtmlNodePtr> parseFragment(std::string_view source, std::string_view contextName,
                                       Namespace contextNs) {
  std::string lowered = asciiLower(contextName);
  GumboTag context = gumbo_tagn_enum(lowered.data(), static_cast<unsigned>(lowered.size()));
  // An element gumbo does not know parses its content like any ordinary element.
  if (context == GUMBO_TAG_UNKNOWN) context = GUMBO_TAG_DIV;
  GumboAllocations allocations;
  GumboOutput* output = runGumbo(allocations, source, context, toGumbo(contextNs));
  HtmlNode holder(NodeKind::element);
  copyChildren(*output->root, holder);
  std::vector<HtmlNodePtr> nodes = std::move(holder.children);
  for (auto& n : nodes) n->parent = nullptr;
  return nodes;
}

bool fragmentIsText(std::string_view contextName, Namespace contextNs) {
  if (contextNs != Namespace::html) return false;
  static constexpr std::string_view kTextOnly[] = {"title",    "textarea", "xmp",
                                                   "style",    "script",   "plaintext",
                                                   "iframe",   "noembed",  "noframes"};
  const std::string lowered = asciiLower(contextName);
  return std::find(std::begin(kTextOnly), std::end(kTextOnly), lowered) != std::end(kTextOnly);
}

HtmlNodePtr cloneTree(const HtmlNode& node) {
  auto copyShell = [](const HtmlNode& from) {
    auto n = std::make_shared<HtmlNode>(from.kind);
    n->ns = from.ns;
    n->name = from.name;
    n->attributes = from.attributes;
    n->data = from.data;
    return n;
  };
  HtmlNodePtr top = copyShell(node);
  std::vector<std::pair<const HtmlNode*, HtmlNode*>> pending{{&node, top.get()}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    to->children.reserve(from->children.size());
    for (const auto& child : from->children) {
      HtmlNodePtr copy = copyShell(*child);
      copy->parent = to;
      pending.emplace_back(child.get(), copy.get());
      to->children.push_back(std::move(copy));
    }
  }
  return top;
}

// --- serialisation and text ------------------------------------------------------------------------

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

std::string serializeNode(const HtmlNode& node) {
  std::string out;
  if (writeOpening(node, out)) {
    serializeChildrenInto(node, out);
    writeClosing(node, out);
  }
  return out;
}

std::string renderedTextByWalk(const HtmlNode& node) {
  // Content that is not rendered gives its plain text content, as browsers do.
  for (const HtmlNode* n = &node; n != nullptr; n = n->parent) {
    if (isNotRendered(*n)) return textContent(node);
  }
  int preDepth = 0;
  for (const HtmlNode* n = &node; n != nullptr; n = n->parent) {
    if (isPreformatted(*n)) ++preDepth;
  }

  TextCollector collector;
  // An inline element's text continues the line it stands on.
  const Layout& own = layoutOf(node);
  const bool isInline = node.kind == NodeKind::element && own.breaks == 0 && !own.cell;
  if (isInline && preDepth == 0 && textBeside(node, false)) collector.startMidLine();
  struct Step {
    const HtmlNode* node;
    std::size_t next;
  };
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
        if (isNotRendered(child)) break;
        const Layout& layout = layoutOf(child);
        if (layout.lineBreak) {
          collector.hard('\n');
          break;
        }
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
  if (isInline && preDepth == 0 && textBeside(node, true)) collector.endMidLine();
  return collector.finish();
}

// --- cached reading ----------------------------------------------------------------------------------
// The rendered text of an element is what TextCollector makes of a run of events (text, line
// breaks, break requests). The collector's work over a run is summed up once per element as a
// TextRun, which joins with the runs around it exactly as the collector would go on: only its
// start depends on the line state before it (a pending space), and its output is kept as a rope of
// shared pieces, so an element's run costs its own children, not its whole content.

namespace {

struct Rope;
using RopePtr = std::shared_ptr<const Rope>;

struct Rope {
  std::string text;  // a leaf of text, never empty
  int breaks = 0;    // or a leaf of break requests between two texts
  RopePtr left, right;  // or the two halves of an inner node

  ~Rope() {
    // Ropes can be as deep as the page: taken apart without recursion.
    std::vector<RopePtr> pending;
    auto take = [&](RopePtr& p) {
      if (p && p.use_count() == 1) pending.push_back(std::move(p));
      p.reset();
    };
    take(const_cast<RopePtr&>(left));
    take(const_cast<RopePtr&>(right));
    while (!pending.empty()) {
      RopePtr n = std::move(pending.back());
      pending.pop_back();
      take(const_cast<RopePtr&>(n->left));
      take(const_cast<RopePtr&>(n->right));
    }
  }
};

RopePtr ropeText(std::string text) {
  auto r = std::make_shared<Rope>();
  r->text = std::move(text);
  return r;
}

RopePtr ropeBreaks(int n) {
  auto r = std::make_shared<Rope>();
  r->breaks = n;
  return r;
}

RopePtr ropeJoin(RopePtr a, RopePtr b) {
  if (!a) return b;
  if (!b) return a;
  auto r = std::make_shared<Rope>();
  r->left = std::move(a);
  r->right = std::move(b);
  return r;
}

void flattenInto(const RopePtr& rope, std::string& out) {
  std::vector<const Rope*> pending;
  if (rope) pending.push_back(rope.get());
  while (!pending.empty()) {
    const Rope* r = pending.back();
    pending.pop_back();
    if (r->left) {
      pending.push_back(r->right.get());
      pending.push_back(r->left.get());
    } else if (r->breaks > 0) {
      out.append(static_cast<std::size_t>(r->breaks), '\n');
    } else {
      out += r->text;
    }
  }
}

// The first event of a run that fixes the line state: text (which writes a pending space before
// itself) or an event that drops a pending space (break requests, hard characters, a new box).
enum class Settle { none, text, silent };

struct TextRun {
  bool leadingWhite = false;  // white space before the settling event (in the whole run if none)
  Settle first = Settle::none;
  int lead = 0;    // break requests before the first text (all of them when there is no text)
  RopePtr core;    // from the first text to the last, with the breaks between them
  int trail = 0;   // break requests after the last text
  bool lineStart = true;  // the state after the run, when it settled
  bool pending = false;
};

// The run of `a` followed by `b`, as the collector would make it.
TextRun joinRuns(const TextRun& a, const TextRun& b) {
  if (a.first == Settle::none) {
    TextRun r = b;
    r.leadingWhite = a.leadingWhite || b.leadingWhite;
    return r;
  }
  if (b.first == Settle::none) {
    TextRun r = a;
    if (b.leadingWhite && !a.lineStart) r.pending = true;
    return r;
  }
  const bool space = b.first == Settle::text && (a.pending || (b.leadingWhite && !a.lineStart));
  RopePtr core2 = space ? ropeJoin(ropeText(" "), b.core) : b.core;
  TextRun r;
  r.leadingWhite = a.leadingWhite;
  r.first = a.first;
  r.lineStart = b.lineStart;
  r.pending = b.pending;
  if (!a.core) {
    r.lead = std::max(a.lead, b.lead);
    r.core = core2;
    r.trail = core2 ? b.trail : 0;
  } else if (!core2) {
    r.lead = a.lead;
    r.core = a.core;
    r.trail = std::max(a.trail, b.lead);
  } else {
    r.lead = a.lead;
    const int between = std::max(a.trail, b.lead);
    r.core = between > 0 ? ropeJoin(a.core, ropeJoin(ropeBreaks(between), core2))
                         : ropeJoin(a.core, core2);
    r.trail = b.trail;
  }
  return r;
}

TextRun textRun(std::string_view s, bool preformatted) {
  TextRun r;
  if (s.empty()) return r;
  if (preformatted) {
    r.first = Settle::text;
    r.core = ropeText(std::string(s));
    r.lineStart = s.back() == '\n';
    return r;
  }
  std::string out;
  bool seenText = false, white = false;
  for (char c : s) {
    if (isWhite(c)) {
      if (seenText) white = true;
      else r.leadingWhite = true;
      continue;
    }
    if (white) out += ' ';
    white = false;
    seenText = true;
    out += c;
  }
  if (!seenText) return r;
  r.first = Settle::text;
  r.core = ropeText(std::move(out));
  r.lineStart = false;
  r.pending = white;
  return r;
}

TextRun hardRun(char c) {
  TextRun r;
  r.first = Settle::silent;
  r.core = ropeText(std::string(1, c));
  return r;
}

TextRun breaksRun(int n) {
  TextRun r;
  r.first = Settle::silent;
  r.lead = n;
  return r;
}

TextRun newBoxRun() {
  TextRun r;
  r.first = Settle::silent;
  return r;
}

// Where a node stands: inside content that is not rendered, inside preformatted content.
struct Placement {
  bool hidden = false;
  bool pre = false;
};

// Where each node's markup lies in one serialisation.
struct MarkupSpan {
  std::size_t outerBegin, innerBegin, innerEnd, outerEnd;
};

}  // namespace

struct TreeReadCache::State {
  std::unordered_map<const HtmlNode*, TextRun> inside[2];  // by node, outside or inside "pre"
  std::unordered_map<const HtmlNode*, RopePtr> plainText;  // textContent
  std::unordered_map<const HtmlNode*, Placement> placement;
  std::unordered_map<const HtmlNode*, bool> textBefore, textAfter;
  std::unordered_map<const HtmlNode*, int> across[2];  // by sibling, walking back or forward
  std::unordered_map<const HtmlNode*, std::size_t> index;
  HtmlNodePtr markupTop;  // the node whose serialisation is kept, and its spans
  std::string markup;
  std::unordered_map<const HtmlNode*, MarkupSpan> spans;

  Placement placementOf(const HtmlNode& node) {
    std::vector<const HtmlNode*> chain;
    Placement above;
    for (const HtmlNode* n = &node; n != nullptr; n = n->parent) {
      auto it = placement.find(n);
      if (it != placement.end()) {
        above = it->second;
        break;
      }
      chain.push_back(n);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      above.hidden = above.hidden || isNotRendered(**it);
      above.pre = above.pre || isPreformatted(**it);
      placement.emplace(*it, above);
    }
    return above;
  }

  // The index of `child` among its parent's children; all of them are numbered at once.
  std::size_t indexOf(const HtmlNode& child) {
    auto it = index.find(&child);
    if (it != index.end()) return it->second;
    const auto& siblings = child.parent->children;
    for (std::size_t i = 0; i < siblings.size(); ++i) index.emplace(siblings[i].get(), i);
    return index.at(&child);
  }

  // What lookAcross first decides over the siblings from `at` on, walking the given way.
  int acrossFrom(const HtmlNode& parent, std::size_t at, bool forward) {
    auto& memo = across[forward];
    std::vector<const HtmlNode*> chain;
    int decided = 0;
    for (std::size_t i = at; i < parent.children.size(); forward ? ++i : --i) {
      const HtmlNode* sibling = parent.children[i].get();
      auto it = memo.find(sibling);
      if (it != memo.end()) {
        decided = it->second;
        break;
      }
      chain.push_back(sibling);
      decided = lookAcross(*sibling, forward);
      if (decided) break;
      if (!forward && i == 0) break;
    }
    for (const HtmlNode* n : chain) memo.emplace(n, decided);
    return decided;
  }

  // textBeside, remembered per node: a node's answer is its siblings', or else its parent's.
  bool beside(const HtmlNode& node, bool after) {
    auto& memo = after ? textAfter : textBefore;
    std::vector<const HtmlNode*> chain;
    bool answer = false;
    const HtmlNode* cur = &node;
    while (true) {
      auto it = memo.find(cur);
      if (it != memo.end()) {
        answer = it->second;
        break;
      }
      if (cur->parent == nullptr) break;
      chain.push_back(cur);
      const HtmlNode& parent = *cur->parent;
      const std::size_t at = indexOf(*cur);
      int decided = 0;
      if (after) {
        if (at + 1 < parent.children.size()) decided = acrossFrom(parent, at + 1, true);
      } else {
        if (at > 0) decided = acrossFrom(parent, at - 1, false);
      }
      if (decided) {
        answer = decided > 0;
        break;
      }
      const Layout& layout = layoutOf(parent);
      if (parent.kind != NodeKind::element || layout.breaks || layout.cell || layout.row) break;
      cur = &parent;
    }
    for (const HtmlNode* n : chain) memo.emplace(n, answer);
    return answer;
  }

  // The run of `element`'s content with `pre` saying whether it lies in preformatted content.
  const TextRun& insideRun(const HtmlNode& element, bool pre) {
    auto found = inside[pre].find(&element);
    if (found != inside[pre].end()) return found->second;
    struct Frame {
      const HtmlNode* node;
      bool pre;
      std::size_t next;
      TextRun run;
    };
    std::vector<Frame> stack{{&element, pre, 0, {}}};
    while (true) {
      Frame& f = stack.back();
      if (f.next == f.node->children.size()) {
        TextRun done = std::move(f.run);
        const HtmlNode* node = f.node;
        const bool nodePre = f.pre;
        stack.pop_back();
        const TextRun& stored = inside[nodePre].emplace(node, std::move(done)).first->second;
        if (stack.empty()) return stored;
        stack.back().run = joinRuns(stack.back().run, around(*node, stored));
        continue;
      }
      const HtmlNode& child = *f.node->children[f.next];
      if (child.kind == NodeKind::text) {
        ++f.next;
        if (!(isTableStructure(f.node) &&
              std::all_of(child.data.begin(), child.data.end(), isWhite))) {
          f.run = joinRuns(f.run, textRun(child.data, f.pre));
        }
        continue;
      }
      if (child.kind != NodeKind::element || isNotRendered(child)) {
        ++f.next;
        continue;
      }
      const Layout& layout = layoutOf(child);
      if (layout.lineBreak) {
        ++f.next;
        f.run = joinRuns(f.run, hardRun('\n'));
        continue;
      }
      const bool childPre = f.pre || layout.pre;
      auto cached = inside[childPre].find(&child);
      ++f.next;
      if (cached != inside[childPre].end()) {
        f.run = joinRuns(f.run, around(child, cached->second));
      } else {
        stack.push_back({&child, childPre, 0, {}});
      }
    }
  }

  // A rendered child element's run in its parent: its content with what its box adds around it.
  TextRun around(const HtmlNode& child, const TextRun& content) {
    const Layout& layout = layoutOf(child);
    TextRun r;
    if (layout.breaks) r = breaksRun(layout.breaks);
    if (layout.cell) r = joinRuns(r, newBoxRun());
    r = joinRuns(r, content);
    if (layout.breaks) r = joinRuns(r, breaksRun(layout.breaks));
    if (layout.cell && hasFollowingSibling(child, {"td", "th"})) r = joinRuns(r, hardRun('\t'));
    if (layout.row && hasFollowingRow(child)) r = joinRuns(r, hardRun('\n'));
    return r;
  }

  RopePtr plainTextOf(const HtmlNode& top) {
    auto found = plainText.find(&top);
    if (found != plainText.end()) return found->second;
    struct Frame {
      const HtmlNode* node;
      std::size_t next;
      RopePtr text;
    };
    std::vector<Frame> stack{{&top, 0, nullptr}};
    while (true) {
      Frame& f = stack.back();
      if (f.next == f.node->children.size()) {
        RopePtr done = f.text;
        const HtmlNode* node = f.node;
        stack.pop_back();
        plainText.emplace(node, done);
        if (stack.empty()) return done;
        stack.back().text = ropeJoin(stack.back().text, done);
        continue;
      }
      const HtmlNode& child = *f.node->children[f.next++];
      if (child.kind == NodeKind::text) {
        if (!child.data.empty()) f.text = ropeJoin(f.text, ropeText(child.data));
      } else if (!child.children.empty()) {
        auto cached = plainText.find(&child);
        if (cached != plainText.end()) {
          f.text = ropeJoin(f.text, cached->second);
        } else {
          stack.push_back({&child, 0, nullptr});
        }
      }
    }
  }

  const MarkupSpan& spanOf(const HtmlNode& node) {
    auto found = spans.find(&node);
    if (found != spans.end()) return found->second;
    // Not below the kept node: serialise this one instead, noting where each node lies.
    markupTop = const_cast<HtmlNode&>(node).shared_from_this();
    markup.clear();
    spans.clear();
    MarkupSpan top{0, 0, 0, 0};
    if (writeOpening(node, markup)) {
      top.innerBegin = markup.size();
      if (!isVoidElement(node)) {
        std::vector<std::pair<const HtmlNode*, std::size_t>> stack;
        std::vector<std::size_t> begins;
        stack.emplace_back(&node, 0);
        while (!stack.empty()) {
          auto& [n, next] = stack.back();
          if (next == n->children.size()) {
            const HtmlNode* done = n;
            stack.pop_back();
            if (stack.empty()) break;
            MarkupSpan& s = spans[done];
            s.innerEnd = markup.size();
            writeClosing(*done, markup);
            s.outerEnd = markup.size();
            continue;
          }
          const HtmlNode& child = *n->children[next++];
          const std::size_t begin = markup.size();
          const bool open = writeOpening(child, markup);
          if (child.kind == NodeKind::text) continue;
          MarkupSpan& s = spans[&child];
          s.outerBegin = begin;
          s.innerBegin = s.innerEnd = s.outerEnd = markup.size();
          if (open) stack.emplace_back(&child, 0);
        }
      }
      top.innerEnd = markup.size();
      writeClosing(node, markup);
    } else {
      top.innerBegin = top.innerEnd = markup.size();
    }
    top.outerEnd = markup.size();
    return spans[&node] = top;
  }
};

TreeReadCache::TreeReadCache() : state_(std::make_unique<State>()) {}
TreeReadCache::~TreeReadCache() = default;

void TreeReadCache::clear() { state_ = std::make_unique<State>(); }

std::string TreeReadCache::renderedText(const HtmlNode& node) {
  State& s = *state_;
  const Placement placement = s.placementOf(node);
  std::string out;
  if (placement.hidden) {
    flattenInto(s.plainTextOf(node), out);
    return out;
  }
  const Layout& own = layoutOf(node);
  const bool isInline = node.kind == NodeKind::element && own.breaks == 0 && !own.cell;
  TextRun start = newBoxRun();
  if (isInline && !placement.pre && s.beside(node, false)) start.lineStart = false;
  TextRun run = joinRuns(start, s.insideRun(node, placement.pre));
  if (isInline && !placement.pre && s.beside(node, true) && run.pending) {
    run.core = ropeJoin(run.core, ropeText(" "));
  }
  flattenInto(run.core, out);
  return out;
}

std::string TreeReadCache::innerHtml(const HtmlNode& node) {
  const MarkupSpan& span = state_->spanOf(node);
  return state_->markup.substr(span.innerBegin, span.innerEnd - span.innerBegin);
}

std::string TreeReadCache::outerHtml(const HtmlNode& node) {
  const MarkupSpan& span = state_->spanOf(node);
  return state_->markup.substr(span.outerBegin, span.outerEnd - span.outerBegin);
}

std::string renderedText(const HtmlNode& node) { return TreeReadCache().renderedText(node); }

// --- tree edits ------------------------------------------------------------------------------------

void replaceChildren(HtmlNode& node, std::vector<HtmlNodePtr> replacement) {
  std::vector<HtmlNodePtr> old = std::move(node.children);
  for (auto& c : old) c->parent = nullptr;
  node.children = std::move(replacement);
  for (auto& c : node.children) c->parent = &node;
  // `old` is released here; HtmlNode's destructor takes deep subtrees apart without recursion.
  while (!old.empty()) old.pop_back();
}

std::size_t indexInParent(const HtmlNode& child) {
  const auto& siblings = child.parent->children;
  for (std::size_t i = 0; i < siblings.size(); ++i) {
    if (siblings[i].get() == &child) return i;
  }
  return siblings.size();
}

void detach(HtmlNode& child) {
  if (child.parent == nullptr) return;
  auto& siblings = child.parent->children;
  std::size_t i = indexInParent(child);
  HtmlNodePtr keep = std::move(siblings[i]);  // the caller may hold the only other reference
  siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(i));
  child.parent = nullptr;
}

}  // namespace dialora::html
