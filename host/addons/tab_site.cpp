/*
 * A reference-counted site given to the add-on objects of one tab. QueryInterface hands out its
 * browser and scan-report views of the same object. Advise and Unadvise keep event subscribers in
 * a map keyed by rising cookies, and Dispatch calls them in cookie order. The last Release deletes
 * the site.
 */
#include "host/addons/tab_site.h"

#include <vector>

namespace dialora {

TabSite* TabSite::Create(std::shared_ptr<BrowserTab> tab, std::function<bool()> browserHasFocus,
                         ReportHandler reports) {
  return new TabSite(std::move(tab), std::move(browserHasFocus), std::move(reports));
}

com::HRESULT TabSite::QueryInterface(const com::IID& iid, void** object) {
  // A null output gives E_POINTER; otherwise the output is cleared first, so a refused interface
  // leaves null.
  if (object == nullptr) return com::E_POINTER;
  *object = nullptr;
  // IUnknown answers with the IWebBrowser2 base, the same pointer Unknown() gives, so identity
  // comparisons agree.
  if (iid == com::IUnknown::iid || iid == IWebBrowser2::iid)
    *object = static_cast<IWebBrowser2*>(this);
  else if (iid == IScanReportSink::iid)
    *object = static_cast<IScanReportSink*>(this);
  else
    return com::E_NOINTERFACE;
  // Each interface handed out carries its own reference, which the caller balances with a Release.
  AddRef();
  return com::S_OK;
}

std::uint32_t TabSite::Release() {
  std::uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

com::HRESULT TabSite::Advise(BrowserTab::EventSink sink, std::uint32_t* cookie) {
  if (cookie == nullptr || !sink) return com::E_POINTER;
  *cookie = nextCookie_++;
  sinks_[*cookie] = std::move(sink);
  return com::S_OK;
}

com::HRESULT TabSite::Unadvise(std::uint32_t cookie) {
  // An unknown or already removed cookie gives E_INVALIDARG.
  return sinks_.erase(cookie) == 1 ? com::S_OK : com::E_INVALIDARG;
}

void TabSite::Dispatch(const BrowserEvent& event) {
  // A subscriber may unsubscribe (itself or another) while it handles the event.
  std::vector<std::uint32_t> cookies;
  for (const auto& [cookie, sink] : sinks_) cookies.push_back(cookie);
  for (std::uint32_t cookie : cookies) {
    auto it = sinks_.find(cookie);
    // A cookie removed by an earlier sink during this dispatch is skipped, and one added during it
    // is not in the snapshot, so it gets no call.
    if (it == sinks_.end()) continue;
    BrowserTab::EventSink sink = it->second;  // a copy: the entry may go while it runs
    sink(event);
  }
}

}  // namespace dialora
