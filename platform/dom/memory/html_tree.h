// The mutable node tree behind the in-process document: HTML5 parsing (gumbo), fragment parsing in
// an element's context, serialisation by the HTML fragment serialisation algorithm, and the
// rendered text (innerText) of unstyled content.
//
// Every walk here is iterative, so a page nested tens of thousands of elements deep costs heap,
// never stack. Nodes are owned by their parent through shared_ptr; a node held from outside
// survives its removal from the tree. Not thread-safe: one tree is used by one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dialora::html {

enum class NodeKind { document, doctype, element, text, comment };
enum class Namespace { html, svg, mathml };

struct Attribute {
  std::string name;   // as serialised ("href", "xlink:href")
  std::string value;  // decoded text
};

struct HtmlNode;
using HtmlNodePtr = std::shared_ptr<HtmlNode>;

struct HtmlNode : std::enable_shared_from_this<HtmlNode> {
  explicit HtmlNode(NodeKind k) : kind(k) {}
  ~HtmlNode();  // releases deep subtrees without recursion
  HtmlNode(const HtmlNode&) = delete;
  HtmlNode& operator=(const HtmlNode&) = delete;

  NodeKind kind;
  Namespace ns = Namespace::html;
  std::string name;  // element: local name ("div", "foreignObject"); doctype: its name
  std::vector<Attribute> attributes;
  std::string data;  // text or comment data
  HtmlNode* parent = nullptr;  // null for a root or a removed node
  std::vector<HtmlNodePtr> children;
  std::shared_ptr<void> attachment;  // owner's extra state (a frame's loaded document)

  bool isElement(std::string_view localName) const {
    return kind == NodeKind::element && ns == Namespace::html && name == localName;
  }
  // The attribute named `name` (ASCII letter case ignored), or null.
  const Attribute* findAttribute(std::string_view name) const;
  Attribute* findAttribute(std::string_view name);
  // Sets or adds an attribute; `name` is stored as given.
  void setAttribute(std::string_view name, std::string_view value);
  bool removeAttribute(std::string_view name);
};

// A parsed page: its document node (children: doctype, comments, the html element).
// Never fails: the HTML5 algorithm turns any bytes into a tree. Hostile sizes are bounded: a tag
// keeps at most 256 attributes, and content nested deeper than 512 elements goes beside the
// deepest one, as browsers build it.
HtmlNodePtr parseDocument(std::string_view source);

// Parses `source` as the content of an element named `contextName` in namespace `contextNs`
// (the innerHTML setter's parsing). Gives the new top-level nodes, not yet in any tree.
std::vector<HtmlNodePtr> parseFragment(std::string_view source, std::string_view contextName,
                                       Namespace contextNs);

// True when a fragment parsed in this element's context is read as text only (no tags), as in
// "title", "textarea", "script", "style" and the other raw-text elements.
bool fragmentIsText(std::string_view contextName, Namespace contextNs);

// A copy of `node` and everything below it, without attachments and not in any tree.
HtmlNodePtr cloneTree(const HtmlNode& node);

// HTML fragment serialisation of the node's children (innerHTML).
std::string serializeChildren(const HtmlNode& node);
// The node itself with its children (outerHTML).
std::string serializeNode(const HtmlNode& node);
// An element's start tag as serialisation writes it ("<p class=\"x\">").
std::string serializeStartTag(const HtmlNode& element);

// The rendered text of the node as a browser gives innerText for content without style sheets.
std::string renderedText(const HtmlNode& node);
// The same worked out by walking the node's content afresh: the plain reference for the cache.
std::string renderedTextByWalk(const HtmlNode& node);

// Reads rendered text and markup of many nodes of one tree in a row, as a scan does from the top
// of a page down, in time linear in the page: the rendered text of every element is put together
// once from shared pieces of its children's, and one serialisation of the node first asked for
// gives the markup of every node below it. Valid for one state of the tree: the owner calls
// clear() after every change.
class TreeReadCache {
 public:
  TreeReadCache();
  ~TreeReadCache();
  TreeReadCache(const TreeReadCache&) = delete;
  TreeReadCache& operator=(const TreeReadCache&) = delete;

  void clear();
  std::string renderedText(const HtmlNode& node);
  std::string innerHtml(const HtmlNode& node);
  std::string outerHtml(const HtmlNode& node);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Every node below `root` in tree order (root excluded), for callers that search the tree.
template <class Visit>
void forEachDescendant(const HtmlNode& root, Visit&& visit) {
  std::vector<std::pair<const HtmlNode*, std::size_t>> stack;
  stack.emplace_back(&root, 0);
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next == node->children.size()) {
      stack.pop_back();
      continue;
    }
    const HtmlNode* child = node->children[next++].get();
    if (!visit(*child)) return;  // the visitor says stop
    if (!child->children.empty()) stack.emplace_back(child, 0);
  }
}

// Replaces `node`'s children with `replacement` (their parent pointers set).
void replaceChildren(HtmlNode& node, std::vector<HtmlNodePtr> replacement);
// Index of `child` among its parent's children. REQUIRES: child.parent != nullptr.
std::size_t indexInParent(const HtmlNode& child);
// Removes `child` from its parent, if it has one.
void detach(HtmlNode& child);

}  // namespace dialora::html
