#include "addon/bho/phone_parser_com.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "addon/watcher/settings_watcher.h"
#include "engine/scanner/page_scanner.h"
#include "platform/loop/post_reply.h"
#include "platform/tab/test_tab.h"
#include "testing/addon_install.h"

namespace dialora {
namespace {

constexpr auto kGenerous = std::chrono::seconds(30);  // for events that come in milliseconds
constexpr char kPage[] =
    "<html><body><p>Call 555-1234 today</p><p>Fax (416) 555-0142</p></body></html>";
constexpr char kUrl[] = "http://shop.example/contact";
constexpr char kHost[] = "http://pbx.example";

// One tab with its object, on the tab's loop.
struct TabWithObject {
  std::shared_ptr<TestTab> tab = std::make_shared<TestTab>();
  std::unique_ptr<CPhoneParserCOM> object;  // tab's loop only

  template <class F>
  auto on(F f) {
    return *invokeOn(tab->loop(), std::move(f));
  }
};

// Objects on test tabs, with a worker whose scans are the real scanner's, counted, with a hook
// that runs inside a scan; the install values and a settings file in temporary folders.
class PhoneParserTest : public ::testing::Test {
 protected:
  PhoneParserTest() {
    EXPECT_TRUE(install_.writeSettings(kHost, "john"));
    module_.makeScanner = [this] {
      ++workersMade_;
      return [this](Document& document, const SyncContext& source, std::int32_t expected) {
        {
          std::lock_guard lock(mutex_);
          ++scans_;
        }
        if (duringScan_) duringScan_();
        return scanner_.scanRequest(document, &source, expected).count;
      };
    };
  }
  ~PhoneParserTest() override {
    for (auto& t : tabs_) close(*t);
  }

  TabWithObject& open() {
    tabs_.push_back(std::make_unique<TabWithObject>());
    TabWithObject& t = *tabs_.back();
    t.on([&] {
      t.object = std::make_unique<CPhoneParserCOM>(module_, watcher_);
      t.object->SetScanObserver([this](const ScanReport& r) {
        std::lock_guard lock(mutex_);
        reports_.push_back(r);
        changed_.notify_all();
      });
      t.object->SetSite(t.tab);
      return 0;
    });
    return t;
  }
  // Quits the tab (the object shuts down) and releases the object.
  void close(TabWithObject& t) {
    if (!t.object) return;
    t.tab->quit();
    t.on([&] {
      t.object.reset();
      return 0;
    });
  }

  std::vector<ScanReport> waitForReports(std::size_t n) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, kGenerous, [&] { return reports_.size() >= n; }))
        << "only " << reports_.size() << " of " << n << " scan reports";
    return reports_;
  }
  // Waits well past the debounce on the tab's loop, so that a scan the events might still cause
  // has been asked for.
  void settle(TabWithObject& t) {
    std::promise<void> done;
    t.tab->loop().postDelayed(CPhoneParserCOM::kDebouncePeriod * 3, [&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(kGenerous), std::future_status::ready);
  }
  int scans() {
    std::lock_guard lock(mutex_);
    return scans_;
  }
  // Polls `ready` on the test's thread until it holds (bounded).
  static bool eventually(const std::function<bool()>& ready) {
    auto end = std::chrono::steady_clock::now() + kGenerous;
    while (!ready()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  testing::AddonInstall install_;
  PageScanner scanner_{NumberPatterns(), kDefaultMaxTextLength};  // worker thread only
  std::function<void()> duringScan_;                              // worker thread
  std::mutex mutex_;
  std::condition_variable changed_;
  int scans_ = 0;
  std::vector<ScanReport> reports_;
  std::atomic<int> workersMade_{0};
  WorkerModuleState module_;
  SettingsWatcher watcher_;
  std::vector<std::unique_ptr<TabWithObject>> tabs_;
};

TEST_F(PhoneParserTest, ABurstOfPageEventsGivesOneScanAndItsNumbersBecomeCallLinks) {
  TabWithObject& t = open();
  ASSERT_TRUE(t.on([&] { return t.object->started(); }));
  t.tab->load(kPage, kUrl);  // four events
  for (int i = 0; i < 3; ++i) t.tab->raise({BrowserEventKind::documentComplete, kUrl, false, 0, 0});
  std::vector<ScanReport> reports = waitForReports(1);
  settle(t);
  EXPECT_EQ(scans(), 1);
  EXPECT_EQ(reports[0].url, kUrl);
  EXPECT_EQ(reports[0].count, 1);
  EXPECT_EQ(reports[0].links, 2u);
  std::string html = t.tab->html();
  EXPECT_NE(html.find("targeturl=\"http://pbx.example/callapi/callapi.php?shapass=&amp;user=john"),
            std::string::npos) << html;
  EXPECT_EQ(html.find("d1g3st"), std::string::npos) << "the digest went into the page";
  EXPECT_NE(html.find("&amp;phone=5551234\""), std::string::npos);
  EXPECT_NE(html.find("PhoneParserScript"), std::string::npos) << "the page support is missing";
  EXPECT_TRUE(t.on([&] { return t.object->timerSet(CPhoneParserCOM::VerifyTimer); }));
  EXPECT_TRUE(t.on([&] { return t.object->timerSet(CPhoneParserCOM::RescanTimer); }));
}

TEST_F(PhoneParserTest, SettingsThatForbidScanningStopTheTimersAndScanNothing) {
  struct Case {
    const char* host;
    const char* user;
    bool enabled;
    bool scanned;
  };
  const Case cases[] = {
      {kHost, "john", false, false},
      {kHost, "", true, false},
      {"http://", "john", true, false},    // 7 characters
      {"http://a", "john", true, true},    // 8 characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " user=" + c.user);
    ASSERT_TRUE(install_.writeSettings(c.host, c.user, c.enabled));
    int before = scans();
    TabWithObject& t = open();
    t.tab->load(kPage, kUrl);
    settle(t);
    if (c.scanned) {
      EXPECT_TRUE(eventually([&] { return scans() == before + 1; }));
    } else {
      EXPECT_EQ(scans(), before);
      EXPECT_FALSE(t.on([&] {
        return t.object->timerSet(CPhoneParserCOM::DebounceTimer) ||
               t.object->timerSet(CPhoneParserCOM::RescanTimer);
      }));
    }
    close(t);
  }
}

TEST_F(PhoneParserTest, AHiddenTabIsNotScannedAndIsScannedAtOnceWhenShownAgain) {
  TabWithObject& t = open();
  t.tab->setVisible(false);
  t.tab->load(kPage, kUrl);
  settle(t);
  EXPECT_EQ(scans(), 0);
  EXPECT_FALSE(t.on([&] {
    return t.object->active() || t.object->timerSet(CPhoneParserCOM::DebounceTimer) ||
           t.object->timerSet(CPhoneParserCOM::RescanTimer);
  }));
  t.tab->setVisible(true);  // no page event: the scan comes from the state change itself
  std::vector<ScanReport> reports = waitForReports(1);
  EXPECT_EQ(reports[0].links, 2u);
  // A window-state change that marks no flag as valid counts as visible and enabled.
  t.tab->raise({BrowserEventKind::windowStateChanged, "", false, 0, 0});
  EXPECT_TRUE(t.on([&] { return t.object->active(); }));
}

TEST_F(PhoneParserTest, OutOfTheForegroundItPollsAndScansOnceTheBrowserIsBack) {
  TabWithObject& t = open();
  t.tab->setFocused(false);
  t.tab->load(kPage, kUrl);
  settle(t);
  EXPECT_EQ(scans(), 0);
  EXPECT_TRUE(t.on([&] { return t.object->timerSet(CPhoneParserCOM::RescanTimer); }));
  t.tab->setFocused(true);  // no event at all: the 1000 ms poll finds the browser back
  std::vector<ScanReport> reports = waitForReports(1);
  EXPECT_EQ(reports[0].links, 2u);
  EXPECT_EQ(scans(), 1);
}

TEST_F(PhoneParserTest, AResultWhosePageChangedMeanwhileIsNotAppliedAndTheNewPageIs) {
  TabWithObject& t = open();
  std::atomic<int> calls{0};
  duringScan_ = [&] {
    if (++calls != 1) return;
    t.tab->raise({BrowserEventKind::documentComplete, kUrl, false, 0, 0});
    invokeOn(t.tab->loop(), [] {});  // handled: this scan's generation is stale now
    EXPECT_EQ(t.tab->html().find("targeturl"), std::string::npos);
  };
  t.tab->load(kPage, kUrl);
  std::vector<ScanReport> reports = waitForReports(1);
  EXPECT_EQ(scans(), 2);
  ASSERT_EQ(reports.size(), 1u) << "the stale result was reported";
  EXPECT_EQ(reports[0].links, 2u);
}

TEST_F(PhoneParserTest, ALinkThePageRemovesComesBackAfterTheNextCheck) {
  TabWithObject& t = open();
  t.tab->load(kPage, kUrl);
  waitForReports(1);
  DocumentPtr document = t.tab->topDocument().value();
  ElementPtr link = document->getElementById("PhoneParser_0").value();
  ASSERT_EQ(link->setOuterHTML("555-1234"), DomStatus::ok);  // as a page script would
  ASSERT_EQ(t.tab->html().find("phone=5551234"), std::string::npos);
  std::vector<ScanReport> reports = waitForReports(2);  // after the 3000 ms check and a rescan
  EXPECT_NE(t.tab->html().find("phone=5551234"), std::string::npos);
  EXPECT_EQ(reports[1].links, 2u);
}

TEST_F(PhoneParserTest, SavedSettingsChangeTheLinksMadeAfterwards) {
  TabWithObject& t = open();
  ASSERT_TRUE(install_.writeSettings("http://new-pbx.example", "john"));  // the watcher sees it
  ASSERT_TRUE(eventually([&] {
    t.tab->load(kPage, kUrl);
    std::size_t seen = waitForReports(reports_.size() + 1).size();
    (void)seen;
    return t.tab->html().find("http://new-pbx.example/callapi") != std::string::npos;
  }));
  // The same reload, asked by the window's message instead of the watcher.
  ASSERT_TRUE(install_.writeSettings("http://third.example", "john"));
  t.on([&] {
    t.object->OnSettingsChanged(0, 0);
    return 0;
  });
  std::size_t before = waitForReports(0).size();
  t.tab->load(kPage, kUrl);
  waitForReports(before + 1);
  EXPECT_NE(t.tab->html().find("http://third.example/callapi"), std::string::npos);
}

TEST_F(PhoneParserTest, TabsShareOneWorkerTheLastToCloseStopsItAndANewTabStartsAnother) {
  TabWithObject& a = open();
  TabWithObject& b = open();
  BackgroundThread* worker = a.on([&] { return a.object->worker(); });
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(b.on([&] { return b.object->worker(); }), worker);
  // One after the other: requests of both tabs queued together would leave only the newest.
  a.tab->load(kPage, kUrl);
  waitForReports(1);
  b.tab->load(kPage, "http://other.example/");
  waitForReports(2);

  close(a);
  EXPECT_EQ(module_.sharedWorker.get(), worker) << "the worker stopped while a tab used it";
  b.tab->load(kPage, kUrl);  // still scanned
  waitForReports(3);
  close(b);
  EXPECT_EQ(module_.sharedWorker, nullptr);
  EXPECT_EQ(module_.workerUsers, 0);

  TabWithObject& c = open();
  EXPECT_NE(c.on([&] { return c.object->worker(); }), nullptr);
  c.tab->load(kPage, kUrl);
  waitForReports(4);
  EXPECT_EQ(workersMade_.load(), 2);
}

TEST_F(PhoneParserTest, ATabClosedDuringItsScanEndsCleanlyAndTheResultGoesNowhere) {
  TabWithObject& keep = open();  // so that the worker outlives the closing tab
  TabWithObject& t = open();
  std::promise<void> inScan, closed;
  std::shared_future<void> closedDone = closed.get_future().share();
  std::atomic<int> calls{0};
  duringScan_ = [&] {
    if (++calls != 1) return;
    inScan.set_value();
    closedDone.wait();
  };
  t.tab->load(kPage, kUrl);
  inScan.get_future().wait();
  // The quit waits for the running scan (up to 4000 ms) and goes on: let the scan end first.
  t.tab->quit();
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    closed.set_value();
  });
  t.on([&] {
    t.object.reset();
    return 0;
  });
  release.join();
  keep.tab->load(kPage, kUrl);
  std::vector<ScanReport> reports = waitForReports(1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].url, kUrl);
  EXPECT_EQ(module_.workerUsers, 1);
}

}  // namespace
}  // namespace dialora
