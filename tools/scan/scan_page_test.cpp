// Runs the built dialora-scan program's page and count modes as real processes, with the hives
// and the pages in a fresh folder.
#include "config/registry/registry_store.h"
#include "tools/scan/scan_program_test.h"

#include <string>
#include <vector>

namespace dialora {
namespace {

namespace fs = std::filesystem;

using ScanPage = ScanProgramTest;

TEST_F(ScanPage, PrintsThePageAndItsFramesWithMarkers) {
  writeFile("frame.html", "<body><p>Lyon: +33 4 72 10 30 30 (weekdays)</p></body>");
  const fs::path page = writeFile(
      "page.html", "<!DOCTYPE html><html><head><title>T</title></head><body>"
                   "<p>Call 555-1234 today</p><iframe src=\"frame.html\"></iframe></body></html>");
  ScanRun r = scan({page.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The frame's address is the file URL of its normalized absolute path.
  const std::string frameUrl = "file://" + (dir_ / "frame.html").lexically_normal().string();
  // Each number is wrapped in a span and split by empty comments, and each body gains a
  // kovravalidsize attribute. The frame's numbering starts again at PhoneParser_0, and its
  // document gets an empty head.
  EXPECT_EQ(r.out,
            "<!DOCTYPE html><html><head><title>T</title></head><body kovravalidsize=\"true\">"
            "<p>Call <span id=\"PhoneParser_0\">5<!-- -->55-1<!-- -->234</span> today</p>"
            "<iframe src=\"frame.html\"></iframe></body></html>\n"
            "<!-- frame: " + frameUrl + " -->\n"
            "<html><head></head><body kovravalidsize=\"true\"><p>Lyon: <span id=\"PhoneParser_0\">"
            "+<!-- -->33 4<!-- --> 72 <!-- -->10 3<!-- -->0 30<!-- --></span> (weekdays)</p>"
            "</body></html>\n");

  ScanRun count = scan({"--count", page.string()});
  EXPECT_EQ(count.exitCode, 0);
  // The count covers the frame too: one number on the page plus one in the frame gives 2.
  EXPECT_EQ(count.out, "2\n");
}

TEST_F(ScanPage, BadInputEndsWithAClearCode) {
  // The long digit run gives the nested custom pattern further down enough input to make the
  // library give up.
  const fs::path page = writeFile("page.html", "<p>Call 5555555555555555555555555555555555 now</p>");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* errHolds;
  };
  const Case kCases[] = {
      {{(dir_ / "missing.html").string()}, 2, "cannot read"},
      {{"--count", dir_.string()}, 2, "cannot read"},
      {{"--count"}, 1, "usage"},
      {{page.string(), "extra"}, 1, "usage"},
  };
  for (const Case& c : kCases) {
    ScanRun r = scan(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0];
    EXPECT_NE(r.err.find(c.errHolds), std::string::npos) << r.err;
    // Each failure writes its message to stderr only, and stdout stays empty.
    EXPECT_EQ(r.out, "") << c.args[0];
  }

  // A custom pattern beyond the regex library's limits ends the scan, not the program.
  ASSERT_EQ(WriteRegString(RegRoot::CurrentUser, kProductKey, "CustomRegExp", "(\\d+\\d+)+z"), 0);
  // The empty mode string stands for the default page mode; both modes must end with 3 and print
  // nothing.
  for (const std::string& mode : {std::string(), std::string("--count")}) {
    ScanRun r = mode.empty() ? scan({page.string()}) : scan({mode, page.string()});
    EXPECT_EQ(r.exitCode, 3) << mode;
    EXPECT_EQ(r.out, "") << mode;
    EXPECT_NE(r.err.find("could not be searched"), std::string::npos) << r.err;
  }
}

// Hostile markup cannot end the program: this page once made the parser abort it.
TEST_F(ScanPage, HostileMarkupIsScanned) {
  const fs::path page = writeFile("page.html", "1234567<svg><html><title><table><table>");
  ScanRun r = scan({"--count", page.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The count of 1 shows the scan still finds 1234567 in front of the nested tags.
  EXPECT_EQ(r.out, "1\n");
}

TEST_F(ScanPage, DemoPageIsScanned) {
  ScanRun r = scan({DIALORA_DEMO_PAGE});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The demo page holds at least one frame, as the expected frame comment shows, and its numbers
  // come back wrapped in markers.
  for (const char* wrapped : {"(<!-- -->555)<!-- --> 123<!-- -->-456<!-- -->7",
                              "PhoneParser_0", "<!-- frame: file://"}) {
    EXPECT_NE(r.out.find(wrapped), std::string::npos) << wrapped;
  }
  // Dates, the address and the invoice number stay as they are.
  for (const char* kept : {"1999-2008 renovation", "14.05.2008", "192.168.100.200",
                           "20081230", "<textarea>Notes: 555-222-3333</textarea>"}) {
    EXPECT_NE(r.out.find(kept), std::string::npos) << kept;
  }
}

}  // namespace
}  // namespace dialora
