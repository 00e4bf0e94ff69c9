#include "platform/tab/browser_tab.h"

#include <vector>

namespace dialora {

std::uint32_t BrowserTab::advise(EventSink sink) {
  // Skips 0 when the counter wraps around, so a returned cookie is never 0.
  if (++lastCookie_ == 0) ++lastCookie_;
  advised_[lastCookie_] = std::move(sink);
  return lastCookie_;
}

void BrowserTab::unadvise(std::uint32_t cookie) { advised_.erase(cookie); }

void BrowserTab::fireAdvised(const BrowserEvent& event) {
  // The cookies are copied and each is looked up again, so a sink that unadvises during delivery
  // is not called afterwards, and sinks added meanwhile wait for the next event.
  std::vector<std::uint32_t> cookies;
  for (const auto& [cookie, sink] : advised_) cookies.push_back(cookie);
  for (std::uint32_t cookie : cookies) {
    auto it = advised_.find(cookie);
    if (it == advised_.end() || !it->second) continue;
    EventSink sink = it->second;  // the subscriber may unadvise while it handles the event
    sink(event);
  }
}

}  // namespace dialora
