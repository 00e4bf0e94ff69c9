// One tab of the browser, seen from the host: its page session, its events, its top document.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "host/browser/browser_events.h"
#include "platform/browser/devtools_client.h"
#include "platform/dom/document.h"

namespace dialora {

// Turns the DevTools events of one page target into the browser events of the add-on and gives
// the tab's top document.
//
// Lives on the tab's thread: attach(), the event sink and every event run there, one at a time,
// in the order the browser sent them. topDocument(), visible() and focused() may be called from
// any thread (the add-on's worker asks for the document while the tab thread runs).
//
// Visibility and focus have no protocol event: a small script in an isolated world of every new
// document (out of the page's own scripts' reach) reports visibilitychange, focus and blur
// through a binding.
class BrowserTab : public std::enable_shared_from_this<BrowserTab> {
 public:
  using EventSink = std::function<void(const BrowserEvent&)>;

  // Takes over the page: routes its events here, sets up the page domains and the state script,
  // then lets the page run. `sink` receives every browser event on `tabExecutor`.
  // REQUIRES: called on the thread of `tabExecutor`.
  static std::shared_ptr<BrowserTab> attach(std::shared_ptr<DevToolsClient> client,
                                            const PageTarget& page,
                                            DevToolsClient::Executor tabExecutor, EventSink sink);

  BrowserTab(const BrowserTab&) = delete;
  BrowserTab& operator=(const BrowserTab&) = delete;
  ~BrowserTab();

  // The document shown in the tab now, over DevTools (thread-safe).
  DomResult<DocumentPtr> topDocument() const;
  bool visible() const { return visible_.load(); }
  bool focused() const { return focused_.load(); }
  bool closed() const { return closed_.load(); }
  const std::string& targetId() const { return page_.targetId; }
  const std::string& sessionId() const { return page_.sessionId; }
  const std::shared_ptr<DevToolsClient>& client() const { return client_; }
  // The executor of the tab's thread.
  const DevToolsClient::Executor& executor() const { return executor_; }

  // Sets where the tab's browser events go. REQUIRES: called on the tab's thread.
  void setSink(EventSink sink) { sink_ = std::move(sink); }

  // Loads `url` in the tab (thread-safe). Returns whether the browser started the navigation.
  bool navigate(const std::string& url);
  // Tells the tab that the browser has gone: raises quit once (on the tab's thread).
  void browserClosed();

 private:
  BrowserTab(std::shared_ptr<DevToolsClient> client, const PageTarget& page,
             DevToolsClient::Executor executor, EventSink sink);
  void handle(const DevToolsEvent& event);
  void onState(const std::string& payload);
  void raise(BrowserEvent event);
  void raiseQuit();

  std::shared_ptr<DevToolsClient> client_;
  PageTarget page_;
  DevToolsClient::Executor executor_;
  EventSink sink_;
  std::string mainFrameId_;  // tab thread only
  std::map<std::string, std::string> frameUrls_;  // frame id -> address (tab thread only)
  std::atomic<bool> visible_{true};
  std::atomic<bool> focused_{false};
  std::atomic<bool> closed_{false};
  bool quitRaised_ = false;  // tab thread only
};

}  // namespace dialora
