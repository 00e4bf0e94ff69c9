/*
 * Wraps one scanRequest between two reads of the document's DevTools round-trip counter and of a
 * steady clock, and keeps only the differences. It then advances the generation for a changed page
 * and, with a log, records the count, trips and time under the page's address.
 */
#include "host/browser/page_scan_stats.h"

#include <chrono>

#include "platform/dom/devtools/devtools_document.h"

namespace dialora {

int scanPageMeasured(PageScanner& scanner, Document& document, SyncContext& generation,
                     std::int32_t expected, PageScanStatsLog* log) {
  // The counter is read before the clock starts, so this read is not timed.
  const std::uint64_t tripsBefore = devToolsRoundTrips(document);
  const auto start = std::chrono::steady_clock::now();
  ScanRequestResult r = scanner.scanRequest(document, &generation, expected);
  const auto end = std::chrono::steady_clock::now();
  const std::uint64_t trips = devToolsRoundTrips(document) - tripsBefore;
  if (r.pageChanged) generation.advance();
  if (log != nullptr) {
    // The address is read after the measured time: it is not part of the scan.
    DomResult<std::string> url = document.url();
    log->record(url.available() ? url.value() : std::string(),
                {r.count, trips, std::chrono::duration<double, std::milli>(end - start).count()});
  }
  return r.count;
}

}  // namespace dialora
