// Fuzz target: any bytes, read as a page by the in-process document and scanned twice the way the
// worker scans a page, then written out. Whatever the page, the process must come through.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/scanner/page_scanner.h"
#include "platform/dom/memory/memory_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static dialora::PageScanner scanner(dialora::loadPatterns(false, ""),
                                      dialora::kDefaultMaxTextLength);
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  dialora::DocumentPtr doc = dialora::parseMemoryDocument(page);
  scanner.scanRequest(*doc, nullptr, 0);
  scanner.scanRequest(*doc, nullptr, 0);  // markers already there are met again
  dialora::memoryDocumentHtml(*doc);
  return 0;
}
