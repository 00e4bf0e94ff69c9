/*
 * Connects the call-link agent script to the host over one DevTools session. install() registers
 * the binding, the script and a Fetch pattern; handle() turns a reported press into a call URL
 * through the url source, and loadPopupFrame() navigates the document's popup frame to it. When
 * the page's policy blocks that navigation, loadThroughOwnOrigin() records the call under a
 * one-time name in pending_ and sends the frame to its own origin. onRequestPaused() then matches
 * the paused request to that entry, removes it and hands the fetch to a detached thread that
 * answers the request. Failures of the press report and the frame loading end in closePopup(),
 * which has the script close the popup again.
 */
#include "host/browser/call_link_agent.h"

#include <memory>
#include <random>
#include <thread>

#include "config/http/http_request.h"
#include "host/browser/call_link_agent_script.h"
#include "text/ascii.h"

namespace dialora {
namespace {

// The path under which the popup frame asks its own origin for a call the page's policy keeps
// out of its frames; what follows is the call's one-time name.
constexpr char kOwnOriginPath[] = "/__dialora_call__/";
// The server's call page is small; a slow or silent server must not hold a thread for long.
constexpr long kCallPageConnectSeconds = 10;
constexpr long kCallPageTotalSeconds = 20;
// Caps the fetched body at 1 MiB (1u << 20 = 1048576 bytes), passed to the request as
// maxBodyBytes.
constexpr std::size_t kCallPageMaxBytes = 1u << 20;

// Builds a 32-character lowercase hex name from the low four bits of each draw, about 128 bits in
// all; the names are keys in pending_->calls, so an empty name never matches one.
std::string oneTimeName() {
  // These statics are shared by every caller and thread; the mutex serialises the draws, since
  // concurrent use of one std::mt19937_64 would race.
  static std::mutex mutex;
  static std::random_device device;
  static std::mt19937_64 generator(device());
  std::lock_guard lock(mutex);
  static const char kHex[] = "0123456789abcdef";
  std::string name;
  for (int i = 0; i < 32; ++i) name += kHex[generator() & 15];
  return name;
}

// Standard base64 with '=' padding, the form Fetch.fulfillRequest takes its body in; each step
// packs up to three bytes into 24 bits and emits four 6-bit symbols. Example: 4 bytes give two
// groups, the second holding one byte, so 8 characters ending in "==", which matches the reserve
// (4+2)/3*4 = 8. A size of 0 gives an empty string and never reads data.
std::string base64(const char* data, std::size_t size) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (std::size_t i = 0; i < size; i += 3) {
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    if (i + 1 < size) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    if (i + 2 < size) v |= static_cast<unsigned char>(data[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < size ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// Fetches the call page and answers the paused request with it, sandboxed; or fails the request.
void answerWithCallPage(const std::shared_ptr<DevToolsClient>& client, const std::string& sessionId,
                        const std::string& requestId, const std::string& url) {
  HttpRequest request;
  request.connectTimeoutSeconds = kCallPageConnectSeconds;
  request.receiveTimeoutSeconds = kCallPageTotalSeconds;
  request.totalTimeoutSeconds = kCallPageTotalSeconds;
  request.maxBodyBytes = kCallPageMaxBytes;
  std::unique_ptr<char[]> body;
  std::size_t length = 0;
  // Any non-zero result from Perform fails the paused request, so the frame's navigation ends
  // instead of waiting for an answer.
  if (request.Perform(url, body, length) != 0) {
    client->post("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "Failed"}},
                 sessionId);
    return;
  }
  // Defaults to text/html when the server sends no Content-Type; with several, the last one wins,
  // trimmed of spaces and tabs (and trailing CR/LF), and an all-blank value keeps the type found
  // before it.
  std::string type = "text/html";
  for (const auto& [name, value] : request.responseHeaders) {
    if (text::LowerAscii(name) != "content-type") continue;
    const std::size_t first = value.find_first_not_of(" \t");
    const std::size_t last = value.find_last_not_of(" \t\r\n");
    if (first != std::string::npos && last != std::string::npos) {
      type = value.substr(first, last - first + 1);
    }
  }
  // The answer is always 200 with the server's body; the sandbox policy gives the document an
  // opaque origin of its own while still letting its scripts and forms run, and no-store keeps the
  // one-time answer out of the cache.
  client->post("Fetch.fulfillRequest",
               {{"requestId", requestId},
                {"responseCode", 200},
                {"responseHeaders",
                 {{{"name", "Content-Type"}, {"value", type}},
                  {{"name", "Content-Security-Policy"},
                   {"value", "sandbox allow-scripts allow-forms"}},
                  {{"name", "Cache-Control"}, {"value", "no-store"}}}},
                {"body", base64(body.get(), length)}},
               sessionId);
}

}  // namespace

CallLinkAgent::CallLinkAgent(std::shared_ptr<DevToolsClient> client, std::string sessionId,
                             DevToolsClient::Executor executor)
    : client_(std::move(client)), sessionId_(std::move(sessionId)), executor_(std::move(executor)) {}

// The binding is added before the script, which returns at once if dialoraCallPress is not yet a
// function; Fetch then pauses, before they are sent, only requests whose URL contains
// kOwnOriginPath.
void CallLinkAgent::install() {
  client_->post("Runtime.addBinding",
                {{"name", kCallPressBinding}, {"executionContextName", kCallLinkWorld}}, sessionId_);
  client_->post("Page.addScriptToEvaluateOnNewDocument",
                {{"source", kCallLinkAgentScript}, {"worldName", kCallLinkWorld},
                 {"runImmediately", true}},
                sessionId_);
  client_->post("Fetch.enable",
                {{"patterns",
                  {{{"urlPattern", std::string("*") + kOwnOriginPath + "*"},
                    {"requestStage", "Request"}}}}},
                sessionId_);
}

void CallLinkAgent::setUrlSource(UrlSource source) {
  std::lock_guard lock(mutex_);
  source_ = std::move(source);
}

// Claims every Fetch.requestPaused, because the pattern enabled in install() is the only one set
// here. Press reports are claimed even when they carry no usable context id, so ChromiumTab never
// sees them.
bool CallLinkAgent::handle(const DevToolsEvent& event) {
  if (event.method == "Fetch.requestPaused") {
    onRequestPaused(event.params);
    return true;
  }
  if (event.method != "Runtime.bindingCalled" ||
      event.params.value("name", "") != kCallPressBinding) {
    return false;
  }
  const nlohmann::json& id = event.params.value("executionContextId", nlohmann::json());
  // A report without an integer context id is consumed but opens nothing, as there is no document
  // to address.
  if (!id.is_number_integer()) return true;
  UrlSource source;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock so source_ runs without holding mutex_, letting setUrlSource() proceed
    // meanwhile from another thread.
    source = source_;
  }
  // Only the address form the pass writes turns into a call; anything else opens nothing.
  const std::string payload = event.params.value("payload", "");
  // With no source set, or a payload over 8192 bytes, the URL stays empty; that, an empty result
  // from the source, or a failed load closes the popup the script already showed.
  const std::string url = source && payload.size() <= 8192 ? source(payload) : std::string();
  if (url.empty() || !loadPopupFrame(id.get<int>(), url)) closePopup(id.get<int>());
  return true;
}

namespace {

// Asks the agent of `contextId` to close its popup and give the link its look back.
void closePopupOf(DevToolsClient& client, const std::string& sessionId, int contextId) {
  client.post("Runtime.evaluate",
              {{"expression", "window.__dialoraCallFailed && window.__dialoraCallFailed()"},
               {"contextId", contextId}},
              sessionId);
}

}  // namespace

void CallLinkAgent::closePopup(int contextId) { closePopupOf(*client_, sessionId_, contextId); }

bool CallLinkAgent::loadPopupFrame(int contextId, const std::string& url) {
  // Evaluated in the agent's own context, so the lookup runs in the isolated world and returns a
  // remote object handle rather than a value.
  CallResult found = client_->call(
      "Runtime.evaluate",
      {{"expression", "document.getElementById('PhoneParserFrame')"}, {"contextId", contextId}},
      sessionId_);
  if (!found.ok) return false;
  const nlohmann::json& object = found.result.value("result", nlohmann::json::object());
  const std::string objectId = object.value("objectId", "");
  // Anything but a DOM node (null when the id is absent) has no objectId or another subtype, and
  // nothing is loaded.
  if (objectId.empty() || object.value("subtype", "") != "node") return false;
  CallResult node = client_->call("DOM.describeNode", {{"objectId", objectId}}, sessionId_);
  // Released whether or not describeNode worked, so the remote handle does not stay alive in the
  // page.
  client_->post("Runtime.releaseObject", {{"objectId", objectId}}, sessionId_);
  if (!node.ok) return false;
  const nlohmann::json& described = node.result.value("node", nlohmann::json::object());
  // Only a frame element has a frame of its own to load.
  const std::string frameId = described.value("frameId", "");
  if (frameId.empty() || described.value("nodeName", "") != "IFRAME") return false;
  CallResult navigated =
      client_->call("Page.navigate", {{"url", url}, {"frameId", frameId}}, sessionId_);
  if (!navigated.ok) return false;
  // An empty errorText means the browser started loading. ERR_BLOCKED_BY_CSP takes the own-origin
  // route; any other error returns false, and the caller closes the popup.
  const std::string error = navigated.result.value("errorText", "");
  if (error.empty()) return true;
  if (error != "net::ERR_BLOCKED_BY_CSP") return false;
  return loadThroughOwnOrigin(contextId, frameId, url);
}

bool CallLinkAgent::loadThroughOwnOrigin(int contextId, const std::string& frameId,
                                         const std::string& url) {
  // Reads the page's origin from the agent's context; the frame is sent to that origin so the
  // page's frame policy admits it.
  CallResult origin = client_->call(
      "Runtime.evaluate", {{"expression", "location.origin"}, {"contextId", contextId}},
      sessionId_);
  if (!origin.ok) return false;
  const std::string own = origin.result.value("result", nlohmann::json::object()).value("value", "");
  // Only http and https origins are used; for any other, such as an opaque one reported as "null",
  // this returns false and the popup closes.
  if (!own.starts_with("http://") && !own.starts_with("https://")) return false;
  const std::string name = oneTimeName();
  {
    std::lock_guard lock(pending_->mutex);
    // The entry must exist before the navigation is sent, since onRequestPaused looks it up by
    // name as soon as the request pauses.
    pending_->calls[name] = {url, frameId};
  }
  // Not waited for: the browser answers only once the request, which this thread answers, ends.
  client_->callAsync(
      "Page.navigate", {{"url", own + kOwnOriginPath + name}, {"frameId", frameId}}, sessionId_,
      executor_,
      [pending = pending_, client = client_, session = sessionId_, name, contextId](CallResult r) {
        // On a failed command or an errorText the entry is dropped, so the name cannot be taken
        // later, and the popup is closed.
        if (r.ok && !r.result.contains("errorText")) return;
        {
          std::lock_guard lock(pending->mutex);
          pending->calls.erase(name);
        }
        closePopupOf(*client, session, contextId);
      });
  return true;
}

void CallLinkAgent::onRequestPaused(const nlohmann::json& params) {
  const std::string requestId = params.value("requestId", "");
  if (requestId.empty()) return;
  const std::string requested =
      params.value("request", nlohmann::json::object()).value("url", "");
  // A URL without the path yields an empty name, which no entry has, so the request is failed.
  const std::size_t at = requested.find(kOwnOriginPath);
  // sizeof counts the terminating NUL, hence the - 1; the name is everything after the path, query
  // included, so a URL with extra text after the name also misses.
  std::string name = at == std::string::npos ? "" : requested.substr(at + sizeof kOwnOriginPath - 1);
  PendingCall call;
  bool found = false;
  {
    std::lock_guard lock(pending_->mutex);
    auto it = pending_->calls.find(name);
    // Only the popup frame's own navigation takes the call, once.
    if (it != pending_->calls.end() && it->second.frameId == params.value("frameId", "") &&
        params.value("resourceType", "") == "Document") {
      call = it->second;
      pending_->calls.erase(it);
      found = true;
    }
  }
  if (!found) {
    // Unmatched requests are failed, never continued, so no request on this path reaches the
    // page's server.
    client_->post("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "BlockedByClient"}},
                  sessionId_);
    return;
  }
  // The exchange runs beside the session's thread, which must stay free for the page's events.
  std::thread([client = client_, session = sessionId_, requestId, url = call.url] {
    answerWithCallPage(client, session, requestId, url);
  }).detach();
}

}  // namespace dialora
