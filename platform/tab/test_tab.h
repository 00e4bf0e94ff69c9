// A tab for tests: an in-process document on a loop of its own, whose browser events the test
// raises, so that add-on code runs as it would in the browser, without one.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/tab/browser_tab.h"

namespace dialora {

// The test side (load, raise, setVisible, setFocused, quit) may be called from any thread: each
// posts to the tab's loop. The document is an in-process one behind a lock (lockedDocument), so
// that the tab's thread, the worker and the test may all use it.
class TestTab : public BrowserTab {
 public:
  // A tab showing `html` at `url`, not loaded yet (no event raised).
  explicit TestTab(const std::string& html = "", const std::string& url = "about:blank");
  TestTab(const TestTab&) = delete;
  TestTab& operator=(const TestTab&) = delete;
  // Stops the tab's loop after the events already raised have been handled.
  // REQUIRES: not called on the tab's loop.
  ~TestTab() override;

  DomResult<DocumentPtr> topDocument() const override;
  bool visible() const override { return visible_.load(); }
  bool focused() const override { return focused_.load(); }
  TaskLoop& loop() const override { return loop_; }
  void setSink(EventSink sink) override;

  // Shows `html` at `url`, raising what a browser raises for a top-level load: BeforeNavigate2,
  // NavigateComplete2, DownloadComplete and DocumentComplete.
  void load(const std::string& html, const std::string& url = "about:blank");
  // Raises one event.
  void raise(const BrowserEvent& event);
  // Shows or hides the tab (WindowStateChanged when it changes); gives or takes the focus.
  void setVisible(bool visible);
  void setFocused(bool focused) { focused_ = focused; }
  // Raises quit; later events are not delivered.
  void quit();

  // The document's markup now (taken under the document's lock, so it may be read while a scan
  // or a link pass runs).
  std::string html() const;

 private:
  void deliver(const BrowserEvent& event);  // tab's loop

  mutable std::mutex mutex_;  // guards document_
  DocumentPtr document_;
  std::atomic<bool> visible_{true};
  std::atomic<bool> focused_{true};
  std::atomic<bool> quit_{false};
  EventSink sink_;            // tab's loop only
  bool quitRaised_ = false;   // tab's loop only
  mutable TaskLoop loop_;     // last: stopped and joined first
};

}  // namespace dialora
