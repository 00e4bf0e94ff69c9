// The add-on's worker: one thread per process that scans pages, one at a time, off the tabs'
// threads, and replies to the tab that asked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/scanner/sync_context.h"
#include "platform/dom/document.h"
#include "platform/loop/message_window.h"
#include "platform/loop/task_loop.h"

namespace dialora {

// Scans one document. `generation` is the page's generation counter, `expected` its value when
// the scan was asked for; the scan gives up when the two differ.
using PageScanFunction =
    std::function<int(const DocumentPtr& document, SyncContext& generation, int expected)>;

// One scan request: the page's document and generation.
struct ScanJob {
  DocumentPtr document;
  std::int32_t generation = 0;  // the page's generation when the scan was asked for
  std::shared_ptr<SyncContext> generationSource;  // shared, so it outlives a queued job
};

// What a scan gives back to the tab.
struct ScanOutcome {
  std::int32_t generation = 0;  // copied from the job
  int count = 0;                // the scan's count
  std::string url;              // the document's address as the scan found it
};

// Owner: whoever creates it (the host program, for the whole process). scan() may be called from
// any thread; the scans run on the worker's own thread in the order they were asked for.
class ScanWorker {
 public:
  explicit ScanWorker(PageScanFunction scan);
  ScanWorker(const ScanWorker&) = delete;
  ScanWorker& operator=(const ScanWorker&) = delete;
  // Finishes the scans already asked for, then ends the thread.
  ~ScanWorker() = default;

  // Scans the job's document on the worker, then runs `done` with the outcome on the owner thread
  // of `replyTo`, if that window still exists then. Returns false when the worker has stopped.
  bool scan(ScanJob job, WindowRef replyTo, std::function<void(const ScanOutcome&)> done);

  TaskLoop& loop() { return loop_; }

 private:
  PageScanFunction scan_;
  TaskLoop loop_;  // last: its thread ends before the scan function goes
};

}  // namespace dialora
