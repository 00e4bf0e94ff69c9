// The privileged side of the call links in a live tab: the agent script in an isolated world of
// every document, and the loading of the popup frame when the agent reports a real press.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/browser/devtools_client.h"

namespace dialora {

// Installs the call-link agent in a page session and answers its press reports. The page only
// ever sees a link's address without the digest; on a press the agent reports that address, the
// url source turns it into the full call URL, and this loads it into the popup frame of the
// document that reported (Page.navigate on the frame's id), where the page cannot read it: the
// frame then holds a document of the telephony server's origin, and its src stays "about:blank".
//
// Threads: install() and handle() run on the session's event thread (the tab's loop);
// setUrlSource() may be called from any thread.
class CallLinkAgent {
 public:
  // Gives the full call URL for a link's address, or empty to open nothing.
  using UrlSource = std::function<std::string(const std::string& linkUrl)>;

  // `executor` runs the answers of commands this sends without waiting (the session's thread).
  CallLinkAgent(std::shared_ptr<DevToolsClient> client, std::string sessionId,
                DevToolsClient::Executor executor);

  // Adds the binding (to the agent's world only) and the agent script for every new document,
  // and runs it in the documents already there. Runtime events must be enabled for the session.
  void install();
  void setUrlSource(UrlSource source);
  // Handles the event when it is the agent's press report; returns whether it was.
  bool handle(const DevToolsEvent& event);
  // Loads `url` into the popup frame ("PhoneParserFrame") of the document whose agent runs in
  // `contextId`. Returns false when there is no such frame or nothing can be loaded; the agent
  // then closes the popup again.
  //
  // A page whose policy keeps the telephony server out of its frames (frame-src, or child-src or
  // default-src in its place) makes the browser refuse even the host's own navigation. The frame
  // is then sent to an address of the page's own origin with a one-time name, which the policy
  // allows; the host catches that request (Fetch), fetches the call URL itself and answers with
  // the server's page under "Content-Security-Policy: sandbox", which gives the frame an origin
  // of its own, so the page cannot read it either. A policy that refuses even its own origin in
  // frames (frame-src 'none') leaves nothing to load.
  bool loadPopupFrame(int contextId, const std::string& url);

 private:
  struct PendingCall {
    std::string url;      // the full call URL
    std::string frameId;  // the popup frame that is to ask for it
  };
  bool loadThroughOwnOrigin(int contextId, const std::string& frameId, const std::string& url);
  void onRequestPaused(const nlohmann::json& params);
  void closePopup(int contextId);

  std::shared_ptr<DevToolsClient> client_;
  std::string sessionId_;
  DevToolsClient::Executor executor_;
  std::mutex mutex_;
  UrlSource source_;  // guarded by mutex_
  // Calls waiting for their frame's request, by one-time name; shared with the answers of
  // commands still on their way, which may come after this object has gone.
  struct Pending {
    std::mutex mutex;
    std::map<std::string, PendingCall> calls;
  };
  std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
};

}  // namespace dialora
