/*
 * Checks the page scanner against the in-process document: its skip tags, the child search that
 * ignores line breaks, number wrapping and marker numbering, the generation check, the page-size
 * fallback, frames, a deep page and loading the text limit. FaultyDocument, FaultyElement and
 * FaultyCollection wrap a parsed page and pass each call through, unless a shared Faults set names
 * the operation, in which case that call fails or answers nothing. Each fault case parses a page,
 * wraps it, scans the wrapper and then reads the unwrapped page to see what HTML the scanner
 * wrote.
 */
#include "engine/scanner/page_scanner.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "config/registry/registry_store.h"
#include "platform/dom/memory/memory_document.h"

namespace dialora {
namespace {

// Passing false and an empty text gives the built-in patterns with no custom expression.
PageScanner builtInScanner(std::uint32_t maxTextLength = kDefaultMaxTextLength) {
  return PageScanner(loadPatterns(false, ""), maxTextLength);
}

// Assumes that both the body and its HTML can be read.
std::string bodyHtml(Document& doc) { return doc.body().value()->innerHTML().value(); }

// The set is compared whole, so adding or dropping any tag fails here. The extra checks keep "pre"
// and "iframe" out of the set, since pre blocks are scanned and iframes hold frames that are
// scanned.
TEST(PageScanner, SkipTagsAreTheTwentyEightNames) {
  const std::set<std::string, std::less<>> expected{
      "!",      "a",      "applet", "area",  "base",     "basefont", "bgsound",
      "br",     "code",   "embed",  "fieldset", "frame", "frameset", "img",
      "input",  "link",   "map",    "marquee", "menu",   "nobr",     "noscript",
      "object", "param",  "script", "style", "textarea", "wbr",      "xml"};
  EXPECT_EQ(builtInScanner().skipTags(), expected);
  EXPECT_EQ(builtInScanner().skipTags().count("pre"), 0u);
  EXPECT_EQ(builtInScanner().skipTags().count("iframe"), 0u);
}

// One call of findChildMarkup with its expected span. Nothing is expected when the needle does not
// occur at or after `from`.
struct FindCase {
  const char* haystack;
  const char* needle;
  std::size_t from;
  std::optional<MarkupSpan> expected;
};

// Spans index the haystack as given. A CR LF inside the match widens it, so "<b>\r\nx</b>" ends at
// 12, not 10. Breaks before the match are skipped, so "\n\n<i>" starts at 2. Breaks after the last
// matched character are not taken, so the end stays at 8. In "aab", the second 'a' breaks the
// agreement and the search restarts at 1, giving [1, 3). An empty needle matches at `from` itself,
// and a `from` past the end finds nothing.
TEST(PageScanner, FindChildMarkupIgnoresLineBreaks) {
  static const FindCase kCases[] = {
      {"ab<b>x</b>cd", "<b>x</b>", 0, MarkupSpan{2, 10}},
      {"ab<b>x</b>cd", "<b>x</b>", 3, std::nullopt},
      {"ab<b>\r\nx</b>cd", "<b>x</b>", 0, MarkupSpan{2, 12}},         // breaks in the page
      {"ab<b>x</b>cd", "\r\n<b>x\r\n</b>\r\n", 0, MarkupSpan{2, 10}},  // breaks in the child
      {"\n\n<i>", "<i>", 0, MarkupSpan{2, 5}},
      {"<b>x</b>\r\n", "<b>x</b>", 0, MarkupSpan{0, 8}},            // the end is after "</b>"
      {"aab", "ab", 0, MarkupSpan{1, 3}},  // a broken agreement restarts one place on
      {"<b><b>x</b>", "<b>x</b>", 0, MarkupSpan{3, 11}},
      {"<b>y</b><b>x</b>", "<b>x</b>", 0, MarkupSpan{8, 16}},
      {"abc", "abcd", 0, std::nullopt},
      {"abc", "", 1, MarkupSpan{1, 1}},
      {"abc", "c", 9, std::nullopt},
  };
  // The message prints the inputs, so a failing row can be found in the table.
  for (const FindCase& c : kCases) {
    EXPECT_EQ(PageScanner::findChildMarkup(c.haystack, c.needle, c.from), c.expected)
        << "[" << c.haystack << "] [" << c.needle << "] from " << c.from;
  }
}

// `counterBefore` is the counter passed in. `count` is the value expected back, and also how far
// the counter must move.
struct WrapCase {
  const char* text;
  int counterBefore;
  const char* expected;
  int count;
};

// The output starts as "old" and every row expects only the new text, so wrapNumbers replaces the
// output rather than appending to it. In these rows each wrapped number holds an empty comment
// after its first and its fifth characters. Dates, dotted addresses and the short "555-123" all
// give 0 and leave the text as it was. An empty text leaves counter 3 at 3.
TEST(PageScanner, WrapNumbersMarksAcceptedNumbersOnly) {
  static const WrapCase kCases[] = {
      {"Call 555-1234 today", 0,
       "Call <span id='PhoneParser_0'>5<!-- -->55-1<!-- -->234</span> today", 1},
      {"555-1234 and 555-9876", 7,
       "<span id='PhoneParser_7'>5<!-- -->55-1<!-- -->234</span> and "
       "<span id='PhoneParser_8'>5<!-- -->55-9<!-- -->876</span>", 2},
      {"born 2008-05-14, ip 192.168.100.200, 555-123", 0,
       "born 2008-05-14, ip 192.168.100.200, 555-123", 0},
      {"", 3, "", 0},
      {"no digits here", 0, "no digits here", 0},
  };
  PageScanner scanner = builtInScanner();
  for (const WrapCase& c : kCases) {
    int counter = c.counterBefore;
    std::string out = "old";
    // The counter moves by exactly the returned count, whatever it started at.
    EXPECT_EQ(scanner.wrapNumbers(c.text, counter, out), c.count) << c.text;
    EXPECT_EQ(out, c.expected) << c.text;
    EXPECT_EQ(counter, c.counterBefore + c.count) << c.text;
  }
}

// "[0-9]*" also matches the empty text at every position without a digit, so the search has to
// step past empty matches to reach the end. Only "5551234" is accepted; the trailing "12" is
// matched but not wrapped.
TEST(PageScanner, PatternMatchingEmptyTextDoesNotStall) {
  PageScanner scanner(loadPatterns(true, "[0-9]*"), kDefaultMaxTextLength);
  int counter = 0;
  std::string out;
  EXPECT_EQ(scanner.wrapNumbers("ab 5551234 c 12", counter, out), 1);
  EXPECT_EQ(out, "ab <span id='PhoneParser_0'>5<!-- -->5512<!-- -->34</span> c 12");

  // The count is the body walk's 0 or 1 plus the frames' results, not the number of markers.
  DocumentPtr doc = parseMemoryDocument("<body><p>x 555 1234567 y</p>");
  EXPECT_EQ(scanner.scanRequest(*doc, nullptr, 0).count, 1);
}

// Ids 0, 1 and 3 are taken. From 0 the first free number is 2. A start of -5 is treated as 0 and
// also gives 2. From 3 it gives 4. From 9 it gives 9, since nothing at or above 4 is taken.
TEST(PageScanner, FirstFreeMarkerSkipsIdsInUse) {
  DocumentPtr doc = parseMemoryDocument(
      "<body><i id=PhoneParser_0></i><i id=PhoneParser_1></i><i id=PhoneParser_3></i>");
  PageScanner scanner = builtInScanner();
  EXPECT_EQ(scanner.firstFreeMarker(*doc, 0), 2);
  EXPECT_EQ(scanner.firstFreeMarker(*doc, -5), 2);
  EXPECT_EQ(scanner.firstFreeMarker(*doc, 3), 4);
  EXPECT_EQ(scanner.firstFreeMarker(*doc, 9), 9);
}

TEST(PageScanner, NewMarkersNeverTakeAnIdAlreadyInThePage) {
  // Ids 0 and 2 are taken: the two new markers of one text segment get 1 and 3, not 1 and 2.
  DocumentPtr doc = parseMemoryDocument(
      "<body><b id=PhoneParser_0>x</b><p>Call 555-1234 or 555-9876 now</p>"
      "<b id=PhoneParser_2>y</b>");
  PageScanner scanner = builtInScanner();
  // The count is 1 even though two markers are written, because the body walk reports only whether
  // it found anything.
  EXPECT_EQ(scanner.scanRequest(*doc, nullptr, 0).count, 1);
  const std::string html = memoryDocumentHtml(*doc).value();
  // The search uses double quotes because the document serialises the written markers anew,
  // whatever quotes wrapNumbers wrote.
  EXPECT_NE(html.find("<span id=\"PhoneParser_1\">5<!-- -->55-1"), std::string::npos) << html;
  EXPECT_NE(html.find("<span id=\"PhoneParser_3\">5<!-- -->55-9"), std::string::npos) << html;
  // The closing quote in the needle keeps ids such as PhoneParser_20 from being counted. A count
  // of exactly one means that only the element already in the page has id 2.
  std::size_t twos = 0;
  for (std::size_t at = html.find("PhoneParser_2\""); at != std::string::npos;
       at = html.find("PhoneParser_2\"", at + 1)) {
    ++twos;
  }
  EXPECT_EQ(twos, 1u) << html;
}

// current() starts at 0, and advance() returns the value after the step.
TEST(PageScanner, GenerationCounter) {
  SyncContext c;
  EXPECT_EQ(c.current(), 0);
  EXPECT_EQ(c.advance(), 1);
  EXPECT_EQ(c.advance(), 2);
  EXPECT_EQ(c.current(), 2);

  // A request whose generation is already old scans nothing and sets the abort flag.
  DocumentPtr doc = parseMemoryDocument("<body>Call 555-1234 today");
  PageScanner scanner = builtInScanner();
  EXPECT_EQ(scanner.scanRequest(*doc, &c, 1).count, 0);
  EXPECT_TRUE(scanner.aborted());
  EXPECT_EQ(bodyHtml(*doc), "Call 555-1234 today");
  // The next request starts with the flag cleared.
  EXPECT_EQ(scanner.scanRequest(*doc, &c, 2).count, 1);
  EXPECT_FALSE(scanner.aborted());
}

// --- a document whose operations can be made to fail or to answer differently ----------------------

struct Faults {
  std::set<std::string> failing = {};  // "op" for every element, "op:id" for the one with that id
  // When set, it gets each element's id (empty when the id cannot be read) and the HTML that was
  // read, and what it returns is what outerHTML gives.
  std::function<std::string(const std::string& id, std::string html)> outerHtml = {};  // rewrites
};

// Forward declarations, so that the collection can wrap its items before FaultyElement is defined.
class FaultyElement;
ElementPtr faulty(ElementPtr inner, std::shared_ptr<Faults> f);

// Wraps every item it hands out, so faults reach elements at any depth. `ownerId_` is the id of
// the element whose children it lists.
class FaultyCollection : public ElementCollection {
 public:
  FaultyCollection(ElementCollectionPtr inner, std::shared_ptr<Faults> f, std::string ownerId)
      : inner_(std::move(inner)), f_(std::move(f)), ownerId_(std::move(ownerId)) {}
  DomResult<std::int32_t> length() override { return inner_->length(); }
  DomResult<ElementPtr> item(std::int32_t i) override {
    // Only the "item:<owner id>" form is checked here, so a bare "item" entry fails no fetch.
    if (f_->failing.count("item:" + ownerId_)) return DomResult<ElementPtr>::failure();
    DomResult<ElementPtr> r = inner_->item(i);
    // Unavailable results are passed on unchanged and are not wrapped.
    if (!r.available()) return r;
    return DomResult<ElementPtr>::of(faulty(r.value(), f_));
  }

 private:
  ElementCollectionPtr inner_;
  std::shared_ptr<Faults> f_;
  std::string ownerId_;
};

// Only tagName, id, getAttribute, innerText, innerHTML, outerHTML and children can be made to
// fail. Every write passes straight through, so whatever the scanner writes lands in the parsed
// page that the cases read afterwards.
class FaultyElement : public Element {
 public:
  FaultyElement(ElementPtr inner, std::shared_ptr<Faults> f) : inner_(std::move(inner)), f_(std::move(f)) {}

  // The element handed back is wrapped again, so it keeps the same faults.
  ElementPtr asElement() override { return faulty(inner_, f_); }
  DomResult<NodePtr> firstChild() override { return inner_->firstChild(); }
  DomResult<NodePtr> insertBefore(const NodePtr& a, const NodePtr& b) override {
    return inner_->insertBefore(a, b);
  }
  DomResult<std::string> tagName() override { return pass("tagName", [&] { return inner_->tagName(); }); }
  DomResult<std::string> id() override { return pass("id", [&] { return inner_->id(); }); }
  DomResult<DomValue> getAttribute(const std::string& n, int flags) override {
    if (fails("getAttribute")) return DomResult<DomValue>::failure();
    return inner_->getAttribute(n, flags);
  }
  DomStatus setAttribute(const std::string& n, const std::string& v, int flags) override {
    return inner_->setAttribute(n, v, flags);
  }
  DomStatus setClassName(const std::string& v) override { return inner_->setClassName(v); }
  DomResult<std::string> innerText() override { return pass("innerText", [&] { return inner_->innerText(); }); }
  DomResult<std::string> innerHTML() override { return pass("innerHTML", [&] { return inner_->innerHTML(); }); }
  // The fault check comes first. The rewrite only sees HTML that was actually read.
  DomResult<std::string> outerHTML() override {
    DomResult<std::string> r = pass("outerHTML", [&] { return inner_->outerHTML(); });
    if (r.available() && f_->outerHtml) return DomResult<std::string>::of(f_->outerHtml(myId(), r.value()));
    return r;
  }
  DomStatus setInnerHTML(const std::string& h) override { return inner_->setInnerHTML(h); }
  DomStatus setOuterHTML(const std::string& h) override { return inner_->setOuterHTML(h); }
  // The collection is keyed by this element's id, so "item:<id>" fails fetches from this element's
  // children only.
  DomResult<ElementCollectionPtr> children() override {
    if (fails("children")) return DomResult<ElementCollectionPtr>::failure();
    DomResult<ElementCollectionPtr> r = inner_->children();
    if (!r.available()) return r;
    return DomResult<ElementCollectionPtr>::of(
        std::make_shared<FaultyCollection>(r.value(), f_, myId()));
  }
  DomResult<StylePtr> style() override { return inner_->style(); }
  DomResult<ScriptElementPtr> asScript() override { return inner_->asScript(); }

 private:
  // Reads the inner id directly, so an "id" fault does not change the key used by the "op:id"
  // entries. An unreadable id gives the empty key.
  std::string myId() {
    DomResult<std::string> id = inner_->id();
    return id.available() ? id.value() : std::string();
  }
  // An operation fails when it is listed bare, for every element, or with this element's id.
  bool fails(const std::string& op) {
    return f_->failing.count(op) != 0 || f_->failing.count(op + ":" + myId()) != 0;
  }
  template <class Read>
  DomResult<std::string> pass(const std::string& op, Read read) {
    if (fails(op)) return DomResult<std::string>::failure();
    return read();
  }

  ElementPtr inner_;
  std::shared_ptr<Faults> f_;
};

// Every wrapper built for one page shares the same Faults.
ElementPtr faulty(ElementPtr inner, std::shared_ptr<Faults> f) {
  return std::make_shared<FaultyElement>(std::move(inner), std::move(f));
}

// A "body" entry fails the body and an "embeddedObjects" entry fails the frame listing. A
// "fileSize" entry makes fileSize answer nothing rather than fail. getElementById and
// createElement return the inner elements unwrapped.
class FaultyDocument : public Document {
 public:
  FaultyDocument(DocumentPtr inner, std::shared_ptr<Faults> f) : inner_(std::move(inner)), f_(std::move(f)) {}
  DomResult<ElementPtr> body() override {
    if (f_->failing.count("body")) return DomResult<ElementPtr>::failure();
    DomResult<ElementPtr> r = inner_->body();
    return r.available() ? DomResult<ElementPtr>::of(faulty(r.value(), f_)) : r;
  }
  DomResult<std::string> fileSize() override {
    if (f_->failing.count("fileSize")) return DomResult<std::string>::nothing();
    return inner_->fileSize();
  }
  DomResult<std::string> url() override { return inner_->url(); }
  DomResult<ElementPtr> getElementById(const std::string& id) override { return inner_->getElementById(id); }
  DomResult<ElementPtr> createElement(const std::string& t) override { return inner_->createElement(t); }
  DomResult<StyleSheetPtr> createStyleSheet(const std::string& h, std::int32_t i) override {
    return inner_->createStyleSheet(h, i);
  }
  DomResult<EmbeddedObjectEnumeratorPtr> embeddedObjects() override {
    if (f_->failing.count("embeddedObjects")) return DomResult<EmbeddedObjectEnumeratorPtr>::failure();
    return inner_->embeddedObjects();
  }

 private:
  DocumentPtr inner_;
  std::shared_ptr<Faults> f_;
};

// `expected` is compared with the inner page's body HTML after one request.
struct FaultCase {
  const char* name;
  const char* body;
  Faults faults;
  int count;
  std::string expected;  // body innerHTML after the scan
};

// Line breaks that another browser's serialiser puts around and inside an element's markup.
std::string withLineBreaks(const std::string&, std::string html) {
  // Puts CR LF before the markup and after every '>'. The id parameter is ignored, so every
  // element's outerHTML changes. For example, "<b id=\"b\">x</b>" becomes "\r\n<b
  // id=\"b\">\r\nx</b>\r\n".
  std::string out = "\r\n";
  for (char c : html) {
    out += c;
    if (c == '>') out += "\r\n";
  }
  return out;
}

TEST(PageScanner, UnavailableOperationsEndAsTheWalkSays) {
  const std::string m0 = "<span id=\"PhoneParser_0\">5<!-- -->55-1<!-- -->234</span>";
  const std::string m1 = "<span id=\"PhoneParser_1\">5<!-- -->55-9<!-- -->876</span>";
  // In m0b, 555-9876 takes marker 0 because the parent keeps its text unmarked and the child's
  // number is the first one written.
  const std::string m0b = "<span id=\"PhoneParser_0\">5<!-- -->55-9<!-- -->876</span>";
  // In the line-break case the expected HTML has bare LF: the child is written back with its CR LF
  // pairs, and parsing turns each CR LF into LF.
  const FaultCase kCases[] = {
      {"no tag name: the element and its children are passed over",
       "<div id=d>Call 555-1234 now<p>Call 555-9876 now</p></div>", {{"tagName:d"}}, 0,
       "<div id=\"d\">Call 555-1234 now<p>Call 555-9876 now</p></div>"},
      {"no visible text: nothing below is walked",
       "<div id=d><p>Call 555-1234 now</p></div>", {{"innerText:d"}}, 0,
       "<div id=\"d\"><p>Call 555-1234 now</p></div>"},
      {"no HTML: the element fails",
       "<p id=p>Call 555-1234 now</p>", {{"innerHTML:p"}}, 0, "<p id=\"p\">Call 555-1234 now</p>"},
      {"a child that cannot be fetched fails the element",
       "<div id=d>Call 555-1234 now<p>Call 555-9876 now</p></div>", {{"item:d"}}, 0,
       "<div id=\"d\">Call 555-1234 now<p>Call 555-9876 now</p></div>"},
      {"no id: the walk goes on", "<p>Call 555-1234 now</p>", {{"id"}}, 1,
       "<p>Call " + m0 + " now</p>"},
      {"unreadable editable state: the walk goes on", "<p>Call 555-1234 now</p>",
       {{"getAttribute"}}, 1, "<p>Call " + m0 + " now</p>"},
      {"a child whose HTML cannot be read is passed over, its text taken as the element's",
       "<div id=d>Call 555-1234 now<b id=b>x</b> and 555-9876</div>", {{"outerHTML:b"}}, 1,
       "<div id=\"d\">Call " + m0 + " now<b id=\"b\">x</b> and " + m1 + "</div>"},
      // The child is written back as the page gave it, its line breaks included.
      {"a child differing only in line breaks is still located",
       "<div id=d>Call 555-1234 now<b id=b>x</b> or 555-9876 now</div>",
       {{}, withLineBreaks}, 1,
       "<div id=\"d\">Call " + m0 + " now\n<b id=\"b\">\nx</b>\n or " + m1 + " now</div>"},
      {"a child not located: the element is not rewritten, its children are walked",
       "<div id=d>Call 555-1234 now<p id=c>Call 555-9876 now</p></div>",
       {{}, [](const std::string& id, std::string html) {
          // Child c's HTML no longer occurs in d's HTML, so d's own text is left unmarked, but c
          // is still walked and rewritten.
          return id == "c" ? "<p id=\"c\">something else</p>" : html;
        }},
       1, "<div id=\"d\">Call 555-1234 now<p id=\"c\">Call " + m0b + " now</p></div>"},
  };
  // Each case gets a fresh page and a fresh scanner, so markers and faults do not carry over. No
  // generation source is given, so the page is never stale.
  for (const FaultCase& c : kCases) {
    DocumentPtr inner = parseMemoryDocument(std::string("<body>") + c.body);
    FaultyDocument doc(inner, std::make_shared<Faults>(c.faults));
    PageScanner scanner = builtInScanner();
    ScanRequestResult r = scanner.scanRequest(doc, nullptr, 0);
    // These are faults of the page, not errors of the pattern library, so every request still
    // completes.
    EXPECT_TRUE(r.completed) << c.name;
    EXPECT_EQ(r.count, c.count) << c.name;
    EXPECT_EQ(bodyHtml(*inner), c.expected) << c.name;
  }
}

// With fileSize answering nothing, the size comes from the body's HTML. 100 bytes of filler is
// under kMaxPageSize, so the page is scanned and marked "true". A filler of 1048576 bytes plus the
// paragraph is over the limit, so the page is marked "false". When the body HTML cannot be read
// either, the page is not scanned and no verdict is written.
TEST(PageScanner, PageSizeFallsBackToTheBodyHtml) {
  struct SizeCase {
    std::set<std::string> failing;
    std::size_t filler;       // bytes of body text besides the number
    bool scanned;
    const char* validSize;    // "" when the attribute was not set
  };
  const SizeCase kCases[] = {
      {{"fileSize"}, 100, true, "true"},
      {{"fileSize"}, 1048576, false, "false"},
      {{"fileSize", "innerHTML"}, 100, false, ""},
  };
  for (const SizeCase& c : kCases) {
    DocumentPtr inner = parseMemoryDocument("<body><p>Call 555-1234 now</p><!--" +
                                            std::string(c.filler, 'x') + "-->");
    FaultyDocument doc(inner, std::make_shared<Faults>(Faults{c.failing, nullptr}));
    PageScanner scanner = builtInScanner();
    EXPECT_EQ(scanner.checkPageSize(doc, *doc.body().value()), c.scanned) << c.filler;
    // Read from the unwrapped body, so the faults of the case do not hide the attribute.
    EXPECT_EQ(inner->body().value()->getAttribute(kValidSizeAttribute, 0)->toText(), c.validSize);
  }
}

TEST(PageScanner, FramesAreScannedWithoutABodyAndSkippedWithoutAContainer) {
  DocumentPtr inner = parseMemoryDocument(
      "<body><p>Call 555-1234 now</p><iframe srcdoc='<p>Ring 555-9876 now</p>'></iframe>");
  {
    // With no body, the request still reaches the frames; only the frame is marked, and the main
    // body stays as it was.
    FaultyDocument doc(inner, std::make_shared<Faults>(Faults{{"body"}, nullptr}));
    EXPECT_EQ(builtInScanner().scanRequest(doc, nullptr, 0).count, 1);  // the frame only
    EXPECT_EQ(bodyHtml(*inner), "<p>Call 555-1234 now</p>"
                                "<iframe srcdoc=\"&lt;p&gt;Ring 555-9876 now&lt;/p&gt;\"></iframe>");
  }
  // This reuses the same page, whose body is still unmarked after the first request; without a
  // frame listing, only the body counts.
  FaultyDocument doc(inner, std::make_shared<Faults>(Faults{{"embeddedObjects"}, nullptr}));
  EXPECT_EQ(builtInScanner().scanRequest(doc, nullptr, 0).count, 1);  // the body only
}

// A page nested far deeper than a small stack allows a recursive walk to go: the scan runs on a
// thread with a 32 KiB stack.
TEST(PageScanner, DeepPageIsWalkedOnASmallStack) {
  // A walk that kept one stack frame per level would have about 32 bytes per level here: 32 KiB
  // over 1000 levels.
  constexpr int kDepth = 1000;
  std::string html;
  for (int i = 0; i < kDepth; ++i) html += "<div>";
  html += "Call 555-1234 now";
  struct Work {
    DocumentPtr doc;
    ScanRequestResult result;
  } work{parseMemoryDocument(html), {}};

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 32 * 1024);
  pthread_t thread;
  // A lambda with no captures converts to the plain function pointer that pthread_create needs.
  // The result goes back through Work and is read after the join.
  auto run = [](void* p) -> void* {
    auto* w = static_cast<Work*>(p);
    PageScanner scanner = builtInScanner();
    w->result = scanner.scanRequest(*w->doc, nullptr, 0);
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &work), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(work.result.completed);
  EXPECT_EQ(work.result.count, 1);
  // The visible text of the marker is the bare number, because the empty comments inside it add no
  // text.
  DomResult<ElementPtr> marker = work.doc->getElementById("PhoneParser_0");
  ASSERT_TRUE(marker.available());
  EXPECT_EQ(marker.value()->innerText().value(), "555-1234");
}

// Both hive files are pointed into a fresh temporary folder before anything is loaded. Only a
// DWORD value changes the limit. The string "100" is ignored, and 0xFFFFFFFF is kept as the
// unsigned 4294967295.
TEST(PageScanner, LoadsMaxTextLengthFromTheUserHive) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/scanner_hive_XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  setenv("DIALORA_MACHINE_HIVE", (dir + "/machine.reg").c_str(), 1);
  setenv("DIALORA_USER_HIVE", (dir + "/user.reg").c_str(), 1);

  EXPECT_EQ(loadPageScanner().maxTextLength(), 10240u);  // missing
  ASSERT_EQ(WriteRegString(RegRoot::CurrentUser, kProductKey, "MaxHtmlToAnalyse", "100"), 0);
  EXPECT_EQ(loadPageScanner().maxTextLength(), 10240u);  // not a DWORD
  ASSERT_EQ(WriteRegDword(RegRoot::CurrentUser, kProductKey, "MaxHtmlToAnalyse", 100), 0);
  EXPECT_EQ(loadPageScanner().maxTextLength(), 100u);
  ASSERT_EQ(WriteRegDword(RegRoot::CurrentUser, kProductKey, "MaxHtmlToAnalyse", 0xFFFFFFFFu), 0);
  EXPECT_EQ(loadPageScanner().maxTextLength(), 0xFFFFFFFFu);  // no limit, not a negative one

  // Removes the folder. The two environment variables stay set for the rest of the process.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dialora
