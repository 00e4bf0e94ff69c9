#include "platform/dom/devtools/devtools_document.h"
#include "platform/dom/devtools/devtools_live.h"

#include <atomic>
#include <exception>
#include <optional>
#include <utility>

namespace dialora {
namespace {

using nlohmann::json;

// The name of the host's isolated world in which the document is read and written.
constexpr const char* kWorldName = "dialoraDocument";

using devtools_live::PageLink;
using devtools_live::PageLinkPtr;

// One remote object of the page (a node, the document, an array). Released when destroyed.
class RemoteObject {
 public:
  RemoteObject(PageLinkPtr link, std::string objectId, std::string className)
      : link_(std::move(link)), objectId_(std::move(objectId)), className_(std::move(className)) {}
  RemoteObject(const RemoteObject&) = delete;
  RemoteObject& operator=(const RemoteObject&) = delete;
  ~RemoteObject() {
    // Not waited for: a page that has gone has released it already, and the answer says nothing
    // the holder needs.
    if (link_->client->connected())
      link_->client->post("Runtime.releaseObject", {{"objectId", objectId_}}, link_->sessionId);
  }

  const PageLinkPtr& link() const { return link_; }
  const std::string& objectId() const { return objectId_; }
  // The page's class of the object: "HTMLDivElement", "Comment", "Text", "HTMLDocument", ...
  const std::string& className() const { return className_; }

 private:
  PageLinkPtr link_;
  std::string objectId_;
  std::string className_;
};
using RemotePtr = std::shared_ptr<RemoteObject>;

// What one call of a function on a remote object gave.
struct Outcome {
  bool ok = false;   // the call reached the page and the function did not throw
  json value;        // returnByValue: the value; else the protocol's RemoteObject description
};

// Runs `function` (a JavaScript function text) with `this` = target and the given arguments
// (each {"value": ...} or {"objectId": ...}).
Outcome invoke(const RemoteObject& target, const std::string& function, json arguments, bool byValue) {
  Outcome out;
  try {
    json params = {{"functionDeclaration", function},
                   {"objectId", target.objectId()},
                   {"arguments", std::move(arguments)},
                   {"returnByValue", byValue},
                   {"silent", true}};
    ++target.link()->roundTrips;
    CallResult r = target.link()->client->call("Runtime.callFunctionOn", params,
                                               target.link()->sessionId);
    if (!r.ok || r.result.contains("exceptionDetails")) return out;
    json result = r.result.value("result", json::object());
    out.ok = true;
    out.value = byValue ? result.value("value", json()) : std::move(result);
  } catch (const std::exception&) {
    out.ok = false;  // an answer of an unexpected shape
  }
  return out;
}

json arg(json value) { return json{{"value", std::move(value)}}; }

// A returned RemoteObject description as a held object; null for undefined and null.
RemotePtr holdObject(const PageLinkPtr& link, const json& description) {
  auto id = description.find("objectId");
  if (id == description.end() || !id->is_string()) return nullptr;
  return std::make_shared<RemoteObject>(link, id->get<std::string>(),
                                        description.value("className", std::string()));
}

DomResult<std::string> textCall(const RemoteObject& target, const std::string& function,
                                json arguments = json::array()) {
  Outcome out = invoke(target, function, std::move(arguments), true);
  if (!out.ok) return DomResult<std::string>::failure();
  if (!out.value.is_string()) return DomResult<std::string>::nothing();
  return DomResult<std::string>::of(out.value.get<std::string>());
}

// A call that changes the page.
DomStatus statusCall(const RemoteObject& target, const std::string& function, json arguments) {
  ++target.link()->writes;
  return invoke(target, function, std::move(arguments), true).ok ? DomStatus::ok
                                                                 : DomStatus::failed;
}

DomResult<RemotePtr> objectCall(const RemoteObject& target, const std::string& function,
                                json arguments = json::array()) {
  Outcome out = invoke(target, function, std::move(arguments), false);
  if (!out.ok) return DomResult<RemotePtr>::failure();
  return DomResult<RemotePtr>::of(holdObject(target.link(), out.value));
}

// --- Page functions. Comments count as elements with the tag name "!". ---
//
// They run in the host's own isolated world of the page (see openDevToolsDocument): page scripts
// cannot replace the getters and built-ins these functions use there, nor run code of their own
// when we read. What the page's markup can still do in any world is shadow a property by a named
// element (an <input name="innerHTML"> in a form, an <img name="body"> in the document), so every
// property is read, written or called through the prototypes of this world.

// Builds "function(params) { helpers; body }".
std::string pageFunction(const char* params, const char* body) {
  return std::string("function(") + params + ") {"
         " const find = function(o, n) {"
         "  for (let p = Object.getPrototypeOf(o); p !== null; p = Object.getPrototypeOf(p)) {"
         "   const d = Object.getOwnPropertyDescriptor(p, n); if (d !== undefined) return d; }"
         "  return undefined; };"
         " const get = function(o, n) { const d = find(o, n);"
         "  return d === undefined ? undefined : d.get !== undefined ? d.get.call(o) : d.value; };"
         " const set = function(o, n, v) { find(o, n).set.call(o, v); };"
         " const call = function(o, n, ...a) { return find(o, n).value.apply(o, a); };"
         " " + body + " }";
}

// The tag name, with the id, the contentEditable property and a short innerText read in the same
// call: the scanner asks for these one after the other for every element it enters. A longer
// innerText is left to a call of its own, so that this answer stays small however big the element.
constexpr int kAheadTextLimit = 16384;  // UTF-16 units
const std::string kTagNameAhead = pageFunction("limit",
    "const t = get(this, 'nodeType');"
    " if (t !== 1) return [t === 8 ? '!' : get(this, 'tagName')];"
    " const ce = get(this, 'contentEditable');"
    " let text = get(this, 'innerText');"
    " if (typeof text !== 'string') text = get(this, 'textContent');"
    " return [get(this, 'tagName'), get(this, 'id'), typeof ce === 'string' ? ce : null,"
    "  typeof text === 'string' && text.length <= limit ? text : null];");
const std::string kId = pageFunction("", "return get(this, 'nodeType') === 1 ? get(this, 'id') : '';");
const std::string kInnerText = pageFunction("",
    "if (get(this, 'nodeType') !== 1) return '';"
    " const t = get(this, 'innerText'); return typeof t === 'string' ? t : get(this, 'textContent');");
const std::string kInnerHtml =
    pageFunction("", "return get(this, 'nodeType') === 1 ? get(this, 'innerHTML') : '';");
// The innerHTML as [text], or [] when its UTF-8 form (lone surrogates as U+FFFD, as we read
// text) is longer than `limit` bytes: a deep element's markup is not carried over only to be
// found too long.
const std::string kInnerHtmlUpTo = pageFunction("limit",
    "if (get(this, 'nodeType') !== 1) return [''];"
    " const h = get(this, 'innerHTML'); if (typeof h !== 'string') return null;"
    " if (h.length > limit) return [];"
    " let n = 0;"
    " for (let i = 0; i < h.length && n <= limit; i++) {"
    "  const c = h.charCodeAt(i);"
    "  if (c < 0x80) n += 1; else if (c < 0x800) n += 2;"
    "  else if (c >= 0xD800 && c < 0xDC00 && i + 1 < h.length &&"
    "           (h.charCodeAt(i + 1) & 0xFC00) === 0xDC00) { n += 4; i++; }"
    "  else n += 3; }"
    " return n > limit ? [] : [h];");
const std::string kOuterHtml = pageFunction("",
    "return get(this, 'nodeType') === 8 ? '<!--' + get(this, 'data') + '-->'"
    " : get(this, 'outerHTML');");
// Reads several of the above at once: [[ok, value], ...] in the order asked.
const std::string kReadProperties = pageFunction("names",
    "const self = this; const type = get(self, 'nodeType'); const out = [];"
    " for (const n of names) { let r = [false, null]; try {"
    " switch (n) {"
    "  case 'tagName': r = [true, type === 8 ? '!' : get(self, 'tagName')]; break;"
    "  case 'id': r = [true, type === 1 ? get(self, 'id') : '']; break;"
    "  case 'innerText': { const t = type === 1 ? get(self, 'innerText') : '';"
    "      r = [true, typeof t === 'string' ? t : get(self, 'textContent')]; break; }"
    "  case 'innerHTML': r = [true, type === 1 ? get(self, 'innerHTML') : '']; break;"
    "  case 'outerHTML': r = [true, type === 8 ? '<!--' + get(self, 'data') + '-->'"
    "      : get(self, 'outerHTML')]; break;"
    " } } catch (e) { r = [false, null]; } out.push(r); } return out;");
// With anyCase a property of that exact name comes first (as "isContentEditable"), then an
// attribute whose name matches in any letter case. A missing attribute reads as null.
const std::string kGetAttribute = pageFunction("name, anyCase",
    "const typed = function(v) {"
    "  if (v === null || v === undefined) return {k: 'null'};"
    "  if (typeof v === 'boolean') return {k: 'bool', v: v};"
    "  if (typeof v === 'number' && Number.isInteger(v)) return {k: 'int', v: v};"
    "  return {k: 'text', v: String(v)}; };"
    " if (get(this, 'nodeType') !== 1) return {k: 'null'};"
    " if (anyCase) {"
    "  if (find(this, name) !== undefined) { const p = get(this, name);"
    "   if (p !== null && p !== undefined && typeof p !== 'function' && typeof p !== 'object')"
    "    return typed(p); }"
    "  const lower = name.toLowerCase();"
    "  for (const a of get(this, 'attributes')) if (a.name.toLowerCase() === lower)"
    "   return {k: 'text', v: a.value};"
    "  return {k: 'null'}; }"
    " return call(this, 'hasAttribute', name) ? {k: 'text', v: call(this, 'getAttribute', name)}"
    " : {k: 'null'};");
const std::string kSetAttribute =
    pageFunction("name, value", "call(this, 'setAttribute', name, value);");
const std::string kSetClassName = pageFunction("v", "set(this, 'className', v);");
const std::string kSetInnerHtml = pageFunction("h", "set(this, 'innerHTML', h);");
const std::string kSetOuterHtml = pageFunction("h", "set(this, 'outerHTML', h);");
const std::string kChildCount = pageFunction("",
    "let n = 0; for (const c of get(this, 'childNodes')) { const t = get(c, 'nodeType');"
    " if (t === 1 || t === 8) ++n; } return n;");
const std::string kChildAt = pageFunction("i",
    "for (const c of get(this, 'childNodes')) { const t = get(c, 'nodeType');"
    " if ((t === 1 || t === 8) && i-- === 0) return c; } return null;");
const std::string kFirstChild = pageFunction("", "return get(this, 'firstChild');");
const std::string kInsertBefore =
    pageFunction("n, r", "return call(this, 'insertBefore', n, r);");
const std::string kSetStyle =
    pageFunction("n, v", "call(get(this, 'style'), 'setProperty', n, v);");
const std::string kGetStyle =
    pageFunction("n", "return call(get(this, 'style'), 'getPropertyValue', n);");
const std::string kSetScriptType = pageFunction("v", "set(this, 'type', v);");
const std::string kSetScriptDefer = pageFunction("v", "set(this, 'defer', v);");
const std::string kSetScriptText = pageFunction("v", "set(this, 'text', v);");
// A page whose Content-Security-Policy refuses inline style leaves the element without a sheet;
// the same rules then go into a constructed sheet adopted by the document, which the policy does
// not govern (it is kept with the element, in this world only, so a new text replaces it).
const std::string kSetSheetText = pageFunction("t",
    "if (get(this, 'tagName') !== 'STYLE') throw new Error('not a style element');"
    " set(this, 'textContent', t);"
    " if (get(this, 'sheet')) return;"
    " const doc = get(this, 'ownerDocument');"
    " let adopted = this.__dialoraAdopted;"
    " if (!adopted) { adopted = new (get(doc, 'defaultView').CSSStyleSheet)();"
    "  this.__dialoraAdopted = adopted;"
    "  set(doc, 'adoptedStyleSheets', [...get(doc, 'adoptedStyleSheets'), adopted]); }"
    " call(adopted, 'replaceSync', t);");
const std::string kGetSheetText = pageFunction("",
    "if (get(this, 'tagName') === 'STYLE') return get(this, 'textContent');"
    " return Array.from(get(get(this, 'sheet'), 'cssRules'),"
    " function(r) { return r.cssText; }).join('\\n');");
const std::string kBody = pageFunction("", "return get(this, 'body');");
const std::string kUrl = pageFunction("", "return get(this, 'URL');");
// The size of the document's body as the network delivered it, when the browser knows it.
const std::string kFileSize = pageFunction("",
    "try { const w = get(this, 'defaultView');"
    " const e = w && w.performance.getEntriesByType('navigation')[0];"
    " return e && e.decodedBodySize > 0 ? String(e.decodedBodySize) : null;"
    " } catch (e) { return null; }");
const std::string kGetElementById =
    pageFunction("i", "return call(this, 'getElementById', i);");
const std::string kCreateElement = pageFunction("t", "return call(this, 'createElement', t);");
const std::string kCreateStyleSheet = pageFunction("href, index",
    "let e;"
    " if (href) { e = call(this, 'createElement', 'link'); set(e, 'rel', 'stylesheet');"
    "  set(e, 'href', href); }"
    " else { e = call(this, 'createElement', 'style'); }"
    " const sheets = get(this, 'styleSheets');"
    " const ref = index >= 0 && index < sheets.length ? sheets[index].ownerNode : null;"
    " const parent = ref ? get(ref, 'parentNode') : null;"
    " if (parent) call(parent, 'insertBefore', e, ref);"
    " else call(get(this, 'head') || get(this, 'documentElement'), 'appendChild', e);"
    " return e;");
const std::string kEmbeddedObjects = pageFunction("",
    "return Array.from(call(this, 'querySelectorAll', 'iframe, frame, object, embed'));");
const std::string kItem = pageFunction("i", "return this[i];");
const std::string kFrameDocument =
    pageFunction("", "try { return get(this, 'contentDocument'); } catch (e) { return null; }");

NodePtr makeNode(RemotePtr remote);
ElementPtr makeElement(RemotePtr remote);

class DevToolsStyle final : public Style {
 public:
  explicit DevToolsStyle(RemotePtr element) : element_(std::move(element)) {}
  DomStatus setProperty(const std::string& name, const std::string& value) override {
    return statusCall(*element_, kSetStyle, {arg(name), arg(value)});
  }
  DomResult<std::string> getProperty(const std::string& name) override {
    return textCall(*element_, kGetStyle, {arg(name)});
  }

 private:
  RemotePtr element_;
};

class DevToolsScript final : public ScriptElement {
 public:
  explicit DevToolsScript(RemotePtr element) : element_(std::move(element)) {}
  DomStatus setType(const std::string& type) override {
    return statusCall(*element_, kSetScriptType, {arg(type)});
  }
  DomStatus setDefer(bool defer) override {
    return statusCall(*element_, kSetScriptDefer, {arg(defer)});
  }
  DomStatus setText(const std::string& text) override {
    return statusCall(*element_, kSetScriptText, {arg(text)});
  }

 private:
  RemotePtr element_;
};

class DevToolsStyleSheet final : public StyleSheet {
 public:
  explicit DevToolsStyleSheet(RemotePtr owner) : owner_(std::move(owner)) {}
  DomStatus setCssText(const std::string& text) override {
    return statusCall(*owner_, kSetSheetText, {arg(text)});
  }
  DomResult<std::string> cssText() override { return textCall(*owner_, kGetSheetText); }

 private:
  RemotePtr owner_;
};

// Returns the remote object behind a node made by this file, or null.
RemotePtr remoteOf(const NodePtr& node);

// A text node or another node that is not an element (nor a comment).
class DevToolsPlainNode final : public Node {
 public:
  DevToolsPlainNode(RemotePtr remote, Type type) : remote_(std::move(remote)), type_(type) {}
  Type nodeType() const override { return type_; }
  ElementPtr asElement() override { return nullptr; }
  DomResult<NodePtr> firstChild() override { return DomResult<NodePtr>::nothing(); }
  DomResult<NodePtr> insertBefore(const NodePtr&, const NodePtr&) override {
    return DomResult<NodePtr>::failure();
  }
  const RemotePtr& remote() const { return remote_; }

 private:
  RemotePtr remote_;
  Type type_;
};

class DevToolsCollection final : public ElementCollection {
 public:
  explicit DevToolsCollection(RemotePtr parent) : parent_(std::move(parent)) {}
  DomResult<std::int32_t> length() override {
    Outcome out = invoke(*parent_, kChildCount, json::array(), true);
    if (!out.ok || !out.value.is_number_integer()) return DomResult<std::int32_t>::failure();
    return DomResult<std::int32_t>::of(out.value.get<std::int32_t>());
  }
  DomResult<ElementPtr> item(std::int32_t index) override {
    DomResult<RemotePtr> child = objectCall(*parent_, kChildAt, {arg(index)});
    if (!child.available()) return child.failed() ? DomResult<ElementPtr>::failure()
                                                  : DomResult<ElementPtr>::nothing();
    return DomResult<ElementPtr>::of(makeElement(std::move(child).value()));
  }

 private:
  RemotePtr parent_;  // the collection is live: it asks the parent each time
};

class DevToolsElement final : public Element,
                              public std::enable_shared_from_this<DevToolsElement> {
 public:
  explicit DevToolsElement(RemotePtr remote) : remote_(std::move(remote)) {}
  const RemotePtr& remote() const { return remote_; }

  // The tag name. The id, contentEditable and a short innerText come along and answer the next
  // id(), getAttribute("contentEditable") and innerText() without a round trip, as long as no
  // other call on this element and no write on the page comes in between (then the values are as fresh as a call
  // of their own would have been a moment earlier).
  DomResult<std::string> tagName() override {
    ahead_.reset();
    Outcome out = invoke(*remote_, kTagNameAhead, {arg(kAheadTextLimit)}, true);
    if (!out.ok || !out.value.is_array() || out.value.empty())
      return DomResult<std::string>::failure();
    const json& v = out.value;
    if (v.size() == 4) {
      Ahead ahead;
      ahead.writes = remote_->link()->writes.load();
      if (v[1].is_string()) ahead.id = v[1].get<std::string>();
      if (v[2].is_string()) ahead.contentEditable = v[2].get<std::string>();
      if (v[3].is_string()) ahead.innerText = v[3].get<std::string>();
      ahead_ = std::move(ahead);
    }
    return v[0].is_string() ? DomResult<std::string>::of(v[0].get<std::string>())
                            : DomResult<std::string>::nothing();
  }

  Type nodeType() const override {
    return remote_->className() == "Comment" ? Type::comment : Type::element;
  }
  ElementPtr asElement() override { return shared_from_this(); }
  DomResult<NodePtr> firstChild() override {
    ahead_.reset();
    DomResult<RemotePtr> child = objectCall(*remote_, kFirstChild);
    if (!child.available()) return child.failed() ? DomResult<NodePtr>::failure()
                                                  : DomResult<NodePtr>::nothing();
    return DomResult<NodePtr>::of(makeNode(std::move(child).value()));
  }
  DomResult<NodePtr> insertBefore(const NodePtr& newChild, const NodePtr& refChild) override {
    ahead_.reset();
    RemotePtr node = remoteOf(newChild);
    RemotePtr ref = remoteOf(refChild);
    if (!node || (refChild && !ref)) return DomResult<NodePtr>::failure();
    json refArg = ref ? json{{"objectId", ref->objectId()}} : arg(nullptr);
    ++remote_->link()->writes;
    DomResult<RemotePtr> inserted =
        objectCall(*remote_, kInsertBefore, {json{{"objectId", node->objectId()}}, refArg});
    if (!inserted.available()) return DomResult<NodePtr>::failure();
    return DomResult<NodePtr>::of(newChild);
  }

  DomResult<std::string> id() override {
    if (aheadValid() && ahead_->id) {
      std::string id = std::move(*ahead_->id);
      ahead_->id.reset();
      return DomResult<std::string>::of(std::move(id));
    }
    ahead_.reset();
    return textCall(*remote_, kId);
  }
  DomResult<DomValue> getAttribute(const std::string& name, int flags) override {
    if (name == "contentEditable" && flags == kAttributeAnyCase && aheadValid() &&
        ahead_->contentEditable) {
      std::string value = std::move(*ahead_->contentEditable);
      ahead_->contentEditable.reset();
      return DomResult<DomValue>::of(DomValue::text(std::move(value)));
    }
    ahead_.reset();
    Outcome out = invoke(*remote_, kGetAttribute, {arg(name), arg(flags == kAttributeAnyCase)},
                         true);
    if (!out.ok || !out.value.is_object()) return DomResult<DomValue>::failure();
    try {
      std::string kind = out.value.value("k", std::string());
      const json& v = out.value.contains("v") ? out.value["v"] : json();
      if (kind == "text") return DomResult<DomValue>::of(DomValue::text(v.get<std::string>()));
      if (kind == "bool") return DomResult<DomValue>::of(DomValue::boolean(v.get<bool>()));
      if (kind == "int") return DomResult<DomValue>::of(DomValue::integer(v.get<std::int64_t>()));
      return DomResult<DomValue>::of(DomValue::null());
    } catch (const std::exception&) {
      return DomResult<DomValue>::failure();
    }
  }
  DomStatus setAttribute(const std::string& name, const std::string& value, int) override {
    ahead_.reset();
    return statusCall(*remote_, kSetAttribute, {arg(name), arg(value)});
  }
  DomStatus setClassName(const std::string& value) override {
    ahead_.reset();
    return statusCall(*remote_, kSetClassName, {arg(value)});
  }
  DomResult<std::string> innerText() override {
    if (aheadValid() && ahead_->innerText) {
      std::string text = std::move(*ahead_->innerText);
      ahead_.reset();
      return DomResult<std::string>::of(std::move(text));
    }
    ahead_.reset();
    return textCall(*remote_, kInnerText);
  }
  DomResult<std::string> innerHTML() override {
    ahead_.reset();
    return textCall(*remote_, kInnerHtml);
  }
  DomResult<BoundedText> innerHTMLUpTo(std::size_t maxBytes) override {
    ahead_.reset();
    Outcome out = invoke(*remote_, kInnerHtmlUpTo, {arg(maxBytes)}, true);
    if (!out.ok) return DomResult<BoundedText>::failure();
    if (!out.value.is_array()) return DomResult<BoundedText>::nothing();
    if (out.value.empty()) return DomResult<BoundedText>::of({{}, true});
    if (!out.value[0].is_string()) return DomResult<BoundedText>::nothing();
    return DomResult<BoundedText>::of({out.value[0].get<std::string>(), false});
  }
  DomResult<std::string> outerHTML() override {
    ahead_.reset();
    return textCall(*remote_, kOuterHtml);
  }
  DomStatus setInnerHTML(const std::string& html) override {
    ahead_.reset();
    return statusCall(*remote_, kSetInnerHtml, {arg(html)});
  }
  DomStatus setOuterHTML(const std::string& html) override {
    ahead_.reset();
    return statusCall(*remote_, kSetOuterHtml, {arg(html)});
  }
  DomResult<ElementCollectionPtr> children() override {
    ahead_.reset();
    return DomResult<ElementCollectionPtr>::of(std::make_shared<DevToolsCollection>(remote_));
  }
  DomResult<StylePtr> style() override {
    ahead_.reset();
    if (nodeType() != Type::element) return DomResult<StylePtr>::nothing();
    return DomResult<StylePtr>::of(std::make_shared<DevToolsStyle>(remote_));
  }
  DomResult<ScriptElementPtr> asScript() override {
    ahead_.reset();
    if (remote_->className() != "HTMLScriptElement") return DomResult<ScriptElementPtr>::nothing();
    return DomResult<ScriptElementPtr>::of(std::make_shared<DevToolsScript>(remote_));
  }

  std::vector<DomResult<std::string>> readProperties(
      std::span<const ElementProperty> properties) override {
    ahead_.reset();
    json names = json::array();
    for (ElementProperty p : properties) {
      switch (p) {
        case ElementProperty::tagName: names.push_back("tagName"); break;
        case ElementProperty::id: names.push_back("id"); break;
        case ElementProperty::innerText: names.push_back("innerText"); break;
        case ElementProperty::innerHTML: names.push_back("innerHTML"); break;
        case ElementProperty::outerHTML: names.push_back("outerHTML"); break;
      }
    }
    std::vector<DomResult<std::string>> results(properties.size());  // failures
    Outcome out = invoke(*remote_, kReadProperties, {arg(names)}, true);
    if (!out.ok || !out.value.is_array() || out.value.size() != properties.size()) return results;
    for (std::size_t i = 0; i < results.size(); ++i) {
      const json& pair = out.value[i];
      if (!pair.is_array() || pair.size() != 2 || pair[0] != true) continue;
      results[i] = pair[1].is_string() ? DomResult<std::string>::of(pair[1].get<std::string>())
                                       : DomResult<std::string>::nothing();
    }
    return results;
  }

 private:
  // Values read along with the tag name, for the calls that usually follow it.
  struct Ahead {
    std::uint64_t writes = 0;  // the page's write count when they were read
    std::optional<std::string> id;
    std::optional<std::string> contentEditable;
    std::optional<std::string> innerText;
  };
  bool aheadValid() const {
    return ahead_ && ahead_->writes == remote_->link()->writes.load();
  }

  RemotePtr remote_;
  std::optional<Ahead> ahead_;
};

RemotePtr remoteOf(const NodePtr& node) {
  if (auto backed = std::dynamic_pointer_cast<devtools_live::LiveBacked>(node)) {
    NodePtr live = backed->liveNode();
    return live ? remoteOf(live) : nullptr;
  }
  if (auto e = std::dynamic_pointer_cast<DevToolsElement>(node)) return e->remote();
  if (auto n = std::dynamic_pointer_cast<DevToolsPlainNode>(node)) return n->remote();
  return nullptr;
}

ElementPtr makeElement(RemotePtr remote) {
  return std::make_shared<DevToolsElement>(std::move(remote));
}

NodePtr makeNode(RemotePtr remote) {
  const std::string& cls = remote->className();
  if (cls == "Text" || cls == "CDATASection")
    return std::make_shared<DevToolsPlainNode>(std::move(remote), Node::Type::text);
  if (cls == "DocumentType" || cls == "ProcessingInstruction" || cls == "DocumentFragment" ||
      cls == "Attr" || cls.find("Document") != std::string::npos)
    return std::make_shared<DevToolsPlainNode>(std::move(remote), Node::Type::other);
  return makeElement(std::move(remote));  // elements, and comments as elements "!"
}

class DevToolsDocumentImpl;

class DevToolsEmbeddedObject final : public EmbeddedObject {
 public:
  explicit DevToolsEmbeddedObject(RemotePtr element) : element_(std::move(element)) {}
  bool isBrowser() override {
    return element_->className() == "HTMLIFrameElement" ||
           element_->className() == "HTMLFrameElement";
  }
  DomResult<DocumentPtr> document() override;

 private:
  RemotePtr element_;
};

class DevToolsEnumerator final : public EmbeddedObjectEnumerator {
 public:
  explicit DevToolsEnumerator(RemotePtr list) : list_(std::move(list)) {}
  DomResult<EmbeddedObjectPtr> next() override {
    DomResult<RemotePtr> item = objectCall(*list_, kItem, {arg(next_)});
    if (!item.available()) return item.failed() ? DomResult<EmbeddedObjectPtr>::failure()
                                                : DomResult<EmbeddedObjectPtr>::nothing();
    ++next_;
    return DomResult<EmbeddedObjectPtr>::of(
        std::make_shared<DevToolsEmbeddedObject>(std::move(item).value()));
  }

 private:
  RemotePtr list_;  // an array of the document's frame and object elements, taken once
  int next_ = 0;
};

class DevToolsDocumentImpl final : public Document {
 public:
  explicit DevToolsDocumentImpl(RemotePtr remote) : remote_(std::move(remote)) {}

  DomResult<ElementPtr> body() override { return elementCall(kBody); }
  DomResult<std::string> fileSize() override { return textCall(*remote_, kFileSize); }
  DomResult<std::string> url() override { return textCall(*remote_, kUrl); }
  DomResult<ElementPtr> getElementById(const std::string& id) override {
    return elementCall(kGetElementById, {arg(id)});
  }
  DomResult<ElementPtr> createElement(const std::string& tagName) override {
    return elementCall(kCreateElement, {arg(tagName)});
  }
  DomResult<StyleSheetPtr> createStyleSheet(const std::string& href,
                                            std::int32_t index) override {
    ++remote_->link()->writes;
    DomResult<RemotePtr> owner = objectCall(*remote_, kCreateStyleSheet, {arg(href), arg(index)});
    if (!owner.available()) return DomResult<StyleSheetPtr>::failure();
    return DomResult<StyleSheetPtr>::of(
        std::make_shared<DevToolsStyleSheet>(std::move(owner).value()));
  }
  DomResult<EmbeddedObjectEnumeratorPtr> embeddedObjects() override {
    DomResult<RemotePtr> list = objectCall(*remote_, kEmbeddedObjects);
    if (!list.available()) return DomResult<EmbeddedObjectEnumeratorPtr>::failure();
    return DomResult<EmbeddedObjectEnumeratorPtr>::of(
        std::make_shared<DevToolsEnumerator>(std::move(list).value()));
  }

 private:
  DomResult<ElementPtr> elementCall(const std::string& function, json arguments = json::array()) {
    DomResult<RemotePtr> element = objectCall(*remote_, function, std::move(arguments));
    if (!element.available()) return element.failed() ? DomResult<ElementPtr>::failure()
                                                      : DomResult<ElementPtr>::nothing();
    return DomResult<ElementPtr>::of(makeElement(std::move(element).value()));
  }

  RemotePtr remote_;
};

DomResult<DocumentPtr> DevToolsEmbeddedObject::document() {
  if (!isBrowser()) return DomResult<DocumentPtr>::nothing();
  // contentDocument is null for a frame of another origin: not available.
  DomResult<RemotePtr> doc = objectCall(*element_, kFrameDocument);
  if (!doc.available()) return doc.failed() ? DomResult<DocumentPtr>::failure()
                                            : DomResult<DocumentPtr>::nothing();
  return DomResult<DocumentPtr>::of(std::make_shared<DevToolsDocumentImpl>(std::move(doc).value()));
}

}  // namespace

namespace devtools_live {

NodePtr liveNode(const PageLinkPtr& link, const nlohmann::json& description) {
  RemotePtr remote = holdObject(link, description);
  return remote ? makeNode(std::move(remote)) : nullptr;
}

DocumentPtr liveDocument(const PageLinkPtr& link, const nlohmann::json& description) {
  RemotePtr remote = holdObject(link, description);
  return remote ? std::make_shared<DevToolsDocumentImpl>(std::move(remote)) : nullptr;
}

std::string objectIdOf(const NodePtr& node) {
  RemotePtr remote = remoteOf(node);
  return remote ? remote->objectId() : std::string();
}

std::optional<std::pair<PageLinkPtr, nlohmann::json>> evaluateInWorld(
    std::shared_ptr<DevToolsClient> client, const std::string& sessionId,
    const std::string& expression) {
  auto link = std::make_shared<PageLink>();
  link->client = std::move(client);
  link->sessionId = sessionId;
  try {
    // The host's isolated world of the top frame: every object reached from what is evaluated
    // there (elements, frames' documents) and every call on them stays in that world. The browser
    // keeps one such world per frame and name, and gives the context of the document shown now:
    // a new document gets a new context.
    CallResult tree = link->client->call("Page.getFrameTree", json::object(), sessionId);
    if (!tree.ok) return std::nullopt;
    json frameId = tree.result.value("frameTree", json::object())
                       .value("frame", json::object())
                       .value("id", json());
    if (!frameId.is_string()) return std::nullopt;
    CallResult world = link->client->call(
        "Page.createIsolatedWorld", {{"frameId", frameId}, {"worldName", kWorldName}}, sessionId);
    if (!world.ok) return std::nullopt;
    json contextId = world.result.value("executionContextId", json());
    if (!contextId.is_number_integer()) return std::nullopt;
    CallResult r = link->client->call(
        "Runtime.evaluate",
        {{"expression", expression}, {"contextId", contextId}, {"silent", true}}, sessionId);
    if (!r.ok || r.result.contains("exceptionDetails")) return std::nullopt;
    json description = r.result.value("result", json::object());
    if (!description.contains("objectId")) return std::nullopt;
    return std::make_pair(PageLinkPtr(link), std::move(description));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace devtools_live

DomResult<DocumentPtr> openDevToolsDocumentPerCall(std::shared_ptr<DevToolsClient> client,
                                                   const std::string& sessionId) {
  std::optional<std::pair<PageLinkPtr, json>> doc =
      devtools_live::evaluateInWorld(std::move(client), sessionId, "document");
  if (!doc) return DomResult<DocumentPtr>::failure();
  DocumentPtr live = devtools_live::liveDocument(doc->first, doc->second);
  return live ? DomResult<DocumentPtr>::of(std::move(live)) : DomResult<DocumentPtr>::failure();
}

}  // namespace dialora
