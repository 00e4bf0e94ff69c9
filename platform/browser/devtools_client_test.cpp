#include "platform/browser/devtools_client.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <gtest/gtest.h>

#include "platform/browser/test_browser.h"

namespace dialora {
namespace {

using testing::TempFolder;
using testing::TestHttpServer;
using testing::testBrowserOptions;

// A thread running an io_context: the "tab thread" that owns pages in these tests.
class OwnerThread {
 public:
  OwnerThread() : guard_(io_.get_executor()), thread_([this] { io_.run(); }) {
    id_ = thread_.get_id();
  }
  ~OwnerThread() {
    guard_.reset();
    io_.stop();
    thread_.join();
  }
  DevToolsClient::Executor executor() { return io_.get_executor(); }
  std::thread::id id() const { return id_; }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::thread thread_;
  std::thread::id id_;
};

// Collects what arrives on the owner thread; waits without a time limit of its own (CTest's
// time-out is the backstop), only until the expected condition holds.
class Recorder {
 public:
  void add(DevToolsEvent event) {
    std::lock_guard lock(mutex_);
    onOwner_ = onOwner_ && std::this_thread::get_id() == owner_;
    events_.push_back(std::move(event));
    changed_.notify_all();
  }
  void setOwner(std::thread::id owner) { owner_ = owner; }
  template <class Pred>
  void waitUntil(Pred pred) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return pred(events_); });
  }
  bool allOnOwner() {
    std::lock_guard lock(mutex_);
    return onOwner_;
  }
  std::vector<DevToolsEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<DevToolsEvent> events_;
  std::thread::id owner_;
  bool onOwner_ = true;
};

std::size_t count(const std::vector<DevToolsEvent>& events, const std::string& method) {
  return std::count_if(events.begin(), events.end(),
                       [&](const DevToolsEvent& e) { return e.method == method; });
}

TEST(DevToolsClient, StartsOnAPipeAnswersEveryThreadAndLeavesNothingBehind) {
  TempFolder folder;
  ChromiumOptions options = testBrowserOptions(folder);
  std::vector<std::string> args = ChromiumProcess::arguments(options, "/p");
  EXPECT_NE(std::find(args.begin(), args.end(), "--remote-debugging-pipe"), args.end());
  EXPECT_EQ(std::find_if(args.begin(), args.end(),
                         [](const std::string& a) {
                           return a.rfind("--remote-debugging-port", 0) == 0;
                         }),
            args.end());
  EXPECT_EQ(std::find(args.begin(), args.end(), "--no-sandbox") != args.end(), geteuid() == 0);

  std::string error;
  auto client = DevToolsClient::launch(options, &error);
  ASSERT_TRUE(client) << error;
  std::string profile = client->process().profileDir();
  pid_t group = client->process().pid();
  EXPECT_EQ(profile.rfind(folder.path(), 0), 0u) << profile;
  EXPECT_TRUE(std::filesystem::is_directory(profile));

  CallResult version = client->call("Browser.getVersion");
  ASSERT_TRUE(version.ok) << version.error;
  EXPECT_NE(version.result.value("product", "").find("Chrome"), std::string::npos);

  CallResult unknown = client->call("No.suchMethod");
  EXPECT_FALSE(unknown.ok);
  EXPECT_NE(unknown.error.find("wasn't found"), std::string::npos) << unknown.error;

  // Calls from several threads at once, to the browser and to a page, each get their answer.
  CallResult target = client->call("Target.createTarget", {{"url", "about:blank"}});
  ASSERT_TRUE(target.ok);
  CallResult attached = client->call(
      "Target.attachToTarget", {{"targetId", target.result["targetId"]}, {"flatten", true}});
  ASSERT_TRUE(attached.ok) << attached.error;
  std::string session = attached.result.value("sessionId", "");

  constexpr int kThreads = 4;
  constexpr int kCalls = 150;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        int n = t * 1000 + i;
        // Browser-level and page-level calls interleave on the one pipe.
        CallResult r = (i % 2)
            ? client->call("Runtime.evaluate",
                           {{"expression", std::to_string(n) + "*2"}, {"returnByValue", true}},
                           session)
            : client->call("Target.getTargetInfo", {{"targetId", target.result["targetId"]}});
        bool right = (i % 2) ? r.ok && r.result["result"]["value"] == n * 2
                             : r.ok && r.result["targetInfo"]["type"] == "page";
        if (!right) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GE(client->commandsSent(), static_cast<std::uint64_t>(kThreads * kCalls));

  client->close();
  EXPECT_FALSE(client->connected());
  EXPECT_FALSE(client->call("Browser.getVersion").ok);  // fails at once, no wait
  EXPECT_FALSE(processGroupAlive(group));
  client.reset();
  EXPECT_FALSE(std::filesystem::exists(profile));
}

TEST(DevToolsClient, MissingBrowserIsAClearError) {
  TempFolder folder;
  ChromiumOptions options = testBrowserOptions(folder);
  options.executable = folder.path() + "/no-such-browser";
  std::string error;
  EXPECT_FALSE(DevToolsClient::launch(options, &error));
  EXPECT_NE(error.find("no-such-browser"), std::string::npos) << error;
  // The profile folder made for it is gone again; only the lock that guards sweeping stays.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    EXPECT_EQ(entry.path().filename(), "dialora-chromium.lock");
}

TEST(DevToolsClient, AttachesPagesAndDeliversTheirEventsOnTheOwnerThread) {
  TempFolder folder;
  TestHttpServer server;
  server.add("/top.html", "<html><body><p>top</p><iframe src='/inner.html'></iframe>"
                          "<iframe src='/inner.html'></iframe></body></html>");
  server.add("/inner.html", "<html><body>inner \xF0\x9F\x93\x9E</body></html>");

  // Declared in this order so that what the handlers touch outlives the owner thread, and the
  // owner thread outlives the client that posts to it.
  Recorder recorder;
  std::mutex pagesMutex;
  std::vector<PageTarget> pages;
  std::condition_variable pageSeen;
  OwnerThread owner;
  std::string error;
  auto client = DevToolsClient::launch(testBrowserOptions(folder), &error);
  ASSERT_TRUE(client) << error;
  recorder.setOwner(owner.id());

  DevToolsClient* raw = client.get();
  ASSERT_TRUE(client->watchPages(owner.executor(), [&](const PageTarget& page) {
    EXPECT_EQ(std::this_thread::get_id(), owner.id());
    raw->setSessionHandler(page.sessionId, owner.executor(),
                           [&](const DevToolsEvent& e) { recorder.add(e); });
    // Set up the page before it runs, then let it go.
    raw->post("Page.enable", {}, page.sessionId);
    raw->post("Runtime.runIfWaitingForDebugger", {}, page.sessionId);
    std::lock_guard lock(pagesMutex);
    pages.push_back(page);
    pageSeen.notify_all();
  }));

  CallResult created = client->call("Target.createTarget", {{"url", server.url("/top.html")}});
  ASSERT_TRUE(created.ok) << created.error;
  std::string targetId = created.result.value("targetId", "");
  std::string sessionId;
  {
    std::unique_lock lock(pagesMutex);
    pageSeen.wait(lock, [&] {
      for (const auto& p : pages)
        if (p.targetId == targetId) sessionId = p.sessionId;
      return !sessionId.empty();
    });
    // Only tabs are reported: the browser's own UI targets are not.
    for (const auto& p : pages) EXPECT_EQ(p.url.rfind("chrome://", 0), std::string::npos) << p.url;
  }
  // The top document and both frames load: three navigations, a load event at the end.
  recorder.waitUntil([&](const std::vector<DevToolsEvent>& events) {
    std::size_t navigated = 0;
    for (const auto& e : events)
      navigated += e.sessionId == sessionId && e.method == "Page.frameNavigated";
    return navigated >= 3 && count(events, "Page.loadEventFired") >= 1;
  });

  CallResult text = client->call(
      "Runtime.evaluate",
      {{"expression", "document.querySelector('iframe').contentDocument.body.innerText + "
                      "'\\uD800'"},
       {"returnByValue", true}},
      sessionId);
  ASSERT_TRUE(text.ok) << text.error;
  EXPECT_EQ(text.result["result"].value("value", ""), "inner \xF0\x9F\x93\x9E\xEF\xBF\xBD");

  // Closing the tab ends its session: the owner hears of it.
  ASSERT_TRUE(client->call("Target.closeTarget", {{"targetId", targetId}}).ok);
  recorder.waitUntil([&](const std::vector<DevToolsEvent>& events) {
    for (const auto& e : events)
      if (e.sessionId == sessionId && e.method == "Target.detachedFromTarget") return true;
    return false;
  });
  EXPECT_TRUE(recorder.allOnOwner());
  // Events of one session keep their order: nothing after the detach.
  std::vector<DevToolsEvent> events = recorder.events();
  auto detach = std::find_if(events.begin(), events.end(), [&](const DevToolsEvent& e) {
    return e.sessionId == sessionId && e.method == "Target.detachedFromTarget";
  });
  EXPECT_TRUE(std::none_of(detach + 1, events.end(),
                           [&](const DevToolsEvent& e) { return e.sessionId == sessionId; }));
}

TEST(DevToolsClient, KilledBrowserFailsPendingAndLaterCalls) {
  TempFolder folder;
  std::promise<void> closedSeen;
  OwnerThread owner;
  std::string error;
  auto client = DevToolsClient::launch(testBrowserOptions(folder), &error);
  ASSERT_TRUE(client) << error;
  pid_t group = client->process().pid();
  CallResult target = client->call("Target.createTarget", {{"url", "about:blank"}});
  ASSERT_TRUE(target.ok);
  CallResult attached = client->call(
      "Target.attachToTarget", {{"targetId", target.result["targetId"]}, {"flatten", true}});
  ASSERT_TRUE(attached.ok);
  std::string session = attached.result.value("sessionId", "");

  client->setClosedHandler(owner.executor(), [&] { closedSeen.set_value(); });

  // A call the browser never answers by itself: a promise that never settles.
  std::promise<void> sent;
  auto pending = std::async(std::launch::async, [&] {
    sent.set_value();
    return client->call("Runtime.evaluate",
                        {{"expression", "new Promise(() => {})"}, {"awaitPromise", true}}, session);
  });
  sent.get_future().wait();
  // Make sure it is in flight: a later call on the same session is answered first.
  ASSERT_TRUE(client->call("Runtime.evaluate", {{"expression", "1"}}, session).ok);

  client->killBrowserForTest();
  CallResult failed = pending.get();  // returns: the kill ends it, there is no hang
  EXPECT_FALSE(failed.ok);
  EXPECT_NE(failed.error.find("closed"), std::string::npos) << failed.error;
  closedSeen.get_future().wait();
  EXPECT_FALSE(client->connected());
  EXPECT_FALSE(client->call("Browser.getVersion").ok);

  client.reset();
  EXPECT_FALSE(processGroupAlive(group));  // renderers and helpers went with it
}

}  // namespace
}  // namespace dialora
