// TreeReadCache: rendered text and markup of many nodes of one tree, read in time linear in it.
#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/dom/memory/html_tree.h"
#include "platform/dom/memory/html_tree_internal.h"

namespace dialora::html {

using detail::hasFollowingRow;
using detail::hasFollowingSibling;
using detail::isNotRendered;
using detail::isPreformatted;
using detail::isTableStructure;
using detail::isVoidElement;
using detail::isWhite;
using detail::Layout;
using detail::layoutOf;
using detail::lookAcross;
using detail::writeClosing;
using detail::writeOpening;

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

}  // namespace dialora::html
