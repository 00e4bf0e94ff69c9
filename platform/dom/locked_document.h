// A document that may be used from several threads: every operation, on the document and on
// every object reached from it, runs under one lock of the document's own.
#pragma once

#include <memory>
#include <mutex>

#include "platform/dom/document.h"

namespace dialora {

// The hand-over of an in-process document (which is not thread-safe) between a tab's thread and
// the add-on's worker: the stand-in for marshalling it across threads. Each operation runs whole
// on the calling thread while it holds the lock, so no two threads are ever inside the tree at
// once, and no thread waits for another's loop (a tab waiting for its scan to end at shutdown
// cannot deadlock with that scan). Nothing when `inner` is null.
DocumentPtr lockedDocument(DocumentPtr inner);

// The lock of a document made by lockedDocument (null for any other document): hold it to read
// the inner document directly.
std::shared_ptr<std::recursive_mutex> documentLock(const Document& document);
// The inner document of a locked one (`document` itself for any other).
Document& innerDocument(Document& document);

}  // namespace dialora
