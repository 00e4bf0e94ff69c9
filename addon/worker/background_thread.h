// The add-on's worker: one thread per process that scans the tabs' pages, one request at a time,
// and posts each result back to the window of the tab that asked.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "addon/worker/scan_messages.h"
#include "addon/worker/thread.h"
#include "addon/worker/thread_message_queue.h"

namespace dialora {

// Scans one document for a request; `expected` is the request's generation. Throws when the scan
// cannot end normally (no result is posted then).
using ScanFunction =
    std::function<std::int32_t(Document& document, const SyncContext& source, std::int32_t expected)>;
// Builds the scanner state; called once on the worker's own thread when it starts.
using ScannerFactory = std::function<ScanFunction()>;

// The scanner the add-on uses: the patterns and limits of the registry (built on the worker).
ScannerFactory pageScannerFactory();

class BackgroundThread : public Thread {
 public:
  explicit BackgroundThread(ScannerFactory makeScanner = pageScannerFactory());
  // Closes the queue (queued requests are freed); the thread itself is not stopped.
  ~BackgroundThread() override;

  // The worker's message loop; returns -1.
  int run() override;

  // Posts a message to the worker's thread (PostThreadMessage). False when the worker's loop has
  // ended: the message, and its record, stay with the caller.
  bool postThreadMessage(ThreadMessage& message);

 private:
  // Everything the loop uses, shared with the thread, so that a thread given up by stop() never
  // touches a freed object.
  struct State {
    ScannerFactory makeScanner;
    ThreadMessageQueue queue;
    // The request in hand (the scanner state of one request: its generation, source, window).
    std::int32_t generation = 0;
    std::shared_ptr<SyncContext> generationSource;
    WindowRef notifyWindow;
  };

  static int runLoop(State& state, const std::atomic<bool>& stopRequested);
  static void drain(ThreadMessageQueue& queue, ThreadMessage& inHand);
  static void handleRequest(State& state, const ScanFunction& scan, std::unique_ptr<ScanJob> job);

  std::shared_ptr<State> state_;
};

}  // namespace dialora
