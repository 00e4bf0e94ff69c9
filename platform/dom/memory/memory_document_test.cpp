/*
 * Tests the in-process document end to end: parsing and serialising, reading and writing
 * attributes and properties, markup writes parsed in context, id lookup after edits, frames that
 * load local files, and elements made and inserted by the page's user. Each test parses markup or
 * writes files into a temporary folder, then reads results back through the generic document
 * interface. The three helpers turn a DomResult into a plain value, so that an unavailable result
 * shows up as nullptr or the text "<n/a>" in a comparison. Frame tests walk the embedded objects
 * depth first, which is the order in which frame documents get loaded.
 */
#include "platform/dom/memory/memory_document.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "testing/temp_folder.h"

namespace dialora {
namespace {

// Records a test failure when the document has no body, and then gives nullptr instead of a value.
ElementPtr bodyOf(const DocumentPtr& doc) {
  DomResult<ElementPtr> body = doc->body();
  EXPECT_TRUE(body.available());
  return body.available() ? body.value() : nullptr;
}

// "<n/a>" keeps an unavailable result apart from an empty string, so a comment's innerText of ""
// really means empty text and not a missing result.
std::string text(DomResult<std::string> r) { return r.available() ? r.value() : "<n/a>"; }

// A lookup can succeed and still find nothing (see the "missing" id below), so nullptr here covers
// both a missing element and a failed lookup.
ElementPtr byId(const DocumentPtr& doc, const std::string& id) {
  DomResult<ElementPtr> e = doc->getElementById(id);
  return e.available() ? e.value() : nullptr;
}

using testing::TempFolder;

// Comments count as children, with the tag name "!". HTML tag names read in upper case, while
// "svg", a foreign element, keeps its lower case.
TEST(MemoryDocument, ChildrenAreElementsAndCommentsWithBrowserTagNames) {
  DocumentPtr doc = parseMemoryDocument("<body><p>a</p> text <!--c--><my-el>x</my-el>"
                                        "<svg><circle/></svg>");
  DomResult<ElementCollectionPtr> kids = bodyOf(doc)->children();
  ASSERT_TRUE(kids.available());
  ASSERT_EQ(kids.value()->length().value(), 4);
  std::vector<std::string> tags;
  for (int i = 0; i < 4; ++i) tags.push_back(text(kids.value()->item(i).value()->tagName()));
  EXPECT_EQ(tags, (std::vector<std::string>{"P", "!", "MY-EL", "svg"}));
  // Index 4 is one past the length of 4. That gives no element, yet the call still succeeds, so
  // running past the end is not an error.
  EXPECT_FALSE(kids.value()->item(4).available());
  EXPECT_TRUE(kids.value()->item(4).succeeded());

  ElementPtr comment = kids.value()->item(1).value();
  EXPECT_EQ(text(comment->outerHTML()), "<!--c-->");
  EXPECT_EQ(text(comment->innerText()), "");
  EXPECT_EQ(text(comment->id()), "");
  // A comment has no markup content to replace, so writing into it fails.
  EXPECT_EQ(comment->setInnerHTML("x"), DomStatus::failed);
}

// One row per check: the markup, then the two properties as text.
struct EditableCase {
  const char* markup;     // the element with id "e" somewhere in it
  const char* property;   // contentEditable read with flags 0
  const char* isEditable; // isContentEditable as text
};

// Rows cover a missing value and an unknown one ("maybe"), both reading as "inherit". They also
// cover an upper-case value and editability inherited from an ancestor. In the last row the
// nearest explicit "false" wins over the editable outer div.
TEST(MemoryDocument, ContentEditableReadsAsPropertiesDo) {
  static const EditableCase kCases[] = {
      {"<div id=e>x</div>", "inherit", "0"},
      {"<div id=e contenteditable>x</div>", "true", "-1"},
      {"<div id=e contentEditable=TRUE>x</div>", "true", "-1"},
      {"<div id=e contenteditable=false>x</div>", "false", "0"},
      {"<div id=e contenteditable=plaintext-only>x</div>", "plaintext-only", "-1"},
      {"<div id=e contenteditable=maybe>x</div>", "inherit", "0"},
      {"<div contenteditable=true><p id=e>x</p></div>", "inherit", "-1"},
      {"<div contenteditable><p contenteditable=false><b id=e>x</b></p></div>", "inherit", "0"},
  };
  for (const EditableCase& c : kCases) {
    DocumentPtr doc = parseMemoryDocument(std::string("<body>") + c.markup);
    ElementPtr e = byId(doc, "e");
    ASSERT_NE(e, nullptr) << c.markup;
    // getAttribute with kAttributeAnyCase also reads DOM properties by their script name, not only
    // markup attributes.
    DomResult<DomValue> prop = e->getAttribute("contentEditable", kAttributeAnyCase);
    DomResult<DomValue> is = e->getAttribute("isContentEditable", kAttributeAnyCase);
    ASSERT_TRUE(prop.available() && is.available()) << c.markup;
    EXPECT_EQ(prop->kind(), DomValue::Kind::text) << c.markup;
    EXPECT_EQ(prop->toText(), c.property) << c.markup;
    EXPECT_EQ(is->kind(), DomValue::Kind::boolean) << c.markup;
    EXPECT_EQ(is->toText(), c.isEditable) << c.markup;
  }
}

TEST(MemoryDocument, AttributesReadAndWritten) {
  DocumentPtr doc = parseMemoryDocument("<body data-X='1'>x");
  ElementPtr body = bodyOf(doc);
  // An attribute that is absent reads as null, not as empty text.
  EXPECT_TRUE(body->getAttribute("kovraValidSize", kAttributeAnyCase)->isNull());
  // The parser stored "data-X" in lower case, and the lookup matches in any case.
  EXPECT_EQ(body->getAttribute("DATA-x", kAttributeAnyCase)->toText(), "1");

  EXPECT_EQ(body->setAttribute("kovraValidSize", "true", kAttributeExactCase), DomStatus::ok);
  EXPECT_EQ(body->getAttribute("kovraValidSize", kAttributeAnyCase)->toText(), "true");
  EXPECT_EQ(body->setAttribute("kovraValidSize", "false", kAttributeExactCase), DomStatus::ok);
  // The exact-case name is written back in lower case. The second set replaced the value instead
  // of adding a duplicate, and attributes stay in the order they were added.
  EXPECT_EQ(text(body->outerHTML()), "<body data-x=\"1\" kovravalidsize=\"false\">x</body>");

  // Names that would break the markup when written back are refused.
  for (const char* bad : {"", "a b", "x\"", "y>", "z=", "a/b"}) {
    // Empty names, and names with spaces, quotes, ">", "=" or "/", are each refused before
    // anything is stored.
    EXPECT_EQ(body->setAttribute(bad, "v", kAttributeExactCase), DomStatus::failed) << bad;
  }
  // Values are escaped, never able to leave their quotes.
  body->setAttribute("title", "\"><script>", kAttributeExactCase);
  // Quote and angle brackets come back as entities, so the value ends at its own closing quote.
  EXPECT_NE(text(body->outerHTML()).find("title=\"&quot;&gt;&lt;script&gt;\""), std::string::npos);
}

// Markup written into an element is parsed with that element as context. The "td" cells written
// into the "tr" stay cells, and the empty comments in the marker span survive.
TEST(MemoryDocument, InnerAndOuterHtmlWritesParseInContext) {
  DocumentPtr doc = parseMemoryDocument(
      "<body><p id=p>old</p><pre id=pre>555 1234</pre><table><tr id=r><td>1</td></tr></table>");
  ElementPtr p = byId(doc, "p");
  ASSERT_EQ(p->setInnerHTML("Call <span id='PhoneParser_0'>5<!-- -->55</span> now"), DomStatus::ok);
  EXPECT_EQ(text(p->innerHTML()), "Call <span id=\"PhoneParser_0\">5<!-- -->55</span> now");
  EXPECT_NE(byId(doc, "PhoneParser_0"), nullptr);

  ElementPtr row = byId(doc, "r");
  ASSERT_EQ(row->setInnerHTML("<td>a</td><td>b</td>"), DomStatus::ok);
  EXPECT_EQ(text(row->innerHTML()), "<td>a</td><td>b</td>");

  ElementPtr pre = byId(doc, "pre");
  ASSERT_EQ(pre->setOuterHTML("<pre id=pre2><span id='PhoneParser_1'>5</span></pre>"), DomStatus::ok);
  // setOuterHTML put a new element in place of the old one, so the old id is gone from the page.
  EXPECT_EQ(byId(doc, "pre"), nullptr);
  EXPECT_NE(byId(doc, "PhoneParser_1"), nullptr);
  // The old object stands for the removed element, which can no longer be replaced.
  EXPECT_EQ(text(pre->outerHTML()), "<pre id=\"pre\">555 1234</pre>");
  EXPECT_EQ(pre->setOuterHTML("<b>x</b>"), DomStatus::failed);
  // The "tbody" was added by the parser when the page was first read, not by the writes.
  EXPECT_EQ(text(bodyOf(doc)->innerHTML()),
            "<p id=\"p\">Call <span id=\"PhoneParser_0\">5<!-- -->55</span> now</p>"
            "<pre id=\"pre2\"><span id=\"PhoneParser_1\">5</span></pre>"
            "<table><tbody><tr id=\"r\"><td>a</td><td>b</td></tr></tbody></table>");
}

// The scanner writes an element's own markup back with marker spans in its text. Such writes keep
// the page's elements as they are, even where their markup would not parse back to the same tree.
TEST(MemoryDocument, MarkerWritesKeepThePagesElements) {
  // One marker write: the element's starting body, the kind of write, the markup written, and the
  // whole body expected afterwards.
  struct Case {
    const char* body;    // holds the element with id "e"
    bool outer;          // written with setOuterHTML, else setInnerHTML
    const char* markup;
    const char* result;  // the body's HTML afterwards
  };
  // Each case compares the whole body, so a write that also disturbed nearby elements fails too.
  static const Case kCases[] = {
      // Foreign "html" and "body" elements around tables: parsing this back aborted the process.
      {"<p id=e>1234567<svg><html><title><table><table>", false,
       "<span id='PhoneParser_0'>1<!-- -->2345<!-- -->67</span><svg><html><title><table></table>"
       "<body><table></table></body></title></html></svg>",
       "<p id=\"e\"><span id=\"PhoneParser_0\">1<!-- -->2345<!-- -->67</span><svg><html><title>"
       "<table></table><body><table></table></body></title></html></svg></p>"},
      {"<p id=e>a &amp; 555-1234 <i>x</i> b</p>", false,
       "a &amp; <span id='PhoneParser_0'>5<!-- -->55-1<!-- -->234</span> <i>x</i> b",
       "<p id=\"e\">a &amp; <span id=\"PhoneParser_0\">5<!-- -->55-1<!-- -->234</span> <i>x</i> b"
       "</p>"},
      // A "pre" replaced whole loses the line break after its start tag, as parsing does.
      {"<div><pre id=e>\n\n555 1234<b>x</b></pre></div>", true,
       "<pre id=\"e\">\n<span id='PhoneParser_0'>5<!-- -->55 1<!-- -->234</span><b>x</b></pre>",
       "<div><pre id=\"e\"><span id=\"PhoneParser_0\">5<!-- -->55 1<!-- -->234</span><b>x</b>"
       "</pre></div>"},
      // Where content is read as text, the marker is text too.
      {"<p>x</p><title id=e>555-1234</title>", false, "<span id='PhoneParser_0'>5</span>",
       "<p>x</p><title id=\"e\">&lt;span id='PhoneParser_0'&gt;5&lt;/span&gt;</title>"},
      // Other markup is parsed in full.
      {"<p id=e>x<b>y</b></p>", false, "<i>z</i><span id='PhoneParser_0'>5</span>",
       "<p id=\"e\"><i>z</i><span id=\"PhoneParser_0\">5</span></p>"},
  };
  for (const Case& c : kCases) {
    DocumentPtr doc = parseMemoryDocument(c.body);
    ElementPtr e = byId(doc, "e");
    ASSERT_NE(e, nullptr) << c.body;
    // Every write must report ok, including the foreign "html" and "body" case that would not
    // parse back to the same tree.
    EXPECT_EQ(c.outer ? e->setOuterHTML(c.markup) : e->setInnerHTML(c.markup), DomStatus::ok);
    EXPECT_EQ(text(bodyOf(doc)->innerHTML()), c.result) << c.body;
  }
}

// The whole-page text keeps the doctype and the comment before the root element, adds the implied
// html/head/body tags, and shows the write made after parsing.
TEST(MemoryDocument, WholePageAsHtml) {
  DocumentPtr doc = parseMemoryDocument("<!DOCTYPE html><!--top--><title>T</title>x");
  bodyOf(doc)->setInnerHTML("y");
  EXPECT_EQ(memoryDocumentHtml(*doc).value(),
            "<!DOCTYPE html><!--top--><html><head><title>T</title></head><body>y</body></html>");
}

// The collection was taken before the edit and is read again afterwards. Its length is 3: two "i"
// elements and the comment, while the text "x" is not counted.
TEST(MemoryDocument, ChildrenCollectionIsLive) {
  DocumentPtr doc = parseMemoryDocument("<body><div id=d><b>1</b></div>");
  ElementPtr d = byId(doc, "d");
  ElementCollectionPtr kids = d->children().value();
  EXPECT_EQ(kids->length().value(), 1);
  d->setInnerHTML("<i>1</i><i>2</i>x<!--3-->");
  EXPECT_EQ(kids->length().value(), 3);
  EXPECT_EQ(text(kids->item(2).value()->tagName()), "!");
}

TEST(MemoryDocument, IdsFileSizeAndAddress) {
  // Ending with two bytes beyond the ASCII markup, the source is 34 bytes long, and fileSize must
  // report exactly that byte count.
  const std::string source = "<body><b id=x>1</b><i id=x>2</i>\xC3\xA9";
  DocumentPtr doc = parseMemoryDocument(source, "http://example.test/page");
  EXPECT_EQ(text(byId(doc, "x")->tagName()), "B");  // the first in tree order
  EXPECT_EQ(byId(doc, "missing"), nullptr);
  // An id that is not found still counts as a successful lookup.
  EXPECT_TRUE(doc->getElementById("missing").succeeded());
  EXPECT_EQ(text(doc->fileSize()), std::to_string(source.size()));
  EXPECT_EQ(text(doc->url()), "http://example.test/page");

  // Replacing an element with empty markup removes it, and the second element with id "x" is found
  // next.
  byId(doc, "x")->setOuterHTML("");
  EXPECT_EQ(text(byId(doc, "x")->tagName()), "I");

  // Ids follow every kind of edit; with one id twice the first in tree order is found.
  DocumentPtr edited = parseMemoryDocument("<body><p id=p>a</p><b id=y>1</b>");
  EXPECT_EQ(text(byId(edited, "y")->tagName()), "B");
  ElementPtr p = byId(edited, "p");
  p->setInnerHTML("<i id=y>0</i><u id=z></u>");
  EXPECT_EQ(text(byId(edited, "y")->tagName()), "I");
  EXPECT_EQ(text(byId(edited, "z")->tagName()), "U");
  p->setInnerHTML("");
  EXPECT_EQ(text(byId(edited, "y")->tagName()), "B");
  EXPECT_EQ(byId(edited, "z"), nullptr);
  byId(edited, "y")->setOuterHTML("<s id=w></s>");
  EXPECT_EQ(byId(edited, "y"), nullptr);
  EXPECT_EQ(text(byId(edited, "w")->tagName()), "S");
  p->setAttribute("id", "q", kAttributeExactCase);
  EXPECT_EQ(byId(edited, "p"), nullptr);
  EXPECT_EQ(text(byId(edited, "q")->tagName()), "P");
  // The element is made by a different document. It stays out of every tree, and so out of id
  // lookup, until it is inserted into the edited page.
  ElementPtr detached = doc->createElement("em").value();
  detached->setInnerHTML("<i id=v></i>");
  EXPECT_EQ(byId(edited, "v"), nullptr);  // not in the tree
  p->insertBefore(detached, nullptr);
  EXPECT_EQ(text(byId(edited, "v")->tagName()), "I");

  // A page with a frameset has no body element, and the frameset stands in its place.
  DocumentPtr noBody = parseMemoryDocument("<frameset><frame src=a.html></frameset>");
  EXPECT_EQ(text(bodyOf(noBody)->tagName()), "FRAMESET");
}

TEST(MemoryDocument, FramesShowOnlyFilesOfThePagesFolder) {
  TempFolder dir;
  // The symlink lies inside the page's folder but points to a file outside it. It must be refused
  // after the link is resolved.
  std::filesystem::create_directory(dir.path() + "/site");
  std::filesystem::create_directory(dir.path() + "/site/sub");
  dir.write("secret.html", "<body>secret</body>");
  dir.write("site/sub/inner.html", "<body>inner</body>");
  std::filesystem::create_symlink(dir.path() + "/secret.html", dir.path() + "/site/link.html");
  const std::string secretUrl = fileUrlForPath(dir.path() + "/secret.html");
  const std::string page = dir.write("site/page.html",
      "<body><iframe src='sub/inner.html'></iframe><iframe src='../secret.html'></iframe>"
      "<iframe src='" + secretUrl + "'></iframe><iframe src='link.html'></iframe>"
      "<iframe src='/etc/hostname'></iframe>"
      "<iframe srcdoc=\"<iframe src='sub/inner.html'></iframe><iframe src='../secret.html'>\">"
      "</iframe>");
  std::vector<std::string> bodies;
  // Walks depth first, recording each frame's body text, or "-" when the frame gives no document.
  // std::function lets the lambda call itself.
  std::function<void(const DocumentPtr&)> walk = [&](const DocumentPtr& d) {
    EmbeddedObjectEnumeratorPtr it = d->embeddedObjects().value();
    // The DomResult tests as false once the enumerator runs out, which ends the loop.
    while (DomResult<EmbeddedObjectPtr> obj = it->next()) {
      DomResult<DocumentPtr> fd = obj.value()->document();
      bodies.push_back(fd.available() ? text(fd.value()->body().value()->innerText()) : "-");
      if (fd.available()) walk(fd.value());
    }
  };
  walk(loadMemoryDocument(page).value());
  // The srcdoc frame reads addresses against its parent's, under the same rule.
  EXPECT_EQ(bodies, (std::vector<std::string>{"inner", "-", "-", "-", "-", "", "inner", "-"}));
}

TEST(MemoryDocument, FramesShowTheirOwnDocuments) {
  TempFolder dir;
  dir.write("frame.html", "<body>Frame 555-1234</body>");
  dir.write("sub dir name.html", "<body>spaced</body>");
  std::string top = dir.write("top.html",
      "<body><iframe src='frame.html'></iframe>"
      "<iframe srcdoc='<p>inline</p>'></iframe>"
      "<iframe src='missing.html'></iframe>"
      "<iframe src='http://example.test/'></iframe>"
      "<object data='x.swf'></object>"
      "<iframe></iframe>"
      "<iframe src='sub%20dir%20name.html'></iframe>");
  DomResult<DocumentPtr> doc = loadMemoryDocument(top);
  ASSERT_TRUE(doc.available());
  EXPECT_EQ(text(doc.value()->url()), "file://" + std::filesystem::absolute(top).lexically_normal().string());

  struct Seen {
    bool browser;
    std::string body;  // body text, or "<none>" when the frame gives no document
  };
  auto enumerate = [](const DocumentPtr& d) {
    std::vector<Seen> seen;
    EmbeddedObjectEnumeratorPtr it = d->embeddedObjects().value();
    while (true) {
      DomResult<EmbeddedObjectPtr> obj = it->next();
      if (!obj.available()) break;
      DomResult<DocumentPtr> fd = obj.value()->document();
      seen.push_back({obj.value()->isBrowser(),
                      fd.available() ? text(fd.value()->body().value()->innerText()) : "<none>"});
    }
    return seen;
  };
  std::vector<Seen> seen = enumerate(doc.value());
  ASSERT_EQ(seen.size(), 7u);
  // The missing file and the http address give no document. The object is not a browser. An iframe
  // with no address gives an empty page, and "%20" in the address is read as a space in the file
  // name.
  const Seen kExpected[] = {{true, "Frame 555-1234"}, {true, "inline"}, {true, "<none>"},
                            {true, "<none>"},         {false, "<none>"}, {true, ""},
                            {true, "spaced"}};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].browser, kExpected[i].browser) << i;
    EXPECT_EQ(seen[i].body, kExpected[i].body) << i;
  }

  // A frame keeps its document: a change made through one visit is seen by the next.
  DocumentPtr frame = doc.value()->embeddedObjects().value()->next().value()->document().value();
  frame->body().value()->setInnerHTML("changed");
  EXPECT_EQ(enumerate(doc.value())[0].body, "changed");
}

// The frame documents reachable from `doc`, loading them as a scan does.
int countFrameDocuments(const DocumentPtr& doc) {
  int count = 0;
  EmbeddedObjectEnumeratorPtr objects = doc->embeddedObjects().value();
  while (true) {
    DomResult<EmbeddedObjectPtr> obj = objects->next();
    if (!obj.available()) return count;
    DomResult<DocumentPtr> frame = obj.value()->document();
    // A frame without a document adds nothing. A frame with one adds itself plus everything loaded
    // beneath it.
    if (frame.available()) count += 1 + countFrameDocuments(frame.value());
  }
}

TEST(MemoryDocument, PageThatFramesItselfEnds) {
  TempFolder dir;
  // A page that frames itself twice once loaded 2^17 - 1 documents.
  std::string self = dir.write("self.html", "<body>x<iframe src='self.html'></iframe>"
                                            "<iframe src='./self.html?again'></iframe>");
  // Both frames name the page's own file, the second with "./" and a query, so neither loads and
  // the count is 0.
  EXPECT_EQ(countFrameDocuments(loadMemoryDocument(self).value()), 0);

  // Two pages that frame each other: each shows the other once.
  dir.write("ping.html", "<iframe src='pong.html'></iframe>");
  std::string pong = dir.write("pong.html", "<iframe src='ping.html'></iframe>");
  // Loading pong shows ping. Ping's frame of pong is refused because pong stands around it, so the
  // count is 1.
  EXPECT_EQ(countFrameDocuments(loadMemoryDocument(pong).value()), 1);

  // A chain of different files ends at a depth of 16.
  for (int i = 0; i < 20; ++i) {
    dir.write("chain" + std::to_string(i) + ".html",
              "<iframe src='chain" + std::to_string(i + 1) + ".html'></iframe>");
  }
  DocumentPtr doc = loadMemoryDocument(dir.path() + "/chain0.html").value();
  // chain0 frames chain1 and so on up to the missing chain20. Loading stops after 16 levels:
  // chain1 through chain16.
  EXPECT_EQ(countFrameDocuments(doc), 16);
}

TEST(MemoryDocument, FramesOfOnePageShareABudget) {
  TempFolder dir;
  // Ten files, each framing the next one twice: 1,022 documents without a budget.
  for (int i = 0; i < 10; ++i) {
    const std::string next = "tree" + std::to_string(i + 1) + ".html";
    dir.write("tree" + std::to_string(i) + ".html",
              "<iframe src='" + next + "'></iframe><iframe src='" + next + "'></iframe>");
  }
  // Only the page-wide limit of 64 documents applies here. The nesting is ten levels deep, under
  // the depth limit of 16, while the full tree would hold 2 + 4 + ... + 512 = 1,022 documents.
  EXPECT_EQ(countFrameDocuments(loadMemoryDocument(dir.path() + "/tree0.html").value()), 64);

  // Two frames of 3 MiB each: the first one fits in the page's 4 MiB.
  dir.write("big.html", "<p>" + std::string(3 << 20, 'x') + "</p>");
  std::string page = dir.write("page.html", "<iframe src='big.html'></iframe>"
                                            "<iframe srcdoc='<p>small</p>'></iframe>"
                                            "<iframe src='big.html'></iframe>");
  EXPECT_EQ(countFrameDocuments(loadMemoryDocument(page).value()), 2);
}

TEST(MemoryDocument, MissingFileIsAFailure) {
  TempFolder dir;
  // A missing file is a failure, not merely an unavailable result.
  EXPECT_TRUE(loadMemoryDocument(dir.path() + "/none.html").failed());
}

TEST(MemoryDocument, ElementsCreatedStyledAndInserted) {
  DocumentPtr doc = parseMemoryDocument("<head></head><body>page text<p>p</p>");
  ElementPtr body = bodyOf(doc);

  // The tag name is given in upper case, yet the element is written back as "script".
  ElementPtr script = doc->createElement("SCRIPT").value();
  script->setAttribute("id", "PhoneParserScript", kAttributeExactCase);
  ScriptElementPtr s = script->asScript().value();
  s->setType("text/javascript");
  // With defer false no attribute is written, so the script shows only "id" and "type".
  s->setDefer(false);
  // Script text is written back raw: the "<" in "a < b" is not escaped.
  s->setText("if (a < b) f();");
  ElementPtr div = doc->createElement("div").value();
  div->setAttribute("id", "PhoneParserDiv", kAttributeExactCase);
  StylePtr style = div->style().value();
  style->setProperty("z-index", "100001");
  style->setProperty("visibility", "hidden");
  // Setting a property again replaces its value in place, so "visibility" keeps its position after
  // "z-index".
  style->setProperty("visibility", "visible");
  // A value holding ";" is refused, so it cannot add a second declaration, and no width appears in
  // the output.
  EXPECT_EQ(style->setProperty("width", "1px; color: red"), DomStatus::failed);
  div->setClassName("dialora__help_container");
  EXPECT_FALSE(div->asScript().available());

  // Inserted at the start of the body, before its first child (here a text node).
  NodePtr first = body->firstChild().value();
  EXPECT_EQ(first->nodeType(), Node::Type::text);
  // Each insert goes before the body's current first child, so the div, inserted last, ends up
  // first.
  ASSERT_TRUE(body->insertBefore(script, first).available());
  ASSERT_TRUE(body->insertBefore(div, body->firstChild().value()).available());
  EXPECT_EQ(text(body->innerHTML()),
            "<div id=\"PhoneParserDiv\" style=\"z-index: 100001; visibility: visible;\" "
            "class=\"dialora__help_container\"></div>"
            "<script id=\"PhoneParserScript\" type=\"text/javascript\">if (a < b) f();</script>"
            "page text<p>p</p>");
  EXPECT_EQ(text(byId(doc, "PhoneParserScript")->tagName()), "SCRIPT");
  // An element cannot go inside itself, nor before a node that is not a child.
  EXPECT_TRUE(div->insertBefore(body, nullptr).failed());
  // The reference node is the script's text, which is not a child of the body, so the insert
  // fails.
  EXPECT_TRUE(body->insertBefore(doc->createElement("b").value(), script->firstChild().value()).failed());

  StyleSheetPtr sheet = doc->createStyleSheet("", 0).value();
  EXPECT_EQ(sheet->setCssText(".dialora__text { color: blue }"), DomStatus::ok);
  std::string whole = text(body->outerHTML());
  // The new sheet's text appears nowhere in the body's markup.
  EXPECT_EQ(whole.find("<style>"), std::string::npos);  // sheets live in the head, not the body
  EXPECT_EQ(text(sheet->cssText()), ".dialora__text { color: blue }");
}

TEST(MemoryDocument, ReadPropertiesGivesOneResultEach) {
  DocumentPtr doc = parseMemoryDocument("<body><p id=a>x<b>y</b></p>");
  const ElementProperty kAsk[] = {ElementProperty::tagName, ElementProperty::id,
                                  ElementProperty::innerText, ElementProperty::innerHTML,
                                  ElementProperty::outerHTML};
  // Results come back one per requested property, in the order asked. innerText joins the text of
  // the descendants, here "xy".
  std::vector<DomResult<std::string>> got = byId(doc, "a")->readProperties(kAsk);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(text(got[0]), "P");
  EXPECT_EQ(text(got[1]), "a");
  EXPECT_EQ(text(got[2]), "xy");
  EXPECT_EQ(text(got[3]), "x<b>y</b>");
  EXPECT_EQ(text(got[4]), "<p id=\"a\">x<b>y</b></p>");
}

}  // namespace
}  // namespace dialora
