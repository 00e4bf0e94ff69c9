// The in-process document: a real HTML5 document held in memory, for tests and the offline tool.
//
// Parsed with gumbo into a mutable tree of our own (html_tree.h); serialised, parsed in context and
// read as rendered text the way a browser does for unstyled content. Frames are real: an "iframe"
// with a "srcdoc", or an "iframe"/"frame" whose "src" names a local file (relative to a file:
// page, or a file: address), appears as an embedded browser with its own document, loaded when
// first asked for and kept for the life of the frame element; "about:blank" or no address gives an
// empty page. Only files in the top page's folder or below are shown (links resolved): a page
// cannot make this document read any other file. A frame never shows a file it stands inside (the
// page itself or a frame around it), and all frames of one page together load at most 64
// documents and 4 MiB: frames that frame others cannot multiply without end. "object" and "embed" elements appear as embedded
// objects that are not browsers.
//
// Not thread-safe: a document and everything taken from it is used by one thread at a time.
#pragma once

#include <string>
#include <string_view>

#include "platform/dom/document.h"

namespace dialora {

// A document parsed from `html`, whose address is `url` (a file: address lets frames load the
// files beside it). Its file size is the byte length of `html`.
DocumentPtr parseMemoryDocument(std::string_view html, const std::string& url = "about:blank");

// The document in the file at `path`, with the address "file://" and the file's absolute path.
// Fails when the file cannot be read.
DomResult<DocumentPtr> loadMemoryDocument(const std::string& path);

// The whole page of an in-process document as HTML (doctype, comments and root element), as it
// stands now. Fails for a document of another implementation.
DomResult<std::string> memoryDocumentHtml(Document& document);

// The file: address of a local path, made absolute.
std::string fileUrlForPath(const std::string& path);

}  // namespace dialora
