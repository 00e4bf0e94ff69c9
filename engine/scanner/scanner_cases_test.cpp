// The shared table of scanner cases on the in-process document.
#include "engine/scanner/scanner_cases.h"

#include <gtest/gtest.h>

#include "platform/dom/memory/memory_document.h"

namespace dialora::scanner_cases {
namespace {

// Runs every case of the shared table against documents loaded in process, and reports each
// failing case under its own name.
TEST(ScannerCases, PassOnTheInProcessDocument) {
  const DocumentOpener open = [](const std::string& path) -> DocumentPtr {
    DomResult<DocumentPtr> doc = loadMemoryDocument(path);
    // A load that gives no value becomes null, which the opener contract treats as a page that
    // cannot be opened.
    return doc.available() ? doc.value() : nullptr;
  };
  // Without this check, an empty table would let the loop make no check at all and still pass.
  ASSERT_FALSE(scannerCases().empty());
  for (const ScannerCase& c : scannerCases()) {
    std::vector<std::string> problems = runScannerCase(c, open);
    std::string all;
    // Each mismatch goes on its own indented line, so every problem of a case shows at once.
    for (const std::string& p : problems) all += "\n  " + p;
    EXPECT_TRUE(problems.empty()) << c.name << all;
  }
}

}  // namespace
}  // namespace dialora::scanner_cases
