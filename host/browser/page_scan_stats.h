// What one scan of a page cost, as dialora-browser --stats prints it, and the scan that measures it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "engine/scanner/page_scanner.h"
#include "engine/scanner/sync_context.h"
#include "platform/dom/document.h"

namespace dialora {

struct PageScanStats {
  int result = 0;                // the scanner's count
  std::uint64_t roundTrips = 0;  // DevTools calls the scan waited for (0 in process)
  double milliseconds = 0;       // from the scan's start to its end, writes included
};

// The latest stats per page address. Thread-safe: the scan thread records, the tabs' threads take.
class PageScanStatsLog {
 public:
  void record(const std::string& url, const PageScanStats& stats) {
    std::lock_guard lock(mutex_);
    latest_[url] = stats;
  }
  // The latest stats recorded for `url`, removed from the log; nothing when there are none.
  std::optional<PageScanStats> take(const std::string& url) {
    std::lock_guard lock(mutex_);
    auto it = latest_.find(url);
    if (it == latest_.end()) return std::nullopt;
    PageScanStats stats = it->second;
    latest_.erase(it);
    return stats;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, PageScanStats> latest_;
};

// Scans one page with `scanner` as the host does and gives the scanner's count. A scan whose
// writes the page refused (it changed since it was read) advances the page's generation, so that
// the page is scanned again once it has settled, as after any other change. With a log, the scan's
// cost is recorded there under the page's address.
int scanPageMeasured(PageScanner& scanner, Document& document, SyncContext& generation,
                     std::int32_t expected, PageScanStatsLog* log);

}  // namespace dialora
