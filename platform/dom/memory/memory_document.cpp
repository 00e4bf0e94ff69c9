#include "platform/dom/memory/memory_document.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/dom/memory/html_tree.h"
#include "platform/dom/memory/markup_update.h"
#include "text/ascii.h"
#include "text/hex.h"

namespace dialora {

namespace {

using html::HtmlNode;
using html::HtmlNodePtr;
using html::NodeKind;

// Frames nested deeper than this show no document.
constexpr int kMaxFrameDepth = 16;
// What all the frames of one page may load together. Pages seldom hold more than a few dozen
// frames, and the scanner reads no document over 1 MiB; these let a page show every frame it
// reasonably has, and keep a page whose frames multiply (each framing two others) to a few
// parses and a bounded amount of memory.
constexpr int kMaxFrameDocuments = 64;
constexpr std::size_t kMaxFrameBytes = std::size_t{4} << 20;

std::string (&asciiLower)(std::string_view) = text::LowerAscii;
std::string (&asciiUpper)(std::string_view) = text::UpperAscii;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return asciiLower(a) == asciiLower(b);
}

// A name a page could give an attribute or an element: no space, quote, "<", ">", "/", "=" or
// control character, so that writing it back cannot change the markup around it.
bool isValidName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '/' ||
        c == '=') {
      return false;
    }
  }
  return true;
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

std::string percentDecode(std::string_view s) {
  auto hex = text::HexDigitValue;
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// --- document state ------------------------------------------------------------------------------

// The frame documents of one top page: where their files may come from, and what they may still
// load.
struct PageFrames {
  std::filesystem::path folder;  // frames show files in this folder or below; empty: none
  int documentsLeft = kMaxFrameDocuments;
  std::size_t bytesLeft = kMaxFrameBytes;

  // Takes one document of `bytes` from what is left; false when it does not fit.
  bool take(std::size_t bytes) {
    if (documentsLeft == 0 || bytes > bytesLeft) return false;
    --documentsLeft;
    bytesLeft -= bytes;
    return true;
  }
};

// Counts the changes of all in-process documents.
std::atomic<std::uint64_t> treeChanges{1};

struct DocState {
  HtmlNodePtr root;         // the document node
  std::string url;
  std::string baseUrl;      // what relative frame addresses are read against (a srcdoc frame
                            // takes its parent's)
  std::shared_ptr<PageFrames> frames;  // shared by the top page and all its frames
  // The files this document and the documents around it show (links resolved): a frame does not
  // show any of them again, so a page that frames itself ends at once, as in a browser.
  std::vector<std::filesystem::path> shownFiles;
  std::size_t sourceSize = 0;
  int depth = 0;            // 0 for a top page, 1 for its frames, ...
  std::uint64_t version = 0;  // bumped by every change of the tree

  // The elements of the tree that carry an id, by id (in no particular order). Built on the first
  // lookup after a change; a change that only replaced content (the scanner's writes) updates it.
  bool idsValid = false;
  std::unordered_map<std::string, std::vector<HtmlNode*>> ids;

  // Rendered text and markup of this tree, read once for many elements; cleared after any change
  // of any in-process document (a node can move from one to another).
  html::TreeReadCache reads;
  std::uint64_t readsSeen = 0;

  html::TreeReadCache& readCache() {
    const std::uint64_t now = treeChanges.load();
    if (readsSeen != now) {
      reads.clear();
      readsSeen = now;
    }
    return reads;
  }

  // Any change of the tree.
  void changed() {
    ++version;
    ++treeChanges;
    idsValid = false;
  }

  // A change that put the subtrees `added` where the subtrees `removed` were, below `where`.
  void replaced(const std::vector<HtmlNodePtr>& removed, const std::vector<HtmlNodePtr>& added,
                const HtmlNode& where) {
    ++version;
    ++treeChanges;
    if (!idsValid || !isInTree(where)) return;
    for (const auto& n : removed) visitIds(*n, [&](const std::string& id, HtmlNode* e) {
      auto it = ids.find(id);
      if (it == ids.end()) return;
      std::erase(it->second, e);
      if (it->second.empty()) ids.erase(it);
    });
    for (const auto& n : added) visitIds(*n, [&](const std::string& id, HtmlNode* e) {
      ids[id].push_back(e);
    });
  }

  bool isInTree(const HtmlNode& n) const {
    const HtmlNode* top = &n;
    while (top->parent != nullptr) top = top->parent;
    return top == root.get();
  }

  // Calls visit(id, element) for `top` and every element below it that has an id.
  template <class Visit>
  static void visitIds(HtmlNode& top, Visit&& visit) {
    auto one = [&](const HtmlNode& n) {
      if (n.kind != NodeKind::element) return;
      const html::Attribute* a = n.findAttribute("id");
      if (a != nullptr && !a->value.empty()) visit(a->value, const_cast<HtmlNode*>(&n));
    };
    one(top);
    html::forEachDescendant(top, [&](const HtmlNode& n) {
      one(n);
      return true;
    });
  }
};

// The position of `n` in tree order, as the child indexes on the way down from the root.
std::vector<std::size_t> treePosition(const HtmlNode& n) {
  std::vector<std::size_t> path;
  for (const HtmlNode* cur = &n; cur->parent != nullptr; cur = cur->parent) {
    path.push_back(html::indexInParent(*cur));
  }
  std::reverse(path.begin(), path.end());
  return path;
}

using DocStatePtr = std::shared_ptr<DocState>;

DocStatePtr makeState(std::string_view source, std::string url, std::string baseUrl, int depth,
                      std::shared_ptr<PageFrames> frames,
                      std::vector<std::filesystem::path> shownFiles) {
  auto state = std::make_shared<DocState>();
  state->root = html::parseDocument(source);
  state->url = std::move(url);
  state->baseUrl = std::move(baseUrl);
  state->sourceSize = source.size();
  state->depth = depth;
  state->frames = std::move(frames);
  state->shownFiles = std::move(shownFiles);
  return state;
}

// The local path of a file: address ("file:///x" or "file://localhost/x"), or nothing.
std::optional<std::filesystem::path> localPathOf(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || !equalsIgnoringCase(url.substr(0, colon), "file")) {
    return std::nullopt;
  }
  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) == "//") {
    std::size_t hostEnd = rest.find('/', 2);
    if (hostEnd == std::string_view::npos) return std::nullopt;
    std::string_view host = rest.substr(2, hostEnd - 2);
    if (!host.empty() && !equalsIgnoringCase(host, "localhost")) return std::nullopt;
    rest = rest.substr(hostEnd);
  }
  return std::filesystem::path(percentDecode(rest));
}

// The file a local path names, with links resolved; empty when it cannot be worked out.
std::filesystem::path realPath(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
  return ec ? std::filesystem::path() : real;
}

// A top page at `url`, parsed from `source`. Its frames may show the files of its own folder.
DocStatePtr makeTopState(std::string_view source, const std::string& url) {
  auto frames = std::make_shared<PageFrames>();
  std::vector<std::filesystem::path> shown;
  if (std::optional<std::filesystem::path> path = localPathOf(url)) {
    std::filesystem::path real = realPath(*path);
    if (!real.empty()) {
      frames->folder = real.parent_path();
      shown.push_back(std::move(real));
    }
  }
  return makeState(source, url, url, 0, std::move(frames), std::move(shown));
}

// True when `real`, a path with links resolved, lies in `folder` or below it.
bool isInside(const std::filesystem::path& real, const std::filesystem::path& folder) {
  if (folder.empty() || real.empty()) return false;
  std::filesystem::path relative = real.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != ".." && relative.is_relative();
}

HtmlNode* htmlElementOf(const DocState& doc) {
  for (const auto& c : doc.root->children) {
    if (c->isElement("html")) return c.get();
  }
  return nullptr;
}

// Wrappers give access to their node; insertBefore uses it to take nodes it is handed.
class NodeAccess {
 public:
  virtual ~NodeAccess() = default;
  virtual const HtmlNodePtr& htmlNode() const = 0;
};

NodePtr wrapNode(const DocStatePtr& doc, const HtmlNodePtr& node);
ElementPtr wrapElement(const DocStatePtr& doc, const HtmlNodePtr& node);

// The children that count as elements: elements, and comments (reported with the tag name "!").
bool countsAsElement(const HtmlNode& n) {
  return n.kind == NodeKind::element || n.kind == NodeKind::comment;
}

DomResult<NodePtr> firstChildOf(const DocStatePtr& doc, const HtmlNodePtr& node) {
  if (node->children.empty()) return DomResult<NodePtr>::nothing();
  return DomResult<NodePtr>::of(wrapNode(doc, node->children.front()));
}

DomResult<NodePtr> insertChild(const DocStatePtr& doc, const HtmlNodePtr& parent,
                               const NodePtr& newChild, const NodePtr& refChild) {
  auto* source = dynamic_cast<NodeAccess*>(newChild.get());
  if (source == nullptr) return DomResult<NodePtr>::failure();
  HtmlNodePtr node = source->htmlNode();
  if (node->kind == NodeKind::document || node->kind == NodeKind::doctype) {
    return DomResult<NodePtr>::failure();
  }
  // A node cannot be put inside itself or its own descendants.
  for (const HtmlNode* p = parent.get(); p != nullptr; p = p->parent) {
    if (p == node.get()) return DomResult<NodePtr>::failure();
  }
  HtmlNode* ref = nullptr;
  if (refChild) {
    auto* refAccess = dynamic_cast<NodeAccess*>(refChild.get());
    if (refAccess == nullptr || refAccess->htmlNode()->parent != parent.get()) {
      return DomResult<NodePtr>::failure();
    }
    ref = refAccess->htmlNode().get();
  }
  if (node.get() == ref) return DomResult<NodePtr>::of(newChild);
  html::detach(*node);
  std::size_t at = ref ? html::indexInParent(*ref) : parent->children.size();
  node->parent = parent.get();
  parent->children.insert(parent->children.begin() + static_cast<std::ptrdiff_t>(at), node);
  doc->changed();
  return DomResult<NodePtr>::of(newChild);
}

// --- text nodes ----------------------------------------------------------------------------------

class MemoryTextNode final : public Node, public NodeAccess {
 public:
  MemoryTextNode(DocStatePtr doc, HtmlNodePtr node) : doc_(std::move(doc)), node_(std::move(node)) {}

  Type nodeType() const override { return Type::text; }
  ElementPtr asElement() override { return nullptr; }
  DomResult<NodePtr> firstChild() override { return DomResult<NodePtr>::nothing(); }
  DomResult<NodePtr> insertBefore(const NodePtr&, const NodePtr&) override {
    return DomResult<NodePtr>::failure();  // text has no children
  }
  const HtmlNodePtr& htmlNode() const override { return node_; }

 private:
  DocStatePtr doc_;
  HtmlNodePtr node_;
};

// --- style, script, collections ----------------------------------------------------------------------

// The inline style of an element, kept in its "style" attribute as "name: value;" declarations.
class MemoryStyle final : public Style {
 public:
  MemoryStyle(DocStatePtr doc, HtmlNodePtr node) : doc_(std::move(doc)), node_(std::move(node)) {}

  DomStatus setProperty(const std::string& name, const std::string& value) override {
    if (!isValidName(name) || value.find_first_of(";{}") != std::string::npos) {
      return DomStatus::failed;
    }
    auto decls = declarations();
    std::string key = asciiLower(name);
    bool replaced = false;
    for (auto& [k, v] : decls) {
      if (k == key) {
        v = value;
        replaced = true;
      }
    }
    if (!replaced) decls.emplace_back(key, value);
    std::string text;
    for (const auto& [k, v] : decls) {
      if (!text.empty()) text += ' ';
      text += k + ": " + v + ";";
    }
    node_->setAttribute("style", text);
    doc_->changed();
    return DomStatus::ok;
  }

  DomResult<std::string> getProperty(const std::string& name) override {
    std::string key = asciiLower(name);
    for (const auto& [k, v] : declarations()) {
      if (k == key) return DomResult<std::string>::of(v);
    }
    return DomResult<std::string>::of("");
  }

 private:
  static std::string trim(std::string_view s) {
    std::size_t b = s.find_first_not_of(" \t\r\n\f");
    if (b == std::string_view::npos) return std::string();
    std::size_t e = s.find_last_not_of(" \t\r\n\f");
    return std::string(s.substr(b, e - b + 1));
  }

  std::vector<std::pair<std::string, std::string>> declarations() const {
    std::vector<std::pair<std::string, std::string>> out;
    const html::Attribute* a = node_->findAttribute("style");
    if (a == nullptr) return out;
    std::string_view text = a->value;
    while (!text.empty()) {
      std::size_t semi = text.find(';');
      std::string_view decl = text.substr(0, semi);
      std::size_t colon = decl.find(':');
      if (colon != std::string_view::npos) {
        std::string k = asciiLower(trim(decl.substr(0, colon)));
        if (!k.empty()) out.emplace_back(k, trim(decl.substr(colon + 1)));
      }
      if (semi == std::string_view::npos) break;
      text.remove_prefix(semi + 1);
    }
    return out;
  }

  DocStatePtr doc_;
  HtmlNodePtr node_;
};

class MemoryScript final : public ScriptElement {
 public:
  MemoryScript(DocStatePtr doc, HtmlNodePtr node) : doc_(std::move(doc)), node_(std::move(node)) {}

  DomStatus setType(const std::string& type) override {
    node_->setAttribute("type", type);
    doc_->changed();
    return DomStatus::ok;
  }
  DomStatus setDefer(bool defer) override {
    if (defer) {
      node_->setAttribute("defer", "");
    } else {
      node_->removeAttribute("defer");
    }
    doc_->changed();
    return DomStatus::ok;
  }
  DomStatus setText(const std::string& text) override {
    setTextContent(*node_, text);
    doc_->changed();
    return DomStatus::ok;
  }

  static void setTextContent(HtmlNode& node, const std::string& text) {
    std::vector<HtmlNodePtr> kids;
    if (!text.empty()) {
      auto t = std::make_shared<HtmlNode>(NodeKind::text);
      t->data = text;
      kids.push_back(std::move(t));
    }
    html::replaceChildren(node, std::move(kids));
  }

 private:
  DocStatePtr doc_;
  HtmlNodePtr node_;
};

// A style sheet made by createStyleSheet: a "style" element in the head holding its text.
class MemoryStyleSheet final : public StyleSheet {
 public:
  MemoryStyleSheet(DocStatePtr doc, HtmlNodePtr node) : doc_(std::move(doc)), node_(std::move(node)) {}

  DomStatus setCssText(const std::string& text) override {
    MemoryScript::setTextContent(*node_, text);
    doc_->changed();
    return DomStatus::ok;
  }
  DomResult<std::string> cssText() override {
    std::string text;
    for (const auto& c : node_->children) {
      if (c->kind == NodeKind::text) text += c->data;
    }
    return DomResult<std::string>::of(text);
  }

 private:
  DocStatePtr doc_;
  HtmlNodePtr node_;
};

// An element's children, read afresh after every change of the document.
class MemoryCollection final : public ElementCollection {
 public:
  MemoryCollection(DocStatePtr doc, HtmlNodePtr node) : doc_(std::move(doc)), node_(std::move(node)) {}

  DomResult<std::int32_t> length() override {
    refresh();
    return DomResult<std::int32_t>::of(static_cast<std::int32_t>(items_.size()));
  }
  DomResult<ElementPtr> item(std::int32_t index) override {
    refresh();
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) {
      return DomResult<ElementPtr>::nothing();
    }
    return DomResult<ElementPtr>::of(wrapElement(doc_, items_[static_cast<std::size_t>(index)]));
  }

 private:
  void refresh() {
    if (seenVersion_ == doc_->version && seen_) return;
    items_.clear();
    for (const auto& c : node_->children) {
      if (countsAsElement(*c)) items_.push_back(c);
    }
    seenVersion_ = doc_->version;
    seen_ = true;
  }

  DocStatePtr doc_;
  HtmlNodePtr node_;
  std::vector<HtmlNodePtr> items_;
  std::uint64_t seenVersion_ = 0;
  bool seen_ = false;
};

// --- elements ------------------------------------------------------------------------------------

class MemoryElement final : public Element, public NodeAccess {
 public:
  MemoryElement(DocStatePtr doc, HtmlNodePtr node) : doc_(std::move(doc)), node_(std::move(node)) {}

  ElementPtr asElement() override { return wrapElement(doc_, node_); }
  DomResult<NodePtr> firstChild() override { return firstChildOf(doc_, node_); }
  DomResult<NodePtr> insertBefore(const NodePtr& newChild, const NodePtr& refChild) override {
    if (isComment()) return DomResult<NodePtr>::failure();
    return insertChild(doc_, node_, newChild, refChild);
  }
  const HtmlNodePtr& htmlNode() const override { return node_; }

  DomResult<std::string> tagName() override {
    if (isComment()) return DomResult<std::string>::of("!");
    if (node_->ns == html::Namespace::html) return DomResult<std::string>::of(asciiUpper(node_->name));
    return DomResult<std::string>::of(node_->name);
  }

  DomResult<std::string> id() override {
    const html::Attribute* a = node_->findAttribute("id");
    return DomResult<std::string>::of(a ? a->value : std::string());
  }

  DomResult<DomValue> getAttribute(const std::string& name, int flags) override {
    if (isComment()) return DomResult<DomValue>::of(DomValue::null());
    if (flags == kAttributeAnyCase) {
      if (equalsIgnoringCase(name, "contentEditable")) {
        return DomResult<DomValue>::of(DomValue::text(contentEditableState(*node_)));
      }
      if (equalsIgnoringCase(name, "isContentEditable")) {
        return DomResult<DomValue>::of(DomValue::boolean(isContentEditable()));
      }
    }
    const html::Attribute* a = node_->findAttribute(name);
    if (a == nullptr) return DomResult<DomValue>::of(DomValue::null());
    return DomResult<DomValue>::of(DomValue::text(a->value));
  }

  DomStatus setAttribute(const std::string& name, const std::string& value, int) override {
    if (isComment() || !isValidName(name)) return DomStatus::failed;
    // Attribute names of HTML elements are lower case, whatever the caller wrote.
    node_->setAttribute(node_->ns == html::Namespace::html ? asciiLower(name) : name, value);
    doc_->changed();
    return DomStatus::ok;
  }

  DomStatus setClassName(const std::string& value) override {
    return setAttribute("class", value, kAttributeExactCase);
  }

  DomResult<std::string> innerText() override {
    return DomResult<std::string>::of(doc_->readCache().renderedText(*node_));
  }
  DomResult<std::string> innerHTML() override {
    return DomResult<std::string>::of(doc_->readCache().innerHtml(*node_));
  }
  DomResult<std::string> outerHTML() override {
    return DomResult<std::string>::of(doc_->readCache().outerHtml(*node_));
  }

  DomStatus setInnerHTML(const std::string& markup) override {
    if (isComment()) return DomStatus::failed;
    const std::vector<HtmlNodePtr> old = node_->children;  // kept until the ids are updated
    html::replaceChildren(*node_, html::innerMarkupNodes(*node_, markup));
    doc_->replaced(old, node_->children, *node_);
    return DomStatus::ok;
  }

  DomStatus setOuterHTML(const std::string& markup) override {
    HtmlNode* parent = node_->parent;
    // Like a browser: an element without a parent element cannot be replaced.
    if (parent == nullptr || parent->kind != NodeKind::element) return DomStatus::failed;
    std::vector<HtmlNodePtr> nodes = html::outerMarkupNodes(*node_, *parent, markup);
    std::size_t at = html::indexInParent(*node_);
    auto& siblings = parent->children;
    HtmlNodePtr self = std::move(siblings[at]);
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(at));
    self->parent = nullptr;
    for (auto& n : nodes) n->parent = parent;
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(at), nodes.begin(), nodes.end());
    doc_->replaced({self}, nodes, *parent);
    return DomStatus::ok;
  }

  DomResult<ElementCollectionPtr> children() override {
    return DomResult<ElementCollectionPtr>::of(std::make_shared<MemoryCollection>(doc_, node_));
  }

  DomResult<StylePtr> style() override {
    if (isComment()) return DomResult<StylePtr>::nothing();
    return DomResult<StylePtr>::of(std::make_shared<MemoryStyle>(doc_, node_));
  }

  DomResult<ScriptElementPtr> asScript() override {
    if (!node_->isElement("script")) return DomResult<ScriptElementPtr>::nothing();
    return DomResult<ScriptElementPtr>::of(std::make_shared<MemoryScript>(doc_, node_));
  }

 private:
  bool isComment() const { return node_->kind == NodeKind::comment; }

  // The contentEditable property: what the element's own attribute says.
  static std::string contentEditableState(const HtmlNode& n) {
    const html::Attribute* a = n.findAttribute("contenteditable");
    if (a == nullptr) return "inherit";
    std::string v = asciiLower(a->value);
    if (v.empty() || v == "true") return "true";
    if (v == "false") return "false";
    if (v == "plaintext-only") return "plaintext-only";
    return "inherit";
  }

  // Whether the user can edit the element: its own state, or else its nearest ancestor's.
  bool isContentEditable() const {
    for (const HtmlNode* n = node_.get(); n != nullptr && n->kind == NodeKind::element;
         n = n->parent) {
      std::string state = contentEditableState(*n);
      if (state == "true" || state == "plaintext-only") return true;
      if (state == "false") return false;
    }
    return false;
  }

  DocStatePtr doc_;
  HtmlNodePtr node_;
};

NodePtr wrapNode(const DocStatePtr& doc, const HtmlNodePtr& node) {
  if (countsAsElement(*node)) return std::make_shared<MemoryElement>(doc, node);
  return std::make_shared<MemoryTextNode>(doc, node);
}

ElementPtr wrapElement(const DocStatePtr& doc, const HtmlNodePtr& node) {
  return std::make_shared<MemoryElement>(doc, node);
}

// --- frames --------------------------------------------------------------------------------------

// The page a frame element shows, or null when it shows none that this document can load.
// Local files are shown only from the top page's folder and below: a page cannot make the
// in-process document read any other file of the machine. All frames of a page share one budget
// of documents and bytes, and a frame never shows a file that it stands inside.
DocStatePtr loadFrame(const DocState& owner, const HtmlNode& frame) {
  const int depth = owner.depth + 1;
  if (depth > kMaxFrameDepth) return nullptr;
  PageFrames& frames = *owner.frames;
  if (frame.isElement("iframe")) {
    if (const html::Attribute* srcdoc = frame.findAttribute("srcdoc")) {
      if (!frames.take(srcdoc->value.size())) return nullptr;
      return makeState(srcdoc->value, "about:srcdoc", owner.baseUrl, depth, owner.frames,
                       owner.shownFiles);
    }
  }
  const html::Attribute* srcAttr = frame.findAttribute("src");
  std::string src = srcAttr ? srcAttr->value : std::string();
  // Surrounding white space is not part of an address.
  const char* kWhite = " \t\n\r\f";
  const std::size_t first = src.find_first_not_of(kWhite);
  src = first == std::string::npos ? std::string()
                                   : src.substr(first, src.find_last_not_of(kWhite) - first + 1);
  if (src.empty() || equalsIgnoringCase(src, "about:blank")) {
    if (!frames.take(0)) return nullptr;
    return makeState("", "about:blank", owner.baseUrl, depth, owner.frames, owner.shownFiles);
  }
  const std::string path = src.substr(0, src.find_first_of("?#"));
  std::filesystem::path file;
  const std::size_t colon = path.find(':');
  const std::size_t slash = path.find('/');
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) {
    std::optional<std::filesystem::path> local = localPathOf(path);  // only file: addresses
    if (!local) return nullptr;
    file = *local;
  } else {
    // A relative address is read beside the page, which must itself be a local file.
    std::optional<std::filesystem::path> base = localPathOf(owner.baseUrl);
    if (!base) return nullptr;
    const std::string decoded = percentDecode(path);
    file = decoded.rfind('/', 0) == 0 ? std::filesystem::path(decoded)
                                      : base->parent_path() / decoded;
  }
  std::filesystem::path real = realPath(file);
  if (!isInside(real, frames.folder)) return nullptr;
  if (std::find(owner.shownFiles.begin(), owner.shownFiles.end(), real) != owner.shownFiles.end()) {
    return nullptr;  // the frame would show a page it stands inside
  }
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(real, ec);
  if (ec || size > frames.bytesLeft) return nullptr;
  std::optional<std::string> text = readWholeFile(real);
  if (!text || !frames.take(text->size())) return nullptr;
  std::string url = fileUrlForPath(file.lexically_normal().string());
  std::string baseUrl = url;
  std::vector<std::filesystem::path> shown = owner.shownFiles;
  shown.push_back(std::move(real));
  return makeState(*text, std::move(url), std::move(baseUrl), depth, owner.frames,
                   std::move(shown));
}

struct FrameAttachment {
  bool loaded = false;
  DocStatePtr document;  // null when the frame shows no loadable page
};

DocumentPtr wrapDocument(DocStatePtr state);

class MemoryEmbeddedObject final : public EmbeddedObject {
 public:
  MemoryEmbeddedObject(DocStatePtr owner, HtmlNodePtr node)
      : owner_(std::move(owner)), node_(std::move(node)) {}

  bool isBrowser() override { return node_->isElement("iframe") || node_->isElement("frame"); }

  DomResult<DocumentPtr> document() override {
    if (!isBrowser()) return DomResult<DocumentPtr>::nothing();
    auto attachment = std::static_pointer_cast<FrameAttachment>(node_->attachment);
    if (!attachment) {
      attachment = std::make_shared<FrameAttachment>();
      node_->attachment = attachment;
    }
    if (!attachment->loaded) {
      attachment->document = loadFrame(*owner_, *node_);
      attachment->loaded = true;
    }
    if (!attachment->document) return DomResult<DocumentPtr>::nothing();
    return DomResult<DocumentPtr>::of(wrapDocument(attachment->document));
  }

 private:
  DocStatePtr owner_;
  HtmlNodePtr node_;
};

class MemoryEmbeddedEnumerator final : public EmbeddedObjectEnumerator {
 public:
  MemoryEmbeddedEnumerator(DocStatePtr owner, std::vector<HtmlNodePtr> objects)
      : owner_(std::move(owner)), objects_(std::move(objects)) {}

  DomResult<EmbeddedObjectPtr> next() override {
    if (next_ >= objects_.size()) return DomResult<EmbeddedObjectPtr>::nothing();
    return DomResult<EmbeddedObjectPtr>::of(
        std::make_shared<MemoryEmbeddedObject>(owner_, objects_[next_++]));
  }

 private:
  DocStatePtr owner_;
  std::vector<HtmlNodePtr> objects_;
  std::size_t next_ = 0;
};

// --- documents -----------------------------------------------------------------------------------

class MemoryDocument final : public Document {
 public:
  explicit MemoryDocument(DocStatePtr state) : state_(std::move(state)) {}

  DomResult<ElementPtr> body() override {
    HtmlNode* root = htmlElementOf(*state_);
    if (root != nullptr) {
      for (const auto& c : root->children) {
        if (c->isElement("body") || c->isElement("frameset")) {
          return DomResult<ElementPtr>::of(wrapElement(state_, c));
        }
      }
    }
    return DomResult<ElementPtr>::nothing();
  }

  DomResult<std::string> fileSize() override {
    return DomResult<std::string>::of(std::to_string(state_->sourceSize));
  }

  DomResult<std::string> url() override { return DomResult<std::string>::of(state_->url); }

  DomResult<ElementPtr> getElementById(const std::string& id) override {
    if (id.empty()) return DomResult<ElementPtr>::nothing();
    DocState& s = *state_;
    if (!s.idsValid) {
      s.ids.clear();
      for (const auto& top : s.root->children) {
        DocState::visitIds(*top, [&](const std::string& key, HtmlNode* e) { s.ids[key].push_back(e); });
      }
      s.idsValid = true;
    }
    auto it = s.ids.find(id);
    if (it == s.ids.end()) return DomResult<ElementPtr>::nothing();
    // Several elements with one id: the first in tree order.
    HtmlNode* first = it->second.front();
    if (it->second.size() > 1) {
      std::vector<std::size_t> best = treePosition(*first);
      for (HtmlNode* other : it->second) {
        std::vector<std::size_t> position = treePosition(*other);
        if (position < best) {
          best = std::move(position);
          first = other;
        }
      }
    }
    return DomResult<ElementPtr>::of(wrapElement(state_, first->shared_from_this()));
  }

  DomResult<ElementPtr> createElement(const std::string& tagName) override {
    if (!isValidName(tagName)) return DomResult<ElementPtr>::failure();
    auto node = std::make_shared<HtmlNode>(NodeKind::element);
    node->name = asciiLower(tagName);
    return DomResult<ElementPtr>::of(wrapElement(state_, node));
  }

  DomResult<StyleSheetPtr> createStyleSheet(const std::string& href, std::int32_t index) override {
    HtmlNode* root = htmlElementOf(*state_);
    if (root == nullptr) return DomResult<StyleSheetPtr>::failure();
    HtmlNode* head = nullptr;
    for (const auto& c : root->children) {
      if (c->isElement("head")) head = c.get();
    }
    HtmlNode* container = head ? head : root;
    auto node = std::make_shared<HtmlNode>(NodeKind::element);
    if (href.empty()) {
      node->name = "style";
    } else {
      node->name = "link";
      node->setAttribute("rel", "stylesheet");
      node->setAttribute("href", href);
    }
    // Before the index-th existing sheet of the container, or after the last one.
    std::size_t at = container->children.size();
    std::int32_t seen = 0;
    for (std::size_t i = 0; i < container->children.size(); ++i) {
      const HtmlNode& c = *container->children[i];
      if (c.isElement("style") || (c.isElement("link") && c.findAttribute("rel") != nullptr)) {
        if (seen++ == index) {
          at = i;
          break;
        }
      }
    }
    node->parent = container;
    container->children.insert(container->children.begin() + static_cast<std::ptrdiff_t>(at), node);
    state_->changed();
    return DomResult<StyleSheetPtr>::of(std::make_shared<MemoryStyleSheet>(state_, node));
  }

  const DocStatePtr& state() const { return state_; }

  DomResult<EmbeddedObjectEnumeratorPtr> embeddedObjects() override {
    std::vector<HtmlNodePtr> objects;
    html::forEachDescendant(*state_->root, [&](const HtmlNode& n) {
      if (n.isElement("iframe") || n.isElement("frame") || n.isElement("object") ||
          n.isElement("embed")) {
        objects.push_back(const_cast<HtmlNode&>(n).shared_from_this());
      }
      return true;
    });
    return DomResult<EmbeddedObjectEnumeratorPtr>::of(
        std::make_shared<MemoryEmbeddedEnumerator>(state_, std::move(objects)));
  }
  // Every write has been made where it was asked for: nothing waits.
  DomStatus commit() override { return DomStatus::ok; }

 private:
  DocStatePtr state_;
};

DocumentPtr wrapDocument(DocStatePtr state) {
  return std::make_shared<MemoryDocument>(std::move(state));
}

}  // namespace

std::string fileUrlForPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  std::string p = (ec ? std::filesystem::path(path) : absolute).lexically_normal().string();
  std::string out = "file://";
  // Characters that would end or change the address are written as %XX.
  return out + text::PercentEscape(p, [](unsigned char c) {
           return c <= 0x20 || c == '%' || c == '#' || c == '?' || c == '"' || c >= 0x7F;
         });
}

DomResult<std::string> memoryDocumentHtml(Document& document) {
  auto* memory = dynamic_cast<MemoryDocument*>(&document);
  if (memory == nullptr) return DomResult<std::string>::failure();
  return DomResult<std::string>::of(html::serializeChildren(*memory->state()->root));
}

DocumentPtr parseMemoryDocument(std::string_view html, const std::string& url) {
  return wrapDocument(makeTopState(html, url));
}

DomResult<DocumentPtr> loadMemoryDocument(const std::string& path) {
  std::optional<std::string> text = readWholeFile(path);
  if (!text) return DomResult<DocumentPtr>::failure();
  const std::string url = fileUrlForPath(path);
  return DomResult<DocumentPtr>::of(wrapDocument(makeTopState(*text, url)));
}

}  // namespace dialora
