/*
 * Finds phone numbers in a document's HTML and wraps each accepted one in a numbered span marker,
 * then does the same in every embedded browser frame. A request must start through scanRequest,
 * whose beginRequest stores the generation that stale() compares with the sync context; a change
 * sets abort_, after which the element walk reads no more children and the text passes give up.
 * scanElement walks the elements with its own stack through enterElement, which runs
 * scanElementText twice per element: a count-only pass that stops at the first text segment
 * holding a number, then a rewrite pass whose HTML replaces the element's. Text segments are the
 * parent's HTML between its children's markup, which findChildMarkup locates.
 */
#include "engine/scanner/page_scanner.h"

#include <climits>
#include <cstdio>
#include <exception>
#include <vector>

#include "text/ascii.h"
#include "text/atoi_like.h"

namespace dialora {

namespace {

// Lowercase per byte, as the C library's tolower does in the "C" locale.
std::string (&lowercase)(std::string_view) = text::LowerAscii;

// findChildMarkup ignores these on both sides, so a child's markup still matches when the parent's
// HTML breaks lines differently.
bool isLineBreak(char c) { return c == '\r' || c == '\n'; }

// Removes blanks, CR and LF from both ends.
constexpr auto& trimBlanksAndLineBreaks = text::TrimBlanksAndLineBreaks;

// A read that succeeded with a value whose text is exactly "true".
bool readsTrue(const DomResult<DomValue>& value) {
  return value.available() && value->toText() == "true";
}

// For example, n = 3 gives "PhoneParser_3"; marker and firstFreeMarker both use this, so written
// and probed ids agree.
std::string markerId(int n) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "PhoneParser_%d", n);
  return buffer;
}

}  // namespace

// skipTags_ must hold lowercase names, because enterElement lowercases each tag before the lookup;
// a listed element is neither scanned nor entered.
PageScanner::PageScanner(NumberPatterns patterns, std::uint32_t maxTextLength)
    : skipTags_{"!",      "a",        "applet", "area",   "base",     "basefont", "bgsound",
                "br",     "code",     "embed",  "fieldset", "frame",  "frameset", "img",
                "input",  "link",     "map",    "marquee", "menu",    "nobr",     "noscript",
                "object", "param",    "script", "style",  "textarea", "wbr",      "xml"},
      patterns_(std::move(patterns)),
      maxTextLength_(maxTextLength) {}

void PageScanner::beginRequest(const SyncContext* source, std::int32_t expectedGeneration) {
  source_ = source;
  expected_ = expectedGeneration;
  abort_ = false;
}

// On success, the result counts the documents, this one and nested frames, where some element was
// rewritten or already held a marker; any std::exception gives 0 and false, with DOM changes
// already made left in place.
ScanRequestResult PageScanner::scanRequest(Document& document, const SyncContext* source,
                                           std::int32_t expectedGeneration) {
  beginRequest(source, expectedGeneration);
  try {
    return {scanDocument(document), true};
  } catch (const std::exception&) {
    // The pattern library gave up on some text (or memory ran out): this request ends here.
    return {0, false};
  }
}

// With no source_ nothing is ever stale. Once set, abort_ stays set until the next beginRequest,
// even if the generation returns to expected_.
bool PageScanner::stale() {
  if (source_ != nullptr && source_->current() != expected_) {
    abort_ = true;
    return true;
  }
  return false;
}

int PageScanner::scanDocument(Document& document) {
  if (stale()) return 0;
  int result = 0;
  DomResult<ElementPtr> bodyRead = document.body();
  if (bodyRead.available()) {
    ElementPtr body = bodyRead.value();
    // An editable page is left alone, frames and all.
    if (readsTrue(body->getAttribute("contentEditable", kAttributeAnyCase))) return 0;
    if (readsTrue(body->getAttribute("isContentEditable", kAttributeAnyCase))) return 0;
    if (!checkPageSize(document, *body)) return 0;
    int counter = 0;
    // Marker numbers start at 0 in each document; wrapNumbers moves past ids already used there.
    result = scanElement(document, *body, counter) > 0 ? 1 : 0;
  }
  if (stale()) return 0;

  DomResult<EmbeddedObjectEnumeratorPtr> objects = document.embeddedObjects();
  if (!objects.available()) return result;
  EmbeddedObjectEnumeratorPtr it = objects.value();
  while (true) {
    DomResult<EmbeddedObjectPtr> object = it->next();
    if (!object.available()) break;
    // Only objects reporting isBrowser are asked for a document; frames are reached even when the
    // body was unavailable.
    if (!object.value()->isBrowser()) continue;
    DomResult<DocumentPtr> frame = object.value()->document();
    if (!frame.available()) continue;
    result += scanDocument(*frame.value());  // a frame's document has its own marker counter
  }
  return result;
}

// The verdict is cached on the body, so a later scan reads it instead of measuring; any non-empty
// recorded text other than "false" passes.
bool PageScanner::checkPageSize(Document& document, Element& body) {
  DomResult<DomValue> recorded = body.getAttribute(kValidSizeAttribute, kAttributeAnyCase);
  if (recorded.available() && !recorded->isEmpty() && !recorded->isNull()) {
    std::string verdict = recorded->toText();
    if (!verdict.empty()) return verdict != "false";
  }
  // The reported file size, parsed by AtoiLike, is preferred; the body's innerHTML length is used
  // only without it.
  long size = 0;
  DomResult<std::string> fileSize = document.fileSize();
  if (fileSize.available()) {
    size = text::AtoiLike(fileSize.value());
  } else {
    DomResult<std::string> html = body.innerHTML();
    // With no size at all the page is refused and nothing is recorded, so the next scan measures
    // again.
    if (!html.available()) return false;
    size = static_cast<long>(html->size());
  }
  const bool small = size <= kMaxPageSize;
  body.setAttribute(kValidSizeAttribute, small ? "true" : "false", kAttributeExactCase);
  return small;
}

// A returned number means the element is finished with that result and its children are skipped;
// nullopt means `children` holds the elements to walk and `result` is 1 when its own HTML was
// rewritten.
std::optional<int> PageScanner::enterElement(Document& document, Element& element, int& counter,
                                             ElementCollectionPtr& children, int& result) {
  if (stale()) return 0;
  DomResult<std::string> tagRead = element.tagName();
  if (!tagRead.available()) return 0;
  const std::string tag = lowercase(tagRead.value());
  if (skipTags_.count(tag) != 0) return 0;
  DomResult<std::string> id = element.id();
  // Counting such an element and not entering it keeps a rescan from wrapping a marker's number
  // again.
  if (id.available() && id->starts_with(kMarkerIdPrefix)) return 1;  // a marker already there
  if (readsTrue(element.getAttribute("contentEditable", kAttributeAnyCase))) return 0;

  result = 0;
  std::string output;
  // Counting first avoids building rewritten HTML for elements with nothing to wrap; only the
  // rewrite pass advances the counter.
  TextScanOutcome h =
      scanElementText(document, element, counter, output, TextScanMode::countOnly);
  if (h == TextScanOutcome::found) {
    if (stale()) return 0;
    output.clear();
    h = scanElementText(document, element, counter, output, TextScanMode::rewrite);
    if (h == TextScanOutcome::found) {
      if (stale()) return 0;
      // A "pre" is replaced whole, so that its own start and end tags are written with it.
      if (tag == "pre") {
        element.setOuterHTML(output);
      } else {
        element.setInnerHTML(output);
      }
      result = 1;
    }
  }
  // Other outcomes still descend, since after noneFound, tooLong or childNotLocated a child's text
  // may be scanned on its own.
  if (h == TextScanOutcome::nothingToDo || h == TextScanOutcome::failed) return 0;
  if (stale()) return 0;

  DomResult<ElementCollectionPtr> kids = element.children();
  if (!kids.available()) return result;
  children = kids.value();
  return std::nullopt;
}

int PageScanner::scanElement(Document& document, Element& element, int& counter) {
  // The walk keeps its own stack of open elements instead of recursing, in the same order a
  // recursive walk would visit them.
  struct Open {
    ElementCollectionPtr children;
    std::int32_t next = 0;
    int result = 0;
  };
  std::vector<Open> open;
  {
    Open first;
    if (std::optional<int> done = enterElement(document, element, counter, first.children,
                                               first.result)) {
      return *done;
    }
    open.push_back(std::move(first));
  }
  while (true) {
    Open& top = open.back();
    bool more = false;
    // After an abort no child is read; the stack unwinds, still adding up results already
    // gathered.
    if (!abort_) {
      DomResult<std::int32_t> length = top.children->length();
      more = length.available() && top.next < length.value();
    }
    if (!more) {
      const int done = top.result;
      open.pop_back();
      if (open.empty()) return done;
      open.back().result += done;
      continue;
    }
    // next is advanced before the read, so an unavailable item is skipped, not retried.
    DomResult<ElementPtr> item = top.children->item(top.next++);
    if (!item.available()) continue;  // not available as an element: passed over
    ElementPtr child = item.value();
    Open entered;
    if (std::optional<int> done = enterElement(document, *child, counter, entered.children,
                                               entered.result)) {
      open.back().result += *done;
    } else {
      open.push_back(std::move(entered));
    }
  }
}

// In count-only mode n counts segments holding a number, not numbers; in rewrite mode it counts
// wrapped numbers, and a segment with none is copied unchanged.
void PageScanner::handleSegment(Document& document, std::string_view segment, int& counter,
                                int& n, std::string& out, TextScanMode mode) {
  if (mode == TextScanMode::countOnly) {
    if (patterns_.containsNumber(segment)) ++n;
    return;
  }
  std::string wrapped;
  const int k = wrapNumbers(segment, counter, wrapped, &document);
  if (k >= 1) {
    out += wrapped;
    n += k;
  } else {
    out += segment;
  }
}

// The visible text is checked before the HTML is fetched; the HTML read is bounded by
// maxTextLength_ and its tooLong flag ends the pass as tooLong.
TextScanOutcome PageScanner::scanElementText(Document& document, Element& element, int& counter,
                                             std::string& output, TextScanMode mode) {
  DomResult<std::string> visible = element.innerText();
  if (!visible.available()) return TextScanOutcome::failed;
  if (tooLong(visible.value())) return TextScanOutcome::tooLong;
  if (!patterns_.isCandidateText(visible.value())) return TextScanOutcome::nothingToDo;

  DomResult<BoundedText> htmlRead = element.innerHTMLUpTo(maxTextLength_);
  if (!htmlRead.available()) return TextScanOutcome::failed;
  if (htmlRead.value().tooLong) return TextScanOutcome::tooLong;
  const std::string& html = htmlRead.value().text;
  if (stale()) return TextScanOutcome::nothingToDo;

  // The children are found in a lowercase copy; segments are cut from the page's own text.
  const std::string lower = lowercase(html);
  // Per-byte lowercasing keeps the length, so offsets found in lower index the same bytes of html.
  std::size_t off = 0;
  int n = 0;
  std::string rewritten;

  DomResult<ElementCollectionPtr> kids = element.children();
  if (!kids.available()) return TextScanOutcome::nothingToDo;
  DomResult<std::int32_t> length = kids.value()->length();
  if (!length.available()) return TextScanOutcome::nothingToDo;
  // For example, html "Call <b>x</b> 555-1234" with child "<b>x</b>": the child is found at [5,
  // 13), "Call " is handled before it, then " 555-1234" as the tail.
  for (std::int32_t i = 0; i < length.value(); ++i) {
    if (stale()) return TextScanOutcome::nothingToDo;
    DomResult<ElementPtr> item = kids.value()->item(i);
    // A failed read fails the whole element; an item that is not an element is only skipped.
    if (item.failed()) return TextScanOutcome::failed;
    if (!item.available()) continue;  // not an element
    DomResult<std::string> outer = item.value()->outerHTML();
    if (!outer.available()) continue;
    const std::string needle(trimBlanksAndLineBreaks(lowercase(outer.value())));
    std::optional<MarkupSpan> at = findChildMarkup(lower, needle, off);
    // One child that cannot be located ends this pass, and enterElement then scans the children
    // one by one.
    if (!at) return TextScanOutcome::childNotLocated;
    if (off < at->begin) {
      handleSegment(document, std::string_view(html).substr(off, at->begin - off), counter, n,
                    rewritten, mode);
    }
    // The child is written as its own outerHTML, not as the bytes it matched in the parent.
    if (mode == TextScanMode::rewrite) rewritten += outer.value();
    off = at->end;
    if (mode == TextScanMode::countOnly && n > 0) return TextScanOutcome::found;
  }
  if (off < html.size()) {
    handleSegment(document, std::string_view(html).substr(off), counter, n, rewritten, mode);
  }
  // A rewrite where every match was rejected also ends as noneFound.
  if (mode == TextScanMode::countOnly || n == 0) {
    return n > 0 ? TextScanOutcome::found : TextScanOutcome::noneFound;
  }

  DomResult<std::string> tagRead = element.tagName();
  if (!tagRead.available()) return TextScanOutcome::nothingToDo;
  if (lowercase(tagRead.value()) != "pre") {
    output = std::move(rewritten);
    return TextScanOutcome::found;
  }
  // A "pre" keeps its own start and end tags around the new content.
  DomResult<std::string> outerRead = element.outerHTML();
  if (!outerRead.available()) return TextScanOutcome::nothingToDo;
  const std::string& e = outerRead.value();
  const std::size_t a = e.find('>');
  const std::size_t b = e.rfind('<');
  if (a == std::string::npos || b == std::string::npos) return TextScanOutcome::nothingToDo;
  output = e.substr(0, a + 1) + rewritten + e.substr(b);
  return TextScanOutcome::found;
}

std::string PageScanner::marker(std::string_view number, int n) {
  return "<span id='" + markerId(n) + "'>" + markerContent(number) + "</span>";
}

// last marks the end of text already copied, so rejected matches and the text between accepted
// ones pass through unchanged. Returns how many numbers were wrapped.
int PageScanner::wrapNumbers(std::string_view text, int& counter, std::string& output,
                             Document* document) {
  output.clear();
  std::size_t last = 0;
  std::size_t start = 0;
  int count = 0;
  bool first = true;
  // Each match is non-empty and the next search starts at its end, so the loop always ends.
  while (std::optional<PhoneMatch> m = patterns_.findPhone(text, start, first)) {
    first = false;
    const std::string_view number = text.substr(m->begin, m->end - m->begin);
    if (patterns_.acceptNumber(number)) {
      output.append(text.substr(last, m->begin - last));
      // With a document, counter first moves past ids already on the page. For example, "call
      // 555-1234" accepted at [5, 13) with counter 0 and no PhoneParser_0 present gives "call "
      // then marker(number, 0), and counter becomes 1.
      if (document != nullptr) counter = firstFreeMarker(*document, counter);
      output += marker(number, counter);
      ++counter;
      last = m->end;
      ++count;
    }
    start = m->end;  // a rejected match is skipped as a whole
  }
  output.append(text.substr(last));
  return count;
}

// Negative starts clamp to 0, and stopping at INT_MAX keeps ++n from overflowing; an id is taken
// when getElementById reports it available.
int PageScanner::firstFreeMarker(Document& document, int start) {
  int n = start < 0 ? 0 : start;
  while (n < INT_MAX && document.getElementById(markerId(n)).available()) ++n;
  return n;
}

// Returns the haystack span from the first to just after the last matched character. For example,
// haystack "a<b>\nx</b>" and needle "<b>x</b>" from 0 give [1, 10).
std::optional<MarkupSpan> PageScanner::findChildMarkup(std::string_view haystack,
                                                       std::string_view needle, std::size_t from) {
  if (from > haystack.size()) return std::nullopt;
  std::size_t needleStart = 0;
  while (needleStart < needle.size() && isLineBreak(needle[needleStart])) ++needleStart;
  std::size_t i = from;
  while (i < haystack.size() && isLineBreak(haystack[i])) ++i;

  std::size_t j = needleStart;
  std::optional<std::size_t> agreementStart;
  std::size_t end = i;  // just after the last haystack character compared
  while (true) {
    while (j < needle.size() && isLineBreak(needle[j])) ++j;
    // A needle that is empty or only line breaks gives an empty span at the first position that is
    // not a line break.
    if (j == needle.size()) return MarkupSpan{agreementStart.value_or(i), end};
    while (i < haystack.size() && isLineBreak(haystack[i])) ++i;
    if (i == haystack.size()) return std::nullopt;
    if (haystack[i] == needle[j]) {
      if (!agreementStart) agreementStart = i;
      ++i;
      ++j;
      end = i;
    } else if (agreementStart) {
      // Start again one character after the place where the broken agreement began.
      i = *agreementStart + 1;
      // For example, needle "<br>" in "<b<br>" breaks at index 2, resumes at 1 and is then found
      // at [2, 6).
      agreementStart.reset();
      j = needleStart;
    } else {
      ++i;
    }
  }
}

}  // namespace dialora
