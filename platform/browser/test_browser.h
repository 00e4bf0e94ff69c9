// Helpers for tests that drive a real Chromium: a private temporary folder, a browser whose HOME
// and TMPDIR point into it, and a small HTTP server on 127.0.0.1.
#pragma once

#include <string>

#include "platform/browser/devtools_client.h"
#include "testing/http_server.h"
#include "testing/temp_folder.h"

namespace dialora::testing {

// Options for a headless test browser writing only inside `folder` (HOME, TMPDIR and XDG folders
// point there; the profile is made under it).
ChromiumOptions testBrowserOptions(const TempFolder& folder);

// Opens a new tab, attaches to it with a flat session and loads `url` in it, waiting for its load
// event. Returns the session id, or "" on failure.
std::string openTab(DevToolsClient& client, const std::string& url);
// Loads `url` in the tab of `sessionId` and waits for its load event.
bool navigateAndWait(DevToolsClient& client, const std::string& sessionId, const std::string& url);

}  // namespace dialora::testing
