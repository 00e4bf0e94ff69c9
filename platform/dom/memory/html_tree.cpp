#include "platform/dom/memory/html_tree.h"

#include <gumbo.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <unordered_map>
#include <utility>

namespace dialora::html {

namespace {

bool asciiEqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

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
  return gumbo_parse_with_options(&options, source.data(), source.size());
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

// Copies the children of gumbo node `from` below `to`, depth first, without recursion.
void copyChildren(const GumboNode& from, HtmlNode& to) {
  struct Step {
    const GumboNode* source;
    HtmlNode* target;
    unsigned next;
  };
  std::vector<Step> stack{{&from, &to, 0}};
  while (!stack.empty()) {
    Step& s = stack.back();
    const GumboVector* kids = gumboChildren(*s.source);
    if (kids == nullptr || s.next >= kids->length) {
      stack.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(kids->data[s.next++]);
    HtmlNodePtr copy = copyOne(*child);
    copy->parent = s.target;
    HtmlNode* raw = copy.get();
    s.target->children.push_back(std::move(copy));
    if (gumboChildren(*child) != nullptr) stack.push_back({child, raw, 0});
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

std::string renderedText(const HtmlNode& node) {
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
