// A table of page-scanner cases that runs on any document implementation: each case is a page
// (with its frame files), written into a fresh temporary folder, opened through a caller-given
// opener, scanned, and checked through the document interface. The in-process document runs it in
// engine/scanner; the live browser runs the same table against a real page.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dom/document.h"

namespace dialora::scanner_cases {

// A file beside the page (a frame's page), by its name in the folder.
struct PageFile {
  std::string name;
  std::string content;
};

// Checks made after the scan.
struct Expectation {
  std::optional<int> count = {};               // what scanDocument returned (last scan)
  std::optional<std::string> bodyHtml = {};    // innerHTML of the top page's body
  std::vector<std::string> bodyContains = {};  // pieces the body's innerHTML holds
  std::vector<std::string> bodyLacks = {};     // pieces it must not hold
  std::vector<std::string> frameBodyHtml = {}; // innerHTML of each frame's body, in frame order
  std::optional<std::string> validSize = {};   // the body attribute "kovraValidSize" ("" = absent)
  std::optional<bool> completed = {};          // false when an error ended the scan
  std::optional<bool> aborted = {};            // the abort flag after the scan
};

struct ScannerCase {
  const char* name = "";
  std::string page = {};                      // the top page, written as "page.html"
  std::vector<PageFile> files = {};           // frame pages beside it
  std::uint32_t maxTextLength = 10240;
  std::optional<std::string> customPattern = {};  // a phone pattern in place of the built-in one
  int scans = 1;                              // scans of the same page, one after the other
  // When set, the page's generation changes after this many generation reads of the scan.
  std::optional<int> staleAfterReads = {};
  Expectation expect = {};
};

// Opens the page file at `path` (the file: page in its temporary folder) as a document, or gives
// null when it cannot. The document is released before the folder is removed.
using DocumentOpener = std::function<DocumentPtr(const std::string& path)>;

// The table.
const std::vector<ScannerCase>& scannerCases();

// Runs one case: writes its files into a fresh folder under TMPDIR, opens the page, scans it and
// checks the expectations. Gives one line per mismatch (empty when the case passes).
std::vector<std::string> runScannerCase(const ScannerCase& c, const DocumentOpener& open);

}  // namespace dialora::scanner_cases
