// The browser host: Chromium with one thread per tab, as the add-on expects of its browser.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "host/browser/chromium_tab.h"
#include "platform/browser/devtools_client.h"
#include "platform/loop/task_loop.h"

namespace dialora {

// Starts Chromium and gives every tab (the first one, those opened with openTab, those the pages
// open) a task loop of its own, on which the tab's ChromiumTab lives and its events arrive. The
// host's own loop handles the coming and going of tabs.
//
// Thread-safe: openTab, hasFocus and stop may be called from any thread.
class BrowserHost {
 public:
  // Runs on the new tab's loop when a tab appears; returns the sink for the tab's events (the
  // add-on's object for the tab). The host drops the sink on the tab's loop after the tab's quit.
  using TabStarted = std::function<BrowserTab::EventSink(const std::shared_ptr<ChromiumTab>&)>;

  // Starts the browser. On failure returns null and sets *error.
  static std::unique_ptr<BrowserHost> start(const ChromiumOptions& options, TabStarted onTab,
                                            std::string* error);
  BrowserHost(const BrowserHost&) = delete;
  BrowserHost& operator=(const BrowserHost&) = delete;
  // Closes the browser and ends every tab's loop.
  // REQUIRES: run() is not running (it has returned, or was never called).
  ~BrowserHost();

  // Opens `url` in a new tab (of a window of its own with `newWindow`, so that it is the shown
  // tab there); returns the tab's target id, or "" on failure.
  std::string openTab(const std::string& url, bool newWindow = false);
  // Whether the browser has the focus: one of its tabs shows a document that has it. This is the
  // add-on's "foreground" test.
  bool hasFocus() const;
  // Waits until the browser has gone and every tab has quit.
  void run();
  // Asks the browser to close; run() then returns once the tabs have quit.
  void stop();

  const std::shared_ptr<DevToolsClient>& client() const { return client_; }

 private:
  struct TabThread {
    TaskLoop loop;
    std::shared_ptr<ChromiumTab> tab;  // set on the tab's loop, then read under mutex_
  };

  BrowserHost(std::shared_ptr<DevToolsClient> client, TabStarted onTab, bool headless);
  void onPage(const PageTarget& page);  // host loop
  void retire(const std::string& targetId);  // host loop
  void finishIfDone();  // host loop
  void endThread(TabThread& t);  // ends the tab's routing, drops its sink, then ends its loop

  std::shared_ptr<DevToolsClient> client_;
  TabStarted onTab_;
  bool headless_ = false;
  mutable std::mutex mutex_;  // guards tabs_, browserGone_ and finished_
  std::condition_variable finishedChanged_;
  std::map<std::string, std::unique_ptr<TabThread>> tabs_;  // by target id
  bool browserGone_ = false;
  bool finished_ = false;  // the browser has gone and every tab has quit
  TaskLoop loop_;  // the host's loop; last, so that it ends before the members it uses
};

}  // namespace dialora
