// Whole-page scan speed over a corpus of real HTML pages, beside Google's libphonenumber over the
// same pages' text, in one run. Run from a Release build:
//
//   dialora-page-scan-bench [--pages=N] [--megabytes=M] [--corpus=FOLDER] [benchmark flags]
//
//   Parse               the pages parsed into in-process documents (the part that is not the scan)
//   ParseAndScan        parsed, then scanned as the worker scans a page (scanDocument)
//   Text/wrapNumbers    the scanner's number wrapping over each page's visible text
//   Text/libphonenumber PhoneNumberMatcher (region US, leniency VALID) over the same text
//
// Each reports pages/s (items_per_second) and MB/s (bytes_per_second): of HTML for the first two,
// of visible text for the last two.
#include <benchmark/benchmark.h>
#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/page_scan/page_corpus.h"
#include "engine/scanner/page_scanner.h"
#include "platform/dom/memory/memory_document.h"

namespace {

using dialora::bench::PageCorpus;

struct Setup {
  PageCorpus corpus;
  std::vector<std::string> texts;  // each page's visible text (innerText of the body)
  std::size_t textBytes = 0;
};

Setup& setup() {
  static Setup s;
  return s;
}

void Parse(benchmark::State& state) {
  const Setup& s = setup();
  for (auto _ : state) {
    for (const std::string& page : s.corpus.pages) {
      dialora::DocumentPtr doc = dialora::parseMemoryDocument(page);
      benchmark::DoNotOptimize(doc.get());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.corpus.pages.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.corpus.bytes));
}

void ParseAndScan(benchmark::State& state) {
  const Setup& s = setup();
  dialora::PageScanner scanner(dialora::loadPatterns(false, ""), dialora::kDefaultMaxTextLength);
  std::int64_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const std::string& page : s.corpus.pages) {
      dialora::DocumentPtr doc = dialora::parseMemoryDocument(page);
      found += scanner.scanRequest(*doc, nullptr, 0).count;  // 1 for a page with numbers
    }
  }
  state.counters["pages_with_numbers"] = static_cast<double>(found);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.corpus.pages.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.corpus.bytes));
}

void TextWrapNumbers(benchmark::State& state) {
  const Setup& s = setup();
  dialora::PageScanner scanner(dialora::loadPatterns(false, ""), dialora::kDefaultMaxTextLength);
  std::int64_t numbers = 0;
  std::string out;
  for (auto _ : state) {
    numbers = 0;
    for (const std::string& text : s.texts) {
      int counter = 0;
      numbers += scanner.wrapNumbers(text, counter, out);
    }
  }
  state.counters["numbers"] = static_cast<double>(numbers);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.texts.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.textBytes));
}

void TextLibphonenumber(benchmark::State& state) {
  using i18n::phonenumbers::PhoneNumberMatch;
  using i18n::phonenumbers::PhoneNumberMatcher;
  using i18n::phonenumbers::PhoneNumberUtil;
  const Setup& s = setup();
  const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
  std::int64_t numbers = 0;
  for (auto _ : state) {
    numbers = 0;
    for (const std::string& text : s.texts) {
      PhoneNumberMatcher matcher(util, text, "US", PhoneNumberMatcher::VALID, 1 << 30);
      PhoneNumberMatch match;
      while (matcher.HasNext()) {
        matcher.Next(&match);
        ++numbers;
      }
    }
  }
  state.counters["numbers"] = static_cast<double>(numbers);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.texts.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.textBytes));
}

// Takes "--name=value" out of argv (Google Benchmark rejects flags it does not know).
const char* takeFlag(int& argc, char** argv, const char* name) {
  const std::size_t n = std::strlen(name);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') {
      const char* value = argv[i] + n + 1;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      return value;
    }
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const char* pages = takeFlag(argc, argv, "--pages");
  const char* megabytes = takeFlag(argc, argv, "--megabytes");
  const char* folder = takeFlag(argc, argv, "--corpus");
  Setup& s = setup();
  s.corpus = dialora::bench::loadPageCorpus(folder ? folder : "/usr/share/doc/git-doc",
                                            pages ? std::strtoul(pages, nullptr, 10) : 120,
                                            (megabytes ? std::strtoul(megabytes, nullptr, 10) : 4)
                                                << 20);
  for (const std::string& page : s.corpus.pages) {
    dialora::DocumentPtr doc = dialora::parseMemoryDocument(page);
    dialora::DomResult<dialora::ElementPtr> body = doc->body();
    s.texts.push_back(body.available() ? body.value()->innerText().value() : std::string());
    s.textBytes += s.texts.back().size();
  }
  std::fprintf(stderr, "corpus: %zu pages, %.2f MB of HTML, %.2f MB of visible text, from %s\n",
               s.corpus.pages.size(), s.corpus.bytes / 1e6, s.textBytes / 1e6,
               s.corpus.source.c_str());

  benchmark::RegisterBenchmark("Parse", Parse)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ParseAndScan", ParseAndScan)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Text/wrapNumbers", TextWrapNumbers)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Text/libphonenumber", TextLibphonenumber)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
