#include "platform/loop/message_window.h"

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/loop/owner_thread.h"
#include "platform/loop/post_reply.h"

namespace dialora {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;

constexpr auto kGenerous = std::chrono::seconds(30);  // for events that come in milliseconds

// An object that lives on a loop with its window as the last member, as the add-on's objects do.
// Records its timer expiries; `onTimer` may act on them.
class Owner {
 public:
  explicit Owner(TaskLoop& loop) : window(loop, [this](int id) { expired(id); }) {}
  void expired(int id) {
    fired.push_back(id);
    if (onTimer) onTimer(id);
  }
  int count(int id) const { return static_cast<int>(std::count(fired.begin(), fired.end(), id)); }

  std::vector<int> fired;
  std::function<void(int)> onTimer;
  MessageWindow window;
};

// Runs `f` on the loop's thread and waits for it.
template <class F>
auto on(TaskLoop& loop, F f) {
  auto r = invokeOn(loop, std::move(f));
  EXPECT_TRUE(r);
  return r;
}

// Waits on the test's thread until the loop's thread sets `done`.
void await(std::promise<void>& done) {
  ASSERT_EQ(done.get_future().wait_for(kGenerous), std::future_status::ready);
}

TEST(MessageWindow, ATimerRepeatsUntilKilled) {
  TaskLoop loop;
  std::unique_ptr<Owner> owner;
  std::promise<void> third;
  on(loop, [&] {
    owner = std::make_unique<Owner>(loop);
    owner->onTimer = [&](int id) {
      if (owner->count(id) < 3) return;
      owner->window.killTimer(id);
      third.set_value();
    };
    owner->window.setTimer(7, milliseconds(2));
  });
  await(third);
  // Whatever was queued before the kill is not delivered: still three after a while.
  std::promise<void> later;
  loop.postDelayed(milliseconds(50), [&] { later.set_value(); });
  await(later);
  on(loop, [&] {
    EXPECT_EQ(owner->fired, (std::vector<int>{7, 7, 7}));
    EXPECT_FALSE(owner->window.timerSet(7));
    owner.reset();
  });
}

TEST(MessageWindow, SettingARunningTimerRestartsItWithTheNewPeriod) {
  TaskLoop loop;
  std::unique_ptr<Owner> owner;
  std::promise<void> fired;
  on(loop, [&] {
    owner = std::make_unique<Owner>(loop);
    owner->onTimer = [&](int id) {
      owner->window.killTimer(id);
      fired.set_value();
    };
    owner->window.setTimer(1, hours(1));
    owner->window.setTimer(1, milliseconds(1));  // the hour is forgotten
    EXPECT_TRUE(owner->window.timerSet(1));
  });
  await(fired);
  // The other way round: an expiry that has come due belongs to the old setting and is not
  // delivered once the timer is set again, even when it is already queued behind the task that
  // sets it (both come due while the loop is busy, the task first).
  on(loop, [&] {
    owner->fired.clear();
    owner->onTimer = nullptr;
    loop.postDelayed(milliseconds(1), [&] { owner->window.setTimer(2, hours(1)); });
    owner->window.setTimer(2, milliseconds(2));
    std::this_thread::sleep_for(milliseconds(20));
  });
  std::promise<void> later;
  loop.postDelayed(milliseconds(50), [&] { later.set_value(); });
  await(later);
  on(loop, [&] {
    EXPECT_TRUE(owner->fired.empty());
    owner->window.killTimer(2);
    owner->window.killTimer(99);  // never set: harmless
    owner.reset();
  });
}

TEST(MessageWindow, TimersAndMessagesNeverReachADestroyedWindow) {
  TaskLoop loop;
  auto posted = std::make_shared<int>(0);
  WindowRef ref;
  bool reached = false;
  on(loop, [&] {
    auto owner = std::make_unique<Owner>(loop);
    ref = owner->window.ref();
    owner->window.setTimer(1, milliseconds(1));
    std::this_thread::sleep_for(milliseconds(20));  // the expiry is due
    EXPECT_TRUE(ref.post([&, posted] { reached = true; }));
    EXPECT_TRUE(ref.alive());
    owner.reset();  // before the expiry and the message are handled
  });
  std::promise<void> later;
  loop.postDelayed(milliseconds(50), [&] { later.set_value(); });
  await(later);
  on(loop, [&] { EXPECT_FALSE(reached); });
  EXPECT_FALSE(ref.alive());
  EXPECT_FALSE(ref.post([] {}));
  EXPECT_EQ(posted.use_count(), 1);  // the dropped message let go of what it held
  EXPECT_FALSE(WindowRef().alive());
  EXPECT_FALSE(WindowRef().post([] {}));
}

TEST(MessageWindow, AReplyReachesItsPosterOnlyWhileThePosterLives) {
  TaskLoop tab;
  TaskLoop worker;
  struct Case {
    const char* name;
    bool posterDiesFirst;
  };
  for (Case c : {Case{"poster alive", false}, Case{"poster gone", true}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Owner> owner;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::optional<std::thread::id> replyThread;
    std::thread::id workThread;
    auto heldByReply = std::make_shared<int>(0);
    on(tab, [&] {
      owner = std::make_unique<Owner>(tab);
      EXPECT_TRUE(postWorkAndReply(
          worker,
          [&] {
            released.wait();  // the work is under way
            workThread = std::this_thread::get_id();
            return 42;
          },
          owner->window.ref(),
          [&, heldByReply](int result) {
            EXPECT_EQ(result, 42);
            replyThread = std::this_thread::get_id();
          }));
    });
    if (c.posterDiesFirst) on(tab, [&] { owner.reset(); });
    release.set_value();
    on(worker, [] {});  // the work has run and posted its reply
    std::optional<std::thread::id> tabThread = on(tab, [] { return std::this_thread::get_id(); });
    EXPECT_EQ(workThread, *on(worker, [] { return std::this_thread::get_id(); }));
    if (c.posterDiesFirst) {
      EXPECT_FALSE(replyThread);
      EXPECT_EQ(heldByReply.use_count(), 1);
    } else {
      EXPECT_EQ(replyThread, tabThread);
    }
    on(tab, [&] { owner.reset(); });
  }
}

TEST(MessageWindow, MayOutliveItsLoop) {
  auto loop = std::make_unique<TaskLoop>();
  std::unique_ptr<Owner> owner;
  on(*loop, [&] {
    owner = std::make_unique<Owner>(*loop);
    owner->window.setTimer(1, hours(1));
  });
  WindowRef ref = owner->window.ref();
  loop.reset();
  EXPECT_FALSE(ref.post([] {}));  // the loop is gone
  EXPECT_TRUE(owner->window.onOwnerThread());  // nothing runs on the ended thread any more
  owner.reset();
}

TEST(MessageWindow, AMessageReachesItsHandlerOnlyWhileTheWindowExists) {
  TaskLoop loop;
  std::unique_ptr<Owner> owner;
  std::vector<std::uintptr_t> received;
  on(loop, [&] {
    owner = std::make_unique<Owner>(loop);
    owner->window.setMessageHandler([&](WindowMessage& m) {
      received.push_back(m.wParam);
      EXPECT_EQ(*std::static_pointer_cast<int>(m.lParam), 42);
    });
  });
  WindowRef ref = owner->window.ref();
  EXPECT_TRUE(ref.postMessage({0x402, 1, std::make_shared<int>(42)}));
  on(loop, [&] { owner.reset(); });
  auto record = std::make_shared<int>(42);
  std::weak_ptr<int> dropped = record;
  EXPECT_FALSE(ref.postMessage({0x402, 2, std::move(record)}));
  on(loop, [] {});
  EXPECT_EQ(received, std::vector<std::uintptr_t>{1});
  EXPECT_TRUE(dropped.expired()) << "a message for a window that has gone kept its record";
}

#ifndef NDEBUG
TEST(MessageWindowDeathTest, DebugBuildsCatchACallFromAnotherThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TaskLoop loop;
  MessageWindow window(loop, nullptr);
  OwnerThread owner(loop);
  EXPECT_FALSE(owner.isCurrent());
  EXPECT_DEATH(window.setTimer(1, milliseconds(5)), "");
  EXPECT_DEATH(DIALORA_ASSERT_OWNER_THREAD(owner), "");
  on(loop, [&] { DIALORA_ASSERT_OWNER_THREAD(owner); });
  loop.stop();
}
#endif

}  // namespace
}  // namespace dialora
