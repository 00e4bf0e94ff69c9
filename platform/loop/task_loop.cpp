/*
 * Runs posted tasks on a thread of its own through an Asio io_context that the work guard keeps
 * running while empty. TaskLoop starts the thread and records its id, and LoopCore checks the
 * stopping flag and queues under one mutex, so nothing joins the queue behind the stop marker.
 * Stopping lets tasks already queued run, joins the thread, then destroys what remains on the
 * stopping thread.
 */
#include "platform/loop/task_loop.h"

#include <cassert>
#include <memory>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/loop/loop_core.h"

namespace dialora {

LoopCore::LoopCore() : guard_(io_.get_executor()) {}

bool LoopCore::post(Task task) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  boost::asio::post(io_, std::move(task));
  return true;
}

bool LoopCore::postDelayed(std::chrono::milliseconds delay, Task task) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  // The timer lives in its own handler until it fires or the loop drops it.
  auto timer = std::make_shared<boost::asio::steady_timer>(io_, delay);
  // The handler owns its timer. When the loop stops before the delay ends, the task is not run: it
  // is destroyed with the handler in dropPending.
  timer->async_wait([timer, task = std::move(task)](const boost::system::error_code& ec) {
    if (!ec) task();
  });
  return true;
}

void LoopCore::run() {
  io_.run();
  // Set only after run returns, so ownsCurrentThread then accepts any thread.
  ended_ = true;
}

bool LoopCore::beginStop() {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  stopping_ = true;
  // Queued after every task taken so far, so that those run first.
  boost::asio::post(io_, [this] { io_.stop(); });
  return true;
}

void LoopCore::dropPending() {
  // Without the guard reset and the shutdown, handlers that never ran (pending delays, late posts)
  // would keep what they captured until the io_context is destroyed.
  guard_.reset();
  io_.shutdown();
}

bool LoopCore::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

TaskLoop::TaskLoop() : core_(std::make_shared<LoopCore>()) {
  thread_ = std::thread([core = core_] { core->run(); });
  core_->setThread(thread_.get_id());
}

TaskLoop::~TaskLoop() {
  assert(!core_->runsOnCurrentThread() && "a task loop cannot end itself from its own thread");
  if (core_->runsOnCurrentThread()) {  // release build: leave the thread to finish on its own
    core_->beginStop();
    thread_.detach();
    return;
  }
  stop();
}

bool TaskLoop::post(Task task) { return core_->post(std::move(task)); }

bool TaskLoop::postDelayed(std::chrono::milliseconds delay, Task task) {
  return core_->postDelayed(delay, std::move(task));
}

void TaskLoop::stop() {
  core_->beginStop();
  // From the loop's own thread, stop can only mark the loop as stopping; joining there would wait
  // on itself.
  if (core_->runsOnCurrentThread()) return;
  // Serialises concurrent stop calls: only the first joins and drops what is pending, and later
  // ones find the thread no longer joinable.
  std::lock_guard lock(joinMutex_);
  if (!thread_.joinable()) return;
  thread_.join();
  core_->dropPending();
}

bool TaskLoop::stopped() const { return core_->stopping(); }

bool TaskLoop::runsTasksOnCurrentThread() const { return core_->runsOnCurrentThread(); }

boost::asio::any_io_executor TaskLoop::executor() const { return core_->io().get_executor(); }

}  // namespace dialora
