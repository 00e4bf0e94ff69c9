// Parsing with gumbo: its memory kept on our own list, what it reads bounded, and its tree copied
// into ours.
#include <gumbo.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "platform/dom/memory/html_tree.h"
#include "platform/dom/memory/html_tree_internal.h"

namespace dialora::html {

using detail::asciiEqualIgnoringCase;
using detail::asciiLower;

namespace {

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

}  // namespace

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

}  // namespace dialora::html
