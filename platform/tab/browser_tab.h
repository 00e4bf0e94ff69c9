// One browser tab as the add-on sees it: the document it shows, the events it raises, whether it
// is visible and has the focus, and the loop of the thread it lives on. The browser host
// implements it for Chromium; TestTab implements it on an in-process document.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/dom/document.h"
#include "platform/loop/task_loop.h"
#include "platform/tab/browser_events.h"

namespace dialora {

// Owner thread: the tab's loop. Every event reaches the sink there, one at a time, in the order
// the browser raised them; the last one is quit. topDocument(), visible() and focused() may be
// called from any thread.
class BrowserTab {
 public:
  using EventSink = std::function<void(const BrowserEvent&)>;

  virtual ~BrowserTab() = default;

  // The document the tab shows now; fails once the tab has quit.
  virtual DomResult<DocumentPtr> topDocument() const = 0;
  // Whether the tab is visible to the user.
  virtual bool visible() const = 0;
  // Whether the tab's document has the input focus.
  virtual bool focused() const = 0;
  // The loop of the tab's thread, on which its events arrive and its add-on object lives. It
  // runs until the tab's quit has been handled.
  virtual TaskLoop& loop() const = 0;
  // Sets where the tab's events go (null: nowhere). REQUIRES: called on the tab's loop.
  virtual void setSink(EventSink sink) = 0;
  // Where a tab that opens calls itself (its call links' popup loaded by the host on a real
  // press) gets the full call URL for a link's address; empty opens nothing. A null source opens
  // nothing. Tabs without that part ignore it. Thread-safe; the source is called on the loop.
  using CallUrlSource = std::function<std::string(const std::string& linkUrl)>;
  virtual void setCallUrlSource(CallUrlSource) {}

  // The tab's event connection point, through which the add-on's object subscribes: `sink`
  // receives every event from now on, before the sink of setSink. Returns the subscription's
  // cookie (never 0). REQUIRES: called on the tab's loop, as is unadvise.
  std::uint32_t advise(EventSink sink);
  // Ends the subscription `cookie`; an unknown cookie does nothing.
  void unadvise(std::uint32_t cookie);

 protected:
  // Gives `event` to every subscriber (tab's loop). A subscriber may unadvise meanwhile.
  void fireAdvised(const BrowserEvent& event);

 private:
  std::map<std::uint32_t, EventSink> advised_;  // tab's loop only
  std::uint32_t lastCookie_ = 0;
};

}  // namespace dialora
