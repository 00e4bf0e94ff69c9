// A thread with a task queue: the stand-in for a window thread's message loop and for
// PostThreadMessage.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/asio/any_io_executor.hpp>

namespace dialora {

using Task = std::function<void()>;

class LoopCore;

// Starts one thread that runs the tasks posted to it, one at a time, in the order they were posted
// (tasks from one poster keep their order; tasks from several posters interleave). Delayed tasks
// run once their delay has passed, in the order their times come.
//
// Thread-safe: post, postDelayed, stop and the queries may be called from any thread.
//
// Stop: no task is taken after stop has begun (post returns false); the tasks posted before it
// still run, delayed tasks that are not due yet are dropped unrun, then the thread is joined. The
// destructor stops and joins.
class TaskLoop {
 public:
  TaskLoop();
  TaskLoop(const TaskLoop&) = delete;
  TaskLoop& operator=(const TaskLoop&) = delete;
  // Stops the loop and joins its thread.
  // REQUIRES: not called on the loop's own thread.
  ~TaskLoop();

  // Runs `task` on the loop's thread after the tasks posted before it. Returns false, and drops
  // the task, once the loop is stopping.
  bool post(Task task);
  // Runs `task` on the loop's thread once `delay` has passed. Returns false, and drops the task,
  // once the loop is stopping.
  bool postDelayed(std::chrono::milliseconds delay, Task task);

  // Stops taking tasks, runs those already posted, drops delayed ones not yet due and joins the
  // thread. Idempotent. Called on the loop's own thread (from a task), it ends the loop after
  // that task and leaves the join to the destructor.
  void stop();

  // Whether stop has begun.
  bool stopped() const;
  // Whether the calling thread is the loop's thread.
  bool runsTasksOnCurrentThread() const;

  // The loop's Asio executor, for clients that deliver their completions on an executor (the
  // DevTools client does). Work given to it once the loop has ended is destroyed unrun.
  boost::asio::any_io_executor executor() const;

  // The loop's shared state; message windows hold it, so that they may outlive the loop.
  const std::shared_ptr<LoopCore>& core() const { return core_; }

 private:
  std::shared_ptr<LoopCore> core_;
  std::mutex joinMutex_;  // one caller of stop joins the thread
  std::thread thread_;
};

}  // namespace dialora
