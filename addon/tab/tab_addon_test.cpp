#include "addon/tab/tab_addon.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scanner/page_scanner.h"
#include "platform/dom/memory/memory_document.h"
#include "platform/loop/post_reply.h"
#include "platform/tab/test_tab.h"

namespace dialora {
namespace {

constexpr auto kGenerous = std::chrono::seconds(30);  // for events that come in milliseconds
constexpr char kPage[] = "<html><body><p>Call 555-1234 today</p><p>Fax 416-555-0142</p></body></html>";
constexpr char kUrl[] = "http://shop.example/contact";

// The add-on on a test tab, with a worker whose scans are the real scanner's, counted, and with
// a hook that runs inside a scan.
class TabAddonTest : public ::testing::Test {
 protected:
  struct Report {
    std::string url;
    int count;
  };

  TabAddonTest()
      : worker_([this](const DocumentPtr& document, SyncContext& generation, int expected) {
          {
            std::lock_guard lock(mutex_);
            ++scans_;
            scanThreads_.push_back(std::this_thread::get_id());
          }
          if (duringScan_) duringScan_();
          return scanner_.scanRequest(*document, &generation, expected).count;
        }) {}

  void SetUp() override {
    tab_ = std::make_shared<TestTab>();
    invokeOn(tab_->loop(), [this] {
      TabAddon::Observer observer;
      observer.scanned = [this](const std::string& url, int count) {
        std::lock_guard lock(mutex_);
        reports_.push_back({url, count});
        changed_.notify_all();
      };
      observer.quit = [this] {
        std::lock_guard lock(mutex_);
        quit_ = true;
        changed_.notify_all();
      };
      addon_ = std::make_unique<TabAddon>(tab_, worker_, observer);
      tab_->setSink([this](const BrowserEvent& e) { addon_->onEvent(e); });
    });
  }
  void TearDown() override {
    invokeOn(tab_->loop(), [this] {
      tab_->setSink(nullptr);
      addon_.reset();
    });
    tab_.reset();
  }

  // Waits until `n` scans have been reported.
  std::vector<Report> waitForReports(std::size_t n) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, kGenerous, [&] { return reports_.size() >= n; }));
    return reports_;
  }
  // Waits well past the debounce, so that a scan the events might still cause has been asked for
  // and has ended.
  void settle() {
    std::promise<void> done;
    tab_->loop().postDelayed(TabAddon::kDebounce * 3, [&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(kGenerous), std::future_status::ready);
    invokeOn(worker_.loop(), [] {});
    invokeOn(tab_->loop(), [] {});
  }
  int scans() {
    std::lock_guard lock(mutex_);
    return scans_;
  }

  PageScanner scanner_{NumberPatterns(), kDefaultMaxTextLength};
  std::function<void()> duringScan_;  // worker thread
  std::mutex mutex_;
  std::condition_variable changed_;
  int scans_ = 0;
  std::vector<std::thread::id> scanThreads_;
  std::vector<Report> reports_;
  bool quit_ = false;
  ScanWorker worker_;
  std::shared_ptr<TestTab> tab_;
  std::unique_ptr<TabAddon> addon_;  // tab's loop only
};

TEST_F(TabAddonTest, AllThePageEventsOfALoadGiveOneScanOnTheWorker) {
  tab_->load(kPage, kUrl);  // four events, then a frame's three
  for (BrowserEventKind kind : {BrowserEventKind::navigateComplete,
                                BrowserEventKind::documentComplete,
                                BrowserEventKind::downloadComplete})
    tab_->raise({kind, "http://shop.example/frame", false, 0, 0});
  std::vector<Report> reports = waitForReports(1);
  settle();
  EXPECT_EQ(scans(), 1);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports[0].url, kUrl);
  EXPECT_EQ(reports[0].count, 1);  // the body had numbers; the page has no frames
  std::optional<std::thread::id> tabThread =
      invokeOn(tab_->loop(), [] { return std::this_thread::get_id(); });
  EXPECT_NE(scanThreads_[0], *tabThread);
  EXPECT_EQ(scanThreads_[0], *invokeOn(worker_.loop(), [] { return std::this_thread::get_id(); }));
  DocumentPtr document = tab_->topDocument().value();
  EXPECT_NE(memoryDocumentHtml(*document).value().find("PhoneParser_1"), std::string::npos);
}

TEST_F(TabAddonTest, NothingIsScannedBeforeTheTopDocumentHasLoaded) {
  // A new tab: its navigation has begun, then its first, empty document reports its load, and
  // the page asked for commits only later.
  tab_->raise({BrowserEventKind::beforeNavigate, kUrl, true, 0, 0});
  tab_->raise({BrowserEventKind::downloadComplete, "", true, 0, 0});
  tab_->raise({BrowserEventKind::documentComplete, "", true, 0, 0});
  settle();
  EXPECT_EQ(scans(), 0);
  tab_->load(kPage, kUrl);
  std::vector<Report> reports = waitForReports(1);
  EXPECT_EQ(reports[0].url, kUrl);
  EXPECT_EQ(reports[0].count, 1);
}

TEST_F(TabAddonTest, APageThatChangesDuringTheScanIsScannedAgainAndReportedOnce) {
  std::atomic<int> calls{0};
  duringScan_ = [&] {
    if (++calls == 1) tab_->raise({BrowserEventKind::documentComplete, kUrl, false, 0, 0});
    // Wait until the tab has handled the event, so that this scan is stale.
    invokeOn(tab_->loop(), [] {});
  };
  tab_->load(kPage, kUrl);
  std::vector<Report> reports = waitForReports(1);
  settle();
  EXPECT_EQ(scans(), 2);
  EXPECT_EQ(reports_.size(), 1u);
}

TEST_F(TabAddonTest, AQuitEndsTheScanning) {
  tab_->load(kPage, kUrl);
  tab_->quit();
  settle();
  EXPECT_EQ(scans(), 0);
  std::lock_guard lock(mutex_);
  EXPECT_TRUE(quit_);
  EXPECT_FALSE(tab_->topDocument().available());
}

}  // namespace
}  // namespace dialora
