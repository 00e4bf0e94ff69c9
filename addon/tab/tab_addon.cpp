#include "addon/tab/tab_addon.h"

#include "platform/loop/owner_thread.h"

namespace dialora {

TabAddon::TabAddon(std::shared_ptr<BrowserTab> tab, ScanWorker& worker, Observer observer)
    : tab_(std::move(tab)),
      worker_(worker),
      observer_(std::move(observer)),
      generation_(std::make_shared<SyncContext>()),
      window_(tab_->loop(), [this](int id) { onTimer(id); }) {
  DIALORA_ASSERT_OWNER_THREAD(window_);
  waitForLoad();
}

TabAddon::~TabAddon() { DIALORA_ASSERT_OWNER_THREAD(window_); }

void TabAddon::onEvent(const BrowserEvent& e) {
  DIALORA_ASSERT_OWNER_THREAD(window_);
  if (quit_) return;
  switch (e.kind) {
    case BrowserEventKind::beforeNavigate:
      generation_->advance();
      if (e.topLevel) {  // wait for the new top document to load
        loaded_ = false;
        committed_ = false;
        window_.killTimer(kDebounceTimer);
        waitForLoad();
      }
      break;
    case BrowserEventKind::windowStateChanged:
      generation_->advance();
      if (loaded_) restartDebounce();
      break;
    case BrowserEventKind::navigateComplete:
    case BrowserEventKind::downloadComplete:
    case BrowserEventKind::documentComplete:
      generation_->advance();
      if (e.kind == BrowserEventKind::navigateComplete && e.topLevel) committed_ = true;
      // The load of a top document that came before the navigation committed is that of the
      // document being left (or of a new tab's first, empty one), not the page asked for.
      if (e.kind == BrowserEventKind::documentComplete && e.topLevel && committed_) {
        loaded_ = true;
        window_.killTimer(kLoadLimitTimer);
      }
      if (loaded_) restartDebounce();
      break;
    case BrowserEventKind::quit:
      quit_ = true;
      generation_->advance();
      window_.killTimer(kDebounceTimer);
      window_.killTimer(kLoadLimitTimer);
      if (observer_.quit) observer_.quit();
      break;
  }
}

void TabAddon::onTimer(int id) {
  window_.killTimer(id);  // both are one-shot
  if (id == kDebounceTimer || id == kLoadLimitTimer) dispatchScan();
}

void TabAddon::restartDebounce() { window_.setTimer(kDebounceTimer, kDebounce); }

void TabAddon::waitForLoad() {
  window_.setTimer(kLoadLimitTimer,
                   std::chrono::duration_cast<std::chrono::milliseconds>(kLoadLimit));
}

void TabAddon::dispatchScan() {
  if (quit_) return;
  ScanJob job;
  job.generation = generation_->current();
  job.generationSource = generation_;
  DomResult<DocumentPtr> document = tab_->topDocument();
  if (!document.available()) {
    if (observer_.scanned) observer_.scanned("", -1);
    return;
  }
  job.document = document.value();
  worker_.scan(std::move(job), window_.ref(),
               [this](const ScanOutcome& outcome) { onScanned(outcome); });
}

void TabAddon::onScanned(const ScanOutcome& outcome) {
  // A page that changed during the scan is scanned again once it has settled.
  if (generation_->current() != outcome.generation) {
    if (loaded_) restartDebounce();
    return;
  }
  if (observer_.scanned) observer_.scanned(outcome.url, outcome.count);
}

}  // namespace dialora
