// The batched live document under the scanner, on real pages in Chromium: a page that changes
// between the snapshot and the commit, one that navigates away mid-scan, a wide parent, a page of
// a few MB, page scripts that tamper with the DOM in their own world, and the in-page candidate
// pre-test against the scanner's own over the bench corpora.
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bench/corpus/prose_corpus.h"
#include "bench/page_scan/page_corpus.h"
#include "engine/patterns/number_patterns.h"
#include "engine/scanner/page_scanner.h"
#include "engine/scanner/sync_context.h"
#include "platform/browser/test_browser.h"
#include "platform/dom/devtools/devtools_document.h"
#include "platform/dom/devtools/page_agent_script.h"

namespace dialora {
namespace {

using nlohmann::json;
using testing::TempFolder;
using testing::TestHttpServer;

// Answers kept under this size however big the page (the protocol slows down above it).
constexpr std::uint64_t kAnswerBound = 300 * 1024;

// A generation counter that runs `hook` once, at its `at`-th read: lets a test act on the page
// at a known point in the middle of a scan.
class HookedGeneration : public SyncContext {
 public:
  HookedGeneration(int at, std::function<void()> hook) : at_(at), hook_(std::move(hook)) {}
  std::int32_t current() const override {
    if (++reads_ == at_ && hook_) hook_();
    return SyncContext::current();
  }

 private:
  int at_;
  std::function<void()> hook_;
  mutable int reads_ = 0;
};

class BatchedPage : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    client_ = DevToolsClient::launch(testing::testBrowserOptions(folder_), &error);
    ASSERT_TRUE(client_) << error;
    session_ = testing::openTab(*client_, "about:blank");
    ASSERT_FALSE(session_.empty());
  }
  void TearDown() override {
    if (client_) client_->close();
  }

  DocumentPtr load(const std::string& path) {
    if (!testing::navigateAndWait(*client_, session_, server_.url(path))) return nullptr;
    DomResult<DocumentPtr> doc = openDevToolsDocument(client_, session_);
    return doc.available() ? doc.value() : nullptr;
  }
  // Runs `expression` in the page's own script world (as the page's scripts would) and gives its
  // value.
  json pageEval(const std::string& expression) {
    CallResult r = client_->call("Runtime.evaluate",
                                 {{"expression", expression}, {"returnByValue", true}}, session_);
    return r.ok ? r.result.value("result", json::object()).value("value", json()) : json();
  }

  TempFolder folder_;
  std::shared_ptr<DevToolsClient> client_;
  std::string session_;
  TestHttpServer server_;
  PageScanner scanner_{NumberPatterns(), kDefaultMaxTextLength};
};

TEST_F(BatchedPage, APageChangedBeforeTheCommitIsNotOverwrittenAndTheRescanWrapsIt) {
  server_.add("/edit.html",
              "<html><body><p id=a>Call 555-1234</p><p id=b>Fax 555-9876</p></body></html>");
  DocumentPtr doc = load("/edit.html");
  ASSERT_TRUE(doc);
  // After the snapshot (the second generation read comes after body()), the page's own script
  // edits the second paragraph.
  HookedGeneration generation(2, [&] {
    pageEval("document.getElementById('b').textContent = 'Fax 555-4321 (new)'; 1");
  });
  ScanRequestResult first = scanner_.scanRequest(*doc, &generation, 0);
  EXPECT_TRUE(first.pageChanged);
  EXPECT_EQ(first.count, 0);
  // Nothing was written: the edit stands and no marker is in the page.
  EXPECT_EQ(pageEval("document.body.innerHTML"),
            "<p id=\"a\">Call 555-1234</p><p id=\"b\">Fax 555-4321 (new)</p>");

  // The host scans again, and the numbers are wrapped, the edited one included.
  ScanRequestResult again = scanner_.scanRequest(*doc, nullptr, 0);
  EXPECT_FALSE(again.pageChanged);
  EXPECT_EQ(again.count, 1);
  EXPECT_EQ(pageEval("document.querySelectorAll('[id^=PhoneParser_]').length"), 2);
  EXPECT_EQ(pageEval("document.getElementById('b').innerText"), "Fax 555-4321 (new)");
  EXPECT_EQ(pageEval("document.getElementById('b').firstElementChild.id"), "PhoneParser_1");
}

TEST_F(BatchedPage, APageLeftMidScanGetsNothingWritten) {
  server_.add("/first.html", "<html><body><p>Call 555-1234</p></body></html>");
  server_.add("/second.html", "<html><body><p>Fax 555-9876</p></body></html>");
  DocumentPtr doc = load("/first.html");
  ASSERT_TRUE(doc);
  HookedGeneration generation(2, [&] {
    testing::navigateAndWait(*client_, session_, server_.url("/second.html"));
  });
  ScanRequestResult r = scanner_.scanRequest(*doc, &generation, 0);
  EXPECT_TRUE(r.pageChanged);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(pageEval("document.body.innerHTML"), "<p>Fax 555-9876</p>");
  // The old page's document fails from now on; it does not reach the new page.
  EXPECT_FALSE(doc->body().available());
}

TEST_F(BatchedPage, AWideParentIsListedOnceAndEveryChildIsWritten) {
  constexpr int kChildren = 3000;
  std::string page = "<html><body><div id=wide>";
  for (int i = 0; i < kChildren; ++i) page += "<i>555-" + std::to_string(1000 + i) + "</i>";
  page += "</div></body></html>";
  server_.add("/wide.html", page);
  DocumentPtr doc = load("/wide.html");
  ASSERT_TRUE(doc);
  client_->resetLargestAnswer();
  ScanRequestResult r = scanner_.scanRequest(*doc, nullptr, 0);
  EXPECT_EQ(r.count, 1);
  EXPECT_FALSE(r.pageChanged);
  EXPECT_LT(client_->largestAnswer(), kAnswerBound);
  EXPECT_EQ(pageEval("document.querySelectorAll('#wide > i > span[id^=PhoneParser_]').length"),
            kChildren);
  // In page order, numbered from 0 on.
  EXPECT_EQ(pageEval("document.querySelector('#wide > i:last-child > span').id"),
            "PhoneParser_" + std::to_string(kChildren - 1));
  EXPECT_EQ(pageEval("document.querySelector('#wide > i:last-child').innerText"),
            "555-" + std::to_string(1000 + kChildren - 1));
}

TEST_F(BatchedPage, APageOfAFewMegabytesIsReadInBoundedAnswers) {
  // The body says the page was judged small before, so the whole of it is scanned.
  std::string page = "<html><body kovraValidSize=\"true\">";
  for (int i = 0; page.size() < 3 * 1024 * 1024; ++i) {
    page += "<div class=s><h2>Section " + std::to_string(i) + "</h2><p>" +
            std::string(400, 'x') + " call 555-" + std::to_string(1000 + i % 9000) +
            " " + std::string(200, 'y') + "</p></div>";
  }
  page += "</body></html>";
  server_.add("/big.html", page);
  DocumentPtr doc = load("/big.html");
  ASSERT_TRUE(doc);
  client_->resetLargestAnswer();
  const std::uint64_t before = devToolsRoundTrips(*doc);
  ScanRequestResult r = scanner_.scanRequest(*doc, nullptr, 0);
  EXPECT_EQ(r.count, 1);
  EXPECT_LT(client_->largestAnswer(), kAnswerBound);
  EXPECT_GT(devToolsRoundTrips(*doc) - before, 2u);  // split into several calls
  json wrapped = pageEval("document.querySelectorAll('p > span[id^=PhoneParser_]').length");
  json paragraphs = pageEval("document.querySelectorAll('p').length");
  EXPECT_EQ(wrapped, paragraphs);
}

TEST_F(BatchedPage, PageScriptsInTheirOwnWorldChangeNothing) {
  const std::string body = "<p>Call 555-1234</p><div><b>Fax</b> 555-9876</div>";
  server_.add("/plain.html", "<html><body>" + body + "</body></html>");
  server_.add("/hostile.html",
              "<html><head><script>"
              "const fake = { get() { return 'fake 555-0000'; }, set(v) {} };"
              "Object.defineProperty(HTMLElement.prototype, 'innerText', fake);"
              "Object.defineProperty(Element.prototype, 'innerHTML', fake);"
              "Object.defineProperty(Element.prototype, 'outerHTML', fake);"
              "Object.defineProperty(Element.prototype, 'tagName', { get() { return 'A'; } });"
              "Object.defineProperty(Element.prototype, 'id', { get() { return 'PhoneParser_9'; } });"
              "Object.defineProperty(Node.prototype, 'firstChild', { get() { return null; } });"
              "window.MutationObserver = function() { throw new Error('no'); };"
              "Array.prototype.map = function() { return []; };"
              "Array.prototype.push = function() { return 0; };"
              "JSON.stringify = function() { return '{}'; };"
              "String.prototype.startsWith = function() { return true; };"
              "RegExp.prototype.test = function() { return false; };"
              "Document.prototype.querySelectorAll = function() { return []; };"
              "window.dialoraAgent = { commit() { return { applied: 0 }; } };"
              "</script></head><body>" + body + "</body></html>");
  std::vector<std::string> results;
  for (const char* path : {"/plain.html", "/hostile.html"}) {
    DocumentPtr doc = load(path);
    ASSERT_TRUE(doc);
    ScanRequestResult r = scanner_.scanRequest(*doc, nullptr, 0);
    EXPECT_EQ(r.count, 1) << path;
    EXPECT_FALSE(r.pageChanged) << path;
    // Read in our own world: the page's fakes do not answer there.
    DomResult<ElementPtr> read = doc->body();
    ASSERT_TRUE(read.available());
    results.push_back(read.value()->innerHTML().value());
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_NE(results[0].find("PhoneParser_1"), std::string::npos);
}

// The candidate pre-test the agent runs in the page, against the scanner's, text by text.
TEST_F(BatchedPage, TheInPageCandidateTestAgreesWithTheScannersOverTheBenchCorpora) {
  std::vector<std::string> texts = corpus::proseParagraphs(400 * 1024, 7);
  bench::PageCorpus pages = bench::loadPageCorpus("/usr/share/doc/git/html", 12, 3 * 1024 * 1024);
  for (std::size_t i = 0; i < pages.pages.size(); ++i) {  // the page-scan bench's pages
    const std::string& page = pages.pages[i];  // numbers put in already
    for (std::size_t at = 0; at < page.size(); at += 2000) texts.push_back(page.substr(at, 2000));
  }
  // Short texts near the edges of the test: runs of four, five and six of the characters, split
  // by letters, line ends, non-ASCII letters and look-alikes (full-width digits, non-breaking
  // blanks).
  std::mt19937 random(11);
  const std::vector<std::string> pieces = {"0", "5", "9", "-", " ", "(", ")", "+", ".", "a", "\n",
                                           "\t", "\xC3\xA9", "\xEF\xBC\x95", "\xC2\xA0", "_", "/"};
  for (int n = 0; n < 20000; ++n) {
    std::string t;
    const int length = static_cast<int>(random() % 12);
    for (int k = 0; k < length; ++k) t += pieces[random() % pieces.size()];
    texts.push_back(t);
  }
  CallResult made = client_->call(
      "Runtime.evaluate", {{"expression", std::string("(") + kPageAgentScript + ")"}}, session_);
  ASSERT_TRUE(made.ok);
  std::string agent = made.result["result"].value("objectId", std::string());
  ASSERT_FALSE(agent.empty());
  NumberPatterns patterns;
  std::size_t disagreements = 0;
  for (std::size_t from = 0; from < texts.size(); from += 2000) {
    json batch = json::array();
    for (std::size_t i = from; i < std::min(texts.size(), from + 2000); ++i) batch.push_back(texts[i]);
    CallResult r = client_->call("Runtime.callFunctionOn",
                                 {{"functionDeclaration", "function(t) { return this.candidates(t); }"},
                                  {"objectId", agent},
                                  {"arguments", json::array({json{{"value", batch}}})},
                                  {"returnByValue", true}},
                                 session_);
    ASSERT_TRUE(r.ok) << r.error;
    const json answers = r.result["result"]["value"];
    ASSERT_EQ(answers.size(), batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const bool expected = patterns.isCandidateText(texts[from + i]);
      if (answers[i].get<bool>() != expected && ++disagreements <= 5)
        ADD_FAILURE() << "disagree on \"" << texts[from + i] << "\": C++ " << expected;
    }
  }
  EXPECT_EQ(disagreements, 0u);
  EXPECT_GT(texts.size(), 20000u);
}

}  // namespace
}  // namespace dialora
