// Presses a call link in a live tab with real input events, as a user's click would.
#pragma once

#include <string>

#include "platform/browser/devtools_client.h"

namespace dialora {

// Scrolls the element `elementId` of the tab's page into view and presses and releases the left
// mouse button on its middle (Input.dispatchMouseEvent). On success gives the element's
// "targetURL" in *targetUrl and returns true.
bool pressCallLink(DevToolsClient& client, const std::string& sessionId,
                   const std::string& elementId, std::string* targetUrl);

}  // namespace dialora
