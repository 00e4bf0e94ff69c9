// What the browser gives each of its add-on objects as their site: the tab, answering
// IWebBrowser2, with the tab's events offered through Advise and Unadvise as the browser's
// connection point offers DWebBrowserEvents2.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/com/com.h"
#include "platform/tab/browser_tab.h"

namespace dialora {

struct IWebBrowser2 : com::IUnknown {
  // {D30C1661-CDAF-11D0-8A3E-00C04FC9E26E}
  static constexpr com::IID iid{0xD30C1661, 0xCDAF, 0x11D0,
                                {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};

  // The tab this site stands for: its document, visibility, focus and loop.
  virtual std::shared_ptr<BrowserTab> Tab() = 0;
  // Whether the browser has the focus (the add-on's "foreground" test).
  virtual bool BrowserHasFocus() = 0;
  // Subscribes `sink` to the tab's events (delivered on the tab's loop); `cookie` names the
  // subscription. REQUIRES: called on the tab's loop, as Unadvise.
  virtual com::HRESULT Advise(BrowserTab::EventSink sink, std::uint32_t* cookie) = 0;
  virtual com::HRESULT Unadvise(std::uint32_t cookie) = 0;

 protected:
  ~IWebBrowser2() = default;
};

}  // namespace dialora
