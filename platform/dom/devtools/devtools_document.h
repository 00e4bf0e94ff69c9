// The document interface (platform/dom/document.h) on a live Chromium page, over DevTools.
//
// Every operation is one call into the page ("Runtime.callFunctionOn" on the object it concerns),
// made by the calling thread through the thread-safe DevTools client; the page's own
// innerText, innerHTML, outerHTML, attributes, ids, children and frames answer. The calls run in
// an isolated world of the host's, never in the page's own script world: page scripts can
// neither fake what is read (by replacing a getter or a built-in) nor hold a call up. Elements,
// documents and collections are held as the protocol's remote objects; a remote object is released
// when the last holder lets go. A same-origin frame's document is reachable; a cross-origin one is
// not available, as the browser's own rules say. Once the page navigates away, the old page's
// objects fail every operation.
//
// Cost: one round trip per operation, with these savings: children() and style() take none;
// readProperties() takes one for all the properties asked; an element's tagName() also brings its
// id, contentEditable and innerText (when short), which answer the id(),
// getAttribute("contentEditable") and innerText() that the scanner asks next, as long as nothing
// was written to the page in between.
#pragma once

#include <memory>
#include <string>

#include "platform/browser/devtools_client.h"
#include "platform/dom/document.h"

namespace dialora {

// The top document of the page attached as `sessionId`, as shown now, taken in the host's
// isolated world of that document. Fails when the page cannot be reached (its session ended,
// the browser closed).
DomResult<DocumentPtr> openDevToolsDocument(std::shared_ptr<DevToolsClient> client,
                                            const std::string& sessionId);

}  // namespace dialora
