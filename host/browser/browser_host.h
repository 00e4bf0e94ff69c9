// The browser host: Chromium with one thread per tab, as the add-on expects of its browser.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "host/browser/browser_tab.h"
#include "platform/browser/devtools_client.h"

namespace dialora {

// Starts Chromium and gives every tab (the first one, those opened with openTab, those the pages
// open) its own thread with an event loop, on which the tab's BrowserTab lives and its events
// arrive. The host's own loop (run) handles the coming and going of tabs.
//
// Thread-safe: openTab, hasFocus and stop may be called from any thread.
class BrowserHost {
 public:
  // Runs on the new tab's thread when a tab appears; returns the sink for the tab's events.
  using TabStarted = std::function<BrowserTab::EventSink(const std::shared_ptr<BrowserTab>&)>;

  // Starts the browser. On failure returns null and sets *error.
  static std::unique_ptr<BrowserHost> start(const ChromiumOptions& options, TabStarted onTab,
                                            std::string* error);
  BrowserHost(const BrowserHost&) = delete;
  BrowserHost& operator=(const BrowserHost&) = delete;
  // Closes the browser and joins every tab thread.
  // REQUIRES: run() is not running (it has returned, or was never called).
  ~BrowserHost();

  // Opens `url` in a new tab; returns the tab's target id, or "" on failure.
  std::string openTab(const std::string& url);
  // Whether the browser has the focus: one of its tabs shows a document that has it. This is the
  // add-on's "foreground" test.
  bool hasFocus() const;
  // Runs the host's loop until the browser has gone and every tab has quit.
  void run();
  // Asks the browser to close; run() then returns once the tabs have quit.
  void stop();

  const std::shared_ptr<DevToolsClient>& client() const { return client_; }

 private:
  struct TabThread {
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{
        io.get_executor()};
    std::thread thread;
    std::shared_ptr<BrowserTab> tab;  // set on the tab's thread, then read under mutex_
  };

  BrowserHost(std::shared_ptr<DevToolsClient> client, TabStarted onTab);
  void onPage(const PageTarget& page);  // host thread
  void retire(const std::string& targetId);  // host thread
  void finishIfDone();  // host thread
  void endThread(TabThread& t);  // ends the tab's routing, then its thread

  std::shared_ptr<DevToolsClient> client_;
  TabStarted onTab_;
  boost::asio::io_context io_;  // the host's loop
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  mutable std::mutex mutex_;  // guards tabs_ and browserGone_
  std::map<std::string, std::unique_ptr<TabThread>> tabs_;  // by target id
  bool browserGone_ = false;
};

}  // namespace dialora
