/*
 * Adapts one Chromium page session to the BrowserTab interface. attach() routes the session's
 * events to handle() on the tab's loop and sets up the page before letting it run. handle() turns
 * navigation, load, detach and binding events into BrowserEvents, and the state script's reports
 * update visibility and focus. frameUrls_ and mainFrameId_ carry each frame's last address from
 * frameNavigated to frameStoppedLoading. raise() passes events to the advised listeners and the
 * sink until quit has been raised; once closed_ is set, topDocument() fails.
 */
#include "host/browser/chromium_tab.h"

#include "platform/browser/protocol_json.h"
#include "platform/dom/devtools/devtools_document.h"

namespace dialora {
namespace {

// The state script's binding, added for the isolated world kWorld only.
constexpr const char* kBinding = "dialoraHostState";
constexpr const char* kWorld = "dialoraHost";

// Runs in an isolated world of every top document: reports visibility and focus at start and on
// every change.
constexpr const char* kStateScript = R"JS((() => {
  if (window !== window.top || typeof dialoraHostState !== 'function') return;
  const report = () => dialoraHostState(JSON.stringify(
      {visible: document.visibilityState === 'visible', focused: document.hasFocus()}));
  document.addEventListener('visibilitychange', report);
  window.addEventListener('focus', report);
  window.addEventListener('blur', report);
  report();
})())JS";

}  // namespace

// mainFrameId_ starts as the target id and follows later top-level frameNavigated events.
ChromiumTab::ChromiumTab(std::shared_ptr<DevToolsClient> client, const PageTarget& page,
                         TaskLoop& loop, EventSink sink)
    : client_(std::move(client)),
      page_(page),
      loop_(loop),
      sink_(std::move(sink)),
      links_(client_, page.sessionId, loop.executor()),
      mainFrameId_(page.targetId) {}  // a tab's main frame has the target's id

// Removes the routing so no further event is handed to this tab.
ChromiumTab::~ChromiumTab() { client_->clearSessionHandler(page_.sessionId); }

std::shared_ptr<ChromiumTab> ChromiumTab::attach(std::shared_ptr<DevToolsClient> client,
                                                 const PageTarget& page, TaskLoop& loop,
                                                 EventSink sink) {
  std::shared_ptr<ChromiumTab> tab(new ChromiumTab(client, page, loop, std::move(sink)));
  // The handler holds only a weak pointer, so the routing does not keep the tab alive; events
  // arriving after it has gone are dropped.
  std::weak_ptr<ChromiumTab> weak = tab;
  client->setSessionHandler(page.sessionId, loop.executor(), [weak](const DevToolsEvent& event) {
    if (auto self = weak.lock()) self->handle(event);
  });
  // The commands of one session run in order, so the page starts only after the set-up.
  const std::string& s = page.sessionId;
  client->post("Page.enable", {}, s);
  client->post("Runtime.enable", {}, s);  // needed for the binding to report
  client->post("Runtime.addBinding", {{"name", kBinding}, {"executionContextName", kWorld}}, s);
  client->post("Page.addScriptToEvaluateOnNewDocument",
               {{"source", kStateScript}, {"worldName", kWorld}, {"runImmediately", true}}, s);
  // The agent's binding and script are posted after Runtime.enable, which its reports need, and
  // before the page is let run.
  tab->links_.install();
  client->post("Runtime.runIfWaitingForDebugger", {}, s);
  return tab;
}

DomResult<DocumentPtr> ChromiumTab::topDocument() const {
  // Once closed_ is set, no document is opened over the session.
  if (closed_) return DomResult<DocumentPtr>::failure();
  return openDevToolsDocument(client_, page_.sessionId);
}

bool ChromiumTab::navigate(const std::string& url) {
  CallResult r = client_->call("Page.navigate", {{"url", url}}, page_.sessionId);
  // Page.navigate reports a refused load as errorText in its result, so ok alone does not mean the
  // navigation started.
  return r.ok && !r.result.contains("errorText");
}

void ChromiumTab::browserClosed() {
  // Posted so quit is raised on the tab's thread; the shared pointer keeps the tab alive until the
  // task runs.
  loop_.post([self = shared_from_this()] { self->raiseQuit(); });
}

void ChromiumTab::raise(BrowserEvent event) {
  // After quit no event, not even a second quit, reaches the listeners or the sink.
  if (quitRaised_) return;
  fireAdvised(event);
  if (sink_) sink_(event);
}

void ChromiumTab::raiseQuit() {
  // closed_ is set even on a repeat, and before the event, so topDocument() already fails while
  // quit is being handled.
  closed_ = true;
  if (quitRaised_) return;
  BrowserEvent quit;
  quit.kind = BrowserEventKind::quit;
  raise(quit);
  // Set only after raise(), since raise() drops everything once it is true.
  quitRaised_ = true;
}

void ChromiumTab::handle(const DevToolsEvent& event) {
  const nlohmann::json& p = event.params;
  BrowserEvent e;
  if (event.method == "Page.frameStartedNavigating") {
    e.kind = BrowserEventKind::beforeNavigate;
    e.url = p.value("url", "");
    e.topLevel = p.value("frameId", "") == mainFrameId_;
    raise(e);
  } else if (event.method == "Page.frameNavigated") {
    const nlohmann::json& frame = p.value("frame", nlohmann::json::object());
    e.kind = BrowserEventKind::navigateComplete;
    // The frame's url excludes its fragment, which comes separately, so both are joined.
    e.url = frame.value("url", "") + frame.value("urlFragment", "");
    e.topLevel = !frame.contains("parentId");
    // Its id replaces mainFrameId_ so later events compare against the current main frame.
    if (e.topLevel) mainFrameId_ = frame.value("id", mainFrameId_);
    // Kept for frameStoppedLoading, which carries only the frame id; frameDetached drops it.
    frameUrls_[frame.value("id", "")] = e.url;
    raise(e);
  } else if (event.method == "Page.navigatedWithinDocument") {
    e.kind = BrowserEventKind::navigateComplete;
    e.url = p.value("url", "");
    e.topLevel = p.value("frameId", "") == mainFrameId_;
    raise(e);
  } else if (event.method == "Page.frameDetached") {
    frameUrls_.erase(p.value("frameId", ""));
  } else if (event.method == "Page.frameStoppedLoading") {
    std::string frameId = p.value("frameId", "");
    e.topLevel = frameId == mainFrameId_;
    // A frame never seen in frameNavigated gives an empty url.
    if (auto it = frameUrls_.find(frameId); it != frameUrls_.end()) e.url = it->second;
    // For the main frame a downloadComplete is raised before documentComplete, both with the same
    // address.
    if (e.topLevel) {
      BrowserEvent download;
      download.kind = BrowserEventKind::downloadComplete;
      download.url = e.url;
      download.topLevel = true;
      raise(download);
    }
    e.kind = BrowserEventKind::documentComplete;
    raise(e);
  } else if (links_.handle(event)) {
    // a press on a call link: the popup frame is being loaded
  } else if (event.method == "Runtime.bindingCalled") {
    if (p.value("name", "") == kBinding) onState(p.value("payload", ""));
  } else if (event.method == "Target.detachedFromTarget" ||
             event.method == "Inspector.detached") {
    raiseQuit();
  }
}

void ChromiumTab::onState(const std::string& payload) {
  std::optional<nlohmann::json> state = parseProtocolMessage(payload);
  // A payload that is not a JSON object is ignored.
  if (!state || !state->is_object()) return;
  auto visible = state->find("visible");
  auto focused = state->find("focused");
  // Focus is taken even when visible is missing or not a boolean; it raises no event of its own.
  if (focused != state->end() && focused->is_boolean()) focused_ = focused->get<bool>();
  if (visible == state->end() || !visible->is_boolean()) return;
  bool nowVisible = visible->get<bool>();
  // exchange returns the old value, so an event is raised only on a change. As visible_ starts
  // true, a first report of visible raises nothing, while visible false raises windowStateChanged
  // with only kWindowStateEnabled in the flags and both bits in the mask.
  if (nowVisible == visible_.exchange(nowVisible)) return;
  BrowserEvent e;
  e.kind = BrowserEventKind::windowStateChanged;
  e.windowStateFlags = (nowVisible ? kWindowStateUserVisible : 0) | kWindowStateEnabled;
  e.windowStateValidMask = kWindowStateUserVisible | kWindowStateEnabled;
  raise(e);
}

}  // namespace dialora
