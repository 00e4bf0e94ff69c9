#include "addon/worker/background_thread.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dom/memory/memory_document.h"
#include "platform/loop/post_reply.h"

namespace dialora {
namespace {

// This only bounds how long a broken test hangs; a passing run never waits this long.
constexpr auto kGenerous = std::chrono::seconds(30);  // for events that come in milliseconds

// A window on a loop of its own that records the scan results it receives.
class ResultWindow {
 public:
  // The window is made on loop_'s thread, so its handler runs there. Each message's lParam is
  // taken as a ScanResult, and a copy is appended under mutex_, which wakes waitFor.
  ResultWindow() {
    invokeOn(loop_, [this] {
      window_ = std::make_unique<MessageWindow>(loop_, nullptr);
      window_->setMessageHandler([this](WindowMessage& m) {
        auto result = std::static_pointer_cast<ScanResult>(m.lParam);
        std::lock_guard lock(mutex_);
        results_.push_back(*result);
        changed_.notify_all();
      });
    });
  }
  // Resets the window on its own loop before loop_ goes; destroy() may already have run, and
  // resetting an empty pointer again does nothing.
  ~ResultWindow() { destroy(); }

  // The reference is read on the loop thread, because window_ is used only there.
  WindowRef ref() { return *invokeOn(loop_, [this] { return window_->ref(); }); }
  void destroy() { invokeOn(loop_, [this] { window_.reset(); }); }
  // Returns every result so far, which may be more than n. On timeout it records a failure and
  // still returns what came.
  std::vector<ScanResult> waitFor(std::size_t n) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, kGenerous, [&] { return results_.size() >= n; }));
    return results_;
  }
  std::vector<ScanResult> results() {
    invokeOn(loop_, [] {});  // what was posted before has been handled
    std::lock_guard lock(mutex_);
    return results_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ScanResult> results_;
  TaskLoop loop_;
  std::unique_ptr<MessageWindow> window_;  // loop only
};

// A gate a scan waits at until the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  // Once opened it never closes, so any later pass() returns at once.
  bool open = false;
  // Arrivals are counted, so awaitArrival also sees a scan that got here before it began waiting.
  int waiting = 0;
  void pass() {
    std::unique_lock lock(mutex);
    ++waiting;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
  }
  void awaitArrival() {
    std::unique_lock lock(mutex);
    // A failed assertion returns only from this helper; the test itself goes on.
    ASSERT_TRUE(changed.wait_for(lock, kGenerous, [&] { return waiting > 0; }));
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// The worker with a scan that records the page's address and returns its length, and can be held.
class WorkerTest : public ::testing::Test {
 protected:
  ScannerFactory factory() {
    return [this] {
      return [this](Document& document, const SyncContext&, std::int32_t) -> std::int32_t {
        std::string url = document.url().value();
        {
          std::lock_guard lock(mutex_);
          scanned_.push_back(url);
        }
        // The address is recorded before holding, so scanned() already lists a held scan.
        if (url == "http://hold/") gate_.pass();
        if (url == "http://throw/") throw std::runtime_error("pattern library gave up");
        return static_cast<std::int32_t>(url.size());
      };
    };
  }
  // Every job shares generation_, window_ and semaphore_, so all jobs count as one page unless a
  // test swaps generationSource.
  std::unique_ptr<ScanJob> job(const std::string& url, std::int32_t generation = 0) {
    auto j = std::make_unique<ScanJob>();
    j->document = parseMemoryDocument("<p>x</p>", url);
    j->generation = generation;
    j->generationSource = generation_;
    j->notifyWindow = window_.ref();
    j->semaphore = semaphore_;
    return j;
  }
  bool post(BackgroundThread& worker, std::unique_ptr<ScanJob> j) {
    ThreadMessage m{kScanRequestMessage, 1, std::move(j)};
    return worker.postThreadMessage(m);
  }
  void quit(BackgroundThread& worker) {
    ThreadMessage m{kQuitMessage, 0, nullptr};
    worker.postThreadMessage(m);
  }
  std::vector<std::string> scanned() {
    std::lock_guard lock(mutex_);
    return scanned_;
  }

  std::mutex mutex_;
  std::vector<std::string> scanned_;
  Gate gate_;
  std::shared_ptr<SyncContext> generation_ = std::make_shared<SyncContext>();
  std::shared_ptr<BusySemaphore> semaphore_ = std::make_shared<BusySemaphore>(1);
  ResultWindow window_;
};

TEST_F(WorkerTest, OfThreeRequestsQueuedBehindABusyScanOnlyTheNewestIsHandled) {
  BackgroundThread worker(factory());
  worker.resume();
  ASSERT_TRUE(post(worker, job("http://hold/", 1)));
  // Waiting for arrival makes sure the held scan has been taken, so the requests below queue
  // behind it.
  gate_.awaitArrival();
  std::vector<std::weak_ptr<Document>> discarded;
  for (const char* url : {"http://a/", "http://b/"}) {
    auto j = job(url, 2);
    // Only a weak_ptr is kept, so the test's own reference does not keep the document alive.
    discarded.push_back(j->document);
    ASSERT_TRUE(post(worker, std::move(j)));
  }
  ASSERT_TRUE(post(worker, job("http://c/", 3)));
  gate_.release();
  std::vector<ScanResult> results = window_.waitFor(2);
  EXPECT_EQ(scanned(), (std::vector<std::string>{"http://hold/", "http://c/"}));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].generation, 1);
  EXPECT_EQ(results[1].generation, 3);
  EXPECT_EQ(results[1].count, 9);
  for (const auto& d : discarded) EXPECT_TRUE(d.expired()) << "a discarded request kept its page";
  quit(worker);
  worker.stop();
  EXPECT_TRUE(worker.ended());
  EXPECT_EQ(worker.exitCode(), -1);
}

TEST_F(WorkerTest, RequestsOfOtherPagesQueuedMeanwhileAreKeptInTheirOrder) {
  BackgroundThread worker(factory());
  worker.resume();
  ASSERT_TRUE(post(worker, job("http://hold/")));
  gate_.awaitArrival();
  // A second SyncContext makes b another page's request, so a2 does not replace it.
  auto otherPage = std::make_shared<SyncContext>();
  auto a1 = job("http://a1/");
  std::weak_ptr<Document> replaced = a1->document;
  ASSERT_TRUE(post(worker, std::move(a1)));
  auto b = job("http://b/");
  b->generationSource = otherPage;
  ASSERT_TRUE(post(worker, std::move(b)));
  ASSERT_TRUE(post(worker, job("http://a2/")));
  gate_.release();
  window_.waitFor(3);
  // a2 is expected in a1's place, ahead of b, which was queued between them.
  EXPECT_EQ(scanned(), (std::vector<std::string>{"http://hold/", "http://a2/", "http://b/"}));
  EXPECT_TRUE(replaced.expired());
  quit(worker);
  worker.stop();
}

TEST_F(WorkerTest, RequestsThatCannotEndNormallyPostNoResult) {
  BackgroundThread worker(factory());
  worker.resume();
  // The page's semaphore is held (its object is shutting down): skipped without a scan.
  ASSERT_TRUE(semaphore_->try_acquire());
  ASSERT_TRUE(post(worker, job("http://busy/")));
  // The document cannot be had.
  auto empty = job("http://none/");
  empty->document.reset();
  ASSERT_TRUE(post(worker, std::move(empty)));
  // A scan request whose wParam is not 1 is expected to produce no scan.
  ThreadMessage other{kScanRequestMessage, 7, job("http://other-wparam/")};
  ASSERT_TRUE(worker.postThreadMessage(other));
  quit(worker);
  worker.stop();
  EXPECT_TRUE(scanned().empty());
  // Given back so that the second worker can take it for its scans.
  semaphore_->release();

  BackgroundThread second(factory());
  second.resume();
  ASSERT_TRUE(post(second, job("http://throw/")));  // the scan ends on an exception
  ASSERT_TRUE(post(second, job("http://ok/")));
  // Both may be drained into one; wait until the second is handled either way.
  window_.waitFor(1);
  quit(second);
  second.stop();
  // results() first lets the loop handle anything posted earlier, so a late result would be
  // counted here.
  std::vector<ScanResult> results = window_.results();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].count, 10);
  EXPECT_TRUE(semaphore_->try_acquire()) << "the semaphore was not given back";
}

TEST_F(WorkerTest, AQuitWithRequestsQueuedEndsTheLoopWithoutHandlingThem) {
  BackgroundThread worker(factory());
  // Posted before resume(), while the thread is still held at its start, so the request waits in
  // the queue.
  ASSERT_TRUE(post(worker, job("http://hold/")));
  worker.resume();
  gate_.awaitArrival();
  auto queued = job("http://queued/");
  std::weak_ptr<Document> page = queued->document;
  ASSERT_TRUE(post(worker, std::move(queued)));
  // Quit is queued behind the request while the held scan still runs; the test expects the loop to
  // end without scanning that request.
  quit(worker);
  gate_.release();
  worker.stop();
  EXPECT_TRUE(worker.ended());
  EXPECT_EQ(scanned(), std::vector<std::string>{"http://hold/"});
  EXPECT_TRUE(page.expired());
  EXPECT_FALSE(post(worker, job("http://late/"))) << "a worker that has ended took a request";
}

TEST_F(WorkerTest, AResultForAWindowDestroyedMeanwhileIsFreedUnposted) {
  BackgroundThread worker(factory());
  worker.resume();
  ASSERT_TRUE(post(worker, job("http://hold/")));
  gate_.awaitArrival();
  // The window goes while its scan is held, so the result has nowhere to be delivered.
  window_.destroy();
  gate_.release();
  quit(worker);
  worker.stop();
  EXPECT_EQ(scanned().size(), 1u);
  EXPECT_TRUE(window_.results().empty());
}

TEST_F(WorkerTest, AStuckScanIsGivenUpAfterTheWaitAndEndsWithoutTheObject) {
  std::weak_ptr<Document> page;
  {
    // Held through a unique_ptr in an inner scope, so the object can be destroyed while its thread
    // is still inside the scan.
    auto worker = std::make_unique<BackgroundThread>(factory());
    worker->resume();
    auto j = job("http://hold/");
    page = j->document;
    ASSERT_TRUE(post(*worker, std::move(j)));
    gate_.awaitArrival();
    // Stop is requested and quit is queued, yet the scan stays blocked at the gate, so stop() runs
    // out its wait.
    worker->requestStop();
    quit(*worker);
    worker->stop();  // waits 3000 ms, then gives the thread up
    EXPECT_TRUE(worker->givenUp());
    EXPECT_FALSE(worker->ended());
  }  // the object goes while its thread still scans
  EXPECT_FALSE(page.expired()) << "the running scan's page was released under it";
  gate_.release();  // the scan returns into state it holds a share of, and the thread ends
  // Polls in 1 ms steps, for about three seconds at most, until the thread drops the page after
  // its scan returns.
  for (int i = 0; i < 3000 && !page.expired(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(page.expired());
}

TEST(Thread, ANeverResumedThreadEndsWithoutRunningAndTheBaseRunReturnsOne) {
  struct Counting : Thread {
    std::atomic<int>* runs;
    explicit Counting(std::atomic<int>* r) : runs(r) {}
    // The comma operator counts first and then returns the base run()'s 1.
    int run() override { return ++*runs, Thread::run(); }
  };
  std::atomic<int> runs{0};
  { Counting never(&runs); }
  EXPECT_EQ(runs.load(), 0);
  Counting once(&runs);
  once.resume();
  once.stop();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(once.exitCode(), 1);
}

}  // namespace
}  // namespace dialora
