// The page's document object model as the engine and the add-on see it: documents, elements,
// element collections, embedded browsers (frames), style and script elements.
//
// Two implementations stand behind these interfaces: an in-process HTML5 document
// (platform/dom/memory) and a live Chromium page reached over the DevTools protocol
// (platform/dom/devtools). Code above this layer never knows which one it talks to.
//
// Conventions every implementation keeps:
// - Texts cross the interface as narrow UTF-8 strings; lengths and offsets count bytes.
// - Every operation can report "not available": it either fails (DomResult::failed) or succeeds
//   with nothing (no object, no string). Callers treat both as not available unless they need to
//   tell them apart, which DomResult lets them do.
// - Objects are held by std::shared_ptr. A remote implementation releases its remote handle when
//   the last holder lets go, so holding an element keeps its remote handle alive, nothing more.
// - Operations never throw across the interface. An implementation that meets an error reports a
//   failure.
// - An object is used on one thread at a time. Which thread owns the page is the caller's affair
//   (a proxy may run each call on the page's own thread).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace dialora {

class Document;
class Element;
class ElementCollection;
class EmbeddedObject;
class EmbeddedObjectEnumerator;
class Node;
class ScriptElement;
class Style;
class StyleSheet;

using DocumentPtr = std::shared_ptr<Document>;
using ElementPtr = std::shared_ptr<Element>;
using ElementCollectionPtr = std::shared_ptr<ElementCollection>;
using EmbeddedObjectPtr = std::shared_ptr<EmbeddedObject>;
using EmbeddedObjectEnumeratorPtr = std::shared_ptr<EmbeddedObjectEnumerator>;
using NodePtr = std::shared_ptr<Node>;
using ScriptElementPtr = std::shared_ptr<ScriptElement>;
using StylePtr = std::shared_ptr<Style>;
using StyleSheetPtr = std::shared_ptr<StyleSheet>;

// Outcome of one document operation.
enum class DomStatus {
  ok,      // the operation succeeded (it may still have given nothing)
  failed,  // the operation failed
};

// The result of a document operation that gives a value: a failure, a success with nothing
// (no object, no string), or a success with a value. A null shared_ptr counts as nothing.
template <class T>
class DomResult {
 public:
  DomResult() = default;  // a failure

  static DomResult failure() { return DomResult(); }
  static DomResult nothing() {
    DomResult r;
    r.status_ = DomStatus::ok;
    return r;
  }
  static DomResult of(T value) {
    DomResult r;
    r.status_ = DomStatus::ok;
    if (isSomething(value)) r.value_ = std::move(value);
    return r;
  }

  DomStatus status() const { return status_; }
  bool failed() const { return status_ == DomStatus::failed; }
  bool succeeded() const { return status_ == DomStatus::ok; }
  // True when the operation succeeded and gave a value: the one case in which it is "available".
  bool available() const { return value_.has_value(); }
  explicit operator bool() const { return available(); }

  // REQUIRES: available().
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return &*value_; }

 private:
  template <class U>
  static bool isSomething(const std::shared_ptr<U>& p) { return p != nullptr; }
  template <class U>
  static bool isSomething(const U&) { return true; }

  DomStatus status_ = DomStatus::failed;
  std::optional<T> value_;
};

// An attribute or property value as the page gives it (a typed value, like a script value).
class DomValue {
 public:
  enum class Kind {
    empty,    // no value at all
    null,     // the null value (what a missing attribute reads as)
    text,     // a string
    boolean,  // true or false
    integer,  // a whole number
  };

  DomValue() = default;
  static DomValue null() { return DomValue(Kind::null); }
  static DomValue text(std::string s) {
    DomValue v(Kind::text);
    v.text_ = std::move(s);
    return v;
  }
  static DomValue boolean(bool b) {
    DomValue v(Kind::boolean);
    v.number_ = b ? 1 : 0;
    return v;
  }
  static DomValue integer(std::int64_t n) {
    DomValue v(Kind::integer);
    v.number_ = n;
    return v;
  }

  Kind kind() const { return kind_; }
  bool isEmpty() const { return kind_ == Kind::empty; }
  bool isNull() const { return kind_ == Kind::null; }

  // The value as text, by the platform's usual variant-to-string rules: a string as it is,
  // true as "-1" and false as "0", an integer in decimal, empty and null as "".
  std::string toText() const;

  bool operator==(const DomValue&) const = default;

 private:
  explicit DomValue(Kind kind) : kind_(kind) {}

  Kind kind_ = Kind::empty;
  std::string text_;
  std::int64_t number_ = 0;
};

// Flags of getAttribute and setAttribute.
inline constexpr int kAttributeAnyCase = 0;    // name matched in any letter case
inline constexpr int kAttributeExactCase = 1;  // name matched exactly as given

// Properties of one element that readProperties can fetch together.
// Text read up to a bound: the text, or only the news that it is longer than the bound.
struct BoundedText {
  std::string text;      // empty when tooLong or noCandidate
  bool tooLong = false;  // the text's narrow form is longer than the bound asked for
  // Only for innerTextUpTo: the document left the text out because it holds no run of five of
  // the characters 0-9 - blank ( ) + . (the scanner's candidate test, done where the page lives).
  bool noCandidate = false;
};

enum class ElementProperty {
  tagName,
  id,
  innerText,
  innerHTML,
  outerHTML,
};

// One node of the tree: an element, or text, a comment and the like where a caller needs them
// (the first child of an element may be text).
class Node {
 public:
  enum class Type { element, text, comment, other };

  virtual ~Node() = default;

  virtual Type nodeType() const = 0;
  // The element behind this node, or nullptr when the node is not an element.
  virtual ElementPtr asElement() = 0;

  // The node's first child (nothing when it has none).
  virtual DomResult<NodePtr> firstChild() = 0;
  // Inserts `newChild` before `refChild`, a child of this node; with refChild null, at the end.
  // Gives the inserted node. A node already in a tree is moved.
  virtual DomResult<NodePtr> insertBefore(const NodePtr& newChild, const NodePtr& refChild) = 0;
};

// An element of the page.
class Element : public Node {
 public:
  // The tag name as the page reports it: upper case for HTML elements ("DIV"); "!" for comments.
  virtual DomResult<std::string> tagName() = 0;
  // The id ("" when there is none).
  virtual DomResult<std::string> id() = 0;

  // Reads an attribute, or with flags kAttributeAnyCase also a property of the same name in any
  // letter case ("contentEditable", "isContentEditable"). A missing attribute reads as null.
  virtual DomResult<DomValue> getAttribute(const std::string& name, int flags) = 0;
  // Sets an attribute to a text value.
  virtual DomStatus setAttribute(const std::string& name, const std::string& value, int flags) = 0;
  // Sets the class attribute.
  virtual DomStatus setClassName(const std::string& value) = 0;

  // The rendered text of the element (line breaks at blocks and "br"; scripts, styles and
  // comments left out).
  virtual DomResult<std::string> innerText() = 0;
  virtual DomResult<std::string> innerHTML() = 0;
  virtual DomResult<std::string> outerHTML() = 0;
  // innerHTML, unless its narrow form is longer than `maxBytes`: then only that news, so that a
  // big element's markup need not be carried over to learn it. This form reads the whole text;
  // a document where reading is costly answers it where the element lives.
  virtual DomResult<BoundedText> innerHTMLUpTo(std::size_t maxBytes) {
    DomResult<std::string> html = innerHTML();
    if (!html.available()) {
      return html.failed() ? DomResult<BoundedText>::failure() : DomResult<BoundedText>::nothing();
    }
    if (html.value().size() > maxBytes) return DomResult<BoundedText>::of({{}, true});
    return DomResult<BoundedText>::of({std::move(html).value(), false});
  }
  // innerText up to `maxBytes`, like innerHTMLUpTo; a document may also answer noCandidate.
  virtual DomResult<BoundedText> innerTextUpTo(std::size_t maxBytes) {
    DomResult<std::string> text = innerText();
    if (!text.available()) {
      return text.failed() ? DomResult<BoundedText>::failure() : DomResult<BoundedText>::nothing();
    }
    if (text.value().size() > maxBytes) return DomResult<BoundedText>::of({{}, true});
    return DomResult<BoundedText>::of({std::move(text).value(), false});
  }
  // Replaces the element's content with `html`, parsed in the element's context.
  virtual DomStatus setInnerHTML(const std::string& html) = 0;
  // Replaces the element itself with `html`, parsed in its parent's context. This object then
  // stands for the removed element.
  virtual DomStatus setOuterHTML(const std::string& html) = 0;

  // The child elements in order. Comments count as elements whose tag name is "!", as the
  // browser this add-on was first written for reports them; text nodes are left out.
  virtual DomResult<ElementCollectionPtr> children() = 0;

  // The element's inline style.
  virtual DomResult<StylePtr> style() = 0;
  // The element as a script element, or nothing when it is not one.
  virtual DomResult<ScriptElementPtr> asScript() = 0;

  // Reads several properties in one call, in the order asked; one result each. The default reads
  // them one after another; a remote implementation overrides it to save round trips.
  virtual std::vector<DomResult<std::string>> readProperties(
      std::span<const ElementProperty> properties);

  Type nodeType() const override { return Type::element; }
};

// A live list of elements (an element's children).
class ElementCollection {
 public:
  virtual ~ElementCollection() = default;

  virtual DomResult<std::int32_t> length() = 0;
  // The element at `index`; nothing when the entry is not an element or the index is out of range.
  virtual DomResult<ElementPtr> item(std::int32_t index) = 0;
};

// An element's inline style.
class Style {
 public:
  virtual ~Style() = default;

  // Sets one style property by its CSS name ("z-index", "visibility", "width", "position").
  virtual DomStatus setProperty(const std::string& name, const std::string& value) = 0;
  virtual DomResult<std::string> getProperty(const std::string& name) = 0;
};

// A style sheet of a document.
class StyleSheet {
 public:
  virtual ~StyleSheet() = default;

  virtual DomStatus setCssText(const std::string& text) = 0;
  virtual DomResult<std::string> cssText() = 0;
};

// The script-element side of an element.
class ScriptElement {
 public:
  virtual ~ScriptElement() = default;

  virtual DomStatus setType(const std::string& type) = 0;
  virtual DomStatus setDefer(bool defer) = 0;
  virtual DomStatus setText(const std::string& text) = 0;
};

// An object embedded in a document: a frame's browser, or a plug-in object that is none.
class EmbeddedObject {
 public:
  virtual ~EmbeddedObject() = default;

  // True when the object is an embedded browser (a frame) rather than some other object.
  virtual bool isBrowser() = 0;
  // The document loaded in the embedded browser; nothing when it has none or is not a browser.
  virtual DomResult<DocumentPtr> document() = 0;
};

// Walks a document's embedded objects one at a time.
class EmbeddedObjectEnumerator {
 public:
  virtual ~EmbeddedObjectEnumerator() = default;

  // The next object; nothing once all have been given.
  virtual DomResult<EmbeddedObjectPtr> next() = 0;
};

// One page document (the top page or a frame's page).
class Document {
 public:
  virtual ~Document() = default;

  // The body element (nothing for a page without one).
  virtual DomResult<ElementPtr> body() = 0;
  // The page's size in bytes as decimal text.
  virtual DomResult<std::string> fileSize() = 0;
  // The page's address.
  virtual DomResult<std::string> url() = 0;
  // The first element in tree order whose id is `id`; nothing when there is none.
  virtual DomResult<ElementPtr> getElementById(const std::string& id) = 0;
  // A new element, not yet in the tree, for a tag name such as "SCRIPT" or "div".
  virtual DomResult<ElementPtr> createElement(const std::string& tagName) = 0;
  // Adds a style sheet with the address `href` ("" for none) at position `index` of the
  // document's style sheets.
  virtual DomResult<StyleSheetPtr> createStyleSheet(const std::string& href, std::int32_t index) = 0;
  // The embedded objects (frames) of the page, in document order.
  virtual DomResult<EmbeddedObjectEnumeratorPtr> embeddedObjects() = 0;
  // Ends a run of reads and writes. A document that defers its writes applies them now, in
  // order, unless the page changed since it read it: then it writes nothing more and fails, and
  // what was read counts as stale. A document that writes at once has nothing to do.
  virtual DomStatus commit() { return DomStatus::ok; }
  // How many calls to the page this document has waited for so far (0 for one in process): what
  // a piece of work cost is the difference before and after it.
  virtual std::uint64_t roundTrips() const { return 0; }
};

}  // namespace dialora
