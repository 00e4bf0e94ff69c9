// The add-on's object on live Chromium tabs of the browser host: links after the load, links put
// back after a page script removed one, numbers added later, new settings, hidden tabs, closing.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "addon/bho/phone_parser_com.h"
#include "addon/watcher/settings_watcher.h"
#include "host/browser/browser_host.h"
#include "host/browser/link_press.h"
#include "platform/browser/test_browser.h"
#include "testing/addon_install.h"

namespace dialora {
namespace {

using testing::TempFolder;
using testing::TestHttpServer;

constexpr auto kGenerous = std::chrono::seconds(60);  // for what comes within seconds
constexpr char kPage[] = "<html><body><p>Call 555-1234 today</p></body></html>";

// Each test gets a running browser host that gives each new tab its own CPhoneParserCOM, all
// sharing module_ and watcher_. Reports from every tab go into reports_ under mutex_ and wake
// changed_. The tab and object maps let tests reach a tab's session and see when its object is
// freed.
class PhoneParserLive : public ::testing::Test {
 protected:
  // One scan report, tagged with the target id of the tab whose object sent it.
  struct Report {
    std::string targetId;
    ScanReport scan;
  };

  void SetUp() override {
    // A failed assertion here leaves SetUp before the host starts, and TearDown then finds host_
    // null and returns.
    ASSERT_TRUE(install_.writeSettings("http://127.0.0.1:9", "john"));
    server_.add("/page.html", kPage);
    std::string error;
    host_ = BrowserHost::start(
        testing::testBrowserOptions(folder_),
        [this](const std::shared_ptr<ChromiumTab>& tab) -> BrowserTab::EventSink {
          auto object = std::make_shared<CPhoneParserCOM>(module_, watcher_);
          std::string id = tab->targetId();
          // The tab's id is captured by value, so reports stay attributed to their tab after the
          // tab is gone.
          object->SetScanObserver([this, id](const ScanReport& r) {
            std::lock_guard lock(mutex_);
            reports_.push_back({id, r});
            changed_.notify_all();
          });
          object->SetSite(tab);
          {
            std::lock_guard lock(mutex_);
            // objects_ holds only weak pointers, so the returned sink alone keeps the object alive
            // and closing the tab lets it expire.
            objects_[id] = object;
            tabs_[id] = tab;
          }
          return [object](const BrowserEvent&) {};  // keeps the object while the tab lives
        },
        &error);
    ASSERT_TRUE(host_) << error;
    // run() blocks until stop(), so it gets its own thread while the test thread calls the host.
    loop_ = std::thread([this] { host_->run(); });
  }
  void TearDown() override {
    if (!host_) return;
    // stop() must come before join(), or join would wait for a run() that never returns; the host
    // is destroyed only after its loop thread has ended.
    host_->stop();
    loop_.join();
    host_.reset();
  }

  // The newest report of the tab that satisfies `want`, waiting for it.
  ScanReport waitForReport(const std::string& id, const std::function<bool(const ScanReport&)>& want) {
    std::unique_lock lock(mutex_);
    ScanReport found;
    // The predicate walks reports_ from the oldest, so the first matching report is returned; on a
    // 60 s timeout the failure is recorded and a default ScanReport comes back instead of the test
    // being aborted.
    bool ok = changed_.wait_for(lock, kGenerous, [&] {
      for (const Report& r : reports_)
        if (r.targetId == id && want(r.scan)) {
          found = r.scan;
          return true;
        }
      return false;
    });
    EXPECT_TRUE(ok) << "no such scan report";
    return found;
  }
  std::size_t reportCount(const std::string& id) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const Report& r : reports_) n += r.targetId == id;
    return n;
  }
  // Runs `expression` in the page's own world, as the page's scripts would.
  nlohmann::json evaluate(const std::string& id, const std::string& expression) {
    std::shared_ptr<ChromiumTab> tab;
    {
      std::lock_guard lock(mutex_);
      tab = tabs_[id];
    }
    CallResult r = host_->client()->call(
        "Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, tab->sessionId());
    // A failed call and a missing value both give a JSON null, which callers treat as no answer.
    return r.ok ? r.result["result"].value("value", nlohmann::json()) : nlohmann::json();
  }
  std::string targetUrlOf(const std::string& id, int marker) {
    // A link that is not there gives an empty string, as does a failed evaluate.
    nlohmann::json v = evaluate(id, "(() => { const e = document.getElementById('PhoneParser_" +
                                        std::to_string(marker) +
                                        "'); return e ? String(e.getAttribute('targetURL')) : ''; })()");
    return v.is_string() ? v.get<std::string>() : "";
  }
  // Polls every 50 ms and gives up once 60 s have passed; a condition already true returns at
  // once.
  static bool eventually(const std::function<bool()>& ready) {
    auto end = std::chrono::steady_clock::now() + kGenerous;
    while (!ready()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  testing::AddonInstall install_;
  TempFolder folder_;
  TestHttpServer server_;
  WorkerModuleState module_;
  SettingsWatcher watcher_;
  std::unique_ptr<BrowserHost> host_;
  std::thread loop_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Report> reports_;
  std::map<std::string, std::weak_ptr<CPhoneParserCOM>> objects_;
  std::map<std::string, std::shared_ptr<ChromiumTab>> tabs_;
};

TEST_F(PhoneParserLive, NumbersBecomeCallLinksAndARemovedLinkComesBack) {
  std::string id = host_->openTab(server_.url("/page.html"), true);
  ASSERT_FALSE(id.empty());
  // The first scan of the served page finds its single number and makes one link.
  waitForReport(id, [](const ScanReport& r) { return r.links == 1; });
  // With the fixture's settings the URL in the page carries an empty shapass.
  EXPECT_EQ(targetUrlOf(id, 0).rfind("http://127.0.0.1:9/callapi/callapi.php?shapass=&user=john", 0), 0u)
      << targetUrlOf(id, 0);
  std::size_t before = reportCount(id);
  // Page script turns the link back into plain text, so no element has the id PhoneParser_0 any
  // more.
  evaluate(id, "document.getElementById('PhoneParser_0').outerHTML = '555-1234'");
  EXPECT_EQ(targetUrlOf(id, 0), "");
  // The 3000 ms check finds it gone; a new scan 200 ms later puts it back.
  ASSERT_TRUE(eventually([&] { return reportCount(id) > before && !targetUrlOf(id, 0).empty(); }));
}

// The whole way of a call in the host: the page's own imitations of a press open nothing; a real
// press makes the tab's agent report, the add-on object give the full call URL and the host load
// it into the popup frame, so that the server hears the call with the digest the page never saw.
TEST_F(PhoneParserLive, OnlyARealPressCallsThroughTheHost) {
  // Every request gets 200 and a small page, and each is kept so the test can read its target.
  TestHttpServer calls([](const testing::ReceivedRequest&) {
    return std::optional<std::string>(testing::FormatResponse(
        {200, "OK", {{"Content-Type", "text/html"}}, "<html><body>Calling</body></html>"}));
  });
  // Settings that point at this server before the tab opens send every call of the tab to it.
  ASSERT_TRUE(install_.writeSettings(calls.url(""), "john"));
  std::string id = host_->openTab(server_.url("/page.html"), true);
  ASSERT_FALSE(id.empty());
  waitForReport(id, [](const ScanReport& r) { return r.links == 1; });
  EXPECT_EQ(evaluate(id, "document.documentElement.outerHTML.indexOf('d1g3st')"), -1);

  // Three imitations from page script: a synthetic click, a synthetic mousedown event and a direct
  // call of the page's PP_OnMouseDown function.
  evaluate(id, "(() => { const link = document.getElementById('PhoneParser_0');"
               " link.click(); link.dispatchEvent(new MouseEvent('mousedown', {bubbles: true}));"
               " PP_OnMouseDown(); })()");
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the popup would open at 200 ms
  EXPECT_TRUE(calls.Requests().empty());

  std::shared_ptr<ChromiumTab> tab;
  {
    std::lock_guard lock(mutex_);
    tab = tabs_[id];
  }
  // Input.dispatchMouseEvent reaches the page as trusted input, unlike the script's imitations
  // above.
  ASSERT_TRUE(pressCallLink(*host_->client(), tab->sessionId(), "PhoneParser_0", nullptr));
  ASSERT_TRUE(eventually([&] { return !calls.Requests().empty(); }));
  // The number reaches the server as digits only: 555-1234 becomes phone=5551234.
  EXPECT_EQ(calls.Requests().front().target,
            "/callapi/callapi.php?shapass=d1g3st&user=john&interactive=yes&style=plugin"
            "&request=newcall&callerid=100&timeout=30&phone=5551234");
}

TEST_F(PhoneParserLive, NumbersAPageAddsLaterAreConvertedByTheRescan) {
  std::string id = host_->openTab(server_.url("/page.html"), true);
  waitForReport(id, [](const ScanReport& r) { return r.links == 1; });
  // Added by page script after the first scan, so only a later rescan can turn it into a link.
  evaluate(id, "document.body.insertAdjacentHTML('beforeend', '<p>Office 416-555-0142</p>')");
  waitForReport(id, [](const ScanReport& r) { return r.links == 2; });  // within 10000 ms
  // The second link has the id PhoneParser_1, and 416-555-0142 becomes phone=4165550142.
  EXPECT_NE(targetUrlOf(id, 1).find("phone=4165550142"), std::string::npos) << targetUrlOf(id, 1);
}

TEST_F(PhoneParserLive, SavedSettingsChangeTheCallUrlOfLaterLinks) {
  std::string id = host_->openTab(server_.url("/page.html"), true);
  waitForReport(id, [](const ScanReport& r) { return r.links == 1; });
  ASSERT_TRUE(install_.writeSettings("http://127.0.0.1:7", "mary"));  // seen by the watcher
  // Each try reloads the page and waits for a new report; tries repeat until a link carries the
  // new server address, since the watcher may take in the file only after a reload. The inner
  // wait's result is not checked, so only the outer 60 s limit fails the test.
  ASSERT_TRUE(eventually([&] {
    std::size_t before = reportCount(id);
    evaluate(id, "location.reload()");
    eventually([&] { return reportCount(id) > before; });
    return targetUrlOf(id, 0).rfind("http://127.0.0.1:7/callapi/", 0) == 0;
  }));
  EXPECT_NE(targetUrlOf(id, 0).find("&user=mary&"), std::string::npos);
}

TEST_F(PhoneParserLive, AHiddenTabIsNotScannedUntilItIsShown) {
  std::string shown = host_->openTab(server_.url("/page.html"), true);
  waitForReport(shown, [](const ScanReport& r) { return r.links == 1; });
  // A second tab in the same window hides the first.
  std::string front = host_->openTab("about:blank");
  ASSERT_TRUE(eventually([&] {
    return evaluate(shown, "document.visibilityState") == nlohmann::json("hidden");
  }));
  server_.add("/other.html", "<html><body><p>Fax 416-555-0142</p></body></html>");
  std::size_t before = reportCount(shown);
  // The hidden tab navigates by itself; no report may come while it stays hidden.
  evaluate(shown, "location.href = '/other.html'");
  ASSERT_TRUE(eventually([&] {
    return evaluate(shown, "document.readyState") == nlohmann::json("complete") &&
           evaluate(shown, "location.pathname") == nlohmann::json("/other.html");
  }));
  std::this_thread::sleep_for(CPhoneParserCOM::kDebouncePeriod * 5);
  EXPECT_EQ(reportCount(shown), before) << "a hidden tab was scanned";
  EXPECT_EQ(targetUrlOf(shown, 0), "");
  host_->client()->call("Target.activateTarget", {{"targetId", shown}});
  waitForReport(shown, [](const ScanReport& r) { return r.url.find("/other.html") != std::string::npos && r.links == 1; });
  (void)front;
}

TEST_F(PhoneParserLive, ClosingATabReleasesItsObjectAndClosingTheLastStopsTheWorker) {
  std::string a = host_->openTab(server_.url("/page.html"), true);
  std::string b = host_->openTab(server_.url("/page.html"), true);
  waitForReport(a, [](const ScanReport& r) { return r.links == 1; });
  waitForReport(b, [](const ScanReport& r) { return r.links == 1; });
  std::weak_ptr<CPhoneParserCOM> objectA, objectB;
  {
    std::lock_guard lock(mutex_);
    objectA = objects_[a];
    objectB = objects_[b];
  }
  // Closing a's target releases a's object while b still uses the shared worker.
  host_->client()->call("Target.closeTarget", {{"targetId", a}});
  ASSERT_TRUE(eventually([&] { return objectA.expired(); }));
  EXPECT_NE(module_.sharedWorker, nullptr);
  // Every other tab too (the browser's start tab included): the last one stops the worker.
  CallResult targets = host_->client()->call("Target.getTargets");
  for (const auto& t : targets.result.value("targetInfos", nlohmann::json::array()))
    if (t.value("type", "") == "page")
      host_->client()->call("Target.closeTarget", {{"targetId", t.value("targetId", "")}});
  ASSERT_TRUE(eventually([&] { return objectB.expired(); }));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(module_.workerUsersMutex);
    return module_.sharedWorker == nullptr && module_.workerUsers == 0;
  }));
}

}  // namespace
}  // namespace dialora
