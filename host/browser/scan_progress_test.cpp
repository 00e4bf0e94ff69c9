#include "host/browser/scan_progress.h"

#include <sstream>

#include <gtest/gtest.h>

namespace dialora {
namespace {

// One step of the program's run: a tab opened for a given address, the start tabs dropped once
// all are open, a tab's scan, a tab's close.
struct Step {
  enum Kind { expect, noMore, scanned, gone } kind;
  std::string tab;
  int count = 0;
  bool finishes = false;  // the step reports every given page dealt with
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::string out;
  bool allDone;
};

TEST(ScanProgress, FinishesOnlyWhenEveryGivenPageIsDealtWith) {
  const Case cases[] = {
      {"in order",
       {{Step::expect, "a"}, {Step::expect, "b"}, {Step::noMore, "start"},
        {Step::scanned, "b", 2}, {Step::scanned, "a", 0, true}},
       "a-url\t0\nb-url\t2\n", true},
      // A slow program: the start tab's page is scanned before any address has its tab. That
      // must neither end the run nor print the start tab's blank page.
      {"start tab scanned before the tabs are opened",
       {{Step::scanned, "start", 0}, {Step::expect, "a"}, {Step::noMore, "start"},
        {Step::scanned, "start", 0}, {Step::gone, "start"}, {Step::scanned, "a", 2, true}},
       "a-url\t2\n", true},
      {"page scanned before its tab was known",
       {{Step::scanned, "a", 2}, {Step::expect, "a"}, {Step::noMore, "start", 0, true}},
       "a-url\t2\n", true},
      {"tab closed before its tab was known",
       {{Step::gone, "a"}, {Step::expect, "a"}, {Step::noMore, "", 0, true}}, "", false},
      {"another tab of the browser's own",
       {{Step::expect, "a"}, {Step::noMore, ""}, {Step::scanned, "popup", 1},
        {Step::scanned, "a", 2, true}},
       "popup-url\t1\na-url\t2\n", true},
      {"a given page that cannot be read",
       {{Step::expect, "a"}, {Step::noMore, ""}, {Step::scanned, "a", -1, true}}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out, err;
    ScanProgress progress(out, err);
    for (const Step& step : c.steps) {
      bool finished = false;
      switch (step.kind) {
        case Step::expect: progress.expect(step.tab); break;
        case Step::noMore:
          finished = progress.expectNoMore(step.tab.empty() ? std::vector<std::string>{}
                                                            : std::vector<std::string>{step.tab});
          break;
        case Step::scanned: finished = progress.scanned(step.tab, step.tab + "-url", step.count); break;
        case Step::gone: finished = progress.gone(step.tab); break;
      }
      EXPECT_EQ(finished, step.finishes) << "at " << step.tab;
    }
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(progress.allDone(), c.allDone);
  }
}

}  // namespace
}  // namespace dialora
