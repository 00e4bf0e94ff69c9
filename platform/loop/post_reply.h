// Work on one loop, reply on another: the scan-and-result road between a tab and its worker.
#pragma once

#include <future>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/loop/message_window.h"
#include "platform/loop/task_loop.h"

namespace dialora {

// Runs `work` on `worker`'s thread, then `reply(result)` on the owner thread of the window
// `replyTo`, provided the window still exists when the reply's turn comes: a reply never reaches
// an object that has gone. Returns false, and runs nothing, when the worker is stopping. (When
// the window has gone or its loop stops first, the reply is destroyed unrun.)
template <class Work, class Reply>
bool postWorkAndReply(TaskLoop& worker, Work work, WindowRef replyTo, Reply reply) {
  return worker.post([work = std::move(work), replyTo = std::move(replyTo),
                      reply = std::move(reply)]() mutable {
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      replyTo.post([reply] { reply(); });
    } else {
      replyTo.post([reply, result = work()]() mutable { reply(std::move(result)); });
    }
  });
}

// Runs `f` on `loop`'s thread and waits for its result (at once when the caller is on that
// thread). Nothing when the loop is stopping and `f` was not run. For a `f` returning void, gives
// whether it ran.
// REQUIRES: the loop's thread is not waiting for the caller.
template <class F>
auto invokeOn(TaskLoop& loop, F f) {
  using R = decltype(f());
  if constexpr (std::is_void_v<R>) {
    if (loop.runsTasksOnCurrentThread()) {
      f();
      return true;
    }
    std::promise<void> done;
    std::future<void> ran = done.get_future();
    // A task posted before the stop always runs, so a successful post always sets the promise.
    if (!loop.post([&] {
          f();
          done.set_value();
        }))
      return false;
    ran.get();
    return true;
  } else {
    if (loop.runsTasksOnCurrentThread()) return std::optional<R>(f());
    std::promise<R> done;
    std::future<R> result = done.get_future();
    if (!loop.post([&] { done.set_value(f()); })) return std::optional<R>();
    return std::optional<R>(result.get());
  }
}

}  // namespace dialora
