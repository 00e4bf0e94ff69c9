// One tab of Chromium, seen from the host: its page session, its events, its top document.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "host/browser/call_link_agent.h"
#include "platform/browser/devtools_client.h"
#include "platform/dom/document.h"
#include "platform/tab/browser_tab.h"

namespace dialora {

// Turns the DevTools events of one page target into the browser events of the add-on and gives
// the tab's top document.
//
// Lives on the tab's loop: attach(), the event sink and every event run there, one at a time,
// in the order the browser sent them. topDocument(), visible() and focused() may be called from
// any thread (the add-on's worker asks for the document while the tab thread runs).
//
// Visibility and focus have no protocol event: a small script in an isolated world of every new
// document (out of the page's own scripts' reach) reports visibilitychange, focus and blur
// through a binding.
class ChromiumTab : public BrowserTab, public std::enable_shared_from_this<ChromiumTab> {
 public:
  // Takes over the page: routes its events here, sets up the page domains and the state script,
  // then lets the page run. `sink` receives every browser event on `loop`.
  // REQUIRES: called on `loop`, which runs until the tab's routing has been cleared.
  static std::shared_ptr<ChromiumTab> attach(std::shared_ptr<DevToolsClient> client,
                                             const PageTarget& page, TaskLoop& loop,
                                             EventSink sink);

  ChromiumTab(const ChromiumTab&) = delete;
  ChromiumTab& operator=(const ChromiumTab&) = delete;
  ~ChromiumTab() override;

  // The document shown in the tab now, over DevTools (thread-safe).
  DomResult<DocumentPtr> topDocument() const override;
  bool visible() const override { return visible_.load(); }
  // Whether the tab's document has the input focus; always true in a headless browser (below).
  bool focused() const override { return headless_.load() || focused_.load(); }
  TaskLoop& loop() const override { return loop_; }
  // Sets where the tab's browser events go. REQUIRES: called on the tab's loop.
  void setSink(EventSink sink) override { sink_ = std::move(sink); }
  void setCallUrlSource(CallUrlSource source) override { links_.setUrlSource(std::move(source)); }

  bool closed() const { return closed_.load(); }
  const std::string& targetId() const { return page_.targetId; }
  const std::string& sessionId() const { return page_.sessionId; }
  const std::shared_ptr<DevToolsClient>& client() const { return client_; }

  // Loads `url` in the tab (thread-safe). Returns whether the browser started the navigation.
  bool navigate(const std::string& url);
  // Tells the tab that the browser has gone: raises quit once (on the tab's thread).
  void browserClosed();
  // The browser is headless: it has no window that another program could take the foreground
  // from, and it gives the input focus to one of its pages only, so every page counts as focused.
  void setHeadless(bool headless) { headless_ = headless; }

 private:
  ChromiumTab(std::shared_ptr<DevToolsClient> client, const PageTarget& page, TaskLoop& loop,
              EventSink sink);
  void handle(const DevToolsEvent& event);
  void onState(const std::string& payload);
  void raise(BrowserEvent event);
  void raiseQuit();

  std::shared_ptr<DevToolsClient> client_;
  PageTarget page_;
  TaskLoop& loop_;
  EventSink sink_;
  CallLinkAgent links_;  // the call links' agent and the popup's loading
  std::string mainFrameId_;  // tab thread only
  std::map<std::string, std::string> frameUrls_;  // frame id -> address (tab thread only)
  std::atomic<bool> visible_{true};
  std::atomic<bool> focused_{false};
  std::atomic<bool> headless_{false};
  std::atomic<bool> closed_{false};
  bool quitRaised_ = false;  // tab thread only
};

}  // namespace dialora
