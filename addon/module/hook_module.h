// The module object of the add-on library: one per process, from the library's load to its
// unload. It counts what keeps the library loaded, serialises the creation of class objects and
// carries the process-wide worker fields the Browser Helper Objects share.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "addon/worker/worker_users.h"
#include "platform/com/com.h"

namespace dialora::hook {

class CDialoraHookModule {
 public:
  CDialoraHookModule() = default;
  CDialoraHookModule(const CDialoraHookModule&) = delete;
  CDialoraHookModule& operator=(const CDialoraHookModule&) = delete;

  // Interlocked; return the new count.
  std::int32_t Lock() { return ++lockCount_; }
  std::int32_t Unlock() { return --lockCount_; }
  std::int32_t GetLockCount() const { return lockCount_.load(); }

  const com::GUID& libraryId() const;      // the type library's identifier
  const com::GUID& applicationId() const;  // the "APPID" replacement of the scripts

  // Serialises the creation of class objects.
  std::mutex& classObjectLock() { return classObjectLock_; }

  // The process's one worker thread and its users, shared by the Browser Helper Objects
  // (attachWorker, detachWorker).
  WorkerModuleState& workerState() { return workerState_; }

 private:
  std::atomic<std::int32_t> lockCount_{0};  // objects + class-object locks + outside class-object refs
  std::mutex classObjectLock_;
  WorkerModuleState workerState_;
};

// The process's module object, made on first use (at the library's load).
CDialoraHookModule& HookModule();

}  // namespace dialora::hook
