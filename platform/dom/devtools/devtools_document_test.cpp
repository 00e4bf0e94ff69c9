/*
 * Checks the DevTools document against a real browser: what it reads and writes must match the
 * live page. The fixture launches one browser client per test and serves pages from a local HTTP
 * server. It opens them in a tab and wraps that tab's top document. The tests cover element reads,
 * attribute lookup, writes, frames, navigation, and pages whose scripts redefine getters and
 * built-ins. Some checks count the client's sent and posted commands, to prove that a read was
 * answered without a round trip or that dropping an element posted a release.
 */
#include "platform/dom/devtools/devtools_document.h"

#include <gtest/gtest.h>

#include "engine/scanner/page_scanner.h"
#include "engine/scanner/sync_context.h"
#include "platform/browser/test_browser.h"

namespace dialora {
namespace {

using testing::TempFolder;
using testing::TestHttpServer;

// One browser for the tests of a test program (each CTest entry is its own process).
class LivePage : public ::testing::Test {
 protected:
  // A failed launch ends the test through ASSERT_TRUE with the client's error text, leaving
  // client_ null.
  void SetUp() override {
    std::string error;
    std::unique_ptr<DevToolsClient> client =
        DevToolsClient::launch(testing::testBrowserOptions(folder_), &error);
    ASSERT_TRUE(client) << error;
    // The unique_ptr becomes shared because openDevToolsDocument takes shared ownership of the
    // client.
    client_ = std::move(client);
  }
  void TearDown() override {
    // Guarded because a failed SetUp leaves no client to close.
    if (client_) client_->close();
  }

  // Opens `path` of `server` in a new tab and gives its top document.
  DocumentPtr open(const TestHttpServer& server, const std::string& path) {
    // Each call opens a new tab and replaces session_, so later navigateAndWait and raw evaluate
    // calls reach the most recently opened tab.
    session_ = testing::openTab(*client_, server.url(path));
    if (session_.empty()) return nullptr;
    DomResult<DocumentPtr> doc = openDevToolsDocument(client_, session_);
    // Null when the document cannot be opened; callers ASSERT on it.
    return doc.available() ? doc.value() : nullptr;
  }

  TempFolder folder_;
  std::shared_ptr<DevToolsClient> client_;
  std::string session_;
};

// Turns an unavailable result into "<n/a>", so EXPECT_EQ prints a readable mismatch instead of
// calling value() on an empty result.
std::string text(DomResult<std::string> r) { return r.available() ? r.value() : "<n/a>"; }

// The body has exactly four element or comment children: the paragraph, the comment, the pre and
// the editable div. The paragraph holds non-ASCII bytes so the text's round trip is checked byte
// for byte.
const char kPage[] =
    "<!DOCTYPE html><html><head><title>t</title></head><body id=\"top\">"
    "<p id=\"p1\" class=\"c\">Call <b>555</b>-1234 \xC3\xA9t\xC3\xA9</p><!-- note -->"
    "<pre id=\"pre\">Fax 555.321.7654</pre>"
    "<div id=\"ed\" contenteditable=\"true\">edit</div>"
    "</body></html>";

TEST_F(LivePage, ElementOperationsReachThePageAndItsText) {
  TestHttpServer server;
  server.add("/page.html", kPage);
  DocumentPtr doc = open(server, "/page.html");
  ASSERT_TRUE(doc);

  EXPECT_EQ(text(doc->url()), server.url("/page.html"));
  // The size of the document as the network gave it.
  EXPECT_EQ(text(doc->fileSize()), std::to_string(sizeof kPage - 1));

  DomResult<ElementPtr> body = doc->body();
  ASSERT_TRUE(body.available());
  ElementPtr b = body.value();
  EXPECT_EQ(text(b->tagName()), "BODY");
  EXPECT_EQ(text(b->id()), "top");

  // Children: elements and comments (tag "!"), text left out; the list is live.
  DomResult<ElementCollectionPtr> kids = b->children();
  ASSERT_TRUE(kids.available());
  // Four: p, the comment, pre and div; the whitespace-free markup leaves no text nodes between
  // them anyway.
  ASSERT_EQ(kids.value()->length().value(), 4);
  ElementPtr p = kids.value()->item(0).value();
  ElementPtr comment = kids.value()->item(1).value();
  EXPECT_EQ(text(comment->tagName()), "!");
  EXPECT_EQ(text(comment->outerHTML()), "<!-- note -->");
  EXPECT_EQ(comment->nodeType(), Node::Type::comment);
  // Index 4 is one past the end: the result is not available but still succeeded, which tells "no
  // such item" apart from a failed call.
  EXPECT_FALSE(kids.value()->item(4).available());
  EXPECT_TRUE(kids.value()->item(4).succeeded());

  EXPECT_EQ(text(p->innerText()), "Call 555-1234 \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(text(p->innerHTML()), "Call <b>555</b>-1234 \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(text(p->outerHTML()),
            "<p id=\"p1\" class=\"c\">Call <b>555</b>-1234 \xC3\xA9t\xC3\xA9</p>");

  // Several properties in one call give what the single reads give.
  const ElementProperty asked[] = {ElementProperty::tagName, ElementProperty::id,
                                   ElementProperty::innerText, ElementProperty::innerHTML,
                                   ElementProperty::outerHTML};
  // One result per property asked, in the order asked, so the indexes below line up with the array
  // above.
  std::vector<DomResult<std::string>> all = p->readProperties(asked);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(text(all[0]), "P");
  EXPECT_EQ(text(all[1]), "p1");
  EXPECT_EQ(text(all[2]), text(p->innerText()));
  EXPECT_EQ(text(all[3]), text(p->innerHTML()));
  EXPECT_EQ(text(all[4]), text(p->outerHTML()));

  // Attributes and properties, as the scanner reads them.
  ElementPtr editable = doc->getElementById("ed").value();
  // One attribute lookup: the element, the name as passed, the case flags and the value expected
  // back.
  struct AttributeCase {
    ElementPtr element;
    const char* name;
    int flags;
    DomValue expected;
  };
  // Covers the body inheriting contentEditable, a boolean property, an upper-case name found with
  // the any-case flag, and an attribute never set, which reads as null rather than failing.
  const AttributeCase cases[] = {
      {b, "contentEditable", kAttributeAnyCase, DomValue::text("inherit")},
      {b, "isContentEditable", kAttributeAnyCase, DomValue::boolean(false)},
      {editable, "contentEditable", kAttributeAnyCase, DomValue::text("true")},
      {editable, "isContentEditable", kAttributeAnyCase, DomValue::boolean(true)},
      {p, "CLASS", kAttributeAnyCase, DomValue::text("c")},
      {b, "kovraValidSize", kAttributeAnyCase, DomValue::null()},
  };
  for (const AttributeCase& c : cases) {
    DomResult<DomValue> v = c.element->getAttribute(c.name, c.flags);
    ASSERT_TRUE(v.available()) << c.name;
    EXPECT_EQ(v.value(), c.expected) << c.name << " = " << v.value().toText();
  }
  // Written with its exact case and read back with any case.
  EXPECT_EQ(b->setAttribute("kovraValidSize", "true", kAttributeExactCase), DomStatus::ok);
  EXPECT_EQ(b->getAttribute("kovraValidSize", kAttributeAnyCase).value(), DomValue::text("true"));

  // The id and contentEditable read along with the tag name answer the calls that follow it,
  // unless something was written to the page in between.
  {
    // Starts the count of waited-for commands for the cached reads below.
    std::uint64_t sent = client_->commandsSent();
    EXPECT_EQ(text(editable->tagName()), "DIV");
    EXPECT_EQ(text(editable->id()), "ed");
    EXPECT_EQ(editable->getAttribute("contentEditable", kAttributeAnyCase).value(),
              DomValue::text("true"));
    // The tag name read brought the id and contentEditable with it, so all three reads cost
    // exactly one command.
    EXPECT_EQ(client_->commandsSent(), sent + 1);
    EXPECT_EQ(text(editable->tagName()), "DIV");
    ElementPtr same = doc->getElementById("ed").value();
    // Writes through a second handle to the same node. The earlier handle must see them, so values
    // read ahead of time stop being used after any write to the page.
    ASSERT_EQ(same->setAttribute("id", "ed2", kAttributeExactCase), DomStatus::ok);
    ASSERT_EQ(same->setAttribute("contenteditable", "false", kAttributeExactCase), DomStatus::ok);
    EXPECT_EQ(text(editable->id()), "ed2");
    EXPECT_EQ(editable->getAttribute("contentEditable", kAttributeAnyCase).value(),
              DomValue::text("false"));
  }

  // Writing HTML: inner for an ordinary element, outer for a "pre".
  ASSERT_EQ(p->setInnerHTML("Call <span id='PhoneParser_0'>555-1234</span>"), DomStatus::ok);
  // Only one marker span has been written so far, so PhoneParser_1 is still absent.
  EXPECT_EQ(text(doc->getElementById("PhoneParser_0").value()->innerText()), "555-1234");
  EXPECT_FALSE(doc->getElementById("PhoneParser_1").available());
  ElementPtr pre = doc->getElementById("pre").value();
  // Replaces the whole pre element; the old id disappears and the new one appears.
  ASSERT_EQ(pre->setOuterHTML("<pre id=\"pre2\">Fax <span id='PhoneParser_1'>x</span></pre>"),
            DomStatus::ok);
  EXPECT_TRUE(doc->getElementById("pre2").available());
  EXPECT_FALSE(doc->getElementById("pre").available());
  // The live collection counts the replacement in the old pre's place, so the length is still 4.
  EXPECT_EQ(kids.value()->length().value(), 4);  // the collection sees the replaced element

  // Building elements, style, script and style sheets.
  ElementPtr div = doc->createElement("div").value();
  ASSERT_EQ(div->setClassName("dialora__layer"), DomStatus::ok);
  StylePtr style = div->style().value();
  ASSERT_EQ(style->setProperty("z-index", "7"), DomStatus::ok);
  EXPECT_EQ(text(style->getProperty("z-index")), "7");
  DomResult<NodePtr> first = b->firstChild();
  ASSERT_TRUE(first.available());
  // The new div goes before the body's first child, so it becomes item 0, and its outerHTML shows
  // the class and inline style written above.
  ASSERT_TRUE(b->insertBefore(div, first.value()).available());
  EXPECT_EQ(text(b->children().value()->item(0).value()->outerHTML()),
            "<div class=\"dialora__layer\" style=\"z-index: 7;\"></div>");
  ElementPtr script = doc->createElement("SCRIPT").value();
  // createElement with an upper-case tag still gives a script element; an ordinary div has no
  // script view.
  ASSERT_TRUE(script->asScript().available());
  EXPECT_FALSE(div->asScript().available());
  ASSERT_EQ(script->asScript().value()->setText("window.dialoraRan = 42;"), DomStatus::ok);
  // A null reference node appends the script at the end of the body. Inserting it runs it, and a
  // plain Runtime.evaluate then reads back what it set.
  ASSERT_TRUE(b->insertBefore(script, nullptr).available());
  CallResult ran = client_->call("Runtime.evaluate",
                                 {{"expression", "window.dialoraRan"}, {"returnByValue", true}},
                                 session_);
  // Defaults to 0 when the result has no value, so a script that never ran fails the comparison.
  EXPECT_EQ(ran.result["result"].value("value", 0), 42);
  StyleSheetPtr sheet = doc->createStyleSheet("", 0).value();
  ASSERT_EQ(sheet->setCssText(".dialora__x { color: red; }"), DomStatus::ok);
  EXPECT_EQ(text(sheet->cssText()), ".dialora__x { color: red; }");

  // An element no longer held releases its remote object (a command sent without waiting).
  std::uint64_t posted = client_->commandsPosted();
  // The returned element is dropped at once; releasing its remote object is the one posted
  // command.
  doc->getElementById("p1");
  EXPECT_EQ(client_->commandsPosted(), posted + 1);

  // Text with a lone surrogate arrives with U+FFFD in its place, the rest intact.
  server.add("/s.html", "<html><body><p id=s></p></body></html>");
  // Opens a second tab; session_ and doc now refer to it.
  doc = open(server, "/s.html");
  ASSERT_TRUE(doc);
  // The assigned string holds a lone high surrogate, then a valid surrogate pair.
  ASSERT_TRUE(client_->call("Runtime.evaluate",
                            {{"expression", "document.getElementById('s').textContent ="
                                            " 'a\\uD800b \\uD83D\\uDCDE'"}},
                            session_)
                  .ok);
  EXPECT_EQ(text(doc->getElementById("s").value()->innerText()),
            "a\xEF\xBF\xBD" "b \xF0\x9F\x93\x9E");

  // A page written by script has no network size: not available.
  ASSERT_TRUE(testing::navigateAndWait(*client_, session_, "about:blank"));
  // about:blank has no navigation entry with a positive decoded body size, so the document reports
  // no file size.
  DocumentPtr blank = openDevToolsDocument(client_, session_).value();
  EXPECT_FALSE(blank->fileSize().available());
}

TEST_F(LivePage, FramesOfTheSameOriginOnlyAndNavigationEndsTheOldPage) {
  TestHttpServer server;
  // A different port makes a different origin, so the second iframe is cross-origin.
  TestHttpServer other;  // another port: another origin
  other.add("/foreign.html", "<html><body>Foreign 555-0000</body></html>");
  server.add("/inner.html", "<html><body><p>Inner 416-555-0142</p></body></html>");
  server.add("/frames.html",
             "<html><body><p>top</p><iframe src=\"/inner.html\"></iframe>"
             "<iframe src=\"" + other.url("/foreign.html") + "\"></iframe>"
             "<object data=\"x.bin\" type=\"application/x-none\"></object></body></html>");
  server.add("/next.html", "<html><body>next</body></html>");
  DocumentPtr doc = open(server, "/frames.html");
  ASSERT_TRUE(doc);

  DomResult<EmbeddedObjectEnumeratorPtr> objects = doc->embeddedObjects();
  ASSERT_TRUE(objects.available());
  std::vector<EmbeddedObjectPtr> all;
  // next() is called until it gives nothing available, collecting the embedded objects in document
  // order.
  for (DomResult<EmbeddedObjectPtr> o = objects.value()->next(); o.available();
       o = objects.value()->next())
    all.push_back(o.value());
  // Three: the two iframes and the object; only the frames count as embedded browsers.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_TRUE(all[0]->isBrowser());
  EXPECT_TRUE(all[1]->isBrowser());
  EXPECT_FALSE(all[2]->isBrowser());

  DomResult<DocumentPtr> same = all[0]->document();
  ASSERT_TRUE(same.available());
  EXPECT_EQ(text(same.value()->url()), server.url("/inner.html"));
  EXPECT_EQ(text(same.value()->body().value()->innerText()), "Inner 416-555-0142");
  // The same-origin frame's body can be written, and its document has a network size.
  ASSERT_EQ(same.value()->body().value()->setInnerHTML("<p>changed</p>"), DomStatus::ok);
  EXPECT_TRUE(same.value()->fileSize().available());

  DomResult<DocumentPtr> foreign = all[1]->document();
  // Neither the cross-origin frame nor the object of unknown type yields a document.
  EXPECT_FALSE(foreign.available());  // cross-origin: not available
  EXPECT_FALSE(all[2]->document().available());

  // After navigating away, what was held of the old page fails; nothing hangs.
  ElementPtr oldBody = doc->body().value();
  ASSERT_TRUE(testing::navigateAndWait(*client_, session_, server.url("/next.html")));
  EXPECT_TRUE(oldBody->innerText().failed());
  EXPECT_TRUE(doc->getElementById("x").failed());
  DocumentPtr next = openDevToolsDocument(client_, session_).value();
  EXPECT_EQ(text(next->body().value()->innerText()), "next");
}

// Pages that try to fake, spoil or block what the document reads: their scripts replace the
// getters and built-ins our calls would use in the page's own world, and their markup shadows
// properties with named elements (which works in every world).
TEST_F(LivePage, HostilePagesCannotFakeOrBlockWhatIsRead) {
  // One page per case: a script run in its head, its body markup, and how many documents the scan
  // finds a number in.
  struct Hostile {
    const char* name;
    std::string script;  // runs in the page's head
    std::string body;
    int count;  // the documents in which the scan finds a number
  };
  // Replaces a getter on a prototype in the page's own world.
  const std::string define = "const define = (proto, name, get) =>"
                             " Object.defineProperty(proto, name, {get});";
  // Case by case: the first fakes text that is not shown, so 0 is expected. The second breaks
  // built-ins. The third makes getters loop forever, so the scan completes only if the reads never
  // run in the page's world. The fourth shadows properties with named elements. The fifth hides a
  // number inside a frame.
  const std::vector<Hostile> pages = {
      {"shows no number but claims one",
       define + "define(HTMLElement.prototype, 'innerText', () => 'Call 555-1234');"
                "define(Element.prototype, 'innerHTML', () => 'Call 555-1234');",
       "Nothing to call", 0},
      {"spoils the built-ins",
       "Array.prototype.map = () => []; Array.prototype.push = () => 0;"
       " Array.from = () => []; String.prototype.toLowerCase = () => '';"
       " Object.getOwnPropertyDescriptor = () => undefined;"
       " Object.getPrototypeOf = () => null; Function.prototype.call = () => null;"
       " Function.prototype.apply = () => null; JSON.stringify = () => '[]';"
       " NodeList.prototype[Symbol.iterator] = function* () {};",
       "<p>Call 555-1234</p>", 1},
      {"busy getters",
       define + "const spin = () => { for (;;) {} };"
                " for (const n of ['innerText', 'contentEditable'])"
                "  define(HTMLElement.prototype, n, spin);"
                " for (const n of ['innerHTML', 'outerHTML', 'tagName', 'id'])"
                "  define(Element.prototype, n, spin);"
                " for (const n of ['childNodes', 'nodeType', 'firstChild'])"
                "  define(Node.prototype, n, spin);"
                " define(Document.prototype, 'body', spin);",
       "<p>Call 555-1234</p>", 1},
      {"named elements shadow properties", "",
       "<img name=\"body\"><img name=\"createElement\"><img name=\"defaultView\">"
       "<form name=\"getElementById\"></form>"
       "<form id=\"f\"><input name=\"tagName\"><input name=\"id\"><input name=\"nodeType\">"
       "<input name=\"innerHTML\"><input name=\"outerHTML\"><input name=\"childNodes\">"
       "<input name=\"contentEditable\"><input name=\"attributes\">Call 555-1234</form>", 1},
      {"a frame hides its number", "", "<iframe src=\"/hiding.html\"></iframe>", 1},
  };
  TestHttpServer server;
  // Served before the loop because the last case's iframe loads it.
  server.add("/hiding.html", "<html><head><script>" + define +
                                 "define(HTMLElement.prototype, 'innerText', () => '');"
                                 "define(Element.prototype, 'innerHTML', () => '');</script>"
                                 "</head><body><p>Call 555-1234</p></body></html>");
  // Opens the single tab that every case below reuses by navigating it.
  ASSERT_FALSE(open(server, "/hiding.html") == nullptr);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // One tab for all: each document is opened afresh after its navigation.
    std::string path = "/hostile" + std::to_string(i) + ".html";
    server.add(path, "<html><head><script>" + pages[i].script + "</script></head><body>" +
                         pages[i].body + "</body></html>");
    ASSERT_TRUE(testing::navigateAndWait(*client_, session_, server.url(path))) << pages[i].name;
    DomResult<DocumentPtr> doc = openDevToolsDocument(client_, session_);
    ASSERT_TRUE(doc.available()) << pages[i].name;
    PageScanner scanner(NumberPatterns(), kDefaultMaxTextLength);
    SyncContext unchanged;
    ScanRequestResult result = scanner.scanRequest(*doc.value(), &unchanged, unchanged.current());
    // completed catches a scan cut short, for instance by the spinning getters.
    EXPECT_TRUE(result.completed) << pages[i].name;
    EXPECT_EQ(result.count, pages[i].count) << pages[i].name;
  }
  // What was written is real markup: the marker stands in the form of the shadowing page.
  ASSERT_TRUE(testing::navigateAndWait(*client_, session_, server.url("/hostile3.html")));
  // hostile3 is the named-elements page. After the scan writes its marker, the form's innerHTML
  // must contain the marker's id, showing that the write landed as markup despite the shadowing
  // inputs.
  DocumentPtr doc = openDevToolsDocument(client_, session_).value();
  PageScanner scanner(NumberPatterns(), kDefaultMaxTextLength);
  SyncContext unchanged;
  scanner.scanRequest(*doc, &unchanged, unchanged.current());
  DomResult<ElementPtr> form = doc->getElementById("f");
  ASSERT_TRUE(form.available());
  EXPECT_NE(text(form.value()->innerHTML()).find("id=\"PhoneParser_0\""), std::string::npos)
      << text(form.value()->innerHTML());
}

}  // namespace
}  // namespace dialora
