// What a scan costs over the DevTools protocol compared with the in-process document: one round
// trip, single document operations, and whole scans of the demo page, a staff directory with 100
// numbers, large real pages (git's HTML manual) and a page nested 5,000 deep, each with the
// number of round trips it took, through the batched document (the page agent) and through the
// per-call one (one round trip per operation) it replaced.
//
//   build/bin/dialora-devtools-bench [--benchmark_filter=...]
//
// Starts its own headless Chromium (HOME and TMPDIR in a temporary folder) and serves the pages
// on 127.0.0.1. Counters per scan: "round_trips", the protocol calls the scan waited for,
// "releases", the remote objects it let go during the scan (sent without waiting), and
// "largest_answer_kb", the biggest protocol answer the scan received.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <benchmark/benchmark.h>

#include "bench/devtools/staff_directory.h"
#include "engine/scanner/page_scanner.h"
#include "platform/browser/test_browser.h"
#include "platform/dom/devtools/devtools_document.h"
#include "platform/dom/memory/memory_document.h"

namespace dialora {
namespace {

struct Page {
  const char* name;
  std::string path;  // on disk: the in-process document loads it (and its frames) from here
};

std::vector<Page> pages() {
  std::vector<Page> list = {{"demo", std::string(DIALORA_SOURCE_DIR) + "/demo/demo.html"}};
  for (const char* manual : {"git-config.html", "user-manual.html"}) {
    std::string path = std::string("/usr/share/doc/git/html/") + manual;
    if (std::filesystem::exists(path)) list.push_back({manual, path});
  }
  return list;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One browser, one tab and one page server for all benchmarks.
struct Live {
  testing::TempFolder folder;
  std::shared_ptr<DevToolsClient> client;
  std::unique_ptr<testing::TestHttpServer> server;
  std::string session;
};
Live* live = nullptr;

enum class Reader { memory, perCall, batched };

// Loads `page` fresh in the tab and gives its document.
DocumentPtr loadLive(const Page& page, Reader reader = Reader::batched) {
  std::string url = live->server->url("/" + std::filesystem::path(page.path).filename().string());
  if (!testing::navigateAndWait(*live->client, live->session, url)) return nullptr;
  DomResult<DocumentPtr> doc = reader == Reader::perCall
                                   ? openDevToolsDocumentPerCall(live->client, live->session)
                                   : openDevToolsDocument(live->client, live->session);
  return doc.available() ? doc.value() : nullptr;
}

void BM_RoundTripBrowser(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(live->client->call("Browser.getVersion"));
}
BENCHMARK(BM_RoundTripBrowser)->Unit(benchmark::kMicrosecond);

void BM_RoundTripPage(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(live->client->call(
        "Runtime.evaluate", {{"expression", "1"}, {"returnByValue", true}}, live->session));
}
BENCHMARK(BM_RoundTripPage)->Unit(benchmark::kMicrosecond);

// Reading the five properties the scanner reads of an element, one call each or in one call.
void BM_ElementProperties(benchmark::State& state) {
  DocumentPtr doc = loadLive(pages()[0], Reader::perCall);
  ElementPtr body = doc ? doc->body().value() : nullptr;
  if (!body) {
    state.SkipWithError("no page");
    return;
  }
  static const ElementProperty kAll[] = {ElementProperty::tagName, ElementProperty::id,
                                         ElementProperty::innerText, ElementProperty::innerHTML,
                                         ElementProperty::outerHTML};
  bool together = state.range(0) != 0;
  for (auto _ : state) {
    if (together) {
      benchmark::DoNotOptimize(body->readProperties(kAll));
    } else {
      benchmark::DoNotOptimize(body->tagName());
      benchmark::DoNotOptimize(body->id());
      benchmark::DoNotOptimize(body->innerText());
      benchmark::DoNotOptimize(body->innerHTML());
      benchmark::DoNotOptimize(body->outerHTML());
    }
  }
  state.SetLabel(together ? "one call" : "five calls");
}
BENCHMARK(BM_ElementProperties)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A whole scan request of a freshly loaded page, in process or over DevTools.
void BM_Scan(benchmark::State& state, const Page& page, Reader reader) {
  PageScanner scanner(NumberPatterns(), kDefaultMaxTextLength);
  SyncContext generation;
  std::uint64_t trips = 0;
  std::uint64_t releases = 0;
  std::uint64_t largest = 0;
  int count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    DocumentPtr doc;
    if (reader != Reader::memory) {
      doc = loadLive(page, reader);
    } else {
      DomResult<DocumentPtr> loaded = loadMemoryDocument(page.path);
      if (loaded.available()) doc = loaded.value();
    }
    if (!doc) {
      state.SkipWithError("cannot load the page");
      return;
    }
    std::uint64_t sentBefore = live->client->commandsSent();
    std::uint64_t postedBefore = live->client->commandsPosted();
    live->client->resetLargestAnswer();
    state.ResumeTiming();
    count = scanner.scanRequest(*doc, &generation, generation.current()).count;
    state.PauseTiming();
    std::uint64_t posted = live->client->commandsPosted() - postedBefore;
    trips += live->client->commandsSent() - sentBefore - posted;
    releases += posted;
    largest = std::max(largest, live->client->largestAnswer());
    doc.reset();  // releasing the remote objects is not part of the scan
    state.ResumeTiming();
  }
  state.counters["round_trips"] =
      benchmark::Counter(static_cast<double>(trips), benchmark::Counter::kAvgIterations);
  state.counters["releases"] =
      benchmark::Counter(static_cast<double>(releases), benchmark::Counter::kAvgIterations);
  state.counters["count"] = count;
  if (reader != Reader::memory) state.counters["largest_answer_kb"] = static_cast<double>(largest) / 1024;
}

}  // namespace
}  // namespace dialora

int main(int argc, char** argv) {
  using namespace dialora;
  benchmark::Initialize(&argc, argv);
  Live state;
  std::string error;
  state.client = DevToolsClient::launch(testing::testBrowserOptions(state.folder), &error);
  if (!state.client) {
    std::cerr << "dialora-devtools-bench: " << error << '\n';
    return 1;
  }
  state.server = std::make_unique<testing::TestHttpServer>();
  for (const Page& page : pages()) {
    std::filesystem::path path(page.path);
    state.server->add("/" + path.filename().string(), readFile(page.path));
  }
  state.server->add("/frame.html", readFile(std::string(DIALORA_SOURCE_DIR) + "/demo/frame.html"));
  state.session = testing::openTab(*state.client, "about:blank");
  live = &state;

  static std::vector<Page> list = pages();
  // A small page whose every element on the way down holds the whole rest of it.
  std::string deep = "<html><body>";
  for (int i = 0; i < 5000; ++i) deep += "<div>";
  deep += "<p>Call 555-1234</p>";
  for (int i = 0; i < 5000; ++i) deep += "</div>";
  deep += "</body></html>";
  list.push_back({"deep", state.folder.path() + "/deep.html"});
  std::ofstream(list.back().path) << deep;
  state.server->add("/deep.html", deep);
  list.push_back({"staff", state.folder.path() + "/staff.html"});
  std::ofstream(list.back().path) << bench::staffDirectoryPage();
  state.server->add("/staff.html", bench::staffDirectoryPage());
  for (const Page& page : list) {
    for (auto [name, reader] : {std::pair{"memory", Reader::memory},
                                std::pair{"batched", Reader::batched},
                                std::pair{"percall", Reader::perCall}}) {
      benchmark::RegisterBenchmark((std::string("BM_Scan/") + name + "/" + page.name).c_str(),
                                   [&page, reader](benchmark::State& s) { BM_Scan(s, page, reader); })
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  live = nullptr;
  state.client->close();
  return 0;
}
