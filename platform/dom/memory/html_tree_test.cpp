/*
 * Tests of the in-memory HTML tree: how documents and fragments parse, how the tree serialises
 * back to markup, what rendered text it gives, and how it holds up against huge attribute counts
 * and deep nesting. Each test builds a tree with parseDocument or parseFragment, reaches its nodes
 * through forEachDescendant (whose callback returns true to go on), and compares serialised markup
 * or rendered text with fixed strings. The cache test compares TreeReadCache with fresh reads over
 * random pages, and the deep-nesting test runs on a thread with a 128 KiB stack so that recursion
 * would overflow it.
 */
#include "platform/dom/memory/html_tree.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <random>
#include <string>
#include <vector>

namespace dialora::html {
namespace {

// Returns the first element in walk order with this exact name, or null when none has it; the
// callback returns false once it has a match, so the walk need not go on.
HtmlNode* find(HtmlNode& root, std::string_view name) {
  HtmlNode* found = nullptr;
  forEachDescendant(root, [&](const HtmlNode& n) {
    if (n.kind == NodeKind::element && n.name == name) {
      // The walk hands out const references, but the caller owns the tree and may change what it
      // gets back.
      found = const_cast<HtmlNode*>(&n);
      return false;
    }
    return true;
  });
  return found;
}

// Dereferences without a check: every page this is used on parses with a body element.
HtmlNode& bodyOf(const HtmlNodePtr& doc) { return *find(*doc, "body"); }

struct SerializeCase {
  const char* body;      // the source inside <body>
  const char* expected;  // what innerHTML of the body gives
};

// Every case is read as the body's content, so the expected string is the body's innerHTML; for
// example a title holding a double quote, "&" and "<d>" comes back double-quoted with &quot;,
// &amp; and &lt;d&gt;.
TEST(HtmlTree, SerialisesAsBrowsersDo) {
  static const SerializeCase kCases[] = {
      {"a &amp; b &lt; c &gt; d", "a &amp; b &lt; c &gt; d"},
      {"x&nbsp;y\xC2\xA0z", "x&nbsp;y&nbsp;z"},
      {"say \"hi\" 'you'", "say \"hi\" 'you'"},
      {"<p title='a\"b&amp;c&nbsp;<d>'>t</p>", "<p title=\"a&quot;b&amp;c&nbsp;&lt;d&gt;\">t</p>"},
      {"<P CLASS=x ID=y>t</P>", "<p class=\"x\" id=\"y\">t</p>"},
      {"<br/><img src=x><input disabled>", "<br><img src=\"x\"><input disabled=\"\">"},
      {"<!--c--><!---->", "<!--c--><!---->"},
      {"<script>if (a<b && c>d) x=\"&amp;\"</script>", "<script>if (a<b && c>d) x=\"&amp;\"</script>"},
      {"<style>p>b{}</style>", "<style>p>b{}</style>"},
      {"<textarea>a<b &amp;</textarea>", "<textarea>a&lt;b &amp;</textarea>"},
      {"<table><tr><td>1</td></tr></table>", "<table><tbody><tr><td>1</td></tr></tbody></table>"},
      {"<p>a<p>b", "<p>a</p><p>b</p>"},
      // The parser drops a newline right after <pre>; the serialiser adds none back.
      {"<pre>\n\nkeep</pre>", "<pre>\nkeep</pre>"},
      {"<svg viewBox=\"0 0 1 1\"><foreignobject></foreignobject></svg>",
       "<svg viewBox=\"0 0 1 1\"><foreignObject></foreignObject></svg>"},
      {"<my-widget data-x=1>w</my-widget>", "<my-widget data-x=\"1\">w</my-widget>"},
      {"<span id='PhoneParser_0'>5<!-- -->55</span>", "<span id=\"PhoneParser_0\">5<!-- -->55</span>"},
  };
  for (const SerializeCase& c : kCases) {
    // The leading "<body>" makes the case text body content even when it starts with a tag that
    // would otherwise go in the head.
    HtmlNodePtr doc = parseDocument(std::string("<body>") + c.body);
    EXPECT_EQ(serializeChildren(bodyOf(doc)), c.expected) << "source: " << c.body;
  }
}

// Serialising, parsing the result and serialising again gives the same text.
TEST(HtmlTree, SerialisationRoundTrips) {
  static const char* const kPages[] = {
      "<!DOCTYPE html><title>a &amp; b</title><p title='&quot;&lt;&gt;&amp;&nbsp;'>x&nbsp;<b>y",
      "<body><script>a<b && '</scr' + 'ipt>'</script><style>p>a{}</style><textarea>\n<x></textarea>",
      "<table><tr><td>1<td>2</table><pre>\nkeep</pre><listing>\nl</listing>",
      "<svg><foreignObject><p>x</p></foreignObject><path d='M0 0'/></svg><math><mi>x</mi></math>",
      "<!--a--><p>Call <span id='PhoneParser_0'>5<!-- -->55</span><br><img alt='&lt;'>",
      "<noscript><b>n</b></noscript><iframe srcdoc='<p class=\"a\">x</p>'></iframe>",
  };
  // The source page need not match its serialisation, since the parser adds html, head, body and
  // tbody elements; only the second and third texts must agree.
  for (const char* page : kPages) {
    std::string once = serializeChildren(*parseDocument(page));
    std::string twice = serializeChildren(*parseDocument(once));
    EXPECT_EQ(twice, once) << page;
  }
}

TEST(HtmlTree, SerialisesWholeDocumentWithDoctype) {
  HtmlNodePtr doc = parseDocument("<!DOCTYPE html><title>T</title>x");
  EXPECT_EQ(serializeChildren(*doc),
            "<!DOCTYPE html><html><head><title>T</title></head><body>x</body></html>");
}

struct TextCase {
  const char* body;
  const char* expected;  // innerText of the body
};

// Paragraphs and headings give two line breaks and blocks one, so "<p>a</p><p>b</p>" reads
// "a\n\nb"; table cells are parted by a tab and rows by a newline.
TEST(HtmlTree, RenderedTextOfUnstyledContent) {
  static const TextCase kCases[] = {
      {"Call 555-1234 today", "Call 555-1234 today"},
      {"  a   <b> b </b>\n c  ", "a b c"},
      {"<p>a</p><p>b</p>", "a\n\nb"},
      {"<div>a</div><div>b</div>c", "a\nb\nc"},
      {"a<br>b<br> c", "a\nb\nc"},
      {"a <!-- 555-1234 --> b", "a b"},
      {"a<script>x</script><style>y</style><template>z</template>b", "ab"},
      {"<pre>x\n  y  </pre>", "x\n  y  "},
      {"<table><tr><td>a</td> <td> b</td></tr>\n<tr><td>c</td></tr></table>", "a\tb\nc"},
      {"x<textarea>t</textarea><input value=v>y", "xy"},
      {"<span hidden>h</span>v", "v"},
      {"<ul><li>one</li><li>two</li></ul>", "one\ntwo"},
      {"<h1>T</h1><p>p</p><div></div>", "T\n\np"},
      {"a&nbsp;&nbsp;b", "a\xC2\xA0\xC2\xA0" "b"},
  };
  for (const TextCase& c : kCases) {
    HtmlNodePtr doc = parseDocument(std::string("<body>") + c.body);
    EXPECT_EQ(renderedText(bodyOf(doc)), c.expected) << "source: " << c.body;
  }
}

struct InlineTextCase {
  const char* body;      // holds the element with id "e"
  const char* expected;  // its innerText
};

// An inline element keeps a space at its edge where the line goes on with other text there.
TEST(HtmlTree, RenderedTextOfInlineElementFollowsItsLine) {
  // In " 555 " both spaces stay, because "Call" and "now" touch the span on each side; in "Call
  // <span id=e> 555</span>" the space before the span already parts the words, so the span's
  // leading space collapses.
  static const InlineTextCase kCases[] = {
      {"<p>Call<span id=e> 555 </span>now</p>", " 555 "},
      {"<p><span id=e> x </span></p>", "x"},
      {"<p>y<b id=e> 555-1234</b></p>", " 555-1234"},
      {"<p>Call <span id=e> 555</span></p>", "555"},
      {"<p>Call<span id=e>555 </span> now</p>", "555 "},
      {"<p><img src=x><i id=e> 5 </i><br></p>", " 5"},
      {"<div>a<b id=e><i> 9 </i></b><div>z</div></div>", " 9"},
  };
  for (const InlineTextCase& c : kCases) {
    HtmlNodePtr doc = parseDocument(std::string("<body>") + c.body);
    HtmlNode* e = nullptr;
    forEachDescendant(*doc, [&](const HtmlNode& n) {
      const Attribute* id = n.findAttribute("id");
      if (id != nullptr && id->value == "e") e = const_cast<HtmlNode*>(&n);
      // Returning false once the element is found ends the walk at the first match.
      return e == nullptr;
    });
    ASSERT_NE(e, nullptr) << c.body;
    EXPECT_EQ(renderedText(*e), c.expected) << c.body;
  }
}

// Script and textarea are not rendered, so their text is given as written, with its white space
// kept.
TEST(HtmlTree, TextOfNonRenderedElementIsItsContent) {
  HtmlNodePtr doc = parseDocument("<body><script>var a = 1;</script><textarea>t  x</textarea>");
  EXPECT_EQ(renderedText(*find(*doc, "script")), "var a = 1;");
  EXPECT_EQ(renderedText(*find(*doc, "textarea")), "t  x");
}

struct FragmentCase {
  const char* context;
  const char* markup;
  const char* expected;  // the fragment serialised again
};

TEST(HtmlTree, FragmentsParseInTheirContext) {
  static const FragmentCase kCases[] = {
      {"div", "<td>x</td>y", "xy"},                 // a cell outside a table is only text
      {"tr", "<td>x</td><td>y</td>", "<td>x</td><td>y</td>"},
      {"tbody", "<tr><td>1</td></tr>", "<tr><td>1</td></tr>"},
      {"pre", "\nkeep", "\nkeep"},
      {"p", "a<p>b", "a<p>b</p>"},
      {"textarea", "<b>", "&lt;b&gt;"},
      {"script", "a<b", "a<b"},
      {"my-widget", "<b>x</b>", "<b>x</b>"},
      {"span", "Call <span id='PhoneParser_0'>5<!-- -->55</span>",
       "Call <span id=\"PhoneParser_0\">5<!-- -->55</span>"},
  };
  for (const FragmentCase& c : kCases) {
    HtmlNode holder(NodeKind::element);
    holder.name = c.context;
    // The holder is a lone element named after the context, so the parsed nodes can be serialised
    // as its children just as they would be in a page.
    replaceChildren(holder, parseFragment(c.markup, c.context, Namespace::html));
    EXPECT_EQ(serializeChildren(holder), c.expected) << c.context << ": " << c.markup;
  }
}

TEST(HtmlTree, RemovedNodeHeldOutsideSurvivesItsTree) {
  HtmlNodePtr kept;
  {
    HtmlNodePtr doc = parseDocument("<body><div><p id=a>x</p></div>");
    // Holding the paragraph through shared_from_this keeps it alive once the document goes; the
    // test then expects its parent link to be cleared rather than left pointing into the freed
    // tree.
    kept = find(*doc, "p")->shared_from_this();
  }
  EXPECT_EQ(kept->parent, nullptr);
  EXPECT_EQ(serializeNode(*kept), "<p id=\"a\">x</p>");
}

// A page nested far deeper than any stack allows recursion for: parsed, serialised, read as text,
// edited and released on a thread with a small stack.
TEST(HtmlTree, DeepNestingUsesNoStack) {
  // The source opens 6000 div and b pairs and never closes them, so the parser must close all
  // 12000 elements itself.
  constexpr int kDepth = 6000;
  struct Work {
    std::string html;
    std::string innerText;
    std::size_t serializedSize = 0;
  } work;
  for (int i = 0; i < kDepth; ++i) work.html += "<div><b>";
  work.html += "Call 555-1234";

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 128 KiB is too small for a call per level of this tree; parsing, text, serialisation, fragment
  // parsing and release must all work without recursion.
  pthread_attr_setstacksize(&attr, 128 * 1024);
  pthread_t thread;
  // A lambda that captures nothing converts to the plain function pointer pthread_create needs;
  // results come back through the Work struct.
  auto run = [](void* p) -> void* {
    auto* w = static_cast<Work*>(p);
    HtmlNodePtr doc = parseDocument(w->html);
    HtmlNode& body = bodyOf(doc);
    w->innerText = renderedText(body);
    std::string html = serializeChildren(body);
    w->serializedSize = html.size();
    HtmlNode holder(NodeKind::element);
    holder.name = "div";
    replaceChildren(holder, parseFragment(html, "div", Namespace::html));
    // Emptying the body frees the deep tree here on the small stack, so its release is under test
    // as well.
    replaceChildren(body, {});
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &work), 0);
  // Joining before reading work makes the thread's writes visible to the checks below.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(work.innerText, "Call 555-1234");
  // Each level serialises as "<div><b></b></div>", 18 bytes, plus the 13 bytes of "Call 555-1234":
  // 6000 × 18 + 13 = 108013.
  EXPECT_EQ(work.serializedSize, kDepth * std::string("<div><b></b></div>").size() + 13);
}

// Reading every element of a page from the top down through one cache gives what reading each one
// afresh gives: rendered text, inner and outer markup.
TEST(HtmlTree, CachedReadsAgreeWithFreshOnes) {
  static const char* const kPieces[] = {
      "<div>", "</div>", "<span>", "</span>", "<b>", "</b>", "<p>", "</p>", "<pre>", "</pre>",
      "<listing>", "<br>", "<table>", "<tr>", "<td>", "<th>", "</td>", "</tr>", "<tbody>",
      "</table>", "<ul><li>", "<li>", "</ul>", "<template>", "<div hidden>", "<img>", "<h1>",
      "<textarea>t 1</textarea>", "<select><option>o</select>", "<script>s</script>",
      "<svg><text>t</text></svg>", "<!--c-->", "&nbsp;", " ", "  ", "\n", "\t", "a", "555-1234",
      "b c ", " d", "<xmp>x</xmp>", "<td> </td>", "<caption>k</caption>", "<em>"};
  // A fixed seed makes the 400 pages the same on every run, so a failure can be repeated from the
  // printed source.
  std::mt19937 random(7);
  for (int page = 0; page < 400; ++page) {
    std::string source = "<body>";
    // Each page holds 1 to 40 pieces, taken from the list above at random.
    const int length = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) source += kPieces[random() % std::size(kPieces)];
    HtmlNodePtr doc = parseDocument(source);
    TreeReadCache cache;
    std::vector<const HtmlNode*> elements;
    forEachDescendant(*doc, [&](const HtmlNode& n) {
      // Every node that is not text is read, comments and the doctype included.
      if (n.kind != NodeKind::text) elements.push_back(&n);
      return true;
    });
    // Ancestors come before their descendants here, so the cache is checked after it has already
    // read the larger subtrees around each node.
    for (const HtmlNode* e : elements) {
      ASSERT_EQ(cache.renderedText(*e), renderedTextByWalk(*e)) << source << " at " << e->name;
      ASSERT_EQ(cache.innerHtml(*e), serializeChildren(*e)) << source << " at " << e->name;
      ASSERT_EQ(cache.outerHtml(*e), serializeNode(*e)) << source << " at " << e->name;
    }
  }
}

// A tag's attributes beyond 256 are left out before parsing (the parser's cost grows with their
// square); the content of raw-text elements and comments is never touched.
TEST(HtmlTree, AttributesBeyondTheLimitAreLeftOut) {
  // Each value holds a ">" inside quotes, which must not end the tag, so all the attributes stay
  // in one tag.
  auto attributes = [](int from, int count) {
    std::string out;
    for (int i = from; i < from + count; ++i) out += " a" + std::to_string(i) + "=\"x>\"";
    return out;
  };
  struct Case {
    std::string source;
    const char* element;
    std::size_t kept;       // attributes of the first such element
    const char* textHolds;  // in the body's text content, or ""
  };
  const Case kCases[] = {
      {"<p" + attributes(0, 256) + ">t</p>", "p", 256, "t"},
      {"<p" + attributes(0, 300) + ">t</p>", "p", 256, "t"},
      {"<p" + attributes(0, 300), "p", 0, ""},  // never closed: no element, as before
      {"<body" + attributes(0, 200) + "><body" + attributes(200, 100) + ">t", "body", 256, "t"},
      {"<script>x<p" + attributes(0, 300) + "></script><p>t", "p", 0, "a299"},
      {"<!--<p" + attributes(0, 300) + ">--><p a b>t", "p", 2, "t"},
  };
  for (const Case& c : kCases) {
    HtmlNodePtr doc = parseDocument(c.source);
    HtmlNode* e = find(*doc, c.element);
    EXPECT_EQ(e ? e->attributes.size() : 0, c.kept) << c.source.substr(0, 60);
    // Only the kept attributes from the front stay, so with 256 kept the last is named a255; the
    // case with "a" and "b" is skipped by the kept > 2 check.
    if (e && c.kept > 2) EXPECT_EQ(e->attributes.back().name, "a" + std::to_string(c.kept - 1));
    std::string text;
    forEachDescendant(*doc, [&](const HtmlNode& n) {
      if (n.kind == NodeKind::text) text += n.data;
      return true;
    });
    // An empty textHolds is always found, since find of "" returns 0.
    EXPECT_NE(text.find(c.textHolds), std::string::npos) << c.source.substr(0, 60);
  }
}

// An element below 512 others takes no children: what the page nests in it goes beside it.
TEST(HtmlTree, NestingEndsAtTheBrowsersDepth) {
  struct Case {
    int divs;
    int deepest;  // elements on the longest path from the html element down
  };
  // Depth counts steps up to the document node: html is 1, body 2, and the nth div n + 2, so 510
  // divs reach 512, and 511 or more stop at 513.
  for (const Case& c : {Case{100, 102}, Case{510, 512}, Case{511, 513}, Case{20000, 513}}) {
    std::string source;
    for (int i = 0; i < c.divs; ++i) source += "<div>";
    HtmlNodePtr doc = parseDocument(source + "555-1234");
    int deepest = 0;
    std::string text;
    forEachDescendant(*doc, [&](const HtmlNode& n) {
      int depth = 0;
      for (const HtmlNode* p = &n; p->parent != nullptr; p = p->parent) ++depth;
      if (n.kind == NodeKind::element) deepest = std::max(deepest, depth);
      if (n.kind == NodeKind::text) text += n.data;
      return true;
    });
    EXPECT_EQ(deepest, c.deepest) << c.divs;
    // Text held past the limit must still be in the tree.
    EXPECT_EQ(text, "555-1234") << c.divs;  // nothing is lost
  }
}

// Past the depth limit elements go beside their parent, but text stays in its own element, so a
// deep paragraph keeps its words as it does in a browser.
TEST(HtmlTree, TextPastTheDepthStaysInItsElement) {
  std::string source;
  for (int i = 0; i < 600; ++i) source += "<div>";
  // The paragraph opens below 600 divs, past the limit, so it goes beside the innermost div, while
  // "tail" after </p> falls into that innermost div.
  HtmlNodePtr doc = parseDocument(source + "<p>555-1234</p>tail");
  const HtmlNode* paragraph = nullptr;
  const HtmlNode* tail = nullptr;
  forEachDescendant(*doc, [&](const HtmlNode& n) {
    if (n.kind == NodeKind::element && n.name == "p") paragraph = &n;
    if (n.kind == NodeKind::text && n.data == "tail") tail = &n;
    return true;
  });
  ASSERT_NE(paragraph, nullptr);
  ASSERT_EQ(paragraph->children.size(), 1u);
  EXPECT_EQ(paragraph->children[0]->data, "555-1234");
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(tail->parent->name, "div");  // the innermost div, placed beside its parent
  // The paragraph shares its parent with the div that holds "tail", so the two are siblings.
  EXPECT_EQ(paragraph->parent, tail->parent->parent);
}

}  // namespace
}  // namespace dialora::html
