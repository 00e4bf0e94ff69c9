#include "addon/module/phone_parser_object.h"

#include <memory>

#include "addon/bho/phone_parser_com.h"
#include "addon/module/hook_ids.h"
#include "addon/module/served_object.h"
#include "platform/com/com_ptr.h"
#include "platform/tab/scan_report_sink.h"
#include "platform/tab/web_browser.h"

namespace dialora::hook {
namespace {

// The Browser Helper Object as the library serves it: IUnknown, IPhoneParserCOM, IDispatch and
// IObjectWithSite around one CPhoneParserCOM, which works on the tab the site's IWebBrowser2
// stands for. Where the site also takes scan reports, the object's reports go there.
class PhoneParserObject final : public DispatchImpl<IPhoneParserCOM>, public com::IObjectWithSite {
 public:
  PhoneParserObject()
      : parser_(std::make_unique<CPhoneParserCOM>(HookModule().workerState())) {}
  PhoneParserObject(const PhoneParserObject&) = delete;
  PhoneParserObject& operator=(const PhoneParserObject&) = delete;

  com::HRESULT QueryInterface(const com::IID& iid, void** object) override {
    if (object == nullptr) return com::E_POINTER;
    *object = nullptr;
    if (iid == com::IUnknown::iid || iid == IPhoneParserCOM::iid || iid == com::IDispatch::iid)
      *object = static_cast<IPhoneParserCOM*>(this);
    else if (iid == com::IObjectWithSite::iid)
      *object = static_cast<com::IObjectWithSite*>(this);
    else
      return com::E_NOINTERFACE;
    AddRef();
    return com::S_OK;
  }
  std::uint32_t AddRef() override { return refs_.Add(); }
  std::uint32_t Release() override {
    std::uint32_t left = refs_.Drop();
    if (left == 0) delete this;
    return left;
  }

  // Always S_OK. A site that is no browser only replaces the stored site.
  com::HRESULT SetSite(com::IUnknown* site) override {
    if (site != nullptr) {
      if (com::ComPtr<IWebBrowser2> browser = com::Query<IWebBrowser2>(site)) {
        reports_ = com::Query<IScanReportSink>(site);
        IScanReportSink* reports = reports_.get();
        parser_->SetScanObserver([reports](const ScanReport& report) {
          if (reports != nullptr) reports->ScanReported(report);
        });
        parser_->SetSite(browser->Tab());
      }
    } else {
      parser_->SetSite(nullptr);
      parser_->SetScanObserver({});
      reports_.Reset();
    }
    if (site != site_.get()) {
      if (site != nullptr) site->AddRef();
      site_ = com::ComPtr<com::IUnknown>::Adopt(site);
    }
    return com::S_OK;
  }
  com::HRESULT GetSite(const com::IID& iid, void** site) override {
    if (site == nullptr) return com::E_POINTER;
    *site = nullptr;
    if (!site_) return com::E_FAIL;
    return site_->QueryInterface(iid, site);
  }

 private:
  ~PhoneParserObject() {
    parser_.reset();  // before the site it reports to
  }

  ModuleLockHolder moduleLock_;
  RefCount refs_;
  std::unique_ptr<CPhoneParserCOM> parser_;
  com::ComPtr<com::IUnknown> site_;
  com::ComPtr<IScanReportSink> reports_;
};

}  // namespace

com::HRESULT CreatePhoneParserObject(const com::IID& iid, void** object) {
  if (object == nullptr) return com::E_POINTER;
  *object = nullptr;
  auto* created = new PhoneParserObject();
  created->AddRef();
  com::HRESULT hr = created->QueryInterface(iid, object);
  created->Release();  // destroyed here when it has no such interface
  return hr;
}

}  // namespace dialora::hook
