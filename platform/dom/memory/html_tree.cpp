// HtmlNode's own members and the edits that move nodes within a tree.
#include "platform/dom/memory/html_tree.h"

#include <algorithm>
#include <utility>

#include "platform/dom/memory/html_tree_internal.h"

namespace dialora::html {

using detail::asciiEqualIgnoringCase;

// --- HtmlNode --------------------------------------------------------------------------------------

HtmlNode::~HtmlNode() {
  // Each node's children are moved into `pending` before the node dies, so every nested destructor
  // finds an empty list and the depth never grows. A child still held elsewhere only loses its
  // parent and keeps its subtree.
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

// Returns the first match, so of two names differing only in case, the earlier one is found.
const Attribute* HtmlNode::findAttribute(std::string_view wanted) const {
  for (const Attribute& a : attributes) {
    if (asciiEqualIgnoringCase(a.name, wanted)) return &a;
  }
  return nullptr;
}

Attribute* HtmlNode::findAttribute(std::string_view wanted) {
  return const_cast<Attribute*>(std::as_const(*this).findAttribute(wanted));
}

// A match keeps the name it was stored with: setting "href" on a stored "Href" changes the value,
// and the name stays "Href".
void HtmlNode::setAttribute(std::string_view attrName, std::string_view value) {
  if (Attribute* a = findAttribute(attrName)) {
    a->value = value;
  } else {
    attributes.push_back({std::string(attrName), std::string(value)});
  }
}

// Removes only the first attribute that matches.
bool HtmlNode::removeAttribute(std::string_view attrName) {
  auto it = std::find_if(attributes.begin(), attributes.end(), [&](const Attribute& a) {
    return asciiEqualIgnoringCase(a.name, attrName);
  });
  if (it == attributes.end()) return false;
  attributes.erase(it);
  return true;
}

// --- tree edits ------------------------------------------------------------------------------------

void replaceChildren(HtmlNode& node, std::vector<HtmlNodePtr> replacement) {
  // The old children lose their parent pointer before they are released, so any node held
  // elsewhere does not point back at `node`.
  std::vector<HtmlNodePtr> old = std::move(node.children);
  for (auto& c : old) c->parent = nullptr;
  node.children = std::move(replacement);
  for (auto& c : node.children) c->parent = &node;
  // `old` is released here; HtmlNode's destructor takes deep subtrees apart without recursion.
  while (!old.empty()) old.pop_back();
}

// Gives siblings.size() when `child` is not among its parent's children.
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
  // When no other owner holds `child`, it is destroyed as `keep` goes out of scope at return, so
  // callers must hold their own reference to use it afterwards.
  child.parent = nullptr;
}

}  // namespace dialora::html
