// The built-in phone pattern searched three ways in one run, in bytes of text per second:
//   plain   Boost regex_search as the scanner calls it (the reference)
//   finder  the fast finder (engine/finder)
//   libphonenumber  its PhoneNumberMatcher (region US, leniency VALID), for scale
// over realistic page text (the prose corpus as plain text and inside page markup; real manual
// pages with numbers, cut between tags and whole) and over the hostile texts in
// bench/finder_speed/hostile/. Every search walks a text as wrapNumbers does.
// Run from a Release build: build-rel/bin/dialora-finder-speed
#include "bench/finder_speed/bench_texts.h"
#include "bench/finder_speed/search_walk.h"

#include <benchmark/benchmark.h>
#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <string>
#include <vector>

namespace {

using dialora::bench::finder;
using dialora::bench::plain;
using dialora::bench::walk;

std::size_t libphonenumberWalk(const std::string& text) {
  using i18n::phonenumbers::PhoneNumberMatcher;
  PhoneNumberMatcher matcher(*i18n::phonenumbers::PhoneNumberUtil::GetInstance(), text, "US",
                             PhoneNumberMatcher::VALID, 1 << 30);
  std::size_t count = 0;
  i18n::phonenumbers::PhoneNumberMatch match;
  while (matcher.HasNext()) {
    matcher.Next(&match);
    ++count;
  }
  return count;
}

// Walks every segment of a text set with one engine.
template <typename Walk>
void runSegments(benchmark::State& state, const std::vector<std::string>& segments, Walk walkOne) {
  std::size_t matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (const std::string& s : segments) matches += walkOne(s);
    benchmark::DoNotOptimize(matches);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(dialora::bench::totalBytes(segments)));
  state.counters["matches"] = static_cast<double>(matches);
}

void registerRealistic(const char* name, const std::vector<std::string>& segments) {
  const std::string n = name;
  benchmark::RegisterBenchmark(("Walk/" + n + "/plain").c_str(), [&segments](benchmark::State& s) {
    runSegments(s, segments, [](const std::string& t) { return walk(plain, t); });
  });
  benchmark::RegisterBenchmark(("Walk/" + n + "/finder").c_str(), [&segments](benchmark::State& s) {
    runSegments(s, segments, [](const std::string& t) { return walk(finder, t); });
  });
  benchmark::RegisterBenchmark(("Walk/" + n + "/libphonenumber").c_str(),
                               [&segments](benchmark::State& s) {
                                 runSegments(s, segments, libphonenumberWalk);
                               });
  // The count pass: one first search per segment.
  benchmark::RegisterBenchmark(("FirstSearch/" + n + "/plain").c_str(),
                               [&segments](benchmark::State& s) {
                                 runSegments(s, segments, [](const std::string& t) {
                                   return plain(t, 0, true) ? 1 : 0;
                                 });
                               });
  benchmark::RegisterBenchmark(("FirstSearch/" + n + "/finder").c_str(),
                               [&segments](benchmark::State& s) {
                                 runSegments(s, segments, [](const std::string& t) {
                                   return finder(t, 0, true) ? 1 : 0;
                                 });
                               });
}

// One hostile text, repeated to `bytes`, walked as one element text.
template <typename Search>
void registerHostile(const std::string& name, const std::string& engine, const std::string& unit,
                     std::size_t bytes, Search search) {
  benchmark::RegisterBenchmark(("Hostile/" + name + "/" + engine).c_str(),
                               [unit, bytes, search](benchmark::State& state) {
                                 const std::string text = dialora::bench::repeatTo(unit, bytes);
                                 std::size_t matches = 0;
                                 for (auto _ : state) {
                                   matches = walk(search, text);
                                   benchmark::DoNotOptimize(matches);
                                 }
                                 state.SetBytesProcessed(state.iterations() *
                                                         static_cast<std::int64_t>(text.size()));
                                 state.counters["matches"] = static_cast<double>(matches);
                               })
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  registerRealistic("prose", dialora::bench::proseSegments());
  registerRealistic("prose-in-markup", dialora::bench::pageSegments());
  registerRealistic("real-pages-text", dialora::bench::realPageSegments());
  registerRealistic("real-pages-html", dialora::bench::realPages());
  for (const auto& h : dialora::bench::hostileUnits()) {
    // The plain search needs seconds per megabyte here: it gets 64 KiB, the finder 1 MiB.
    registerHostile(h.name, "plain", h.unit, 64 * 1024, plain);
    registerHostile(h.name, "finder", h.unit, 1024 * 1024, finder);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
