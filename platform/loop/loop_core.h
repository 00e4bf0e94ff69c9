// The state a task loop shares with the message windows on it (internal to platform/loop).
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/loop/task_loop.h"

namespace dialora {

// Kept alive by the loop and by every window on it, so that a window's timers (Asio objects of
// this context) may be destroyed after the loop's thread has ended.
class LoopCore {
 public:
  LoopCore();

  // As TaskLoop::post and postDelayed: false once stopping.
  bool post(Task task);
  bool postDelayed(std::chrono::milliseconds delay, Task task);

  // The loop's thread body: runs tasks until stopped.
  void run();
  // Marks the loop as stopping and queues the end of the run after the tasks already posted.
  // Returns whether this call began the stop.
  bool beginStop();
  // After the thread has ended: destroys every task still queued (delayed ones, and work given to
  // the executor late), so that what they hold is let go now, on the caller's thread.
  void dropPending();

  bool stopping() const;
  // The loop's thread is the caller, or the loop's thread has ended (nothing else can run on it
  // then, so its objects may be used, e.g. destroyed, from any thread).
  bool ownsCurrentThread() const {
    return std::this_thread::get_id() == threadId_ || ended_.load();
  }
  bool runsOnCurrentThread() const { return std::this_thread::get_id() == threadId_; }
  void setThread(std::thread::id id) { threadId_ = id; }  // once, before anything is posted

  boost::asio::io_context& io() { return io_; }

 private:
  // An io_context whose pending handlers can be destroyed on demand.
  class Context : public boost::asio::io_context {
   public:
    Context() : boost::asio::io_context(1) {}  // one thread runs it
    using boost::asio::io_context::shutdown;
  };

  Context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  mutable std::mutex mutex_;  // guards stopping_ against posts
  bool stopping_ = false;
  std::thread::id threadId_;  // written once before the loop is shared
  std::atomic<bool> ended_{false};
};

}  // namespace dialora
