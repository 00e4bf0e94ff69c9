// The shared table of scanner cases on a live page in Chromium: each case's folder is served on
// 127.0.0.1 and loaded in one tab of one browser, then scanned through the DevTools document.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/scanner/scanner_cases.h"
#include "platform/browser/test_browser.h"
#include "platform/dom/devtools/devtools_document.h"

namespace dialora::scanner_cases {
namespace {

TEST(ScannerCases, PassOnALivePageInChromium) {
  testing::TempFolder folder;
  std::string error;
  std::shared_ptr<DevToolsClient> client =
      DevToolsClient::launch(testing::testBrowserOptions(folder), &error);
  ASSERT_TRUE(client) << error;
  testing::TestHttpServer server;
  std::string session = testing::openTab(*client, "about:blank");
  ASSERT_FALSE(session.empty());

  int served = 0;
  const DocumentOpener open = [&](const std::string& path) -> DocumentPtr {
    // Every file of the case's folder, under a path of its own, so frames find their pages.
    std::string prefix = "/case" + std::to_string(++served) + "/";
    std::filesystem::path page(path);
    for (const auto& entry : std::filesystem::directory_iterator(page.parent_path())) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      server.add(prefix + entry.path().filename().string(), bytes.str());
    }
    if (!testing::navigateAndWait(*client, session,
                                  server.url(prefix + page.filename().string())))
      return nullptr;
    DomResult<DocumentPtr> doc = openDevToolsDocument(client, session);
    return doc.available() ? doc.value() : nullptr;
  };

  ASSERT_FALSE(scannerCases().empty());
  for (const ScannerCase& c : scannerCases()) {
    std::vector<std::string> problems = runScannerCase(c, open);
    std::string all;
    for (const std::string& p : problems) all += "\n  " + p;
    EXPECT_TRUE(problems.empty()) << c.name << all;
  }
  client->close();
}

}  // namespace
}  // namespace dialora::scanner_cases
