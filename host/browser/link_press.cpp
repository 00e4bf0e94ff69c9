/*
 * Finds the element by id with Runtime.evaluate, which scrolls it to the middle of the viewport
 * and returns a point inside it with its targetURL attribute. It then sends a move, a press and a
 * release of the left button at that point in the tab's session. A failed call or a missing
 * element returns false and leaves *targetUrl untouched.
 */
#include "host/browser/link_press.h"

namespace dialora {

bool pressCallLink(DevToolsClient& client, const std::string& sessionId,
                   const std::string& elementId, std::string* targetUrl) {
  nlohmann::json id = elementId;  // a JSON string is a JavaScript string literal
  // x lies at most 20 px right of the element's left edge: a 300 px wide link gives left + 20, a
  // 30 px one gives left + 15.
  std::string find = "(() => { const e = document.getElementById(" + id.dump() +
                     "); if (!e) return null; e.scrollIntoView({block: 'center'});"
                     " const r = e.getBoundingClientRect();"
                     " return {x: r.left + Math.min(r.width, 40) / 2, y: r.top + r.height / 2,"
                     " url: String(e.getAttribute('targetURL'))}; })()";
  CallResult where = client.call("Runtime.evaluate",
                                 {{"expression", find}, {"returnByValue", true}}, sessionId);
  if (!where.ok) return false;
  // A missing element makes the expression return null, which fails the object check below.
  const nlohmann::json& v = where.result["result"].value("value", nlohmann::json());
  if (!v.is_object() || !v["x"].is_number() || !v["y"].is_number()) return false;
  double x = v["x"].get<double>(), y = v["y"].get<double>();
  for (const char* type : {"mouseMoved", "mousePressed", "mouseReleased"}) {
    nlohmann::json event = {{"type", type}, {"x", x}, {"y", y}};
    if (std::string(type) != "mouseMoved") {
      event["button"] = "left";
      event["clickCount"] = 1;
    }
    if (!client.call("Input.dispatchMouseEvent", event, sessionId).ok) return false;
  }
  // String(null) turns a missing attribute into the text "null", so that text can be given here.
  if (targetUrl && v["url"].is_string()) *targetUrl = v["url"].get<std::string>();
  return true;
}

}  // namespace dialora
