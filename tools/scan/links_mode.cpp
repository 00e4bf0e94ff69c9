/*
 * Runs the call-link mode of the scan tool: it reads the settings file, prepares the link
 * templates, loads and scans the page, converts markers in the page and its frame documents, and
 * prints the result. The steps must run in that order, because the pass works on what the scan
 * left in the document and needs the templates already prepared. Each early failure returns its
 * own exit code before anything is printed. One SyncContext is created per run and shared by the
 * whole document tree, so every document is converted under the same generation.
 */
#include "tools/scan/links_mode.h"

#include <ostream>

#include "config/settings/settings_data.h"
#include "engine/links/call_links.h"
#include "engine/scanner/page_scanner.h"
#include "engine/scanner/sync_context.h"
#include "platform/dom/memory/memory_document.h"
#include "tools/scan/page_mode.h"

namespace dialora::scan {
namespace {

// The pass over `doc` and, depth first, every frame document with a body, as the add-on applies
// it to a page's document tree. Gives 0, or -1 when a pass over one of them failed.
int applyToTree(CallLinks& links, Document& doc, SyncContext& generation) {
  // Each document works out for itself whether it is a secure page. A failing frame sets the
  // result to -1, but a frame that succeeds never clears an earlier failure, so one failure
  // anywhere makes the whole tree's result -1.
  int result = links.convertMarkers(doc, generation, generation.current(),
                                    links.isSecurePage(doc));
  DomResult<EmbeddedObjectEnumeratorPtr> objects = doc.embeddedObjects();
  if (!objects.available()) return result;
  while (true) {
    DomResult<EmbeddedObjectPtr> object = objects.value()->next();
    if (!object.available()) break;
    // Only browser objects carry frame documents, so other objects are skipped; frames without a
    // body are not recursed into.
    if (!object.value()->isBrowser()) continue;
    DomResult<DocumentPtr> frame = object.value()->document();
    if (!frame.available() || !frame.value()->body().available()) continue;
    if (applyToTree(links, *frame.value(), generation) != 0) result = -1;
  }
  return result;
}

}  // namespace

int runLinksMode(const std::string& pagePath, const std::string& settingsPath, std::ostream& out,
                 std::ostream& err, bool withDigest) {
  std::string settingsFile = settingsPath;
  if (settingsFile.empty() && GetSettingsFilePath(settingsFile) != 0) {
    err << "dialora-scan: no settings folder\n";
    return 2;
  }
  SettingsData settings;
  if (settings.Load(settingsFile) != 0) {
    err << "dialora-scan: cannot read the settings file " << settingsFile << '\n';
    return 2;
  }
  CallLinks links(settings);
  links.setDigestInPage(withDigest);
  if (links.prepareLinkTemplates() != 0) {
    err << "dialora-scan: the installation's link templates or image values are missing\n";
    return 4;
  }
  DomResult<DocumentPtr> loaded = loadMemoryDocument(pagePath);
  if (!loaded.available()) {
    err << "dialora-scan: cannot read " << pagePath << '\n';
    return 2;
  }
  DocumentPtr doc = loaded.value();
  PageScanner scanner = loadPageScanner();
  if (!scanner.scanRequest(*doc, nullptr, 0).completed) {
    err << "dialora-scan: the phone pattern could not be searched in " << pagePath << '\n';
    return 3;
  }
  // This is a warning only: the pass still runs and the page is still printed, and the exit code
  // stays 0 unless the pass itself fails.
  if (settings.GetHost().size() < 7 || settings.GetUsername().empty()) {
    err << "dialora-scan: no call links: the settings have no server address or user name\n";
  }
  SyncContext generation;
  const int pass = applyToTree(links, *doc, generation);
  // The page is printed before the pass result is checked, so a run that ends with code 5 still
  // shows what the pass changed.
  writePageAndFrames(*doc, out);
  if (pass != 0) {
    err << "dialora-scan: the call-link pass failed (page injection or a marker's text)\n";
    return 5;
  }
  return 0;
}

}  // namespace dialora::scan
