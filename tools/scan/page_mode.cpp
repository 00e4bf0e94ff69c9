#include "tools/scan/page_mode.h"

#include <ostream>

#include "engine/scanner/page_scanner.h"
#include "platform/dom/memory/memory_document.h"

namespace dialora::scan {
namespace {

// Loads and scans the page; gives the exit code of a failure, or 0 with `doc` and `count` set.
int scanPage(const std::string& path, std::ostream& err, DocumentPtr& doc, int& count) {
  DomResult<DocumentPtr> loaded = loadMemoryDocument(path);
  if (!loaded.available()) {
    err << "dialora-scan: cannot read " << path << '\n';
    return 2;
  }
  doc = loaded.value();
  PageScanner scanner = loadPageScanner();
  const ScanRequestResult result = scanner.scanRequest(*doc, nullptr, 0);
  if (!result.completed) {
    err << "dialora-scan: the phone pattern could not be searched in " << path << '\n';
    return 3;
  }
  count = result.count;
  return 0;
}

// Writes the HTML of every frame document below `doc`, in document order, depth first.
void writeFrames(Document& doc, std::ostream& out) {
  DomResult<EmbeddedObjectEnumeratorPtr> objects = doc.embeddedObjects();
  if (!objects.available()) return;
  while (true) {
    DomResult<EmbeddedObjectPtr> object = objects.value()->next();
    if (!object.available()) break;
    DomResult<DocumentPtr> frame = object.value()->document();
    if (!frame.available()) continue;
    DomResult<std::string> url = frame.value()->url();
    DomResult<std::string> html = memoryDocumentHtml(*frame.value());
    if (!html.available()) continue;
    // "--" cannot end the comment early: the address is written with it escaped.
    std::string address = url.available() ? url.value() : std::string();
    for (std::size_t at = address.find("--"); at != std::string::npos; at = address.find("--", at)) {
      address.replace(at, 2, "-%2D");
    }
    out << "<!-- frame: " << address << " -->\n" << html.value() << '\n';
    writeFrames(*frame.value(), out);
  }
}

}  // namespace

int runPageMode(const std::string& path, std::ostream& out, std::ostream& err) {
  DocumentPtr doc;
  int count = 0;
  if (int code = scanPage(path, err, doc, count); code != 0) return code;
  writePageAndFrames(*doc, out);
  return 0;
}

void writePageAndFrames(Document& doc, std::ostream& out) {
  out << memoryDocumentHtml(doc).value() << '\n';
  writeFrames(doc, out);
}

int runCountMode(const std::string& path, std::ostream& out, std::ostream& err) {
  DocumentPtr doc;
  int count = 0;
  if (int code = scanPage(path, err, doc, count); code != 0) return code;
  out << count << '\n';
  return 0;
}

}  // namespace dialora::scan
