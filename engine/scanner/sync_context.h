// A page's generation counter. The object that shows a page advances it whenever the page may have
// changed; whoever works on the page from another thread compares it with the value its request
// carries to notice that the page is no longer the one it was asked to work on.
#pragma once

#include <atomic>
#include <cstdint>

namespace dialora {

// Owned by the tab's object; advanced on the tab's thread, read from any thread.
class SyncContext {
 public:
  SyncContext() = default;
  SyncContext(const SyncContext&) = delete;
  SyncContext& operator=(const SyncContext&) = delete;
  virtual ~SyncContext() = default;

  // The current generation (0 at construction).
  virtual std::int32_t current() const { return counter_.load(std::memory_order_relaxed); }
  // Moves to the next generation atomically and returns it (wrapping past the largest value).
  virtual std::int32_t advance() { return counter_.fetch_add(1, std::memory_order_relaxed) + 1; }

 private:
  std::atomic<std::int32_t> counter_{0};
};

}  // namespace dialora
