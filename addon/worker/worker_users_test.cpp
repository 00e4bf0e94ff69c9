/*
 * Takes one WorkerModuleState through two attaches, two detaches and a fresh start-up, and uses a
 * makeScanner hook to count how often a worker builds its scanner.
 */
#include "addon/worker/worker_users.h"

#include <atomic>

#include <gtest/gtest.h>

namespace dialora {
namespace {

TEST(WorkerUsers, UsersShareOneWorkerTheLastStopsItAndTheNextGetsAFreshOne) {
  WorkerModuleState module;
  std::atomic<int> made{0};
  module.makeScanner = [&made] {
    ++made;
    return [](Document&, const SyncContext&, std::int32_t) -> std::int32_t { return 0; };
  };
  BusySemaphore first(1), second(1), third(1);
  // Both attaches are expected to return the same worker; only the first creates and resumes it.
  BackgroundThread* a = attachWorker(module);
  BackgroundThread* b = attachWorker(module);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(module.workerUsers, 2);

  EXPECT_FALSE(detachWorker(module, a, first));
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(module.sharedWorker.get(), b) << "the worker went while a user remained";
  // Nothing held the semaphore, so detachWorker took it at once and kept it; a second take
  // therefore fails.
  EXPECT_FALSE(first.try_acquire()) << "a leaving user keeps its page's semaphore";

  EXPECT_TRUE(detachWorker(module, b, second));
  EXPECT_EQ(module.sharedWorker, nullptr);
  EXPECT_EQ(module.workerUsers, 0);
  EXPECT_EQ(made.load(), 1);

  BackgroundThread* c = attachWorker(module);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(module.workerUsers, 1);
  EXPECT_TRUE(detachWorker(module, c, third));
  EXPECT_EQ(made.load(), 2) << "the next start-up did not create a new worker";
}

}  // namespace
}  // namespace dialora
