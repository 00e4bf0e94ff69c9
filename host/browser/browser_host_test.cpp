/*
 * Starts a real Chromium through BrowserHost and gives each new tab a sink from EventLog, while
 * host->run() waits on a thread of its own until the browser and every tab have gone. EventLog
 * records each event with its target id and the thread it came in on, and it records the thread
 * sinkFor ran on, so onTabThreads can check that each tab's events came in on that tab's loop.
 * Tests block in waitUntil, whose predicate is checked again after each recorded event. The first
 * test covers frame events, visibility, a tab closed by itself and stop(); the second kills the
 * browser and expects the tab's quit and no process left in its group.
 */
#include "host/browser/browser_host.h"

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/browser/test_browser.h"

namespace dialora {
namespace {

using testing::TempFolder;
using testing::TestHttpServer;

struct Seen {
  std::string targetId;
  std::thread::id thread;
  BrowserEvent event;
};

// Records every tab's events with the thread they arrived on.
class EventLog {
 public:
  // Runs as the host's TabStarted hook on the new tab's loop, so the thread id stored here is the
  // one that later events are compared against. Tabs are kept as weak pointers, so the log never
  // keeps a ChromiumTab alive after the host drops it.
  BrowserTab::EventSink sinkFor(const std::shared_ptr<ChromiumTab>& tab) {
    {
      std::lock_guard lock(mutex_);
      tabThreads_[tab->targetId()] = std::this_thread::get_id();
      tabs_[tab->targetId()] = tab;
    }
    std::string id = tab->targetId();
    return [this, id](const BrowserEvent& e) {
      std::lock_guard lock(mutex_);
      seen_.push_back({id, std::this_thread::get_id(), e});
      changed_.notify_all();
    };
  }
  template <class Pred>
  void waitUntil(Pred pred) {
    std::unique_lock lock(mutex_);
    // The predicate runs with mutex_ held, which is why it may call count and of: neither takes
    // the lock itself.
    changed_.wait(lock, [&] { return pred(); });
  }
  std::vector<BrowserEvent> of(const std::string& targetId) {
    std::vector<BrowserEvent> out;
    for (const auto& s : seen_)
      if (s.targetId == targetId) out.push_back(s.event);
    return out;
  }
  // topOnly keeps only top-level events; each match adds the bool, that is 1, to n.
  std::size_t count(const std::string& targetId, BrowserEventKind kind, bool topOnly = false) {
    std::size_t n = 0;
    for (const auto& s : seen_)
      n += s.targetId == targetId && s.event.kind == kind && (!topOnly || s.event.topLevel);
    return n;
  }
  // The caller must hold mutex_, as the final checks of the first test do.
  bool onTabThreads() {
    return std::all_of(seen_.begin(), seen_.end(),
                       [&](const Seen& s) { return tabThreads_[s.targetId] == s.thread; });
  }
  std::shared_ptr<ChromiumTab> tab(const std::string& id) {
    std::lock_guard lock(mutex_);
    // lock() gives null once the host has let go of the tab.
    return tabs_.count(id) ? tabs_[id].lock() : nullptr;
  }

  // Public so a test can hold it while it reads of, count or onTabThreads outside waitUntil.
  std::mutex mutex_;

 private:
  std::condition_variable changed_;
  std::vector<Seen> seen_;
  std::map<std::string, std::thread::id> tabThreads_;
  std::map<std::string, std::weak_ptr<ChromiumTab>> tabs_;
};

TEST(BrowserHost, TurnsPageEventsIntoBrowserEventsOnEachTabsThread) {
  TempFolder folder;
  TestHttpServer server;
  server.add("/frames.html", "<html><body><p>Call 555-1234</p>"
                             "<iframe src=\"/a.html\"></iframe><iframe src=\"/b.html\"></iframe>"
                             "</body></html>");
  server.add("/a.html", "<html><body>a</body></html>");
  server.add("/b.html", "<html><body>b</body></html>");
  server.add("/other.html", "<html><body>other</body></html>");

  EventLog log;
  std::string error;
  auto host = BrowserHost::start(testing::testBrowserOptions(folder),
                                 [&](const std::shared_ptr<ChromiumTab>& tab) {
                                   return log.sinkFor(tab);
                                 },
                                 &error);
  ASSERT_TRUE(host) << error;
  std::thread loop([&] { host->run(); });

  std::string first = host->openTab(server.url("/frames.html"));
  ASSERT_FALSE(first.empty());
  // Navigation start, arrival and load for the top document and both frames; the top's
  // DocumentComplete comes last, after its DownloadComplete.
  log.waitUntil([&] {
    // Three completions cover the top document and its two frames; one of them must be the top's
    // own.
    return log.count(first, BrowserEventKind::documentComplete) >= 3 &&
           log.count(first, BrowserEventKind::documentComplete, true) >= 1;
  });
  {
    std::lock_guard lock(log.mutex_);
    std::vector<BrowserEvent> events = log.of(first);
    EXPECT_GE(log.count(first, BrowserEventKind::beforeNavigate), 3u);
    EXPECT_EQ(log.count(first, BrowserEventKind::navigateComplete, true), 1u);
    EXPECT_EQ(log.count(first, BrowserEventKind::navigateComplete), 3u);
    EXPECT_EQ(log.count(first, BrowserEventKind::downloadComplete), 1u);
    auto topNav = std::find_if(events.begin(), events.end(), [](const BrowserEvent& e) {
      return e.kind == BrowserEventKind::navigateComplete && e.topLevel;
    });
    ASSERT_NE(topNav, events.end());
    EXPECT_EQ(topNav->url, server.url("/frames.html"));
    auto topDone = std::find_if(events.begin(), events.end(), [](const BrowserEvent& e) {
      return e.kind == BrowserEventKind::documentComplete && e.topLevel;
    });
    ASSERT_NE(topDone, events.end());
    EXPECT_EQ(topDone->url, server.url("/frames.html"));
    // The single downloadComplete must come directly before the top's documentComplete.
    EXPECT_EQ((topDone - 1)->kind, BrowserEventKind::downloadComplete);
    EXPECT_LT(topNav, topDone);
  }
  std::shared_ptr<ChromiumTab> firstTab = log.tab(first);
  ASSERT_TRUE(firstTab);
  EXPECT_TRUE(host->hasFocus());
  EXPECT_TRUE(firstTab->visible());
  DomResult<DocumentPtr> doc = firstTab->topDocument();
  ASSERT_TRUE(doc.available());
  // The body holds three children: the paragraph and the two iframes.
  EXPECT_EQ(doc.value()->body().value()->children().value()->length().value(), 3);

  // A second tab comes to the front: the first is hidden, then shown again when activated.
  auto lastState = [&](const std::string& id) -> std::uint32_t {
    // ~0u matches no state the waits look for, so a tab with no windowStateChanged yet keeps them
    // waiting.
    std::uint32_t flags = ~0u;
    for (const auto& e : log.of(id))
      if (e.kind == BrowserEventKind::windowStateChanged) {
        EXPECT_EQ(e.windowStateValidMask, kWindowStateUserVisible | kWindowStateEnabled);
        flags = e.windowStateFlags;
      }
    return flags;
  };
  std::string second = host->openTab(server.url("/other.html"));
  ASSERT_FALSE(second.empty());
  // Enabled without UserVisible is the hidden state of a tab behind another.
  log.waitUntil([&] { return lastState(first) == kWindowStateEnabled; });  // hidden
  EXPECT_FALSE(firstTab->visible());
  ASSERT_TRUE(host->client()->call("Target.activateTarget", {{"targetId", first}}).ok);
  log.waitUntil(
      [&] { return lastState(first) == (kWindowStateUserVisible | kWindowStateEnabled); });
  EXPECT_TRUE(firstTab->visible());

  // Closing a tab raises its quit; closing the browser raises the others' and ends the loop.
  ASSERT_TRUE(host->client()->call("Target.closeTarget", {{"targetId", second}}).ok);
  log.waitUntil([&] { return log.count(second, BrowserEventKind::quit) == 1; });
  host->stop();
  loop.join();
  std::lock_guard lock(log.mutex_);
  EXPECT_EQ(log.count(first, BrowserEventKind::quit), 1u);
  // The first tab's quit arrives only through stop(), and nothing follows it.
  EXPECT_EQ(log.of(first).back().kind, BrowserEventKind::quit);
  EXPECT_TRUE(log.onTabThreads());
  // With the browser gone, the document can no longer be fetched over DevTools.
  EXPECT_FALSE(firstTab->topDocument().available());
}

TEST(BrowserHost, AKilledBrowserQuitsEveryTab) {
  TempFolder folder;
  EventLog log;
  std::string error;
  auto host = BrowserHost::start(testing::testBrowserOptions(folder),
                                 [&](const std::shared_ptr<ChromiumTab>& tab) {
                                   return log.sinkFor(tab);
                                 },
                                 &error);
  ASSERT_TRUE(host) << error;
  std::thread loop([&] { host->run(); });
  std::string tab = host->openTab("data:text/html,<p>x</p>");
  ASSERT_FALSE(tab.empty());
  log.waitUntil([&] { return log.count(tab, BrowserEventKind::documentComplete, true) >= 1; });
  // Read before the kill so that the group can still be checked once the host is destroyed.
  pid_t group = host->client()->process().pid();
  host->client()->killBrowserForTest();
  // The kill comes to the host as a closed pipe; run() returns once every tab has raised its quit
  // and been retired.
  loop.join();  // run() returns: the tabs have quit
  {
    std::lock_guard lock(log.mutex_);
    EXPECT_EQ(log.count(tab, BrowserEventKind::quit), 1u);
  }
  // Destroying the host ends its loop and every tab loop; only then is the whole group expected to
  // be gone.
  host.reset();
  EXPECT_FALSE(processGroupAlive(group));
}

}  // namespace
}  // namespace dialora
