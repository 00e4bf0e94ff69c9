/*
 * Exercises TaskLoop's ordering, delays, stopping and destructor, and invokeOn from post_reply.h.
 * Tasks run on the loop's thread and record what they did in a Trace, or in a plain vector touched
 * only by that thread. The test thread reads those records only after flush, a promise, a join or
 * the loop's destruction has made sure the tasks ran. flush depends on the loop running tasks in
 * posted order: the empty task that invokeOn waits for runs after every task posted before it.
 */
#include "platform/loop/task_loop.h"

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/loop/post_reply.h"

namespace dialora {
namespace {

// A bound on every wait, so a loop that never runs a task fails the test instead of hanging it.
constexpr auto kGenerous = std::chrono::seconds(30);  // for events that come in milliseconds

// What the tasks of a test did, in order, from whichever thread.
class Trace {
 public:
  // Tasks call this on the loop's thread while the test thread may call items, so both lock the
  // mutex.
  void add(std::string what) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(what));
  }
  // Returns a copy taken under the lock, so the caller can compare it without holding the lock.
  std::vector<std::string> items() {
    std::lock_guard lock(mutex_);
    return items_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> items_;
};

// Waits until every task posted to `loop` so far has run.
void flush(TaskLoop& loop) { ASSERT_TRUE(invokeOn(loop, [] {})); }

// ranOn is written on the loop's thread and read here only after flush, which orders the write
// before the read.
TEST(TaskLoop, RunsTasksInPostedOrderOnItsOwnThread) {
  TaskLoop loop;
  Trace trace;
  std::thread::id ranOn;
  EXPECT_FALSE(loop.runsTasksOnCurrentThread());
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(loop.post([&, i] {
      trace.add(std::to_string(i));
      ranOn = std::this_thread::get_id();
      EXPECT_TRUE(loop.runsTasksOnCurrentThread());
    }));
  flush(loop);
  EXPECT_EQ(trace.items(), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

// seen needs no lock: only the loop's thread pushes to it, and the test reads it only after the
// posters have joined and flush has returned.
TEST(TaskLoop, TasksFromSeveralThreadsEachKeepTheirOrder) {
  TaskLoop loop;
  std::vector<int> seen;  // loop thread only
  std::vector<std::thread> posters;
  for (int p = 0; p < 4; ++p)
    posters.emplace_back([&, p] {
      for (int i = 0; i < 200; ++i) EXPECT_TRUE(loop.post([&, p, i] { seen.push_back(p * 1000 + i); }));
    });
  for (auto& t : posters) t.join();
  flush(loop);
  ASSERT_EQ(seen.size(), 800u);
  std::vector<int> last(4, -1);
  // Each value encodes poster and index as p * 1000 + i, so 2005 is poster 2's task 5. Each
  // poster's indices must follow one another starting from 0, because last begins at -1.
  for (int v : seen) {
    EXPECT_EQ(v % 1000, last[v / 1000] + 1) << "poster " << v / 1000;
    last[v / 1000] = v % 1000;
  }
}

// The 80 ms task is posted before the 20 ms one, so their order here comes from their due times
// and not from posting. The task posted without delay runs before both.
TEST(TaskLoop, DelayedTasksRunAfterTheirDelayInTheOrderTheirTimesCome) {
  TaskLoop loop;
  Trace trace;
  std::promise<void> done;
  auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration waited{};
  ASSERT_TRUE(loop.postDelayed(std::chrono::milliseconds(80), [&] {
    trace.add("80 ms");
    waited = std::chrono::steady_clock::now() - start;
    done.set_value();
  }));
  ASSERT_TRUE(loop.postDelayed(std::chrono::milliseconds(20), [&] { trace.add("20 ms"); }));
  ASSERT_TRUE(loop.post([&] { trace.add("at once"); }));
  // Only the 80 ms task signals, because it is due last and the others have run by then.
  ASSERT_EQ(done.get_future().wait_for(kGenerous), std::future_status::ready);
  EXPECT_EQ(trace.items(), (std::vector<std::string>{"at once", "20 ms", "80 ms"}));
  // Checks that the delay is not shortened, only that it may be exceeded.
  EXPECT_GE(waited, std::chrono::milliseconds(80));
}

TEST(TaskLoop, StopRunsWhatWasPostedDropsWhatIsNotDueAndRefusesMore) {
  auto loop = std::make_unique<TaskLoop>();
  Trace trace;
  auto heldByLateTask = std::make_shared<int>(0);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The first task blocks until release is set, so the later tasks stay queued while stop begins.
  // The shared_future is copied into the task.
  ASSERT_TRUE(loop->post([released] { released.wait(); }));  // keeps the loop busy
  ASSERT_TRUE(loop->post([&] { trace.add("posted before stop"); }));
  // The late task's captures hold a copy of heldByLateTask. A use count of 1 afterwards shows that
  // the dropped task itself was destroyed.
  ASSERT_TRUE(loop->postDelayed(std::chrono::hours(1), [&, heldByLateTask] { trace.add("late"); }));
  // stop runs on its own thread because it returns only after the join, and the join cannot happen
  // while the first task is still blocked. The yield loop that follows makes the posts below come
  // after stop has begun.
  std::thread stopper([&] { loop->stop(); });
  while (!loop->stopped()) std::this_thread::yield();
  EXPECT_FALSE(loop->post([&] { trace.add("posted after stop"); }));
  EXPECT_FALSE(loop->postDelayed(std::chrono::milliseconds(1), [&] { trace.add("after stop"); }));
  // Unblocks the first task, so the queued task runs and the loop thread can end.
  release.set_value();
  stopper.join();  // stop returns once the thread has ended
  EXPECT_EQ(trace.items(), std::vector<std::string>{"posted before stop"});
  EXPECT_EQ(heldByLateTask.use_count(), 1);  // the dropped task was destroyed, not kept
  // A second stop does nothing, and the reset then destroys an already stopped loop.
  loop->stop();  // again: nothing happens
  loop.reset();
}

TEST(TaskLoop, ATaskMayStopItsOwnLoopAndTheDestructorJoins) {
  Trace trace;
  {
    TaskLoop loop;
    std::promise<void> release;
    // This blocker keeps all three posts queued before any of them runs. Otherwise the stopping
    // task could run before the third post, and that post would return false.
    ASSERT_TRUE(loop.post([ready = release.get_future().share()] { ready.wait(); }));
    // stop called from a task does not cut that task short: it still records "stopping". The task
    // posted before the stop still runs, while the post inside the task is refused.
    ASSERT_TRUE(loop.post([&] {
      loop.stop();
      trace.add("stopping");
      EXPECT_FALSE(loop.post([&] { trace.add("refused"); }));
    }));
    ASSERT_TRUE(loop.post([&] { trace.add("queued before the stop"); }));
    release.set_value();
  }  // the destructor joins the thread
  EXPECT_EQ(trace.items(), (std::vector<std::string>{"stopping", "queued before the stop"}));
}

// Nothing calls stop here. The destructor alone must run all 100 queued tasks before it joins.
TEST(TaskLoop, TheDestructorRunsWhatWasPostedBeforeJoining) {
  std::atomic<int> ran{0};
  {
    TaskLoop loop;
    for (int i = 0; i < 100; ++i) loop.post([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 100);
}

// invokeOn yields an optional holding the task's result, or an empty one once the loop has
// stopped. For a task returning void it still gives a value that tests true or false.
TEST(TaskLoop, InvokeOnGivesTheResultOrNothingOnceStopped) {
  TaskLoop loop;
  std::optional<std::thread::id> id = invokeOn(loop, [] { return std::this_thread::get_id(); });
  ASSERT_TRUE(id);
  EXPECT_NE(*id, std::this_thread::get_id());
  // On the loop's own thread it runs at once instead of waiting for itself.
  std::optional<std::optional<int>> nested =
      invokeOn(loop, [&] { return invokeOn(loop, [] { return 7; }); });
  // The outer optional comes from the outer call and the inner one from the nested call, so both
  // must hold a value.
  ASSERT_TRUE(nested && *nested);
  EXPECT_EQ(**nested, 7);
  loop.stop();
  EXPECT_FALSE(invokeOn(loop, [] { return 1; }));
  EXPECT_FALSE(invokeOn(loop, [] {}));
}

}  // namespace
}  // namespace dialora
