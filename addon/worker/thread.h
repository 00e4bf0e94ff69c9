// A thread object in the shape the add-on's worker is built on: created suspended, resumed, asked
// to stop, waited for.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

namespace dialora {

// The operating-system thread starts with the object but runs nothing until resume(); it then
// calls run() and ends with its result as exit code.
//
// Threads here cannot be suspended, reprioritised or terminated from outside; see suspend(),
// setPriority() and stop() for what each does instead.
class Thread {
 public:
  // Creates the thread, held at its start until resume(). Both flags cleared.
  Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Lets go of the thread without stopping it: a thread never resumed ends without running run();
  // one that has ended is joined; one still running is left to end on its own.
  virtual ~Thread();

  // The thread's body; its result is the exit code. This one returns 1.
  virtual int run();
  // Lets the thread run (the first call starts run()) and sets running.
  virtual void resume();
  // Clears running, so that stop() does not wait. A running thread cannot be held here; the
  // add-on never calls this.
  virtual void suspend();
  // The thread keeps its normal priority here (the add-on never asks for another).
  virtual void setPriority(int priority);
  // If running is set and the caller is not the thread itself, waits up to 3000 ms for the thread
  // to end. A thread cannot be terminated here: one still running after the wait is given up. It
  // goes on until its work returns and then ends by itself; whatever it still uses it holds a
  // share of (see BackgroundThread), so nothing it touches is freed under it, and a given-up
  // thread does not keep the process from exiting.
  virtual void stop();
  // Sets stopRequested.
  virtual void requestStop();

  // The thread's id (stand-in for the thread id requests are posted to).
  std::thread::id threadId() const { return id_; }
  // Whether the thread has ended (run() returned, or it never ran). Its exit code then.
  bool ended() const;
  int exitCode() const;
  // Whether stop() gave the thread up while it was still running.
  bool givenUp() const;

 protected:
  bool stopRequested() const { return stopRequested_->load(); }
  // The flag itself, for a body that must not touch the object (it may go first).
  std::shared_ptr<const std::atomic<bool>> stopFlag() const { return stopRequested_; }

 private:
  struct Control;  // shared by this object and its thread

  std::shared_ptr<Control> control_;
  std::thread thread_;
  std::thread::id id_;
  std::atomic<bool> running_{false};
  std::shared_ptr<std::atomic<bool>> stopRequested_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace dialora
