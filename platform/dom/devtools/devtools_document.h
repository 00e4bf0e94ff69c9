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
// Batches (batched_document.cpp): a small agent in that isolated world keeps a table of the
// page's nodes. body() opens a snapshot: one call (or a few, each holding the page for a few
// milliseconds and answering a bounded amount) walks the body as the scanner does and brings
// every element's tag, id, contentEditable, and for the elements whose visible text is short and
// holds a candidate, that text, its HTML and its children's markup; a MutationObserver watches the
// page from then on. Reads the snapshot answers take no call. setInnerHTML, setOuterHTML and
// setAttribute wait, their new children predicted from the markup written (marker spans and
// copies of the old children); commit() sends them all in one call, which the agent refuses when
// the page changed since the snapshot and checks write by write against the prediction, so that a
// page edited meanwhile is never overwritten with what was read before the edit. Anything the
// snapshot cannot answer commits first and then asks the page (the per-call objects below).
//
// Per call (openDevToolsDocumentPerCall): one round trip per operation, with these savings:
// children() and style() take none; readProperties() takes one for all the properties asked; an
// element's tagName() also brings its id, contentEditable and innerText (when short), which answer
// the id(), getAttribute("contentEditable") and innerText() that the scanner asks next, as long
// as nothing was written to the page in between.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/browser/devtools_client.h"
#include "platform/dom/document.h"

namespace dialora {

// The top document of the page attached as `sessionId`, as shown now, taken in the host's
// isolated world of that document, where the page agent is installed. Reads and writes go in
// batches (see below). Fails when the page cannot be reached (its session ended, the browser
// closed).
DomResult<DocumentPtr> openDevToolsDocument(std::shared_ptr<DevToolsClient> client,
                                            const std::string& sessionId);

// The same page with one call per operation and no agent (how the page was read before the
// batches; the bench compares the two).
DomResult<DocumentPtr> openDevToolsDocumentPerCall(std::shared_ptr<DevToolsClient> client,
                                                   const std::string& sessionId);

// The calls waited for so far through a document opened by openDevToolsDocument (its frames'
// documents and the elements of either included); 0 for any other document.
std::uint64_t devToolsRoundTrips(const Document& document);

}  // namespace dialora
