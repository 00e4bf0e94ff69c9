#include "addon/worker/thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace dialora {

constexpr auto kStopWait = std::chrono::milliseconds(3000);

struct Thread::Control {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;   // resume() has let the thread start run()
  bool abandoned = false;  // the object went before resume(): run() must not be called
  bool ended = false;
  bool givenUp = false;    // stop() stopped waiting while the thread still ran
  int exitCode = 0;
};

Thread::Thread() : control_(std::make_shared<Control>()) {
  // The thread holds its own share of the control block, never the object past run().
  thread_ = std::thread([control = control_, self = this] {
    bool start = false;
    {
      std::unique_lock lock(control->mutex);
      control->changed.wait(lock, [&] { return control->released || control->abandoned; });
      start = control->released && !control->abandoned;
    }
    int code = start ? self->run() : 0;
    std::lock_guard lock(control->mutex);
    control->exitCode = code;
    control->ended = true;
    control->changed.notify_all();
  });
  id_ = thread_.get_id();
}

Thread::~Thread() {
  bool join = false;
  {
    std::lock_guard lock(control_->mutex);
    if (!control_->released) control_->abandoned = true;
    // A thread that has ended, or is about to without running, is joined; one still in run()
    // (given up by stop(), or never stopped) is left to end on its own.
    join = control_->ended || control_->abandoned;
    control_->changed.notify_all();
  }
  if (std::this_thread::get_id() == id_) {
    thread_.detach();  // destroyed from its own run(): it cannot join itself
  } else if (join) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

int Thread::run() { return 1; }

void Thread::resume() {
  {
    std::lock_guard lock(control_->mutex);
    control_->released = true;
    control_->changed.notify_all();
  }
  running_ = true;
}

void Thread::suspend() { running_ = false; }

void Thread::setPriority(int) {}

void Thread::stop() {
  if (!running_.load() || std::this_thread::get_id() == id_) return;
  std::unique_lock lock(control_->mutex);
  if (!control_->changed.wait_for(lock, kStopWait, [&] { return control_->ended; }))
    control_->givenUp = true;
}

void Thread::requestStop() { *stopRequested_ = true; }

bool Thread::ended() const {
  std::lock_guard lock(control_->mutex);
  return control_->ended;
}

int Thread::exitCode() const {
  std::lock_guard lock(control_->mutex);
  return control_->exitCode;
}

bool Thread::givenUp() const {
  std::lock_guard lock(control_->mutex);
  return control_->givenUp;
}

}  // namespace dialora
