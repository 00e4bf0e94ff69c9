// The site the browser host gives the add-on objects of one tab.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include "platform/tab/scan_report_sink.h"
#include "platform/tab/web_browser.h"

namespace dialora {

// Owner thread: the tab's loop (Advise, Unadvise, Dispatch and ScanReported run there); reference
// counting is thread-safe.
class TabSite final : public IWebBrowser2, public IScanReportSink {
 public:
  using ReportHandler = std::function<void(const ScanReport&)>;

  // A new site with one reference, owned by the caller. The add-on's scan reports go to
  // `reports` (may be empty).
  static TabSite* Create(std::shared_ptr<BrowserTab> tab, std::function<bool()> browserHasFocus,
                         ReportHandler reports = {});

  // The site's identity, as its add-ons are given it.
  com::IUnknown* Unknown() { return static_cast<IWebBrowser2*>(this); }

  com::HRESULT QueryInterface(const com::IID& iid, void** object) override;
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override;

  std::shared_ptr<BrowserTab> Tab() override { return tab_; }
  bool BrowserHasFocus() override { return hasFocus_ ? hasFocus_() : false; }
  com::HRESULT Advise(BrowserTab::EventSink sink, std::uint32_t* cookie) override;
  com::HRESULT Unadvise(std::uint32_t cookie) override;

  void ScanReported(const ScanReport& report) override {
    if (reports_) reports_(report);
  }

  // Hands one of the tab's events to every subscriber, in the order they subscribed.
  void Dispatch(const BrowserEvent& event);

 private:
  TabSite(std::shared_ptr<BrowserTab> tab, std::function<bool()> hasFocus, ReportHandler reports)
      : tab_(std::move(tab)), hasFocus_(std::move(hasFocus)), reports_(std::move(reports)) {}
  ~TabSite() = default;

  std::atomic<std::uint32_t> refs_{1};
  std::shared_ptr<BrowserTab> tab_;
  std::function<bool()> hasFocus_;
  ReportHandler reports_;
  std::map<std::uint32_t, BrowserTab::EventSink> sinks_;  // by cookie
  std::uint32_t nextCookie_ = 1;
};

}  // namespace dialora
