#include "platform/loop/message_window.h"

#include <atomic>

#include "platform/loop/loop_core.h"
#include "platform/loop/owner_thread.h"

namespace dialora {

// Shared by a window and its references. `alive` is cleared on the owner thread when the window
// is destroyed; posted tasks test it on that same thread just before they run.
struct WindowState {
  std::shared_ptr<LoopCore> core;
  std::atomic<bool> alive{true};
  MessageWindow::MessageHandler onMessage;  // owner thread only
};

bool OwnerThread::isCurrent() const { return core_->ownsCurrentThread(); }

bool WindowRef::alive() const { return state_ && state_->alive.load(); }

bool WindowRef::post(Task task) const {
  if (!alive()) return false;
  return state_->core->post([state = state_, task = std::move(task)] {
    if (state->alive.load()) task();
  });
}

bool WindowRef::postMessage(WindowMessage message) const {
  if (!alive()) return false;
  return state_->core->post([state = state_, message = std::move(message)]() mutable {
    if (!state->alive.load()) return;
    MessageWindow::MessageHandler handler = state->onMessage;  // it may destroy the window
    if (handler) handler(message);
  });
}

MessageWindow::MessageWindow(TaskLoop& loop, TimerHandler onTimer)
    : state_(std::make_shared<WindowState>()), onTimer_(std::move(onTimer)) {
  state_->core = loop.core();
}

MessageWindow::~MessageWindow() {
  DIALORA_ASSERT_OWNER_THREAD(*this);
  state_->alive = false;
  state_->onMessage = nullptr;
  timers_.clear();  // cancels them; their handlers see the window gone
}

void MessageWindow::setMessageHandler(MessageHandler handler) {
  DIALORA_ASSERT_OWNER_THREAD(*this);
  state_->onMessage = std::move(handler);
}

bool MessageWindow::onOwnerThread() const { return state_->core->ownsCurrentThread(); }

void MessageWindow::setTimer(int id, std::chrono::milliseconds period) {
  DIALORA_ASSERT_OWNER_THREAD(*this);
  Timer& t = timers_[id];
  if (!t.timer) t.timer = std::make_unique<boost::asio::steady_timer>(state_->core->io());
  t.period = period;
  t.serial = ++nextSerial_;
  arm(id, t);
}

void MessageWindow::arm(int id, Timer& t) {
  t.timer->expires_after(t.period);  // also cancels a wait in progress
  t.timer->async_wait([state = state_, self = this, id, serial = t.serial](
                          const boost::system::error_code& ec) {
    // An expiry already queued when the timer was killed, set again or destroyed is stale.
    if (!ec && state->alive.load()) self->expired(id, serial);
  });
}

void MessageWindow::expired(int id, std::uint64_t serial) {
  auto it = timers_.find(id);
  if (it == timers_.end() || it->second.serial != serial) return;
  arm(id, it->second);  // repeats until killed; the handler may kill or set it again
  TimerHandler handler = onTimer_;  // the handler may destroy the window
  if (handler) handler(id);
}

void MessageWindow::killTimer(int id) {
  DIALORA_ASSERT_OWNER_THREAD(*this);
  timers_.erase(id);
}

bool MessageWindow::timerSet(int id) const {
  DIALORA_ASSERT_OWNER_THREAD(*this);
  return timers_.count(id) != 0;
}

}  // namespace dialora
