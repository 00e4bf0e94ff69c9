// The page scanner on a live tab of the browser host, with the page's generation advanced by the
// tab's own browser events, as the add-on does it.
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "engine/scanner/page_scanner.h"
#include "engine/scanner/sync_context.h"
#include "host/browser/browser_host.h"
#include "platform/browser/test_browser.h"

namespace dialora {
namespace {

using testing::TempFolder;
using testing::TestHttpServer;

// The host, whose tabs each advance their own generation on their events (navigation start,
// arrival, load), as the add-on's object per tab does.
class LiveTab : public ::testing::Test {
 protected:
  struct TabState {
    SyncContext generation;  // advanced on the tab's thread
    std::string loadedUrl;   // address of the last top-level load, under mutex_
    std::shared_ptr<ChromiumTab> tab;
  };

  void SetUp() override {
    std::string error;
    host_ = BrowserHost::start(
        testing::testBrowserOptions(folder_),
        [this](const std::shared_ptr<ChromiumTab>& tab) -> BrowserTab::EventSink {
          std::lock_guard lock(mutex_);
          TabState& state = tabs_[tab->targetId()];
          state.tab = tab;
          return [this, &state](const BrowserEvent& e) {
            if (e.kind == BrowserEventKind::quit) return;
            state.generation.advance();
            std::lock_guard lock(mutex_);
            if (e.kind == BrowserEventKind::documentComplete && e.topLevel) state.loadedUrl = e.url;
            changed_.notify_all();
          };
        },
        &error);
    ASSERT_TRUE(host_) << error;
    loop_ = std::thread([this] { host_->run(); });
  }
  void TearDown() override {
    if (!host_) return;
    host_->stop();
    loop_.join();
    host_.reset();
  }

  // Opens `url` in a new tab and waits until it has loaded there. (A new tab may first
  // complete a blank document; only the load of `url` itself counts.)
  TabState& openAndWait(const std::string& url) {
    std::string id = host_->openTab(url);
    return waitForLoad(id, url);
  }
  TabState& waitForLoad(const std::string& id, const std::string& url) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return tabs_.count(id) && tabs_[id].loadedUrl == url; });
    return tabs_[id];
  }

  TempFolder folder_;
  std::unique_ptr<BrowserHost> host_;
  std::thread loop_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, TabState> tabs_;  // by target id; entries never move
};

// The worker's view of the generation: on the n-th read the user goes to another page; from
// then on the read gives a new value, once the tab's own events have moved its generation on.
// (Before that it gives the value the scan started with, so that events still arriving for the
// loaded page cannot end the scan before the navigation.)
class NavigateOnRead : public SyncContext {
 public:
  NavigateOnRead(SyncContext& tabGeneration, ChromiumTab& tab, std::string next, int n)
      : tabGeneration_(tabGeneration), tab_(tab), next_(std::move(next)), n_(n) {}
  std::int32_t current() const override {
    if (++reads_ == n_) {
      std::int32_t before = tabGeneration_.current();
      navigated_ = tab_.navigate(next_);
      // The tab thread advances its generation when it handles the navigation's events.
      while (tabGeneration_.current() == before) std::this_thread::yield();
    }
    return reads_ >= n_ ? 1 : 0;
  }
  bool navigated() const { return navigated_; }
  int reads() const { return reads_; }

 private:
  SyncContext& tabGeneration_;
  ChromiumTab& tab_;
  std::string next_;
  int n_;
  mutable int reads_ = 0;
  mutable bool navigated_ = false;
};

std::string numbersPage(int paragraphs) {
  std::string page = "<html><body>";
  for (int i = 0; i < paragraphs; ++i)
    page += "<p>Desk " + std::to_string(i) + ": call 555-" + std::to_string(1000 + i) + "</p>";
  return page + "</body></html>";
}

// The body HTML of the frame of the tab's page whose address is `url`, read in a world of that
// frame's own (the page itself cannot reach a frame of another origin).
std::string frameBodyHtml(ChromiumTab& tab, const std::string& url) {
  DevToolsClient& client = *tab.client();
  CallResult tree = client.call("Page.getFrameTree", {}, tab.sessionId());
  for (const auto& child : tree.result["frameTree"].value("childFrames", nlohmann::json::array())) {
    if (child["frame"].value("url", "") != url) continue;
    CallResult world = client.call("Page.createIsolatedWorld",
                                   {{"frameId", child["frame"]["id"]}}, tab.sessionId());
    CallResult html = client.call("Runtime.evaluate",
                                  {{"expression", "document.body.innerHTML"},
                                   {"contextId", world.result["executionContextId"]},
                                   {"returnByValue", true}},
                                  tab.sessionId());
    return html.result["result"].value("value", "");
  }
  return "<no such frame>";
}

TEST_F(LiveTab, ScansTheTabsDocumentFromAnotherThreadAndSkipsForeignFrames) {
  TestHttpServer server;
  TestHttpServer other;  // another port: another origin
  other.add("/foreign.html", "<html><body><p>Foreign 555-0000</p></body></html>");
  server.add("/inner.html", "<html><body><p>Inner 416-555-0142</p></body></html>");
  server.add("/page.html", "<html><body><p>Call 555-1234</p>"
                           "<iframe src=\"/inner.html\"></iframe>"
                           "<iframe src=\"" + other.url("/foreign.html") + "\"></iframe>"
                           "</body></html>");
  TabState& state = openAndWait(server.url("/page.html"));
  std::shared_ptr<ChromiumTab> tab = state.tab;

  PageScanner scanner(NumberPatterns(), kDefaultMaxTextLength);
  ScanRequestResult result;
  std::thread worker([&] {
    DomResult<DocumentPtr> doc = tab->topDocument();
    ASSERT_TRUE(doc.available());
    SyncContext unchanged;  // this test is about the thread and the frames, not the generation
    result = scanner.scanRequest(*doc.value(), &unchanged, unchanged.current());
  });
  worker.join();
  EXPECT_TRUE(result.completed);
  EXPECT_FALSE(scanner.aborted());
  EXPECT_EQ(result.count, 2);  // the top document and the frame of the same origin

  DocumentPtr doc = tab->topDocument().value();
  EXPECT_TRUE(doc->getElementById("PhoneParser_0").available());
  EXPECT_EQ(doc->body().value()->getAttribute("kovraValidSize", kAttributeAnyCase).value(),
            DomValue::text("true"));
  EXPECT_NE(frameBodyHtml(*tab, server.url("/inner.html")).find("PhoneParser_0"),
            std::string::npos);
  EXPECT_EQ(frameBodyHtml(*tab, other.url("/foreign.html")), "<p>Foreign 555-0000</p>");
}

TEST_F(LiveTab, APageLeftDuringTheScanStopsIt) {
  TestHttpServer server;
  server.add("/page.html", numbersPage(40));
  server.add("/next.html", "<html><body><p>Next page: 555-7777</p></body></html>");
  TabState& state = openAndWait(server.url("/page.html"));
  std::shared_ptr<ChromiumTab> tab = state.tab;

  PageScanner scanner(NumberPatterns(), kDefaultMaxTextLength);
  NavigateOnRead generation(state.generation, *tab, server.url("/next.html"), 12);
  ScanRequestResult result;
  std::thread worker([&] {
    DocumentPtr doc = tab->topDocument().value();
    result = scanner.scanRequest(*doc, &generation, 0);
  });
  worker.join();
  ASSERT_TRUE(generation.navigated()) << generation.reads() << " reads, count " << result.count
                                      << " completed " << result.completed;
  EXPECT_TRUE(scanner.aborted());  // it noticed the new generation and stopped

  // The new page is left alone; the old one was written only up to the point of leaving.
  waitForLoad(tab->targetId(), server.url("/next.html"));
  DocumentPtr next = tab->topDocument().value();
  EXPECT_EQ(next->body().value()->innerHTML().value(), "<p>Next page: 555-7777</p>");
  EXPECT_FALSE(next->body().value()->getAttribute("kovraValidSize", kAttributeAnyCase)
                   .value()
                   .kind() == DomValue::Kind::text);
}

}  // namespace
}  // namespace dialora
