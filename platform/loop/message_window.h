// The stand-in for a hidden window: messages posted to it (PostMessage), timers by identifier
// (SetTimer, KillTimer) and a handle that tells whether it still exists (IsWindow).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <boost/asio/steady_timer.hpp>

#include "platform/loop/task_loop.h"

namespace dialora {

struct WindowState;

// A message posted to a window (PostMessage): its identifier, a small number and a record that
// belongs to the receiver (dropped unread when the window has gone).
struct WindowMessage {
  unsigned message = 0;
  std::uintptr_t wParam = 0;
  std::shared_ptr<void> lParam;
};

// A weak reference to a message window: copyable, usable from any thread, and safe after the
// window has gone (it then reports it gone and drops what is posted).
class WindowRef {
 public:
  WindowRef() = default;  // refers to no window

  // Whether the window still exists.
  bool alive() const;
  // Runs `task` on the window's owner thread, provided the window still exists when the task's
  // turn comes; otherwise the task is destroyed unrun. Returns false, and drops the task, when the
  // window has already gone or its loop is stopping.
  bool post(Task task) const;
  // Delivers `message` to the window's message handler on its owner thread, under the same rule
  // as post: a message for a window that has gone is dropped with its record.
  bool postMessage(WindowMessage message) const;

  friend bool operator==(const WindowRef& a, const WindowRef& b) { return a.state_ == b.state_; }

 private:
  friend class MessageWindow;
  explicit WindowRef(std::shared_ptr<WindowState> state) : state_(std::move(state)) {}
  std::shared_ptr<WindowState> state_;
};

// A window on a task loop, owned by one object that lives on that loop's thread. Messages (tasks)
// posted to it and its timers reach the object only while the window exists: make the window the
// object's last member, so that it goes first, and nothing posted or timed can reach the object
// once its destruction has begun.
//
// Owner thread: the loop's thread. Every method except ref() and post() runs there (checked in
// debug builds); once the loop's thread has ended, the window may be destroyed on any thread.
class MessageWindow {
 public:
  using TimerHandler = std::function<void(int id)>;
  using MessageHandler = std::function<void(WindowMessage& message)>;

  // A window on `loop`; `onTimer` receives the identifier of each timer that expires.
  MessageWindow(TaskLoop& loop, TimerHandler onTimer);
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;
  // Kills every timer; what is still posted to the window is dropped.
  ~MessageWindow();

  // The handle other threads keep to post here and to tell whether the window still exists.
  WindowRef ref() const { return WindowRef(state_); }
  // As ref().post(task).
  bool post(Task task) const { return ref().post(std::move(task)); }

  // Starts timer `id`: it expires every `period` until killed. Setting a timer that is running
  // restarts it with the new period.
  void setTimer(int id, std::chrono::milliseconds period);
  // Stops timer `id`; an expiry already due is not delivered. An unknown id does nothing.
  void killTimer(int id);
  // Whether timer `id` is set.
  bool timerSet(int id) const;

  // Where messages posted with WindowRef::postMessage go (null: they are dropped).
  void setMessageHandler(MessageHandler handler);

  // Whether the caller is on the window's owner thread.
  bool onOwnerThread() const;

 private:
  struct Timer {
    std::unique_ptr<boost::asio::steady_timer> timer;
    std::chrono::milliseconds period{0};
    std::uint64_t serial = 0;  // which setting of the timer a pending expiry belongs to
  };

  void arm(int id, Timer& timer);
  void expired(int id, std::uint64_t serial);

  std::shared_ptr<WindowState> state_;
  TimerHandler onTimer_;
  std::map<int, Timer> timers_;  // by id; owner thread only
  std::uint64_t nextSerial_ = 0;
};

}  // namespace dialora
