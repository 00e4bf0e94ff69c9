// The add-on's object for one tab: decides from the tab's browser events when its page is
// scanned, and has the worker scan it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "addon/worker/scan_worker.h"
#include "engine/scanner/sync_context.h"
#include "platform/loop/message_window.h"
#include "platform/tab/browser_tab.h"

namespace dialora {

// Every page event advances the page's generation. Once the top document has loaded (or has
// failed to within a minute), the page is scanned 200 ms after its last page event: a burst of
// events (a page with frames raises many) gives one scan. A scan whose page changed meanwhile is
// not reported; the page is scanned again once it has settled.
//
// Owner thread: the tab's loop. Create it there, hand it the tab's events there, and destroy it
// there (the host drops it on the tab's loop after the quit).
class TabAddon {
 public:
  // What the add-on tells its host (on the tab's loop).
  struct Observer {
    // A scan of the page ended: its address and count; count -1 when the page could not be read.
    std::function<void(const std::string& url, int count)> scanned;
    // The tab has quit.
    std::function<void()> quit;
  };

  static constexpr auto kDebounce = std::chrono::milliseconds(200);  // after the last page event
  static constexpr auto kLoadLimit = std::chrono::seconds(60);  // a page that never finishes loading

  // REQUIRES: called on the tab's loop; `worker` outlives this object.
  TabAddon(std::shared_ptr<BrowserTab> tab, ScanWorker& worker, Observer observer);
  TabAddon(const TabAddon&) = delete;
  TabAddon& operator=(const TabAddon&) = delete;
  ~TabAddon();

  // Handles one of the tab's browser events.
  void onEvent(const BrowserEvent& event);

 private:
  enum TimerId : int {
    kDebounceTimer = 1,   // the page has settled: scan it
    kLoadLimitTimer = 5,  // the top document never finished loading: scan what there is
  };

  void onTimer(int id);
  void restartDebounce();
  void waitForLoad();
  void dispatchScan();
  void onScanned(const ScanOutcome& outcome);

  std::shared_ptr<BrowserTab> tab_;
  ScanWorker& worker_;
  Observer observer_;
  std::shared_ptr<SyncContext> generation_;  // shared with the scans on the worker
  bool committed_ = true;  // no top-level navigation is waiting for its document to arrive
  bool loaded_ = false;    // the top document has loaded since the last top-level navigation
  bool quit_ = false;
  MessageWindow window_;  // last: timers and replies stop before the rest goes
};

}  // namespace dialora
