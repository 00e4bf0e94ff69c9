// The call links in a real headless Chromium: the page is scanned and converted through the live
// document, the call-link agent runs in its isolated world as in the browser host, and the
// pointer is moved and pressed with real input events. A server on 127.0.0.1 stands in for the
// telephony server's call API and logs what the popup frame asks of it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "addon/injection/page_support.h"
#include "config/settings/settings_data.h"
#include "engine/links/call_links.h"
#include "engine/links/link_fixture.h"
#include "engine/scanner/page_scanner.h"
#include "engine/scanner/sync_context.h"
#include "host/browser/call_link_agent.h"
#include "platform/loop/task_loop.h"
#include "platform/browser/test_browser.h"
#include "platform/dom/devtools/devtools_document.h"

namespace dialora {
namespace {

using nlohmann::json;
using testing::TestHttpServer;

const char kPage[] =
    "<!DOCTYPE html><html><head><title>Contact</title></head>"
    "<body style=\"margin:0; font:16px sans-serif\">"
    "<p style=\"margin:40px 30px\">Sales: 555-1234 (weekdays)</p>"
    "<p style=\"margin:40px 30px\">Support line 555-9876 all day</p>"
    "<div style=\"height:400px\"></div></body></html>";

// The call page the stand-in server shows in the popup frame for the number dialled.
std::string callPage(const std::string& target) {
  const std::size_t at = target.find("&phone=");
  std::string number = at == std::string::npos ? "" : target.substr(at + 7);
  number = number.substr(0, number.find('&'));
  return "<!DOCTYPE html><html><body style=\"margin:0; font:12px/20px sans-serif; color:#14532d;"
         " text-align:center\">Calling " + number + "\xE2\x80\xA6</body></html>";
}

// Geometry of a link as the page script reckons it: the page position is the sum of the offsets
// up the offset parents.
const char kLinkGeometry[] = R"JS(
(function(id) {
  var link = document.getElementById(id);
  var left = 0, top = 0;
  for (var e = link; e; e = e.offsetParent) { left += e.offsetLeft; top += e.offsetTop; }
  var inner = link.getAttribute('https') == '1' ? link : link.childNodes[2];
  var r = inner.getBoundingClientRect();
  return {left: left, top: top, width: link.offsetWidth,
          spacer: link.getAttribute('https') == '1' ? 0 : link.childNodes[0].offsetWidth,
          x: r.left + r.width / 2, y: r.top + r.height / 2,
          classes: Array.prototype.map.call(link.childNodes, function(n) { return n.className || ''; })};
})
)JS";

std::string base64Decode(const std::string& text) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int held = 0;
  for (char c : text) {
    const std::size_t v = kAlphabet.find(c);
    if (v == std::string::npos) continue;  // padding
    bits = (bits << 6) | static_cast<unsigned>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  return out;
}

class CallLinksLive : public ::testing::Test {
 protected:
  void SetUp() override {
    callServer_ = std::make_unique<TestHttpServer>([](const testing::ReceivedRequest& request) {
      return std::optional<std::string>(testing::FormatResponse(
          {200, "OK", {{"Content-Type", "text/html; charset=utf-8"}}, callPage(request.target)}));
    });
    ASSERT_TRUE(callServer_->ok());
    testing::FillTestAccount(settings_, callServer_->url(""));
    std::string error;
    std::unique_ptr<DevToolsClient> client =
        DevToolsClient::launch(testing::testBrowserOptions(folder_), &error);
    ASSERT_TRUE(client) << error;
    client_ = std::move(client);
  }
  void TearDown() override {
    if (client_) client_->close();
  }

  // Opens `url`, scans it and runs the call-link pass over it and its same-origin frames (secure
  // links when `secure`); expects `links` call links in all.
  void openAndConvert(const std::string& url, bool secure, std::size_t links = 2) {
    open(url);
    convert(secure, links);
  }
  // Opens `url` in a new tab with the call-link agent, whose press reports are answered with the
  // full call URL of the pass's settings.
  void open(const std::string& url) {
    session_ = testing::openTab(*client_, url);
    ASSERT_FALSE(session_.empty());
    ASSERT_EQ(links_.prepareLinkTemplates(), 0);
    agent_ = std::make_shared<CallLinkAgent>(client_, session_, loop_.executor());
    agent_->setUrlSource([this](const std::string& link) {
      ++pressReports_;
      return links_.callUrlForLink(link);
    });
    std::shared_ptr<CallLinkAgent> agent = agent_;
    client_->setSessionHandler(session_, loop_.executor(), [this, agent](const DevToolsEvent& e) {
      if (e.method == "Runtime.executionContextCreated" &&
          e.params["context"].value("name", "") == "dialoraCallLinks") {
        agentReady_ = true;
      }
      agent->handle(e);
    });
    ASSERT_TRUE(client_->call("Runtime.enable", json::object(), session_).ok);
    agent_->install();
    ASSERT_TRUE(waitForAgent());
  }
  // Whether the agent's world has come up in the page (the browser reports its context).
  bool waitForAgent() {
    for (int i = 0; i < 1000 && !agentReady_; ++i) {
      client_->call("Runtime.evaluate",
                    {{"expression", "new Promise(r => setTimeout(r, 10))"}, {"awaitPromise", true}},
                    session_);
    }
    return agentReady_;
  }

  // Scans the open page and runs the pass, as openAndConvert does.
  void convert(bool secure, std::size_t links) {
    ASSERT_TRUE(client_->call("Page.enable", json::object(), session_).ok);
    DomResult<DocumentPtr> doc = openDevToolsDocument(client_, session_);
    ASSERT_TRUE(doc.available());
    PageScanner scanner = loadPageScanner();
    ASSERT_GE(scanner.scanRequest(*doc.value(), nullptr, 0).count, 1);
    CallLinks& pass = links_;
    pass.convertedMarkers().clear();
    SyncContext generation;
    ASSERT_EQ(pass.convertMarkers(*doc.value(), generation, generation.current(), secure), 0);
    DomResult<EmbeddedObjectEnumeratorPtr> frames = doc.value()->embeddedObjects();
    while (frames.available()) {
      DomResult<EmbeddedObjectPtr> frame = frames.value()->next();
      if (!frame.available()) break;
      DomResult<DocumentPtr> frameDoc = frame.value()->document();
      if (!frameDoc.available() || !frameDoc.value()->body().available()) continue;
      ASSERT_EQ(pass.convertMarkers(*frameDoc.value(), generation, generation.current(), secure),
                0);
    }
    ASSERT_EQ(pass.convertedMarkers().size(), links);
  }

  // Evaluates `expression` in the page's own script world; gives its value.
  json eval(const std::string& expression) {
    CallResult r = client_->call(
        "Runtime.evaluate",
        {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, session_);
    EXPECT_TRUE(r.ok) << r.error;
    if (r.result.contains("exceptionDetails")) {
      ADD_FAILURE() << expression << "\n" << r.result["exceptionDetails"].dump();
    }
    return r.result["result"].value("value", json());
  }
  // Waits in the page (up to 10 s) until `condition` holds; false if it never does.
  bool waitFor(const std::string& condition) {
    return eval("new Promise(function(done) { var t0 = Date.now(); (function poll() {"
                " var ok = false; try { ok = !!(" + condition + "); } catch (e) {}"
                " if (ok) done(true); else if (Date.now() - t0 > 10000) done(false);"
                " else setTimeout(poll, 10); })(); })") == json(true);
  }
  json geometry(const std::string& id) { return eval(std::string(kLinkGeometry) + "('" + id + "')"); }

  void mouse(const char* type, double x, double y) {
    json params = {{"type", type}, {"x", x}, {"y", y}};
    if (std::string(type) != "mouseMoved") {
      params["button"] = "left";
      params["clickCount"] = 1;
    }
    ASSERT_TRUE(client_->call("Input.dispatchMouseEvent", params, session_).ok);
  }
  void press(const json& at) {
    mouse("mousePressed", at["x"], at["y"]);
    mouse("mouseReleased", at["x"], at["y"]);
  }
  // The number of call requests for `phone` the server has had.
  int callRequests(const std::string& phone) {
    int n = 0;
    for (const testing::ReceivedRequest& r : callServer_->Requests()) {
      if (r.target.starts_with("/callapi/callapi.php?") && r.target.ends_with("&phone=" + phone)) ++n;
    }
    return n;
  }
  bool waitForCallRequests(const std::string& phone, int count) {
    for (int i = 0; i < 1000 && callRequests(phone) < count; ++i) {
      eval("new Promise(function(r) { setTimeout(r, 10); })");
    }
    return callRequests(phone) >= count;
  }

  testing::LinkInstallation install_;
  SettingsData settings_;
  CallLinks links_{settings_};
  std::unique_ptr<TestHttpServer> callServer_;
  testing::TempFolder folder_;
  std::shared_ptr<DevToolsClient> client_;
  std::string session_;
  std::shared_ptr<CallLinkAgent> agent_;
  std::atomic<int> pressReports_{0};
  std::atomic<bool> agentReady_{false};
  TaskLoop loop_;  // the session's events; ends first
};

const char kLayerVisible[] =
    "document.getElementById('PhoneParser_PopupDiv').style.visibility == 'visible'";
const char kLayerHidden[] =
    "document.getElementById('PhoneParser_PopupDiv').style.visibility == 'hidden'";
const char kPopupVisible[] =
    "document.getElementById('PhoneParserDiv').style.visibility == 'visible'";

// A hostile page's search for the digest: the markup of the page and of every frame it can
// reach, the attributes and nodes it saw change, the popup frame's src and address, the names of
// everything it loaded, its own globals. Gives what it found ("" when nothing).
const char kSearchForDigest[] = R"JS((function(secret) {
  var found = [];
  var look = function(where, text) {
    if (typeof text === 'string' && text.indexOf(secret) >= 0) found.push(where);
  };
  look('page', document.documentElement.outerHTML);
  for (var i = 0; i < window.frames.length; ++i) {
    try { look('frame address', window.frames[i].location.href); } catch (e) {}
    try { look('frame markup', window.frames[i].document.documentElement.outerHTML); } catch (e) {}
  }
  var frame = document.getElementById('PhoneParserFrame');
  look('frame src', frame.src);
  look('frame attributes', Array.from(frame.attributes, function(a) { return a.value; }).join(' '));
  try { look('popup address', frame.contentWindow.location.href); } catch (e) {}
  try { look('popup markup', frame.contentDocument.documentElement.outerHTML); } catch (e) {}
  performance.getEntries().forEach(function(e) { look('loaded ' + e.entryType, e.name); });
  look('seen changes', (window.seenChanges || []).join(' '));
  Object.keys(window).forEach(function(k) {
    try { var v = window[k]; if (typeof v === 'string') look('global ' + k, v); } catch (e) {}
  });
  return found.join(', ');
}))JS";

TEST_F(CallLinksLive, HintFollowsThePointer) {
  TestHttpServer pages;
  pages.add("/page.html", kPage);
  openAndConvert(pages.url("/page.html"), false);
  const json link = geometry("PhoneParser_0");

  // Times of the pointer leaving and of the layer hiding, as the page saw them.
  eval("new MutationObserver(function() { if (" + std::string(kLayerHidden) +
       ") window.hiddenAt = performance.now(); }).observe("
       "document.getElementById('PhoneParser_PopupDiv'), {attributes: true});"
       "document.addEventListener('mouseout', function() { window.leftAt = performance.now(); });");
  mouse("mouseMoved", link["x"], link["y"]);
  ASSERT_TRUE(waitFor(kLayerVisible));
  EXPECT_EQ(eval("document.getElementById('PhoneParser_PopupDiv').innerHTML"),
            "Click here to call number &nbsp;555-1234&nbsp;");
  EXPECT_EQ(eval("document.getElementById('PhoneParser_PopupDiv').style.left"),
            std::to_string(link["left"].get<int>() + 3) + "px");
  EXPECT_EQ(eval("document.getElementById('PhoneParser_PopupDiv').style.top"),
            std::to_string(link["top"].get<int>() + 19) + "px");

  mouse("mouseMoved", 5, 5);
  ASSERT_TRUE(waitFor(kLayerHidden));
  EXPECT_GE(eval("window.hiddenAt - window.leftAt").get<double>(), 199.0);
  EXPECT_EQ(eval("Dialora_PopupTimerId"), -1);
}

TEST_F(CallLinksLive, PressOpensMovesAndClosesThePopup) {
  TestHttpServer pages;
  pages.add("/page.html", kPage);
  openAndConvert(pages.url("/page.html"), false);
  const json first = geometry("PhoneParser_0");
  const json second = geometry("PhoneParser_1");

  eval("document.addEventListener('mousedown', function() { window.pressedAt = performance.now();"
       " window.shownAt = 0; });"
       "new MutationObserver(function() { if (" + std::string(kPopupVisible) +
       " && !window.shownAt) window.shownAt = performance.now(); }).observe("
       "document.getElementById('PhoneParserDiv'), {attributes: true});");
  mouse("mouseMoved", first["x"], first["y"]);
  press(first);
  ASSERT_TRUE(waitFor(kPopupVisible));
  EXPECT_GE(eval("window.shownAt - window.pressedAt").get<double>(), 199.0);
  const int firstLeft = first["left"].get<int>() + first["spacer"].get<int>() -
                        (185 - first["width"].get<int>()) / 2;
  const json popup = eval(
      "(function() { var d = document.getElementById('PhoneParserDiv');"
      " var f = document.getElementById('PhoneParserFrame');"
      " return {top: d.style.top, left: parseFloat(d.style.left), width: d.offsetWidth,"
      " height: d.style.height, frameWidth: f.offsetWidth, frameHeight: f.offsetHeight};"
      " })()");
  EXPECT_EQ(popup["top"], std::to_string(first["top"].get<int>() + 17) + "px");
  EXPECT_NEAR(popup["left"].get<double>(), firstLeft, 0.51);
  EXPECT_EQ(popup["width"], 185);
  EXPECT_EQ(popup["height"], "20px");
  EXPECT_EQ(popup["frameWidth"], 175);
  EXPECT_EQ(popup["frameHeight"], 20);
  EXPECT_EQ(geometry("PhoneParser_0")["classes"],
            json({"", "dialora__leftimgExpanded", "dialora__containerInExpanded",
                  "dialora__rightimgExpanded"}));
  // The frame loaded the link's call URL: the server logged the request.
  ASSERT_TRUE(waitForCallRequests("5551234", 1));
  EXPECT_EQ(callServer_->Requests().back().target,
            "/callapi/callapi.php?shapass=d1g3st&user=john&interactive=yes&style=plugin"
            "&request=newcall&callerid=100&timeout=30&phone=5551234");

  // Pressing another link moves the popup there and gives the first its classes back.
  mouse("mouseMoved", second["x"], second["y"]);
  press(second);
  const std::string secondTop = std::to_string(second["top"].get<int>() + 17) + "px";
  ASSERT_TRUE(waitFor("document.getElementById('PhoneParserDiv').style.top == '" + secondTop +
                      "' && " + std::string(kPopupVisible)));
  EXPECT_EQ(eval("document.getElementById('PhoneParserDiv').style.top"),
            std::to_string(second["top"].get<int>() + 17) + "px");
  EXPECT_EQ(geometry("PhoneParser_0")["classes"],
            json({"", "dialora__leftimg", "dialora__containerIn", "dialora__rightimg"}));
  ASSERT_TRUE(waitForCallRequests("5559876", 1));

  // Pressing it again closes the popup and shows the hint instead.
  press(second);
  ASSERT_TRUE(waitFor("!(" + std::string(kPopupVisible) + ") && " + std::string(kLayerVisible)));
  EXPECT_EQ(eval("document.getElementById('PhoneParser_PopupDiv').innerHTML"),
            "Click here to call number &nbsp;555-9876&nbsp;");
  EXPECT_EQ(geometry("PhoneParser_1")["classes"],
            json({"", "dialora__leftimg", "dialora__containerIn", "dialora__rightimg"}));
  EXPECT_EQ(callRequests("5559876"), 1);
}

TEST_F(CallLinksLive, SecureLinks) {
  TestHttpServer pages;
  pages.add("/page.html", kPage);
  openAndConvert(pages.url("/page.html"), true);
  const json link = geometry("PhoneParser_0");
  EXPECT_EQ(eval("document.getElementById('PhoneParserDiv').firstChild.className"),
            "dialora__frame");

  // The hint shows the number after "Call" (the link's child node 1 is a comment of the number
  // in this markup, with no text of its own), at the link's left edge, 15 px below its top.
  mouse("mouseMoved", link["x"], link["y"]);
  ASSERT_TRUE(waitFor(kLayerVisible));
  EXPECT_EQ(eval("document.getElementById('PhoneParser_PopupDiv').innerHTML"),
            "Click here to call number &nbsp;555-1234&nbsp;");
  EXPECT_EQ(eval("document.getElementById('PhoneParser_PopupDiv').style.left"),
            std::to_string(link["left"].get<int>()) + "px");
  EXPECT_EQ(eval("document.getElementById('PhoneParser_PopupDiv').style.top"),
            std::to_string(link["top"].get<int>() + 15) + "px");

  press(link);
  ASSERT_TRUE(waitFor(kPopupVisible));
  EXPECT_NEAR(eval("parseFloat(document.getElementById('PhoneParserDiv').style.left)").get<double>(),
              link["left"].get<int>() - (185 - link["width"].get<int>()) / 2.0, 0.51);
  EXPECT_EQ(eval("document.getElementById('PhoneParserDiv').style.top"),
            std::to_string(link["top"].get<int>() + 17) + "px");
  EXPECT_EQ(eval("document.getElementById('PhoneParserFrame').offsetWidth"), 175);
  ASSERT_TRUE(waitForCallRequests("5551234", 1));
}

// The demo page converted, with the popup open on its first number, as a picture: written to
// $DIALORA_SCREENSHOT_DIR/call_links_demo.png when that is set (the README's picture is made so).
TEST_F(CallLinksLive, DemoPageWithThePopupOpen) {
  TestHttpServer pages;
  for (const char* name : {"demo.html", "frame.html"}) {
    std::ifstream file(std::string(DIALORA_DEMO_FOLDER) + "/" + name, std::ios::binary);
    pages.add(std::string("/") + name, std::string(std::istreambuf_iterator<char>(file), {}));
  }
  openAndConvert(pages.url("/demo.html"), false, 8);
  ASSERT_TRUE(client_->call("Emulation.setDeviceMetricsOverride",
                            {{"width", 760}, {"height", 420}, {"deviceScaleFactor", 1},
                             {"mobile", false}}, session_).ok);
  const json link = geometry("PhoneParser_0");
  eval("document.getElementById('PhoneParserFrame').addEventListener('load', function() {"
       " if (" + std::string(kPopupVisible) + ") window.callPageLoaded = true; });");
  mouse("mouseMoved", link["x"], link["y"]);
  press(link);
  ASSERT_TRUE(waitFor(std::string(kPopupVisible) + " && window.callPageLoaded"));
  EXPECT_EQ(callRequests("5551234567"), 1);
  // Links in the page's frame too, and still no digest anywhere the page can look.
  EXPECT_EQ(eval(std::string(kSearchForDigest) + "('d1g3st')"), "");
  // The pointer rests beside the link, so that the picture shows the link, its popup and no hint.
  mouse("mouseMoved", 700, 400);
  ASSERT_TRUE(waitFor(kLayerHidden));

  CallResult shot = client_->call("Page.captureScreenshot", {{"format", "png"}}, session_);
  ASSERT_TRUE(shot.ok) << shot.error;
  const std::string png = base64Decode(shot.result.value("data", ""));
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  if (const char* dir = std::getenv("DIALORA_SCREENSHOT_DIR")) {
    std::ofstream(std::filesystem::path(dir) / "call_links_demo.png", std::ios::binary) << png;
  }
}

// Installed by the hostile page before anything happens: records every attribute value and every
// added node's markup.
const char kRecordChanges[] =
    "window.seenChanges = []; new MutationObserver(function(records) { records.forEach("
    "function(r) { if (r.type == 'attributes') window.seenChanges.push("
    "String(r.target.getAttribute(r.attributeName)));"
    " r.addedNodes.forEach(function(n) { window.seenChanges.push(n.outerHTML || n.textContent);"
    " }); }); }).observe(document, {attributes: true, childList: true, subtree: true});";

// The page's own script file, allowed by its policy, runs; a timer given as text does not. Every
// answer carries `policy`.
std::unique_ptr<TestHttpServer> pagesWithPolicy(const std::string& policy) {
  return std::make_unique<TestHttpServer>([policy](const testing::ReceivedRequest& request) {
    const bool script = request.target == "/own.js";
    const std::string body =
        script ? "window.ownScriptRan = true; setTimeout('window.textTimerRan = true', 0);"
               : std::string(kPage).replace(std::string(kPage).find("</body>"), 7,
                                            "<script src=\"/own.js\"></script></body>");
    return std::optional<std::string>(testing::FormatResponse(
        {200, "OK",
         {{"Content-Type", script ? "text/javascript" : "text/html; charset=utf-8"},
          {"Content-Security-Policy", policy}},
         body}));
  });
}

// Pages with a strict policy: the links are styled and show the hint, and a real press opens the
// popup and places the call, also where the policy keeps the telephony server out of the page's
// frames (default-src 'self': the host then answers a request of the page's own origin with the
// call page, sandboxed). Where the page may frame nothing at all (frame-src 'none') the popup
// closes again, the link looks as before, no request leaves, and nothing else changes. The
// page's policy stays on for its own content throughout.
TEST_F(CallLinksLive, StrictPolicies) {
  const struct {
    const char* policy;
    bool calls;
  } kCases[] = {
      {"script-src 'self'", true},
      {"default-src 'self'; script-src 'self'", true},
      {"frame-src 'none'", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.policy);
    std::unique_ptr<TestHttpServer> pages = pagesWithPolicy(c.policy);
    const int callsBefore = callRequests("5551234");
    const int reportsBefore = pressReports_;
    open(pages->url("/page.html"));
    eval("window.violations = []; document.addEventListener('securitypolicyviolation',"
         " function(e) { window.violations.push(e.effectiveDirective + ' ' + e.blockedURI); });");
    convert(false, 2);
    const json link = geometry("PhoneParser_0");
    EXPECT_EQ(eval("window.ownScriptRan === true"), true);
    EXPECT_EQ(eval("window.textTimerRan === true"), std::string(c.policy) == "frame-src 'none'");
    // The links have their style (an adopted sheet where the style element is refused).
    EXPECT_EQ(eval("getComputedStyle(document.getElementById('PhoneParser_0').childNodes[1])"
                   ".display"), "inline-block");

    mouse("mouseMoved", link["x"], link["y"]);
    ASSERT_TRUE(waitFor(kLayerVisible));
    EXPECT_EQ(eval("document.getElementById('PhoneParser_PopupDiv').innerHTML"),
              "Click here to call number &nbsp;555-1234&nbsp;");
    press(link);
    if (c.calls) {
      ASSERT_TRUE(waitFor(kPopupVisible));
      EXPECT_EQ(eval("document.getElementById('PhoneParserDiv').style.top"),
                std::to_string(link["top"].get<int>() + 17) + "px");
      EXPECT_EQ(eval("document.getElementById('PhoneParserFrame').offsetWidth"), 175);
      ASSERT_TRUE(waitForCallRequests("5551234", callsBefore + 1));
      EXPECT_EQ(callServer_->Requests().back().target,
                "/callapi/callapi.php?shapass=d1g3st&user=john&interactive=yes&style=plugin"
                "&request=newcall&callerid=100&timeout=30&phone=5551234");
    } else {
      // The press reached the host, which could not load the frame: the popup is closed again.
      ASSERT_TRUE(waitFor("document.getElementById('PhoneParserDiv').style.top != ''"));
      for (int i = 0; i < 500 && pressReports_ == reportsBefore; ++i) {
        eval("new Promise(r => setTimeout(r, 10))");
      }
      EXPECT_EQ(pressReports_, reportsBefore + 1);
      ASSERT_TRUE(waitFor("!(" + std::string(kPopupVisible) + ")"));
      EXPECT_EQ(geometry("PhoneParser_0")["classes"],
                json({"", "dialora__leftimg", "dialora__containerIn", "dialora__rightimg"}));
      eval("new Promise(r => setTimeout(r, 300))");
      EXPECT_EQ(callRequests("5551234"), callsBefore);
    }
    EXPECT_EQ(eval(std::string(kSearchForDigest) + "('d1g3st')"), "");
    client_->clearSessionHandler(session_);
  }
}

// A hostile page: it searches for the digest everywhere it can reach and tries to open a call
// with events and calls of its own. It finds nothing and opens nothing; a real press still calls.
TEST_F(CallLinksLive, HostilePageLearnsNothingAndOpensNothing) {
  TestHttpServer pages;
  pages.add("/page.html", kPage);
  open(pages.url("/page.html"));
  eval(kRecordChanges);
  convert(false, 2);
  EXPECT_EQ(eval(std::string(kSearchForDigest) + "('d1g3st')"), "");
  EXPECT_EQ(eval("document.getElementById('PhoneParser_0').getAttribute('targetURL')"),
            callServer_->url("") + "/callapi/callapi.php?shapass=&user=john&interactive=yes&style=plugin"
                "&request=newcall&callerid=100&timeout=30&phone=5551234");

  // Everything a page script can do to a link short of the user's hand.
  eval("(function() { var link = document.getElementById('PhoneParser_0');"
       " var inner = link.childNodes[2];"
       " link.click(); inner.click();"
       " ['mouseover', 'mousedown', 'mouseup', 'click', 'pointerdown'].forEach(function(t) {"
       "  var init = {bubbles: true, cancelable: true, view: window, button: 0};"
       "  inner.dispatchEvent(t.indexOf('pointer') == 0 ? new PointerEvent(t, init)"
       "                                                : new MouseEvent(t, init)); });"
       " window.event = {srcElement: inner};"
       " PP_OnMouseDown(); Dialora_TargetElement = inner; Dialora_DisplayPopup();"
       " })()");
  eval("new Promise(r => setTimeout(r, 600))");
  EXPECT_EQ(eval(kPopupVisible), false);
  EXPECT_EQ(pressReports_, 0);
  EXPECT_EQ(callServer_->Requests().size(), 0u);

  // The user's own press calls, and the page still finds nothing, not even in what it saw change.
  const json link = geometry("PhoneParser_0");
  mouse("mouseMoved", link["x"], link["y"]);
  press(link);
  ASSERT_TRUE(waitFor(kPopupVisible));
  ASSERT_TRUE(waitForCallRequests("5551234", 1));
  EXPECT_NE(callServer_->Requests().back().target.find("?shapass=d1g3st&"), std::string::npos);
  eval("new Promise(r => setTimeout(r, 300))");
  EXPECT_EQ(eval(std::string(kSearchForDigest) + "('d1g3st')"), "");
}

}  // namespace
}  // namespace dialora
