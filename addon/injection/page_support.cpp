/*
 * Builds the page-support elements and puts them into a document, each step first checking its id
 * so a repeated call adds no duplicate. InjectPageSupport runs the steps in a fixed order and
 * stops at the first -1. Elements go in through InsertAtBodyStart, each as the body's new first
 * child, so the result reads hover layer, popup container, script. The script and popup markup
 * come from the hook resource table; the CSS comes from installation files.
 */
#include "addon/injection/page_support.h"

#include <string>

#include "config/install/install_utils.h"
#include "config/registry/registry_store.h"
#include "engine/resources/hook_resources.h"
#include "platform/dom/document.h"

namespace dialora {
namespace {

// InsertPopupContainer picks between this and the secure variant by its `secure` flag.
constexpr int kPopupMarkupResource = 207;        // ordinary pages
constexpr int kSecurePopupMarkupResource = 208;  // secure pages
constexpr int kPageScriptResource = 209;

// A failed lookup counts as absent, so the calling step goes on and creates the element.
bool hasElement(Document& document, const char* id) {
  return document.getElementById(id).available();
}

// The four style values the popup container and the hover layer share: hidden, above the page,
// placed by the script.
int styleAsHiddenLayer(Element& element) {
  DomResult<StylePtr> style = element.style();
  if (!style.available()) return -1;
  Style& s = *style.value();
  // Callers style the element before inserting it, so a failure here leaves nothing in the page.
  if (s.setProperty("z-index", "100001") != DomStatus::ok) return -1;
  if (s.setProperty("visibility", "hidden") != DomStatus::ok) return -1;
  if (s.setProperty("width", "140px") != DomStatus::ok) return -1;
  if (s.setProperty("position", "absolute") != DomStatus::ok) return -1;
  return 0;
}

}  // namespace

int InsertAtBodyStart(Document& document, const ElementPtr& element) {
  DomResult<ElementPtr> body = document.body();
  // Without a body the element is dropped and 0 is returned, so callers report success with
  // nothing inserted.
  if (!body.available()) return 0;
  DomResult<NodePtr> first = body.value()->firstChild();
  // A failed lookup is an error, but an empty body is not: it gives a null reference, which in DOM
  // insertBefore means append, so the element becomes the only child.
  if (first.failed()) return -1;
  NodePtr reference = first.available() ? first.value() : nullptr;
  DomResult<NodePtr> inserted = body.value()->insertBefore(element, reference);
  return inserted.failed() ? -1 : 0;
}

int InsertScript(Document& document) {
  if (hasElement(document, kScriptId)) return 0;
  DomResult<ElementPtr> created = document.createElement("SCRIPT");
  if (!created.available()) return -1;
  ElementPtr script = created.value();
  // The id must be set before insertion so the next hasElement check finds the script.
  if (script->setAttribute("id", kScriptId, kAttributeExactCase) != DomStatus::ok) return -1;
  DomResult<ScriptElementPtr> asScript = script->asScript();
  if (!asScript.available()) return -1;
  std::string text;
  // A missing resource fails the step before anything reaches the page.
  if (LoadCustomResource(dialoraHookResources(), kPageScriptResource, text) != 0) return -1;
  if (asScript.value()->setType("text/javascript") != DomStatus::ok) return -1;
  if (asScript.value()->setDefer(false) != DomStatus::ok) return -1;
  if (asScript.value()->setText(text) != DomStatus::ok) return -1;
  // The result is passed through, so a document without a body yields 0 with no script added.
  return InsertAtBodyStart(document, script);
}

int InsertPopupContainer(Document& document, bool secure) {
  if (hasElement(document, kPopupContainerId)) return 0;
  DomResult<ElementPtr> created = document.createElement("div");
  if (!created.available()) return -1;
  ElementPtr div = created.value();
  if (div->setAttribute("id", kPopupContainerId, kAttributeExactCase) != DomStatus::ok) return -1;
  if (styleAsHiddenLayer(*div) != 0) return -1;
  std::string markup;
  // A failed load is not fatal: the container still goes in, empty.
  if (LoadCustomResource(dialoraHookResources(),
                         secure ? kSecurePopupMarkupResource : kPopupMarkupResource,
                         markup) != 0) {
    // Cleared so whatever the failed load left is not used as markup.
    markup.clear();
  }
  if (div->setInnerHTML(markup) != DomStatus::ok) return -1;
  return InsertAtBodyStart(document, div);
}

int InsertStyleSheet(Document& document, bool secure) {
  if (hasElement(document, kStyleSheetId)) return 0;
  // Unlike the other steps, a missing body is an error here.
  if (!document.body().available()) return -1;
  std::string file = kSecureStyleFile;
  if (!secure) {
    std::string name;
    if (ReadDialoraCssFile(name) != 0) return -1;
    // Ordinary pages read the file name from configuration, e.g. "x.css" becomes "imgs\\x.css",
    // the folder of the secure file.
    file = "imgs\\" + name;
  }
  std::string css;
  if (ReadInstallFile(file, css) != 0) return -1;
  DomResult<StyleSheetPtr> sheet = document.createStyleSheet("", 0);
  if (!sheet.available()) return -1;
  return sheet.value()->setCssText(css) == DomStatus::ok ? 0 : -1;
}

int InsertHoverLayer(Document& document) {
  if (hasElement(document, kHoverLayerId)) return 0;
  DomResult<ElementPtr> created = document.createElement("div");
  if (!created.available()) return -1;
  ElementPtr div = created.value();
  if (div->setAttribute("id", kHoverLayerId, kAttributeExactCase) != DomStatus::ok) return -1;
  // The hover layer differs from the popup container only by this class and by having no inner
  // markup.
  if (div->setClassName("dialora__help_container") != DomStatus::ok) return -1;
  if (styleAsHiddenLayer(*div) != 0) return -1;
  return InsertAtBodyStart(document, div);
}

// The script is inserted first, so after a later step fails a retry sees it and returns 0 without
// redoing the failed steps.
int InjectPageSupport(Document& document, bool secure) {
  // The script marks a document prepared before: the other steps are skipped even when their
  // elements have gone.
  if (hasElement(document, kScriptId)) return 0;
  if (InsertScript(document) != 0) return -1;
  if (InsertPopupContainer(document, secure) != 0) return -1;
  if (InsertStyleSheet(document, secure) != 0) return -1;
  if (InsertHoverLayer(document) != 0) return -1;
  return 0;
}

}  // namespace dialora
