// The process's one worker and the objects that share it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "addon/worker/background_thread.h"

namespace dialora {

// The module-wide worker share: kept by the add-on's module object (one per process); tests make
// their own. workerUsersMutex guards sharedWorker and workerUsers, and is held only for those.
struct WorkerModuleState {
  std::unique_ptr<BackgroundThread> sharedWorker;
  std::mutex workerUsersMutex;
  std::int32_t workerUsers = 0;
  // How a new worker builds its scanner (set before the first attach; tests put a hook in).
  ScannerFactory makeScanner = pageScannerFactory();
};

// The process's share record.
WorkerModuleState& processWorkerState();

// Counts a user in and gives the shared worker, creating and resuming it when there is none.
// Null when a worker cannot be created.
BackgroundThread* attachWorker(WorkerModuleState& module);

// Counts a user off. While others remain, waits up to 4000 ms for `busySemaphore` (so that a scan
// of the caller's page can end first) and keeps it taken. The last user stops the worker
// (requestStop, quit message, 100 ms, stop) and destroys it. `worker` is set to null. Returns
// whether the caller was the last user.
bool detachWorker(WorkerModuleState& module, BackgroundThread*& worker,
                  BusySemaphore& busySemaphore);

}  // namespace dialora
