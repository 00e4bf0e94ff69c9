/*
 * Builds headless test browser options confined to a temporary folder, and opens and loads tabs
 * through a DevToolsClient. openTab creates a blank target, attaches a flat session to it, then
 * hands the session to navigateAndWait, which navigates and blocks until the page has loaded.
 */
#include "platform/browser/test_browser.h"

namespace dialora::testing {

ChromiumOptions testBrowserOptions(const TempFolder& folder) {
  ChromiumOptions options;
  options.headless = true;
  // Every home, temp and XDG location points inside the folder, so the browser writes nowhere
  // else.
  options.environment = {
      {"HOME", folder.path()},
      {"TMPDIR", folder.path()},
      {"XDG_CONFIG_HOME", folder.path() + "/.config"},
      {"XDG_CACHE_HOME", folder.path() + "/.cache"},
      {"XDG_DATA_HOME", folder.path() + "/.local/share"},
      {"XDG_RUNTIME_DIR", folder.path()},
  };
  return options;
}

std::string openTab(DevToolsClient& client, const std::string& url) {
  CallResult target = client.call("Target.createTarget", {{"url", "about:blank"}});
  if (!target.ok) return {};
  CallResult attached = client.call(
      "Target.attachToTarget", {{"targetId", target.result["targetId"]}, {"flatten", true}});
  if (!attached.ok) return {};
  std::string session = attached.result.value("sessionId", "");
  return navigateAndWait(client, session, url) ? session : std::string();
}

bool navigateAndWait(DevToolsClient& client, const std::string& sessionId,
                     const std::string& url) {
  // Page.navigate answers once the new document has committed; then wait for its load event.
  CallResult nav = client.call("Page.navigate", {{"url", url}}, sessionId);
  // A navigation error comes back as an answered call carrying errorText, so ok alone is not
  // enough.
  if (!nav.ok || nav.result.contains("errorText")) return false;
  // The promise resolves at once if loading already finished, otherwise on the load event;
  // awaitPromise holds the answer until then.
  CallResult loaded = client.call(
      "Runtime.evaluate",
      {{"expression",
        "new Promise(r => document.readyState === 'complete' ? r(true)"
        " : addEventListener('load', () => r(true)))"},
       {"awaitPromise", true},
       {"returnByValue", true}},
      sessionId);
  return loaded.ok && loaded.result["result"].value("value", false);
}

}  // namespace dialora::testing
