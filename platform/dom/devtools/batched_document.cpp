/*
 * Gives the scanner a Document over a DevTools session whose work is batched through an agent
 * object in the page. The first body() opens a snapshot: the agent walks the body in time-bounded
 * slices and the host keeps a mirror of nodes, keyed by the agent's numbers. While the snapshot is
 * open, reads are served from the mirror, and attribute and HTML writes whose outcome can be
 * predicted are queued as ops, with predicted nodes given negative numbers. Anything else commits
 * the queue and then asks the page, through a per-call live document or element. Commit sends the
 * ops in slices and keeps the frame list for the embeddedObjects() that follows.
 */
#include "platform/dom/devtools/devtools_document.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <exception>
#include <map>
#include <set>
#include <optional>
#include <utility>
#include <vector>

#include "platform/dom/devtools/devtools_live.h"
#include "platform/dom/devtools/page_agent_script.h"

namespace dialora {
namespace {

using nlohmann::json;
using devtools_live::PageLinkPtr;

// Texts up to this many bytes come with the snapshot; longer ones are fetched when asked for.
constexpr int kSnapshotTextLimit = 16384;
// One call holds the page's main thread for about this long at most (a single element's text
// excepted), and its answer stays near this size.
constexpr int kSliceMs = 25;
// Also bounds, in estimated bytes, each slice of writes that commitSnapshot sends.
constexpr int kSliceAnswer = 200000;
// Long texts come in pieces of this many UTF-16 units.
constexpr int kPieceUnits = 65536;

// The agent of one page (its top document and frames), reached by calls on its object.
class Agent {
 public:
  // objectId names the agent object in the page; every call runs with that object as this.
  Agent(PageLinkPtr link, std::string objectId)
      : link_(std::move(link)), objectId_(std::move(objectId)) {}
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;
  // Releases the remote agent without waiting, and only while the client is still connected.
  ~Agent() {
    if (link_->client->connected())
      link_->client->post("Runtime.releaseObject", {{"objectId", objectId_}}, link_->sessionId);
  }

  // Calls agent[method](...args). Nothing when the page cannot be reached or the call threw.
  std::optional<json> call(const char* method, json args, bool byValue = true) const {
    // The first argument is always the method name; each of `args` follows it as a value argument.
    json arguments = json::array({json{{"value", method}}});
    for (json& a : args) arguments.push_back(json{{"value", std::move(a)}});
    return callRaw(std::move(arguments), byValue);
  }
  // The same with one argument given as a remote object.
  std::optional<json> callWithObject(const char* method, const std::string& objectId) const {
    return callRaw(json::array({json{{"value", method}}, json{{"objectId", objectId}}}), true);
  }
  // The same without waiting for the answer.
  void post(const char* method, json args) const {
    json arguments = json::array({json{{"value", method}}});
    for (json& a : args) arguments.push_back(json{{"value", std::move(a)}});
    if (link_->client->connected())
      link_->client->post("Runtime.callFunctionOn",
                          {{"functionDeclaration", "function(m, ...a) { return this[m](...a); }"},
                           {"objectId", objectId_},
                           {"arguments", std::move(arguments)},
                           {"silent", true}},
                          link_->sessionId);
  }
  const PageLinkPtr& link() const { return link_; }

 private:
  // roundTrips counts every attempt, even failed ones; commitSnapshot and embeddedObjects compare
  // it to tell whether any call came between two points. With byValue false the remote object's
  // description comes back, which devtools_live turns into a live node or document.
  std::optional<json> callRaw(json arguments, bool byValue) const {
    try {
      ++link_->roundTrips;
      CallResult r = link_->client->call(
          "Runtime.callFunctionOn",
          {{"functionDeclaration", "function(m, ...a) { return this[m](...a); }"},
           {"objectId", objectId_},
           {"arguments", std::move(arguments)},
           {"returnByValue", byValue},
           {"silent", true}},
          link_->sessionId);
      // exceptionDetails means the agent's method threw.
      if (!r.ok || r.result.contains("exceptionDetails")) return std::nullopt;
      json result = r.result.value("result", json::object());
      // An answer without a "value" field comes back as JSON null, not as nothing.
      return byValue ? result.value("value", json()) : result;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  PageLinkPtr link_;
  std::string objectId_;
};
using AgentPtr = std::shared_ptr<const Agent>;

// Nothing for null or for any other non-string value.
std::optional<std::string> stringOf(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  return std::nullopt;
}

// What the host knows of one node while a snapshot is open.
struct MirrorNode {
  // Predicted numbers come from DocState::nextPredicted, so they never collide with the agent's
  // positive ones.
  int number = 0;  // the agent's number; negative for a node that a pending write is to make
  MirrorNode* parent = nullptr;
  // Cleared for every node when a snapshot opens or commits, so fresh() fails until an entry or a
  // prediction sets it again.
  bool known = false;     // the facts below come from the snapshot (or a prediction)
  bool attached = true;   // in the document (a "pre" replaced whole is not)
  bool changed = false;   // a pending write changed what is inside: its texts are read again
  std::string tag;
  std::optional<std::string> id;
  std::optional<std::string> editable;
  int textState = -1;  // 0 text, 1 longer than the snapshot limit, 2 no candidate, -1 not read
  std::string text;
  std::size_t textBytes = 0;  // with textState 2
  int htmlState = -1;  // 0 html, 1 longer than the snapshot limit, -1 not read
  std::string html;
  std::optional<std::string> outer;
  // Nothing means the list was not read; an empty list means a node without element children.
  std::optional<std::vector<MirrorNode*>> children;
};

// One document of the page (the top one or a same-origin frame's) and its open snapshot.
struct DocState {
  AgentPtr agent;
  int docNumber = 0;
  DocumentPtr live;  // the per-call document, for what is not batched; made on first need

  bool open = false;  // a snapshot is open
  bool failedBegin = false;
  // A deque, so MirrorNode pointers stay valid as nodes are added at the back.
  std::deque<MirrorNode> nodes;
  // One mirror node per number, kept across snapshots; a number seen again reuses its node.
  std::map<int, MirrorNode*> byNumber;
  MirrorNode* body = nullptr;
  std::optional<std::string> fileSize;
  std::optional<bool> isContentEditable;
  std::optional<std::string> validSize;  // the body's "kovraValidSize", any case
  std::vector<std::pair<long long, long long>> markerRanges;
  std::set<long long> newMarkers;  // written by pending writes into the document
  // The queued writes, each an array that starts with its kind ("a", "i" or "o") and the node's
  // number.
  json ops = json::array();
  // Counts down -1, -2, ... and is never reset, so a predicted number is not reused within one
  // DocState.
  int nextPredicted = -1;
  // The frames as the last commit left the page, for the embeddedObjects() that follows it.
  std::optional<json> framesAfterCommit;
  std::uint64_t framesEpoch = 0;  // the page's call count then: any later call makes them old

  // Finds or makes the node for `number`; a new node starts with known false.
  MirrorNode* node(int number) {
    auto it = byNumber.find(number);
    if (it != byNumber.end()) return it->second;
    nodes.emplace_back();
    MirrorNode* n = &nodes.back();
    n->number = number;
    byNumber[number] = n;
    return n;
  }
  // A new node with the next negative number, already known, since its facts come from the
  // prediction.
  MirrorNode* predicted() {
    MirrorNode* n = node(nextPredicted--);
    n->known = true;
    return n;
  }
};
using DocStatePtr = std::shared_ptr<DocState>;

// Reads the agent's entries into the mirror.
void takeEntries(DocState& s, const json& entries) {
  for (const json& e : entries) {
    if (!e.is_array() || e.size() != 10 || !e[0].is_number_integer()) continue;
    MirrorNode* n = s.node(e[0].get<int>());
    n->known = true;
    n->tag = e[1].is_string() ? e[1].get<std::string>() : std::string();
    n->id = stringOf(e[2]);
    n->editable = stringOf(e[3]);
    n->textState = e[4].is_number_integer() ? e[4].get<int>() : -1;
    if (n->textState == 0) n->text = e[5].is_string() ? e[5].get<std::string>() : std::string();
    // The byte count is read only as an unsigned number; anything else leaves 0.
    if (n->textState == 2) n->textBytes = e[5].is_number_unsigned() ? e[5].get<std::size_t>() : 0;
    n->htmlState = e[6].is_number_integer() ? e[6].get<int>() : -1;
    if (n->htmlState == 0) n->html = e[7].is_string() ? e[7].get<std::string>() : std::string();
    if (e[8].is_string()) n->outer = e[8].get<std::string>();
    if (e[9].is_array()) {
      std::vector<MirrorNode*> kids;
      for (const json& k : e[9]) {
        if (!k.is_number_integer()) continue;
        MirrorNode* c = s.node(k.get<int>());
        c->parent = n;
        kids.push_back(c);
      }
      n->children = std::move(kids);
    }
  }
}

// Opens the snapshot: the walk of the body in slices. False when the page cannot be read.
bool beginSnapshot(DocState& s) {
  std::optional<json> r =
      s.agent->call("begin", {s.docNumber, kSnapshotTextLimit, kSliceMs, kSliceAnswer});
  if (!r || !r->is_object()) return false;
  s.open = true;
  s.ops = json::array();
  s.newMarkers.clear();
  for (MirrorNode& n : s.nodes) {
    n.known = false;
    n.changed = false;
    n.attached = true;
    n.children.reset();
    n.outer.reset();
  }
  const json head = r->value("head", json::object());
  s.body = head.contains("body") && head["body"].is_number_integer()
               ? s.node(head["body"].get<int>()) : nullptr;
  s.fileSize = head.contains("fileSize") ? stringOf(head["fileSize"]) : std::nullopt;
  s.isContentEditable.reset();
  if (head.contains("isContentEditable") && head["isContentEditable"].is_boolean())
    s.isContentEditable = head["isContentEditable"].get<bool>();
  s.validSize = head.contains("validSize") ? stringOf(head["validSize"]) : std::nullopt;
  s.markerRanges.clear();
  // Each range is [first, last]; hasMarker's binary search relies on their coming ascending by
  // first number.
  for (const json& range : head.value("markers", json::array()))
    if (range.is_array() && range.size() == 2)
      s.markerRanges.emplace_back(range[0].get<long long>(), range[1].get<long long>());
  json answer = std::move(*r);
  // The agent sets "more" while the walk is unfinished; each "next" continues it. A failed slice
  // closes the snapshot, so nothing read so far counts as fresh.
  while (true) {
    takeEntries(s, answer.value("nodes", json::array()));
    if (!answer.value("more", false)) break;
    std::optional<json> next =
        s.agent->call("next", {s.docNumber, kSnapshotTextLimit, kSliceMs, kSliceAnswer});
    if (!next || !next->is_object()) {
      s.open = false;
      return false;
    }
    answer = std::move(*next);
  }
  return true;
}

// Sends the pending writes. ok when they were all made as predicted (or there were none).
DomStatus commitSnapshot(DocState& s) {
  if (!s.open) return DomStatus::ok;
  s.open = false;
  for (MirrorNode& n : s.nodes) n.known = false;
  json ops = std::move(s.ops);
  s.ops = json::array();
  if (ops.empty()) {
    std::optional<json> r = s.agent->call("end", {s.docNumber});
    if (r && r->is_object() && r->contains("frames")) {
      s.framesAfterCommit = (*r)["frames"];
      s.framesEpoch = s.agent->link()->roundTrips.load();
    }
    return DomStatus::ok;
  }
  // Each slice takes ops until their estimated size reaches kSliceAnswer, and always at least one.
  // Each op counts 64 plus the length of its third element when that is a string. Example: three
  // ops with 150000-byte html: the first gives 150064, still below 200000, so the second joins
  // (300128) and the slice holds two.
  std::size_t from = 0;
  while (from < ops.size()) {
    // The writes go in slices too, each call carrying a bounded part of them; the page may run
    // between two, which the agent notices.
    json part = json::array();
    std::size_t bytes = 0;
    for (std::size_t i = from; i < ops.size() && (part.empty() || bytes < kSliceAnswer); ++i) {
      bytes += 64 + (ops[i].size() > 2 && ops[i][2].is_string() ? ops[i][2].get_ref<const std::string&>().size() : 0);
      part.push_back(ops[i]);
    }
    // last tells the agent that no slice follows this one.
    const bool last = from + part.size() == ops.size();
    const std::size_t sent = part.size();
    std::optional<json> r = s.agent->call("commit", {s.docNumber, std::move(part), last, kSliceMs});
    if (!r || !r->is_object() || r->contains("refused")) return DomStatus::failed;
    // The agent may apply fewer ops than it got; the loop then starts the next slice at the first
    // op not applied. Zero, or more than sent, counts as failure, so the loop cannot stall.
    const std::size_t applied = r->value("applied", std::size_t{0});
    if (applied == 0 || applied > sent) return DomStatus::failed;
    from += applied;
    // Frames are kept only from the answer to the final op, stamped with the call count so
    // embeddedObjects can tell whether anything ran since.
    if (from == ops.size() && r->contains("frames")) {
      s.framesAfterCommit = (*r)["frames"];
      s.framesEpoch = s.agent->link()->roundTrips.load();
    }
  }
  return DomStatus::ok;
}

// Markers made by pending writes count first. upper_bound finds the first range starting after n,
// and the one before it is checked. Example with ranges (1,5) and (10,12): n=11 gives (10,12),
// whose end is 11 or more, so true; n=7 gives (1,5), which ends before 7, so false.
bool hasMarker(const DocState& s, long long n) {
  if (s.newMarkers.count(n) != 0) return true;
  auto it = std::upper_bound(s.markerRanges.begin(), s.markerRanges.end(),
                             std::make_pair(n, std::numeric_limits<long long>::max()));
  return it != s.markerRanges.begin() && std::prev(it)->second >= n;
}

// The marker number of "PhoneParser_N" exactly as the scanner writes it, or nothing.
std::optional<long long> markerNumber(const std::string& id) {
  static constexpr std::string_view kPrefix = "PhoneParser_";
  if (!id.starts_with(kPrefix)) return std::nullopt;
  std::string_view digits = std::string_view(id).substr(kPrefix.size());
  if (digits.empty() || digits.size() > 10 || (digits.size() > 1 && digits[0] == '0'))
    return std::nullopt;
  long long n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n <= 2147483647 ? std::optional<long long>(n) : std::nullopt;
}

// A deep copy of `original` as a predicted node: what the page makes of its outerHTML.
MirrorNode* predictCopy(DocState& s, MirrorNode* original, MirrorNode* parent, json& shape) {
  MirrorNode* c = s.predicted();
  MirrorNode keep = *original;
  c->tag = keep.tag;
  c->id = keep.id;
  c->editable = keep.editable;
  c->textState = keep.textState;
  c->text = keep.text;
  c->textBytes = keep.textBytes;
  c->htmlState = keep.htmlState;
  c->html = keep.html;
  c->outer = keep.outer;
  c->parent = parent;
  c->attached = parent->attached;
  json kids = nullptr;
  if (keep.children) {
    kids = json::array();
    std::vector<MirrorNode*> list;
    for (MirrorNode* k : *keep.children) {
      json sub;
      list.push_back(predictCopy(s, k, c, sub));
      kids.push_back(std::move(sub));
    }
    c->children = std::move(list);
  }
  shape = json::array({c->number, "c", original->number, std::move(kids)});
  return c;
}

// The children that writing `html` into `n` makes: marker spans and copies of n's children, in
// the order the scanner put them together; nothing when the text has another shape.
std::optional<std::vector<MirrorNode*>> predictChildren(DocState& s, MirrorNode* n,
                                                        const std::string& html, MirrorNode* into,
                                                        json& shapes) {
  if (!n->children) return std::nullopt;
  for (MirrorNode* k : *n->children)
    if (!k->known || !k->outer) return std::nullopt;
  std::vector<MirrorNode*> made;
  std::size_t next = 0;
  std::size_t pos = 0;
  static constexpr std::string_view kMarkerStart = "<span id='PhoneParser_";
  while (pos < html.size()) {
    if (next < n->children->size()) {
      const std::string& o = *(*n->children)[next]->outer;
      if (!o.empty() && html.compare(pos, o.size(), o) == 0) {
        json shape;
        made.push_back(predictCopy(s, (*n->children)[next], into, shape));
        shapes.push_back(std::move(shape));
        pos += o.size();
        ++next;
        continue;
      }
    }
    if (html.compare(pos, kMarkerStart.size(), kMarkerStart) == 0) {
      // The marker's id runs from just after "<span id='" (10 characters) up to "'>"; what lies
      // between that and "</span>" is skipped.
      std::size_t idEnd = html.find("'>", pos);
      std::size_t close = html.find("</span>", pos);
      if (idEnd == std::string::npos || close == std::string::npos || close < idEnd)
        return std::nullopt;
      std::string id = html.substr(pos + 10, idEnd - pos - 10);
      MirrorNode* m = s.predicted();
      m->tag = "SPAN";
      m->id = id;
      m->parent = into;
      m->attached = into->attached;
      m->changed = true;  // its texts were never read
      // Only canonical ids in an attached node become markers that getElementById will find.
      if (std::optional<long long> k = markerNumber(id); k && into->attached)
        s.newMarkers.insert(*k);
      made.push_back(m);
      shapes.push_back(json::array({m->number, "m", id}));
      pos = close + 7;
      continue;
    }
    if (html[pos] == '<') return std::nullopt;  // markup the prediction does not know
    ++pos;
  }
  // Every child must have turned up, in order; a child missing from the text means a shape the
  // prediction does not know.
  if (next != n->children->size()) return std::nullopt;
  return made;
}

// Walks up through every ancestor: their texts no longer match the snapshot, and their outerHTML
// is dropped. A later predictChildren on any of them therefore fails and goes to the page.
void markChanged(MirrorNode* n) {
  for (; n != nullptr; n = n->parent) {
    n->changed = true;
    n->outer.reset();
  }
}
// The whole subtree leaves the document, so marker spans made inside it later are not counted as
// in the page.
void detach(MirrorNode* n) {
  n->attached = false;
  if (n->children)
    for (MirrorNode* k : *n->children) detach(k);
}

class BatchedElement;
ElementPtr mirrorElement(const DocStatePtr& s, MirrorNode* n);

// A live view of one node's children: each length() or item() looks again, so writes made in
// between show.
class BatchedCollection final : public ElementCollection {
 public:
  BatchedCollection(DocStatePtr s, MirrorNode* parent) : s_(std::move(s)), parent_(parent) {}
  DomResult<std::int32_t> length() override {
    std::optional<std::vector<MirrorNode*>> kids = current();
    if (!kids) return DomResult<std::int32_t>::failure();
    return DomResult<std::int32_t>::of(static_cast<std::int32_t>(kids->size()));
  }
  DomResult<ElementPtr> item(std::int32_t index) override {
    std::optional<std::vector<MirrorNode*>> kids = current();
    if (!kids) return DomResult<ElementPtr>::failure();
    // An index out of range is "nothing", not a failure.
    if (index < 0 || static_cast<std::size_t>(index) >= kids->size())
      return DomResult<ElementPtr>::nothing();
    return DomResult<ElementPtr>::of(mirrorElement(s_, (*kids)[static_cast<std::size_t>(index)]));
  }

 private:
  // The list as the snapshot and the pending writes have it, or as the page has it now.
  std::optional<std::vector<MirrorNode*>> current();

  DocStatePtr s_;
  MirrorNode* parent_;
};

// n_ points into s_->nodes; holding s_ keeps that deque, and so n_, alive.
class BatchedElement final : public Element, public devtools_live::LiveBacked,
                             public std::enable_shared_from_this<BatchedElement> {
 public:
  BatchedElement(DocStatePtr s, MirrorNode* n) : s_(std::move(s)), n_(n) {}

  // The agent tags comment nodes "!".
  Type nodeType() const override { return n_->tag == "!" ? Type::comment : Type::element; }
  ElementPtr asElement() override { return shared_from_this(); }

  DomResult<std::string> tagName() override {
    if (fresh()) return DomResult<std::string>::of(n_->tag);
    return readText("t");
  }
  DomResult<std::string> id() override {
    if (fresh() && n_->id) return DomResult<std::string>::of(*n_->id);
    return readText("i");
  }
  // Only any-case lookups are answered from the mirror; isContentEditable and kovraValidSize come
  // from the snapshot head and only for the body. A body without validSize answers null without
  // asking the page.
  DomResult<DomValue> getAttribute(const std::string& name, int flags) override {
    if (flags == kAttributeAnyCase && fresh()) {
      if (name == "contentEditable" && n_->editable)
        return DomResult<DomValue>::of(DomValue::text(*n_->editable));
      if (n_ == s_->body && name == "isContentEditable" && s_->isContentEditable)
        return DomResult<DomValue>::of(DomValue::boolean(*s_->isContentEditable));
      if (n_ == s_->body && name == "kovraValidSize")
        return DomResult<DomValue>::of(s_->validSize ? DomValue::text(*s_->validSize)
                                                     : DomValue::null());
    }
    return live([&](Element& e) { return e.getAttribute(name, flags); });
  }
  // Queued only for exact-case names on nodes the page already numbered; a predicted node's
  // attribute goes live, which commits first. The body's kovraValidSize is also set in the mirror
  // so a later getAttribute sees it.
  DomStatus setAttribute(const std::string& name, const std::string& value, int flags) override {
    if (s_->open && n_->number > 0 && flags == kAttributeExactCase) {
      s_->ops.push_back(json::array({"a", n_->number, name, value}));
      if (n_ == s_->body && name == "kovraValidSize") s_->validSize = value;
      return DomStatus::ok;
    }
    return liveStatus([&](Element& e) { return e.setAttribute(name, value, flags); });
  }
  DomStatus setClassName(const std::string& value) override {
    return liveStatus([&](Element& e) { return e.setClassName(value); });
  }

  // State 0 answers from the text; state 2 answers empty with the third field set, or too long
  // past maxBytes. State 1 is known to exceed kSnapshotTextLimit: e.g. with maxBytes 4096 it
  // answers too long without a call; a larger maxBytes goes to the base Element.
  DomResult<BoundedText> innerTextUpTo(std::size_t maxBytes) override {
    if (fresh() && !n_->changed) {
      if (n_->textState == 0) {
        if (n_->text.size() > maxBytes) return DomResult<BoundedText>::of({{}, true});
        return DomResult<BoundedText>::of({n_->text, false});
      }
      if (n_->textState == 2) {
        if (n_->textBytes > maxBytes) return DomResult<BoundedText>::of({{}, true});
        return DomResult<BoundedText>::of({{}, false, true});
      }
      if (n_->textState == 1 && maxBytes <= static_cast<std::size_t>(kSnapshotTextLimit))
        return DomResult<BoundedText>::of({{}, true});
    }
    return Element::innerTextUpTo(maxBytes);
  }
  // A text that was not in the snapshot, or that a write changed, is fetched in pieces.
  DomResult<std::string> innerText() override {
    if (fresh() && !n_->changed && n_->textState == 0) return DomResult<std::string>::of(n_->text);
    return longText("x");
  }
  DomResult<BoundedText> innerHTMLUpTo(std::size_t maxBytes) override {
    if (fresh() && !n_->changed) {
      if (n_->htmlState == 0) {
        if (n_->html.size() > maxBytes) return DomResult<BoundedText>::of({{}, true});
        return DomResult<BoundedText>::of({n_->html, false});
      }
      if (n_->htmlState == 1 && maxBytes <= static_cast<std::size_t>(kSnapshotTextLimit))
        return DomResult<BoundedText>::of({{}, true});
    }
    return Element::innerHTMLUpTo(maxBytes);
  }
  DomResult<std::string> innerHTML() override {
    if (fresh() && !n_->changed && n_->htmlState == 0) return DomResult<std::string>::of(n_->html);
    return longText("h");
  }
  DomResult<std::string> outerHTML() override {
    if (fresh() && !n_->changed && n_->outer) return DomResult<std::string>::of(*n_->outer);
    return longText("o");
  }

  // Queued only when the resulting children can be predicted; the old children are detached and
  // replaced by the predicted ones. Anything else commits and writes in the page.
  DomStatus setInnerHTML(const std::string& html) override {
    if (s_->open && fresh() && n_->tag != "!") {
      json shapes = json::array();
      std::optional<std::vector<MirrorNode*>> made = predictChildren(*s_, n_, html, n_, shapes);
      if (made) {
        s_->ops.push_back(json::array({"i", n_->number, html, std::move(shapes)}));
        for (MirrorNode* old : *n_->children) detach(old);
        n_->children = std::move(*made);
        markChanged(n_);
        return DomStatus::ok;
      }
    }
    return liveStatus([&](Element& e) { return e.setInnerHTML(html); });
  }
  // The new content is the text between the first '>' and the last '<', so "<div
  // id='a'>x<b>y</b></div>" gives "x<b>y</b>". The new node takes n_'s tag, id and
  // contentEditable, not those of the start tag in `html`. It takes n_'s place in the parent's
  // list, and n_ is cut off.
  DomStatus setOuterHTML(const std::string& html) override {
    MirrorNode* parent = n_->parent;
    if (s_->open && fresh() && parent != nullptr && parent->children && n_->tag != "!") {
      auto at = std::find(parent->children->begin(), parent->children->end(), n_);
      const std::size_t open = html.find('>');
      const std::size_t close = html.rfind('<');
      if (at != parent->children->end() && open != std::string::npos && close != std::string::npos &&
          open < close) {
        MirrorNode* made = s_->predicted();
        made->tag = n_->tag;
        made->id = n_->id;
        made->editable = n_->editable;
        made->parent = parent;
        made->attached = n_->attached;
        made->changed = true;
        json shapes = json::array();
        std::optional<std::vector<MirrorNode*>> kids =
            predictChildren(*s_, n_, html.substr(open + 1, close - open - 1), made, shapes);
        if (kids) {
          made->children = std::move(*kids);
          s_->ops.push_back(json::array(
              {"o", n_->number, html, json::array({made->number, "n", n_->tag, std::move(shapes)})}));
          *at = made;
          detach(n_);
          n_->parent = nullptr;  // this object now stands for the removed element
          markChanged(parent);
          return DomStatus::ok;
        }
      }
    }
    return liveStatus([&](Element& e) { return e.setOuterHTML(html); });
  }

  // The collection holds the node, not a copy of its list, so it follows later writes.
  DomResult<ElementCollectionPtr> children() override {
    return DomResult<ElementCollectionPtr>::of(std::make_shared<BatchedCollection>(s_, n_));
  }
  DomResult<StylePtr> style() override {
    return live([&](Element& e) { return e.style(); });
  }
  DomResult<ScriptElementPtr> asScript() override {
    return live([&](Element& e) { return e.asScript(); });
  }
  DomResult<NodePtr> firstChild() override {
    return live([&](Element& e) { return e.firstChild(); });
  }
  DomResult<NodePtr> insertBefore(const NodePtr& newChild, const NodePtr& refChild) override {
    return live([&](Element& e) { return e.insertBefore(newChild, refChild); });
  }

  // Commits first, so a node made by a pending write exists in the page; the agent returns it by
  // reference for devtools_live to wrap. Null when the page cannot answer.
  NodePtr liveNode() override {
    if (s_->open) commitSnapshot(*s_);
    std::optional<json> d = s_->agent->call("node", {n_->number}, false);
    return d ? devtools_live::liveNode(s_->agent->link(), *d) : nullptr;
  }

 private:
  // The snapshot's facts about this node hold.
  bool fresh() const { return s_->open && n_->known; }

  // Values read from the page now: the pending writes first, so that the page is as they left it.
  template <class F>
  auto live(F&& f) -> decltype(f(std::declval<Element&>())) {
    using R = decltype(f(std::declval<Element&>()));
    // R::failure() works for each DomResult type the callers return.
    NodePtr node = liveNode();
    ElementPtr e = node ? node->asElement() : nullptr;
    if (!e) return R::failure();
    return f(*e);
  }
  template <class F>
  DomStatus liveStatus(F&& f) {
    NodePtr node = liveNode();
    ElementPtr e = node ? node->asElement() : nullptr;
    return e ? f(*e) : DomStatus::failed;
  }
  // A commit is needed only when the page does not know this number yet (predicted) or its
  // contents were rewritten; other pending writes stay queued. A non-string answer gives "nothing"
  // rather than failure.
  DomResult<std::string> readText(const char* what) {
    if (s_->open && (n_->number < 0 || n_->changed)) commitSnapshot(*s_);
    std::optional<json> r = s_->agent->call("read", {n_->number, what});
    if (!r || !r->is_object() || !r->contains(what)) return DomResult<std::string>::failure();
    const json& v = (*r)[what];
    return v.is_string() ? DomResult<std::string>::of(v.get<std::string>())
                         : DomResult<std::string>::nothing();
  }
  // A text that may be long: read in pieces, so that no answer is big.
  DomResult<std::string> longText(const char* kind) {
    if (s_->open && (n_->number < 0 || n_->changed)) commitSnapshot(*s_);
    std::string out;
    std::size_t from = 0;
    while (true) {
      std::optional<json> r = s_->agent->call("piece", {n_->number, kind, from, kPieceUnits});
      if (!r || !r->is_array() || r->size() != 2 || !(*r)[1].is_string())
        return DomResult<std::string>::failure();
      const std::string piece = (*r)[1].get<std::string>();
      out += piece;
      const std::size_t total = (*r)[0].get<std::size_t>();
      // Count the UTF-16 units the piece held to know where the next one starts.
      std::size_t units = 0;
      for (std::size_t i = 0; i < piece.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(piece[i]);
        if ((c & 0xC0) != 0x80) units += (c >= 0xF0) ? 2 : 1;
      }
      from += units;
      if (units == 0 || from >= total) break;
    }
    return DomResult<std::string>::of(std::move(out));
  }

  DocStatePtr s_;
  MirrorNode* n_;
};

// The mirror answers while the parent is fresh and its list was read; otherwise the page does,
// after a commit when the parent is predicted or changed. Numbers from the page map to mirror
// nodes that may be unknown, whose reads then go to the page too.
std::optional<std::vector<MirrorNode*>> BatchedCollection::current() {
  if (s_->open && parent_->known && parent_->children) return *parent_->children;
  if (s_->open && (parent_->number < 0 || parent_->changed)) commitSnapshot(*s_);
  std::optional<json> r = s_->agent->call("read", {parent_->number, "c"});
  if (!r || !r->is_object() || !r->contains("c") || !(*r)["c"].is_array()) return std::nullopt;
  std::vector<MirrorNode*> kids;
  for (const json& k : (*r)["c"])
    if (k.is_number_integer()) kids.push_back(s_->node(k.get<int>()));
  return kids;
}

ElementPtr mirrorElement(const DocStatePtr& s, MirrorNode* n) {
  return std::make_shared<BatchedElement>(s, n);
}

DocumentPtr makeBatchedDocument(AgentPtr agent, int docNumber);
DomResult<ElementPtr> liveElementById(const DocStatePtr& s, const std::string& id);

// An element found by its id while a snapshot is open (a marker already in the page): the scanner
// only learns that it is there; anything else asked of it commits and asks the page.
class ByIdElement final : public Element, public devtools_live::LiveBacked {
 public:
  // The element is looked up in the page only on first use; a failed lookup is not kept, so the
  // next use tries again.
  ByIdElement(DocStatePtr s, std::string id) : s_(std::move(s)), id_(std::move(id)) {}
  Type nodeType() const override { return Type::element; }
  ElementPtr asElement() override { return resolve(); }
  DomResult<NodePtr> firstChild() override { return on<NodePtr>([](Element& e) { return e.firstChild(); }); }
  DomResult<NodePtr> insertBefore(const NodePtr& c, const NodePtr& r) override {
    return on<NodePtr>([&](Element& e) { return e.insertBefore(c, r); });
  }
  DomResult<std::string> tagName() override { return on<std::string>([](Element& e) { return e.tagName(); }); }
  DomResult<std::string> id() override { return on<std::string>([](Element& e) { return e.id(); }); }
  DomResult<DomValue> getAttribute(const std::string& n, int f) override {
    return on<DomValue>([&](Element& e) { return e.getAttribute(n, f); });
  }
  DomStatus setAttribute(const std::string& n, const std::string& v, int f) override {
    return status([&](Element& e) { return e.setAttribute(n, v, f); });
  }
  DomStatus setClassName(const std::string& v) override {
    return status([&](Element& e) { return e.setClassName(v); });
  }
  DomResult<std::string> innerText() override { return on<std::string>([](Element& e) { return e.innerText(); }); }
  DomResult<std::string> innerHTML() override { return on<std::string>([](Element& e) { return e.innerHTML(); }); }
  DomResult<std::string> outerHTML() override { return on<std::string>([](Element& e) { return e.outerHTML(); }); }
  DomStatus setInnerHTML(const std::string& h) override {
    return status([&](Element& e) { return e.setInnerHTML(h); });
  }
  DomStatus setOuterHTML(const std::string& h) override {
    return status([&](Element& e) { return e.setOuterHTML(h); });
  }
  DomResult<ElementCollectionPtr> children() override {
    return on<ElementCollectionPtr>([](Element& e) { return e.children(); });
  }
  DomResult<StylePtr> style() override { return on<StylePtr>([](Element& e) { return e.style(); }); }
  DomResult<ScriptElementPtr> asScript() override {
    return on<ScriptElementPtr>([](Element& e) { return e.asScript(); });
  }
  NodePtr liveNode() override { return resolve(); }

 private:
  // liveElementById commits first, so the pending writes that made the marker are in the page.
  ElementPtr resolve() {
    if (!found_) {
      DomResult<ElementPtr> e = liveElementById(s_, id_);
      if (e.available()) found_ = e.value();
    }
    return found_;
  }
  template <class T, class F>
  DomResult<T> on(F&& f) {
    ElementPtr e = resolve();
    return e ? f(*e) : DomResult<T>::failure();
  }
  template <class F>
  DomStatus status(F&& f) {
    ElementPtr e = resolve();
    return e ? f(*e) : DomStatus::failed;
  }

  DocStatePtr s_;
  std::string id_;
  ElementPtr found_;
};

class BatchedEmbedded final : public EmbeddedObject {
 public:
  // Each frame document gets its own DocState and snapshot but shares the agent and its round-trip
  // count.
  BatchedEmbedded(AgentPtr agent, bool browser, std::optional<int> doc)
      : agent_(std::move(agent)), browser_(browser), doc_(doc) {}
  bool isBrowser() override { return browser_; }
  DomResult<DocumentPtr> document() override {
    if (!browser_ || !doc_) return DomResult<DocumentPtr>::nothing();
    return DomResult<DocumentPtr>::of(makeBatchedDocument(agent_, *doc_));
  }

 private:
  AgentPtr agent_;
  bool browser_;
  std::optional<int> doc_;  // nothing for a frame of another origin
};

class BatchedEnumerator final : public EmbeddedObjectEnumerator {
 public:
  explicit BatchedEnumerator(std::vector<EmbeddedObjectPtr> list) : list_(std::move(list)) {}
  DomResult<EmbeddedObjectPtr> next() override {
    if (next_ >= list_.size()) return DomResult<EmbeddedObjectPtr>::nothing();
    return DomResult<EmbeddedObjectPtr>::of(list_[next_++]);
  }

 private:
  std::vector<EmbeddedObjectPtr> list_;
  std::size_t next_ = 0;
};

class BatchedDocument final : public Document {
 public:
  explicit BatchedDocument(DocStatePtr s) : s_(std::move(s)) {}
  // Passes 1e9 where other commits pass kSliceMs.
  ~BatchedDocument() override {
    // Writes nobody committed are made now (not waited for), as a document that writes at once
    // would have made them.
    if (s_->open && !s_->ops.empty()) s_->agent->post("commit", {s_->docNumber, s_->ops, true, 1e9});
  }

  // Opens a snapshot on first use and after each commit; "nothing" when the page had no body.
  DomResult<ElementPtr> body() override {
    if (!s_->open && !beginSnapshot(*s_)) return DomResult<ElementPtr>::failure();
    if (s_->body == nullptr) return DomResult<ElementPtr>::nothing();
    return DomResult<ElementPtr>::of(mirrorElement(s_, s_->body));
  }
  DomResult<std::string> fileSize() override {
    if (s_->open) return s_->fileSize ? DomResult<std::string>::of(*s_->fileSize)
                                      : DomResult<std::string>::nothing();
    return live() ? live()->fileSize() : DomResult<std::string>::failure();
  }
  DomResult<std::string> url() override {
    return live() ? live()->url() : DomResult<std::string>::failure();
  }
  // While open, a canonical marker id is answered from the mirror: absent gives nothing with no
  // call, and present gives an element that asks the page only when used. Without a snapshot, a
  // "hasId" answer of false saves making the live document; a failed or non-boolean answer falls
  // through.
  DomResult<ElementPtr> getElementById(const std::string& id) override {
    if (s_->open) {
      if (std::optional<long long> n = markerNumber(id)) {
        if (!hasMarker(*s_, *n)) return DomResult<ElementPtr>::nothing();
        return DomResult<ElementPtr>::of(std::make_shared<ByIdElement>(s_, id));
      }
    }
    if (!s_->open) {
      std::optional<json> has = s_->agent->call("hasId", {s_->docNumber, id});
      if (has && has->is_boolean() && !has->get<bool>()) return DomResult<ElementPtr>::nothing();
    }
    commitSnapshot(*s_);
    return live() ? live()->getElementById(id) : DomResult<ElementPtr>::failure();
  }
  DomResult<ElementPtr> liveById(const std::string& id) {
    commitSnapshot(*s_);
    return live() ? live()->getElementById(id) : DomResult<ElementPtr>::failure();
  }
  // No commit: the new element is not in the page until it is inserted.
  DomResult<ElementPtr> createElement(const std::string& tagName) override {
    return live() ? live()->createElement(tagName) : DomResult<ElementPtr>::failure();
  }
  DomResult<StyleSheetPtr> createStyleSheet(const std::string& href, std::int32_t index) override {
    commitSnapshot(*s_);
    return live() ? live()->createStyleSheet(href, index) : DomResult<StyleSheetPtr>::failure();
  }
  // The frames kept by the commit are used once, and only when no call came since; otherwise the
  // agent is asked. Each entry is a 3-element array: a second element of 1 marks a browser frame,
  // and an integer third element is its document number.
  DomResult<EmbeddedObjectEnumeratorPtr> embeddedObjects() override {
    commitSnapshot(*s_);
    std::optional<json> r;
    if (s_->framesAfterCommit && s_->framesEpoch == s_->agent->link()->roundTrips.load()) {
      r = std::move(s_->framesAfterCommit);
      s_->framesAfterCommit.reset();
    } else {
      r = s_->agent->call("frames", {s_->docNumber});
    }
    if (!r || !r->is_array()) return DomResult<EmbeddedObjectEnumeratorPtr>::failure();
    std::vector<EmbeddedObjectPtr> list;
    for (const json& f : *r) {
      if (!f.is_array() || f.size() != 3) continue;
      std::optional<int> doc;
      if (f[2].is_number_integer()) doc = f[2].get<int>();
      list.push_back(std::make_shared<BatchedEmbedded>(s_->agent, f[1] == 1, doc));
    }
    return DomResult<EmbeddedObjectEnumeratorPtr>::of(
        std::make_shared<BatchedEnumerator>(std::move(list)));
  }
  DomStatus commit() override { return commitSnapshot(*s_); }
  std::uint64_t roundTrips() const override { return s_->agent->link()->roundTrips.load(); }

  const DocStatePtr& state() const { return s_; }

 private:
  // Made from the agent's "docObject" answer, by reference, on first need; a failure is not kept,
  // so later calls try again.
  Document* live() {
    if (!s_->live) {
      std::optional<json> d = s_->agent->call("docObject", {s_->docNumber}, false);
      if (d) s_->live = devtools_live::liveDocument(s_->agent->link(), *d);
    }
    return s_->live.get();
  }

  DocStatePtr s_;
};

// liveById commits, so this short-lived document finds no open snapshot and its destructor sends
// nothing.
DomResult<ElementPtr> liveElementById(const DocStatePtr& s, const std::string& id) {
  BatchedDocument document(s);
  return document.liveById(id);
}

// No snapshot is open until body() is first called.
DocumentPtr makeBatchedDocument(AgentPtr agent, int docNumber) {
  auto s = std::make_shared<DocState>();
  s->agent = std::move(agent);
  s->docNumber = docNumber;
  return std::make_shared<BatchedDocument>(std::move(s));
}

}  // namespace

DomResult<DocumentPtr> openDevToolsDocument(std::shared_ptr<DevToolsClient> client,
                                           const std::string& sessionId) {
  // The agent is made in the host's isolated world and the top document numbered 1 there.
  std::optional<std::pair<PageLinkPtr, json>> agent = devtools_live::evaluateInWorld(
      std::move(client), sessionId,
      std::string("(function () { const agent = ") + kPageAgentScript +
          "; agent.document(document); return agent; })()");
  if (!agent) return DomResult<DocumentPtr>::failure();
  // The agent object's remote id, which every later call names and the Agent releases on
  // destruction.
  std::string objectId = agent->second.value("objectId", std::string());
  return DomResult<DocumentPtr>::of(
      makeBatchedDocument(std::make_shared<Agent>(agent->first, objectId), 1));
}

std::uint64_t devToolsRoundTrips(const Document& document) {
  return document.roundTrips();
}

}  // namespace dialora
