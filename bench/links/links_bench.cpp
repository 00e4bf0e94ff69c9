// How long the add-on takes from a page's last load event to all its call links on screen, on the
// in-process document and in Chromium, with the fixed 200 ms debounce shown apart; and the browser
// host's own memory per open tab. Run from a Release build: build/bin/dialora-links-bench
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "addon/bho/phone_parser_com.h"
#include "addon/watcher/settings_watcher.h"
#include "host/browser/browser_host.h"
#include "platform/browser/test_browser.h"
#include "platform/loop/post_reply.h"
#include "platform/tab/test_tab.h"
#include "testing/addon_install.h"

namespace dialora {
namespace {

using Clock = std::chrono::steady_clock;
// Each page is timed this many times, and median reports the middle result.
constexpr int kRuns = 5;

struct Page {
  std::string name;
  std::string file;  // served as /<file>
  std::string html;
};

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The demo page and a generated page of one hundred numbers (416-555-1000 through 416-555-1099)
// always run; git-config.html joins only where it is installed at that path.
std::vector<Page> pages() {
  std::vector<Page> list;
  list.push_back({"demo", "demo.html", readFile(std::string(DIALORA_SOURCE_DIR) + "/demo/demo.html")});
  std::string hundred = "<html><body>";
  for (int i = 0; i < 100; ++i) hundred += "<p>Office 416-555-" + std::to_string(1000 + i) + "</p>\n";
  hundred += "</body></html>";
  list.push_back({"100 numbers", "hundred.html", hundred});
  std::string git = "/usr/share/doc/git/html/git-config.html";
  if (std::filesystem::exists(git)) list.push_back({"git-config.html", "git-config.html", readFile(git)});
  return list;
}

// Takes v by value, so sorting leaves the caller's list alone. For five runs it returns the third
// smallest; for an even count, the upper of the two middle values; and 0 when no run produced a
// time.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Waits for reports and keeps when they came.
struct Reports {
  std::mutex mutex;
  std::condition_variable changed;
  // Every report in arrival order, stamped when added. Callers note size() before an action and
  // wait from that index, so reports from earlier tabs are not counted.
  std::vector<std::pair<Clock::time_point, ScanReport>> list;
  // Written by the Chromium event sinks and read by main, both under mutex.
  std::map<std::string, Clock::time_point> lastEvent;  // by tab

  // Stamps the time under the lock, then wakes every waiter so waitLinks rechecks the new entries.
  void add(const ScanReport& r) {
    std::lock_guard lock(mutex);
    list.push_back({Clock::now(), r});
    changed.notify_all();
  }
  // The time of the first report after `from` with links made, or nothing within 60 s.
  std::optional<Clock::time_point> waitLinks(std::size_t from) {
    std::unique_lock lock(mutex);
    std::optional<Clock::time_point> at;
    // The predicate rescans from `from` on each wake, so a report that came before the wait began
    // is still found; on timeout `at` stays empty.
    changed.wait_for(lock, std::chrono::seconds(60), [&] {
      for (std::size_t i = from; i < list.size(); ++i)
        if (list[i].second.links > 0) {
          at = list[i].first;
          return true;
        }
      return false;
    });
    return at;
  }
  std::size_t size() {
    std::lock_guard lock(mutex);
    return list.size();
  }
};

double msSince(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Reads the second field of statm, the resident page count, and counts each page as 4 KB; an
// unreadable file leaves 0.
long residentKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4;
}

// Each run builds a fresh tab and parser and loads the page from memory. It times from the end of
// the load's handling to the first report with links. A run whose report does not come within 60 s
// adds no time.
void inProcess(const Page& page, WorkerModuleState& module, SettingsWatcher& watcher) {
  std::vector<double> total;
  for (int run = 0; run < kRuns; ++run) {
    auto tab = std::make_shared<TestTab>();
    Reports reports;
    std::unique_ptr<CPhoneParserCOM> object;
    // The parser is made, observed and sited on the tab's own loop, and it is destroyed there too.
    invokeOn(tab->loop(), [&] {
      object = std::make_unique<CPhoneParserCOM>(module, watcher);
      object->SetScanObserver([&](const ScanReport& r) { reports.add(r); });
      object->SetSite(tab);
    });
    tab->load(page.html, "http://bench.example/" + page.file);
    Clock::time_point lastEvent;
    invokeOn(tab->loop(), [&] { lastEvent = Clock::now(); });  // the load's events are handled
    // Waiting from index 0 is enough because reports is new for each run.
    if (auto at = reports.waitLinks(0)) total.push_back(msSince(lastEvent, *at));
    tab->quit();
    invokeOn(tab->loop(), [&] { object.reset(); });
  }
  // When no run was timed, the median is 0 and the after-debounce figure prints as -200.
  double t = median(total);
  std::printf("%-16s in-process  %8.1f ms total  %8.1f ms after the 200 ms debounce\n",
              page.name.c_str(), t, t - 200);
}

}  // namespace
}  // namespace dialora

int main() {
  using namespace dialora;
  testing::AddonInstall install;
  install.writeSettings("http://127.0.0.1:9", "bench");
  // One module state and one settings watcher are shared by every parser, in-process and in
  // Chromium alike.
  WorkerModuleState module;
  SettingsWatcher watcher;
  std::vector<Page> list = pages();
  std::printf("Time from the last load event to all call links on screen (median of %d)\n", kRuns);
  for (const Page& page : list) inProcess(page, module, watcher);

  testing::TempFolder folder;
  testing::TestHttpServer server;
  for (const Page& page : list) server.add("/" + page.file, page.html);
  server.add("/frame.html", readFile(std::string(DIALORA_SOURCE_DIR) + "/demo/frame.html"));
  Reports reports;
  std::mutex tabsMutex;
  std::map<std::string, std::size_t> firstReport;
  std::string error;
  // For each tab the host opens, this factory attaches a parser that reports into the shared
  // Reports, and returns the sink for the tab's browser events. The sink's copy of the shared_ptr
  // keeps the parser alive as long as the sink exists.
  std::unique_ptr<BrowserHost> host = BrowserHost::start(
      testing::testBrowserOptions(folder),
      [&](const std::shared_ptr<ChromiumTab>& tab) -> BrowserTab::EventSink {
        auto object = std::make_shared<CPhoneParserCOM>(module, watcher);
        object->SetScanObserver([&](const ScanReport& r) { reports.add(r); });
        object->SetSite(tab);
        std::string id = tab->targetId();
        return [object, &reports, id](const BrowserEvent& e) {
          // Each of the three completion events overwrites the tab's time, so lastEvent holds the
          // latest of them.
          if (e.kind == BrowserEventKind::documentComplete ||
              e.kind == BrowserEventKind::downloadComplete ||
              e.kind == BrowserEventKind::navigateComplete) {
            std::lock_guard lock(reports.mutex);
            reports.lastEvent[id] = Clock::now();
          }
        };
      },
      &error);
  if (!host) {
    std::fprintf(stderr, "no browser: %s\n", error.c_str());
    return 1;
  }
  // The host runs on its own thread while main opens tabs and waits on Reports.
  std::thread runner([&] { host->run(); });
  for (const Page& page : list) {
    std::vector<double> total;
    for (int run = 0; run < kRuns; ++run) {
      // Starting the wait at the current count skips reports made before this tab opened.
      std::size_t from = reports.size();
      std::string id = host->openTab(server.url("/" + page.file), true);
      std::optional<Clock::time_point> at = reports.waitLinks(from);
      Clock::time_point last;
      {
        std::lock_guard lock(reports.mutex);
        last = reports.lastEvent[id];
      }
      // Only the first pass counts: the events of the injected popup frame come after it.
      if (at && last < *at) total.push_back(msSince(last, *at));
      // Each timed tab is closed through the DevTools Target domain before the next run.
      host->client()->call("Target.closeTarget", {{"targetId", id}});
    }
    double t = median(total);
    std::printf("%-16s Chromium    %8.1f ms total  %8.1f ms after the 200 ms debounce\n",
                page.name.c_str(), t, t - 200);
  }

  // Memory: ten tabs on the demo page, the host's own resident memory (the browser's processes
  // are not ours).
  long before = residentKb();
  // These ten tabs stay open until the host stops. Each is waited on until its links appear (or 60
  // s pass), so the memory is read after all ten have been scanned.
  std::vector<std::string> ids;
  for (int i = 0; i < 10; ++i) {
    std::size_t from = reports.size();
    ids.push_back(host->openTab(server.url("/demo.html"), true));
    reports.waitLinks(from);
  }
  long after = residentKb();
  std::printf("Host memory for 10 tabs on the demo page: %ld KB, %.1f KB per tab\n", after - before,
              (after - before) / 10.0);
  // The host is stopped before the runner thread is joined.
  host->stop();
  runner.join();
  return 0;
}
