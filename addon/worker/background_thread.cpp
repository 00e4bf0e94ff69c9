#include "addon/worker/background_thread.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/scanner/page_scanner.h"

namespace dialora {

ScannerFactory pageScannerFactory() {
  return [] {
    auto scanner = std::make_shared<PageScanner>(loadPageScanner());
    return [scanner](Document& document, const SyncContext& source, std::int32_t expected) {
      ScanRequestResult r = scanner->scanRequest(document, &source, expected);
      if (!r.completed) throw std::runtime_error("the scan ended on a pattern error");
      return static_cast<std::int32_t>(r.count);
    };
  };
}

BackgroundThread::BackgroundThread(ScannerFactory makeScanner)
    : state_(std::make_shared<State>()) {
  state_->makeScanner = std::move(makeScanner);
}

BackgroundThread::~BackgroundThread() { state_->queue.close(); }

bool BackgroundThread::postThreadMessage(ThreadMessage& message) {
  return state_->queue.post(message);
}

int BackgroundThread::run() {
  // From here on only the shared state is used: the object may go while a scan still runs.
  std::shared_ptr<State> state = state_;
  std::shared_ptr<const std::atomic<bool>> stop = stopFlag();
  return runLoop(*state, *stop);
}

int BackgroundThread::runLoop(State& state, const std::atomic<bool>& stopRequested) {
  // The queue exists from the object's construction, so requests posted before the thread first
  // ran are kept. Build the scanner state here, on the worker's own thread.
  ScanFunction scan = state.makeScanner ? state.makeScanner() : ScanFunction();
  ThreadMessage inHand;
  while (state.queue.get(inHand) && !stopRequested.load()) {
    drain(state.queue, inHand);
    if (inHand.message == kQuitMessage) break;
    if (inHand.message == kScanRequestMessage && inHand.wParam == 1 && inHand.job && scan) {
      handleRequest(state, scan, std::move(inHand.job));
    }
    inHand = ThreadMessage();  // anything else is ignored, its record freed
  }
  state.queue.close();  // requests still queued are freed
  return -1;
}

// Drain: a newer request replaces the one in hand, and any other message replaces it and ends the
// draining. A request replaced unhandled is freed, which releases its document. Requests are
// replaced only by newer ones for the same page (the same generation counter): requests of other
// pages met on the way stay queued, in their order, behind the one in hand. (Were they replaced
// too, tabs that load together, whose rescans then keep in step, would starve all but the last.)
void BackgroundThread::drain(ThreadMessageQueue& queue, ThreadMessage& inHand) {
  auto page = [](const ThreadMessage& m) -> const void* {
    return m.job ? m.job->generationSource.get() : nullptr;
  };
  std::vector<ThreadMessage> held;  // in hand first, then requests of other pages
  held.push_back(std::move(inHand));
  ThreadMessage next;
  while (queue.peek(next)) {
    if (next.message != kScanRequestMessage || held.front().message != kScanRequestMessage) {
      held.clear();  // frees what was in hand
      bool request = next.message == kScanRequestMessage;
      held.push_back(std::move(next));
      if (!request) break;
      continue;
    }
    auto same = std::find_if(held.begin(), held.end(),
                             [&](const ThreadMessage& m) { return page(m) == page(next); });
    if (same != held.end()) {
      *same = std::move(next);  // the older request of that page is freed
    } else {
      held.push_back(std::move(next));
    }
  }
  inHand = std::move(held.front());
  held.erase(held.begin());
  queue.putBack(held);
}

void BackgroundThread::handleRequest(State& state, const ScanFunction& scan,
                                     std::unique_ptr<ScanJob> job) {
  state.generation = job->generation;
  state.generationSource = job->generationSource;
  state.notifyWindow = job->notifyWindow;
  DocumentPtr document = std::move(job->document);
  if (!document || !job->generationSource || !job->semaphore) return;
  // Never wait: a tab that is shutting down holds it, and its requests are skipped.
  if (!job->semaphore->try_acquire()) return;
  std::int32_t count = 0;
  bool normal = true;
  try {
    count = scan(*document, *state.generationSource, state.generation);
  } catch (...) {
    normal = false;
  }
  if (normal) {
    auto result = std::make_shared<ScanResult>();
    result->generation = state.generation;
    result->count = count;
    // Delivered only if the window still exists then; otherwise the record is freed.
    state.notifyWindow.postMessage({kScanResultMessage, kScanResultParam, std::move(result)});
  }
  job->semaphore->release();
  document.reset();
  state.generationSource.reset();
  state.notifyWindow = WindowRef();
}

}  // namespace dialora
