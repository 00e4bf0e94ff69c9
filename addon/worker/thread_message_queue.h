// A thread's message queue: the stand-in for PostThreadMessage, GetMessage and PeekMessage.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "addon/worker/scan_messages.h"

namespace dialora {

struct ThreadMessage {
  unsigned message = 0;
  std::uintptr_t wParam = 0;
  std::unique_ptr<ScanJob> job;  // the request's record (lParam); freed with the message
};

// Thread-safe. Once closed (its thread has ended) posts fail and the sender keeps, and so frees,
// what it meant to hand over.
class ThreadMessageQueue {
 public:
  // False when the queue is closed; `message` is then left with the caller.
  bool post(ThreadMessage& message) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(message));
    changed_.notify_one();
    return true;
  }
  // Waits for a message and takes it. Returns false for the quit message (and once the queue is
  // closed), true for any other.
  bool get(ThreadMessage& out) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !queue_.empty() || closed_; });
    if (queue_.empty()) return false;
    out = std::move(queue_.front());
    queue_.pop_front();
    return out.message != kQuitMessage;
  }
  // Takes the next message if there is one, without waiting.
  bool peek(ThreadMessage& out) {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    out = std::move(queue_.front());
    queue_.pop_front();
    return true;
  }
  // Puts `messages` back at the front of the queue, in their order (freed when closed).
  void putBack(std::vector<ThreadMessage>& messages) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) queue_.push_front(std::move(*it));
    if (!messages.empty()) changed_.notify_one();
  }
  // Refuses further posts and frees what is still queued (their documents are released).
  void close() {
    std::deque<ThreadMessage> left;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      left.swap(queue_);
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ThreadMessage> queue_;
  bool closed_ = false;
};

}  // namespace dialora
