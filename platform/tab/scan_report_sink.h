// What a browser offers its add-on objects, beside IWebBrowser2 on the same site, to hear how each
// scan of the tab's page went: the host prints it, the add-on never depends on anyone listening.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/com/com.h"

namespace dialora {

// One scan of a tab's page, after the call-link pass.
struct ScanReport {
  std::string url;               // the page's address when the result was handled
  std::int32_t count = 0;        // the worker's count
  std::size_t links = 0;         // call links in the page and its frames after the pass
  std::uint64_t roundTrips = 0;  // calls to the page the scan waited for (0 in process)
  double milliseconds = 0;       // from the scan's start to its end, writes included
};

struct IScanReportSink : com::IUnknown {
  // {6E1C2B74-3F0D-4A8E-9B52-D1A07C4E9F31}
  static constexpr com::IID iid{0x6E1C2B74, 0x3F0D, 0x4A8E,
                                {0x9B, 0x52, 0xD1, 0xA0, 0x7C, 0x4E, 0x9F, 0x31}};

  // Called on the tab's loop once per handled scan result.
  virtual void ScanReported(const ScanReport& report) = 0;

 protected:
  ~IScanReportSink() = default;
};

}  // namespace dialora
