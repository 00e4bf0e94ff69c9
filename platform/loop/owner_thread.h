// Checks, in debug builds, that an object's methods run on its owner thread.
#pragma once

#include <cassert>
#include <memory>

#include "platform/loop/task_loop.h"

namespace dialora {

// The owner thread of an object that lives on a task loop: the loop's thread, or any thread once
// that thread has ended (nothing else can run there then).
class OwnerThread {
 public:
  explicit OwnerThread(const TaskLoop& loop) : core_(loop.core()) {}
  bool isCurrent() const;

 private:
  std::shared_ptr<LoopCore> core_;
};

}  // namespace dialora

// Asserts that the caller is on `owner`'s thread (an OwnerThread, a MessageWindow or anything
// with onOwnerThread()). Compiles away in release builds.
#define DIALORA_ASSERT_OWNER_THREAD(owner) assert(::dialora::detail::onOwner(owner))

namespace dialora::detail {
inline bool onOwner(const OwnerThread& owner) { return owner.isCurrent(); }
template <class T>
bool onOwner(const T& owner) {
  return owner.onOwnerThread();
}
}  // namespace dialora::detail
