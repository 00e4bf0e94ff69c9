#include "addon/worker/worker_users.h"

#include <chrono>
#include <thread>

namespace dialora {

constexpr auto kBusyWait = std::chrono::milliseconds(4000);
constexpr auto kQuitGrace = std::chrono::milliseconds(100);

WorkerModuleState& processWorkerState() {
  static WorkerModuleState* state = new WorkerModuleState();  // never destroyed: see below
  // Left in place at exit, so that an object or a given-up scan that runs late never meets a
  // destroyed mutex.
  return *state;
}

BackgroundThread* attachWorker(WorkerModuleState& module) {
  std::lock_guard lock(module.workerUsersMutex);
  if (!module.sharedWorker) {
    std::unique_ptr<BackgroundThread> worker;
    try {
      worker = std::make_unique<BackgroundThread>(module.makeScanner);
    } catch (...) {  // no thread could be made
      return nullptr;
    }
    worker->resume();
    module.sharedWorker = std::move(worker);
  }
  ++module.workerUsers;
  return module.sharedWorker.get();
}

bool detachWorker(WorkerModuleState& module, BackgroundThread*& worker,
                  BusySemaphore& busySemaphore) {
  std::unique_ptr<BackgroundThread> last;
  {
    std::lock_guard lock(module.workerUsersMutex);
    if (--module.workerUsers <= 0) {
      module.workerUsers = 0;
      last = std::move(module.sharedWorker);  // a later start-up creates a new worker
    }
  }
  worker = nullptr;
  if (!last) {
    (void)busySemaphore.try_acquire_for(kBusyWait);
    return false;
  }
  last->requestStop();
  ThreadMessage quit{kQuitMessage, 0, nullptr};
  last->postThreadMessage(quit);
  std::this_thread::sleep_for(kQuitGrace);
  last->stop();
  last.reset();
  return true;
}

}  // namespace dialora
