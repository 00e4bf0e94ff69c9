/*
 * Maps each browser event kind to its event name for logs and test messages; a value outside the
 * enumeration gives "?".
 */
#include "platform/tab/browser_events.h"

namespace dialora {

const char* browserEventName(BrowserEventKind kind) {
  switch (kind) {
    case BrowserEventKind::downloadComplete: return "DownloadComplete";
    case BrowserEventKind::beforeNavigate: return "BeforeNavigate2";
    case BrowserEventKind::navigateComplete: return "NavigateComplete2";
    case BrowserEventKind::quit: return "OnQuit";
    case BrowserEventKind::documentComplete: return "DocumentComplete";
    case BrowserEventKind::windowStateChanged: return "WindowStateChanged";
  }
  return "?";
}

}  // namespace dialora
