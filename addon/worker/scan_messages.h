// The records and messages between a tab's object and the worker: the scan request and its result.
#pragma once

#include <cstdint>
#include <memory>
#include <semaphore>

#include "engine/scanner/sync_context.h"
#include "platform/dom/document.h"
#include "platform/loop/message_window.h"

namespace dialora {

// Message identifiers, as the window system numbers them.
inline constexpr unsigned kQuitMessage = 0x0012;        // ends the worker's loop
inline constexpr unsigned kScanRequestMessage = 0x401;  // to the worker: wParam 1, a ScanJob
inline constexpr unsigned kScanResultMessage = 0x402;   // to a tab's window: wParam 1, a ScanResult
inline constexpr std::uintptr_t kScanResultParam = 1;
inline constexpr std::uintptr_t kSettingsChangedParam = 2;  // same message, wParam 2

// Held by the worker while it scans one tab's page: one scan of a page at a time, and a tab that
// is shutting down keeps it, so that requests still queued for it are skipped.
using BusySemaphore = std::binary_semaphore;

// One scan request. Allocated by the tab's object; owned by the worker once it has taken the
// message. The document is handed over in a form usable on the worker's thread (the tab's
// documents are). The generation counter and the semaphore are shared, so that they stay valid
// while any queued request refers to them, even after their object has gone.
struct ScanJob {
  DocumentPtr document;  // released when the request ends, handled or discarded
  std::int32_t generation = 0;  // the page's generation when the request was made
  std::shared_ptr<SyncContext> generationSource;
  WindowRef notifyWindow;  // the object's hidden window
  std::shared_ptr<BusySemaphore> semaphore;
};

// One scan result. Allocated by the worker; owned by the window that receives it.
struct ScanResult {
  std::int32_t generation = 0;  // copied from the request
  std::int32_t count = 0;       // what the scan returned
};

}  // namespace dialora
