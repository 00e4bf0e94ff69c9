#include "platform/dom/memory/markup_update.h"

#include <optional>
#include <string>

namespace dialora::html {

namespace {

constexpr std::string_view kMarkerStart = "<span id='PhoneParser_";
constexpr std::string_view kSpanEnd = "</span>";
constexpr std::string_view kCommentStart = "<!--";
constexpr std::string_view kCommentEnd = "-->";

// The end of a marker span that starts at `at`, or nothing when none starts there. A marker's
// content is text, cut by comments; it holds no other "<".
std::optional<std::size_t> markerEnd(std::string_view markup, std::size_t at) {
  if (markup.substr(at, kMarkerStart.size()) != kMarkerStart) return std::nullopt;
  std::size_t p = at + kMarkerStart.size();
  const std::size_t digits = p;
  while (p < markup.size() && markup[p] >= '0' && markup[p] <= '9') ++p;
  if (p == digits || markup.substr(p, 2) != "'>") return std::nullopt;
  p += 2;
  while (p < markup.size()) {
    const std::size_t lt = markup.find('<', p);
    if (lt == std::string_view::npos) return std::nullopt;
    if (markup.substr(lt, kSpanEnd.size()) == kSpanEnd) return lt + kSpanEnd.size();
    if (markup.substr(lt, kCommentStart.size()) != kCommentStart) return std::nullopt;
    const std::size_t close = markup.find(kCommentEnd, lt + kCommentStart.size());
    if (close == std::string_view::npos) return std::nullopt;
    p = close + kCommentEnd.size();
  }
  return std::nullopt;
}

// Reads text and marker spans from `at` up to the first "<" that starts neither; that place is
// returned, or the end of the markup.
std::optional<std::size_t> textEnd(std::string_view markup, std::size_t at) {
  while (true) {
    const std::size_t lt = markup.find('<', at);
    if (lt == std::string_view::npos) return markup.size();
    std::optional<std::size_t> end = markerEnd(markup, lt);
    if (!end) return lt;
    at = *end;
  }
}

void appendParsedText(std::vector<HtmlNodePtr>& out, std::string_view text,
                      const HtmlNode& context) {
  if (text.empty()) return;
  for (HtmlNodePtr& n : parseFragment(text, context.name, context.ns)) out.push_back(std::move(n));
}

// New children for `element` when `markup` is its children's own markup with only text and
// marker spans between them: copies of its elements and comments, and the text between them
// parsed in the element's context. Nothing when the markup has another form.
std::optional<std::vector<HtmlNodePtr>> keptChildren(const HtmlNode& element,
                                                     std::string_view markup) {
  if (element.kind != NodeKind::element || fragmentIsText(element.name, element.ns)) {
    return std::nullopt;
  }
  struct Piece {
    std::size_t textBegin, textEnd;
    const HtmlNode* child;  // null for the text after the last child
  };
  std::vector<Piece> pieces;
  std::size_t at = 0;
  for (const HtmlNodePtr& child : element.children) {
    if (child->kind == NodeKind::text) continue;  // text is in the markup between the others
    const std::optional<std::size_t> end = textEnd(markup, at);
    const std::string own = serializeNode(*child);
    if (!end || markup.substr(*end, own.size()) != own) return std::nullopt;
    pieces.push_back({at, *end, child.get()});
    at = *end + own.size();
  }
  const std::optional<std::size_t> end = textEnd(markup, at);
  if (!end || *end != markup.size()) return std::nullopt;
  pieces.push_back({at, *end, nullptr});

  std::vector<HtmlNodePtr> out;
  for (const Piece& piece : pieces) {
    appendParsedText(out, markup.substr(piece.textBegin, piece.textEnd - piece.textBegin),
                     element);
    if (piece.child != nullptr) out.push_back(cloneTree(*piece.child));
  }
  return out;
}

bool dropsLeadingNewline(const HtmlNode& n) {
  return n.isElement("pre") || n.isElement("listing") || n.isElement("textarea");
}

}  // namespace

std::vector<HtmlNodePtr> innerMarkupNodes(const HtmlNode& element, std::string_view markup) {
  if (std::optional<std::vector<HtmlNodePtr>> kept = keptChildren(element, markup)) {
    return std::move(*kept);
  }
  return parseFragment(markup, element.name, element.ns);
}

std::vector<HtmlNodePtr> outerMarkupNodes(const HtmlNode& element, const HtmlNode& parent,
                                          std::string_view markup) {
  if (element.kind == NodeKind::element && !fragmentIsText(parent.name, parent.ns)) {
    const std::string start = serializeStartTag(element);
    const std::string end = "</" + element.name + ">";
    if (markup.size() >= start.size() + end.size() && markup.starts_with(start) &&
        markup.ends_with(end)) {
      const std::string_view inner =
          markup.substr(start.size(), markup.size() - start.size() - end.size());
      if (std::optional<std::vector<HtmlNodePtr>> kept = keptChildren(element, inner)) {
        HtmlNodePtr copy = std::make_shared<HtmlNode>(NodeKind::element);
        copy->ns = element.ns;
        copy->name = element.name;
        copy->attributes = element.attributes;
        // The parser drops a line break that comes right after these start tags.
        if (dropsLeadingNewline(element) && !kept->empty() &&
            kept->front()->kind == NodeKind::text && kept->front()->data.starts_with('\n')) {
          kept->front()->data.erase(0, 1);
          if (kept->front()->data.empty()) kept->erase(kept->begin());
        }
        replaceChildren(*copy, std::move(*kept));
        return {copy};
      }
    }
  }
  return parseFragment(markup, parent.name, parent.ns);
}

}  // namespace dialora::html
