/*
 * Runs a tab for tests. Browser events are posted to the tab's loop and delivered there, first to
 * advised sinks and then to the one set sink. The document is swapped under mutex_ on the same
 * loop. Once a quit is delivered, topDocument fails and every later event is dropped.
 */
#include "platform/tab/test_tab.h"

#include <cassert>

#include "platform/dom/locked_document.h"
#include "platform/dom/memory/memory_document.h"
#include "platform/loop/owner_thread.h"

namespace dialora {

TestTab::TestTab(const std::string& html, const std::string& url)
    : document_(lockedDocument(parseMemoryDocument(html, url))) {}

TestTab::~TestTab() { loop_.stop(); }

DomResult<DocumentPtr> TestTab::topDocument() const {
  // quit_ is set only when the quit event is delivered on the loop, not when quit() posts it.
  if (quit_) return DomResult<DocumentPtr>::failure();
  std::lock_guard lock(mutex_);
  return DomResult<DocumentPtr>::of(document_);
}

void TestTab::setSink(EventSink sink) {
  assert(loop_.runsTasksOnCurrentThread());
  sink_ = std::move(sink);
}

void TestTab::load(const std::string& html, const std::string& url) {
  BrowserEvent e;
  e.url = url;
  e.topLevel = true;
  e.kind = BrowserEventKind::beforeNavigate;
  raise(e);
  // The swap is posted between BeforeNavigate and the three completion events. `e` keeps its url
  // and topLevel for all four events.
  loop_.post([this, html, url] {
    std::lock_guard lock(mutex_);
    document_ = lockedDocument(parseMemoryDocument(html, url));
  });
  for (BrowserEventKind kind : {BrowserEventKind::navigateComplete,
                                BrowserEventKind::downloadComplete,
                                BrowserEventKind::documentComplete}) {
    e.kind = kind;
    raise(e);
  }
}

void TestTab::raise(const BrowserEvent& event) {
  loop_.post([this, event] { deliver(event); });
}

void TestTab::setVisible(bool visible) {
  // exchange returns the old value, so an unchanged visibility raises nothing. Hiding leaves only
  // kWindowStateEnabled set, while the mask always names both flags.
  if (visible == visible_.exchange(visible)) return;
  BrowserEvent e;
  e.kind = BrowserEventKind::windowStateChanged;
  e.windowStateFlags = (visible ? kWindowStateUserVisible : 0) | kWindowStateEnabled;
  e.windowStateValidMask = kWindowStateUserVisible | kWindowStateEnabled;
  raise(e);
}

void TestTab::quit() {
  BrowserEvent e;
  e.kind = BrowserEventKind::quit;
  raise(e);
}

void TestTab::deliver(const BrowserEvent& event) {
  if (quitRaised_) return;
  if (event.kind == BrowserEventKind::quit) {
    quit_ = true;
    quitRaised_ = true;
  }
  fireAdvised(event);
  if (sink_) sink_(event);
}

std::string TestTab::html() const {
  DocumentPtr document;
  {
    std::lock_guard lock(mutex_);
    // Only the pointer is copied under mutex_, and mutex_ is released before the document's own
    // lock is taken, so the two locks are never held together.
    document = document_;
  }
  std::lock_guard lock(*documentLock(*document));
  DomResult<std::string> html = memoryDocumentHtml(innerDocument(*document));
  return html.available() ? html.value() : std::string();
}

}  // namespace dialora
