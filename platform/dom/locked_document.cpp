/*
 * Wraps a document and every object reached from it so that each call into the inner
 * implementation runs under one recursive mutex shared by the whole tree. lockedDocument creates
 * the mutex. Each wrapper keeps a shared_ptr to it and passes it on to the wrappers it returns for
 * elements, nodes, collections, styles, style sheets, scripts, frames and frame documents.
 * Wrappers passed back in as arguments are unwrapped, so the inner implementation sees only its
 * own objects. Each destructor drops its inner object under the lock, and the mutex is recursive
 * so a thread already holding it, for instance through documentLock, can call these wrappers
 * without deadlocking.
 */
#include "platform/dom/locked_document.h"

#include <utility>
#include <vector>

namespace dialora {
namespace {

using Lock = std::shared_ptr<std::recursive_mutex>;

// Declared ahead because the element, node and document wrappers create one another.
ElementPtr wrapElement(ElementPtr inner, const Lock& lock);
NodePtr wrapNode(NodePtr inner, const Lock& lock);
DocumentPtr wrapDocument(DocumentPtr inner, const Lock& lock);

// Wraps the value of a result with `wrap`, keeping failure and nothing as they are.
template <class T, class Wrap>
DomResult<T> wrapResult(DomResult<T> r, Wrap wrap) {
  // Failure and nothing pass through unchanged; only an available value is wrapped, so wrap never
  // sees a null pointer.
  if (!r.available()) return r;
  return DomResult<T>::of(wrap(std::move(r).value()));
}

// Style, style sheet and script wrappers hand out no further objects, so each method only takes
// the lock around the inner call.
class LockedStyle : public Style {
 public:
  LockedStyle(StylePtr inner, Lock lock) : inner_(std::move(inner)), lock_(std::move(lock)) {}
  DomStatus setProperty(const std::string& name, const std::string& value) override {
    std::lock_guard g(*lock_);
    return inner_->setProperty(name, value);
  }
  DomResult<std::string> getProperty(const std::string& name) override {
    std::lock_guard g(*lock_);
    return inner_->getProperty(name);
  }
  // Resets inner_ under the lock so the inner object's destructor, which may release a remote
  // handle, never overlaps another thread's call; lock_ is destroyed after this body, which keeps
  // the mutex alive for it.
  ~LockedStyle() override {
    std::lock_guard g(*lock_);
    inner_.reset();
  }

 private:
  StylePtr inner_;
  Lock lock_;
};

class LockedStyleSheet : public StyleSheet {
 public:
  LockedStyleSheet(StyleSheetPtr inner, Lock lock) : inner_(std::move(inner)), lock_(std::move(lock)) {}
  DomStatus setCssText(const std::string& text) override {
    std::lock_guard g(*lock_);
    return inner_->setCssText(text);
  }
  DomResult<std::string> cssText() override {
    std::lock_guard g(*lock_);
    return inner_->cssText();
  }
  ~LockedStyleSheet() override {
    std::lock_guard g(*lock_);
    inner_.reset();
  }

 private:
  StyleSheetPtr inner_;
  Lock lock_;
};

class LockedScript : public ScriptElement {
 public:
  LockedScript(ScriptElementPtr inner, Lock lock) : inner_(std::move(inner)), lock_(std::move(lock)) {}
  DomStatus setType(const std::string& type) override {
    std::lock_guard g(*lock_);
    return inner_->setType(type);
  }
  DomStatus setDefer(bool defer) override {
    std::lock_guard g(*lock_);
    return inner_->setDefer(defer);
  }
  DomStatus setText(const std::string& text) override {
    std::lock_guard g(*lock_);
    return inner_->setText(text);
  }
  ~LockedScript() override {
    std::lock_guard g(*lock_);
    inner_.reset();
  }

 private:
  ScriptElementPtr inner_;
  Lock lock_;
};

// A node that is not an element (text, comment).
class LockedNode : public Node {
 public:
  LockedNode(NodePtr inner, Lock lock) : inner_(std::move(inner)), lock_(std::move(lock)) {}
  ~LockedNode() override {
    std::lock_guard g(*lock_);
    inner_.reset();
  }
  Type nodeType() const override {
    std::lock_guard g(*lock_);
    return inner_->nodeType();
  }
  ElementPtr asElement() override {
    std::lock_guard g(*lock_);
    ElementPtr e = inner_->asElement();
    // A node that is not an element gives nullptr, as the interface requires; an element is
    // wrapped with the same lock.
    return e ? wrapElement(std::move(e), lock_) : nullptr;
  }
  DomResult<NodePtr> firstChild() override;
  DomResult<NodePtr> insertBefore(const NodePtr& newChild, const NodePtr& refChild) override;

  const NodePtr& inner() const { return inner_; }

 private:
  NodePtr inner_;
  Lock lock_;
};

class LockedElement : public Element {
  // Runs one operation of the inner element under the lock.
  template <class F>
  auto call(F f) -> decltype(f()) {
    // The lock is held for the whole inner call, including any round trip a remote implementation
    // makes.
    std::lock_guard g(*lock_);
    return f();
  }

 public:
  LockedElement(ElementPtr inner, Lock lock) : inner_(std::move(inner)), lock_(std::move(lock)) {}
  ~LockedElement() override {
    std::lock_guard g(*lock_);
    inner_.reset();
  }

  // Answered without the lock or the inner object, because a wrapper of an element is always an
  // element.
  Type nodeType() const override { return Type::element; }
  ElementPtr asElement() override {
    std::lock_guard g(*lock_);
    // Each call gives a new wrapper around the same inner element, so two results differ as
    // pointers though they stand for one element.
    return wrapElement(inner_, lock_);
  }
  DomResult<NodePtr> firstChild() override {
    std::lock_guard g(*lock_);
    // The child may be text; wrapNode gives it a LockedNode, or a LockedElement when the inner
    // child is an element.
    return wrapResult(inner_->firstChild(), [&](NodePtr n) { return wrapNode(std::move(n), lock_); });
  }
  DomResult<NodePtr> insertBefore(const NodePtr& newChild, const NodePtr& refChild) override;

  DomResult<std::string> tagName() override { return call([&] { return inner_->tagName(); }); }
  DomResult<std::string> id() override { return call([&] { return inner_->id(); }); }
  DomResult<DomValue> getAttribute(const std::string& name, int flags) override {
    return call([&] { return inner_->getAttribute(name, flags); });
  }
  DomStatus setAttribute(const std::string& name, const std::string& value, int flags) override {
    return call([&] { return inner_->setAttribute(name, value, flags); });
  }
  DomStatus setClassName(const std::string& value) override {
    return call([&] { return inner_->setClassName(value); });
  }
  DomResult<std::string> innerText() override { return call([&] { return inner_->innerText(); }); }
  DomResult<std::string> innerHTML() override { return call([&] { return inner_->innerHTML(); }); }
  DomResult<std::string> outerHTML() override { return call([&] { return inner_->outerHTML(); }); }
  // Forwarded so the inner document can check the bound where the element lives, rather than
  // through this wrapper's innerHTML.
  DomResult<BoundedText> innerHTMLUpTo(std::size_t maxBytes) override {
    return call([&] { return inner_->innerHTMLUpTo(maxBytes); });
  }
  DomStatus setInnerHTML(const std::string& html) override {
    return call([&] { return inner_->setInnerHTML(html); });
  }
  DomStatus setOuterHTML(const std::string& html) override {
    return call([&] { return inner_->setOuterHTML(html); });
  }
  DomResult<ElementCollectionPtr> children() override;
  DomResult<StylePtr> style() override {
    std::lock_guard g(*lock_);
    return wrapResult(inner_->style(),
                      [&](StylePtr s) -> StylePtr { return std::make_shared<LockedStyle>(std::move(s), lock_); });
  }
  DomResult<ScriptElementPtr> asScript() override {
    std::lock_guard g(*lock_);
    return wrapResult(inner_->asScript(), [&](ScriptElementPtr s) -> ScriptElementPtr {
      return std::make_shared<LockedScript>(std::move(s), lock_);
    });
  }
  // Forwarded whole under one lock, so a remote implementation's batched read stays one call
  // instead of falling back to one locked read per property.
  std::vector<DomResult<std::string>> readProperties(
      std::span<const ElementProperty> properties) override {
    std::lock_guard g(*lock_);
    return inner_->readProperties(properties);
  }

  const ElementPtr& inner() const { return inner_; }

 private:
  ElementPtr inner_;
  Lock lock_;
};

// Strips the wrapper from a node passed back in, so the inner insertBefore gets the inner
// document's own objects; a null refChild stays null, and an object that is no wrapper passes
// unchanged.
NodePtr unwrap(const NodePtr& node) {
  if (!node) return node;
  if (auto* e = dynamic_cast<LockedElement*>(node.get())) return e->inner();
  if (auto* n = dynamic_cast<LockedNode*>(node.get())) return n->inner();
  return node;
}

DomResult<NodePtr> LockedNode::firstChild() {
  std::lock_guard g(*lock_);
  return wrapResult(inner_->firstChild(), [&](NodePtr n) { return wrapNode(std::move(n), lock_); });
}

DomResult<NodePtr> LockedNode::insertBefore(const NodePtr& newChild, const NodePtr& refChild) {
  std::lock_guard g(*lock_);
  // Both arguments are unwrapped before the inner call, and the inserted node it gives is wrapped
  // again with this lock.
  return wrapResult(inner_->insertBefore(unwrap(newChild), unwrap(refChild)),
                    [&](NodePtr n) { return wrapNode(std::move(n), lock_); });
}

DomResult<NodePtr> LockedElement::insertBefore(const NodePtr& newChild, const NodePtr& refChild) {
  std::lock_guard g(*lock_);
  return wrapResult(inner_->insertBefore(unwrap(newChild), unwrap(refChild)),
                    [&](NodePtr n) { return wrapNode(std::move(n), lock_); });
}

// Each item call wraps the element afresh; length and item take the lock separately, so another
// thread may change the list between them.
class LockedCollection : public ElementCollection {
 public:
  LockedCollection(ElementCollectionPtr inner, Lock lock) : inner_(std::move(inner)), lock_(std::move(lock)) {}
  ~LockedCollection() override {
    std::lock_guard g(*lock_);
    inner_.reset();
  }
  DomResult<std::int32_t> length() override {
    std::lock_guard g(*lock_);
    return inner_->length();
  }
  DomResult<ElementPtr> item(std::int32_t index) override {
    std::lock_guard g(*lock_);
    return wrapResult(inner_->item(index), [&](ElementPtr e) { return wrapElement(std::move(e), lock_); });
  }

 private:
  ElementCollectionPtr inner_;
  Lock lock_;
};

DomResult<ElementCollectionPtr> LockedElement::children() {
  std::lock_guard g(*lock_);
  return wrapResult(inner_->children(), [&](ElementCollectionPtr c) -> ElementCollectionPtr {
    return std::make_shared<LockedCollection>(std::move(c), lock_);
  });
}

class LockedEmbedded : public EmbeddedObject {
 public:
  LockedEmbedded(EmbeddedObjectPtr inner, Lock lock) : inner_(std::move(inner)), lock_(std::move(lock)) {}
  ~LockedEmbedded() override {
    std::lock_guard g(*lock_);
    inner_.reset();
  }
  bool isBrowser() override {
    std::lock_guard g(*lock_);
    return inner_->isBrowser();
  }
  DomResult<DocumentPtr> document() override {
    std::lock_guard g(*lock_);
    // A frame's document gets a wrapper that shares this lock rather than a new mutex, so the top
    // page and all its frames are serialized together.
    return wrapResult(inner_->document(), [&](DocumentPtr d) { return wrapDocument(std::move(d), lock_); });
  }

 private:
  EmbeddedObjectPtr inner_;
  Lock lock_;
};

class LockedEnumerator : public EmbeddedObjectEnumerator {
 public:
  LockedEnumerator(EmbeddedObjectEnumeratorPtr inner, Lock lock)
      : inner_(std::move(inner)), lock_(std::move(lock)) {}
  ~LockedEnumerator() override {
    std::lock_guard g(*lock_);
    inner_.reset();
  }
  DomResult<EmbeddedObjectPtr> next() override {
    std::lock_guard g(*lock_);
    return wrapResult(inner_->next(), [&](EmbeddedObjectPtr o) -> EmbeddedObjectPtr {
      return std::make_shared<LockedEmbedded>(std::move(o), lock_);
    });
  }

 private:
  EmbeddedObjectEnumeratorPtr inner_;
  Lock lock_;
};

// Root of the wrapper tree; its lock is the one documentLock returns, and every object reached
// from it shares that lock.
class LockedDocument : public Document {
 public:
  LockedDocument(DocumentPtr inner, Lock lock) : inner_(std::move(inner)), lock_(std::move(lock)) {}
  ~LockedDocument() override {
    std::lock_guard g(*lock_);
    inner_.reset();
  }

  DomResult<ElementPtr> body() override {
    std::lock_guard g(*lock_);
    return wrapResult(inner_->body(), [&](ElementPtr e) { return wrapElement(std::move(e), lock_); });
  }
  DomResult<std::string> fileSize() override {
    std::lock_guard g(*lock_);
    return inner_->fileSize();
  }
  DomResult<std::string> url() override {
    std::lock_guard g(*lock_);
    return inner_->url();
  }
  DomResult<ElementPtr> getElementById(const std::string& id) override {
    std::lock_guard g(*lock_);
    return wrapResult(inner_->getElementById(id),
                      [&](ElementPtr e) { return wrapElement(std::move(e), lock_); });
  }
  DomResult<ElementPtr> createElement(const std::string& tagName) override {
    std::lock_guard g(*lock_);
    return wrapResult(inner_->createElement(tagName),
                      [&](ElementPtr e) { return wrapElement(std::move(e), lock_); });
  }
  DomResult<StyleSheetPtr> createStyleSheet(const std::string& href, std::int32_t index) override {
    std::lock_guard g(*lock_);
    return wrapResult(inner_->createStyleSheet(href, index), [&](StyleSheetPtr s) -> StyleSheetPtr {
      return std::make_shared<LockedStyleSheet>(std::move(s), lock_);
    });
  }
  DomResult<EmbeddedObjectEnumeratorPtr> embeddedObjects() override {
    std::lock_guard g(*lock_);
    return wrapResult(inner_->embeddedObjects(),
                      [&](EmbeddedObjectEnumeratorPtr e) -> EmbeddedObjectEnumeratorPtr {
                        return std::make_shared<LockedEnumerator>(std::move(e), lock_);
                      });
  }

  // Gives the wrapped document directly, so calls through it bypass the lock unless the caller
  // holds documentLock.
  Document& inner() { return *inner_; }
  const Lock& lock() const { return lock_; }

 private:
  DocumentPtr inner_;
  Lock lock_;
};

ElementPtr wrapElement(ElementPtr inner, const Lock& lock) {
  return std::make_shared<LockedElement>(std::move(inner), lock);
}

NodePtr wrapNode(NodePtr inner, const Lock& lock) {
  // Asks the inner node whether it is an element so that an element child keeps the full Element
  // interface; callers pass only non-null nodes, since wrapResult wraps available values only.
  if (ElementPtr e = inner->asElement()) return wrapElement(std::move(e), lock);
  return std::make_shared<LockedNode>(std::move(inner), lock);
}

DocumentPtr wrapDocument(DocumentPtr inner, const Lock& lock) {
  return std::make_shared<LockedDocument>(std::move(inner), lock);
}

}  // namespace

// A null document gives null; otherwise a fresh mutex is made, so two calls on the same inner
// document give wrappers that do not exclude each other.
DocumentPtr lockedDocument(DocumentPtr inner) {
  if (!inner) return nullptr;
  return wrapDocument(std::move(inner), std::make_shared<std::recursive_mutex>());
}

// Null for a document that is not a LockedDocument; otherwise the shared mutex, which a caller can
// hold across several calls to make them one unbroken run.
std::shared_ptr<std::recursive_mutex> documentLock(const Document& document) {
  auto* locked = dynamic_cast<const LockedDocument*>(&document);
  return locked ? locked->lock() : nullptr;
}

// Gives the document inside a LockedDocument, or the argument itself when it is not one.
Document& innerDocument(Document& document) {
  auto* locked = dynamic_cast<LockedDocument*>(&document);
  return locked ? locked->inner() : document;
}

}  // namespace dialora
