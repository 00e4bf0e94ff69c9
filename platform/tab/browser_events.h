// The browser events a tab reports to the add-on, numbered as the browser's event interface
// numbers them.
#pragma once

#include <cstdint>
#include <string>

namespace dialora {

enum class BrowserEventKind : int {
  downloadComplete = 104,
  beforeNavigate = 250,    // a navigation starts (top document or a frame)
  navigateComplete = 252,  // the new document has arrived
  quit = 253,              // the tab (or the whole browser) has gone
  documentComplete = 259,  // a document (top or frame) has loaded
  windowStateChanged = 283,
};

// Window-state flags: the tab is visible to the user, and it accepts input.
inline constexpr std::uint32_t kWindowStateUserVisible = 1;
inline constexpr std::uint32_t kWindowStateEnabled = 2;

struct BrowserEvent {
  BrowserEventKind kind = BrowserEventKind::downloadComplete;
  std::string url;        // navigation events: the document's address
  bool topLevel = false;  // navigation events: the top document rather than a frame
  std::uint32_t windowStateFlags = 0;      // windowStateChanged
  std::uint32_t windowStateValidMask = 0;  // windowStateChanged: which flags are meaningful
};

// A name for logs and test messages ("DocumentComplete", ...).
const char* browserEventName(BrowserEventKind kind);

}  // namespace dialora
