// Speed of the number finder over the generated prose corpus, in bytes of text per second.
//
// The corpus is searched paragraph by paragraph, as the page scanner searches the text segments
// of an element, and also as one long text. Run it from a Release build:
//   build-rel/bin/dialora-finder-bench
#include "bench/corpus/prose_corpus.h"
#include "engine/patterns/number_patterns.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using dialora::NumberPatterns;

constexpr std::size_t kCorpusBytes = 256 * 1024;

const std::vector<std::string>& paragraphs() {
  static const std::vector<std::string> p = dialora::corpus::proseParagraphs(kCorpusBytes);
  return p;
}

std::int64_t paragraphBytes() {
  std::int64_t n = 0;
  for (const std::string& p : paragraphs()) n += static_cast<std::int64_t>(p.size());
  return n;
}

// Every match of a text, accepted or not: the bare search.
std::size_t walk(const NumberPatterns& patterns, std::string_view text) {
  std::size_t count = 0;
  std::size_t start = 0;
  bool first = true;
  while (auto m = patterns.findPhone(text, start, first)) {
    ++count;
    start = m->end;
    first = false;
  }
  return count;
}

void BM_FindPhone_Paragraphs(benchmark::State& state) {
  const NumberPatterns patterns;
  std::size_t matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (const std::string& p : paragraphs()) matches += walk(patterns, p);
    benchmark::DoNotOptimize(matches);
  }
  state.SetBytesProcessed(state.iterations() * paragraphBytes());
  state.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK(BM_FindPhone_Paragraphs);

void BM_FindPhone_OneText(benchmark::State& state) {
  const NumberPatterns patterns;
  const std::string text = dialora::corpus::proseText(kCorpusBytes);
  for (auto _ : state) benchmark::DoNotOptimize(walk(patterns, text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_FindPhone_OneText);

// Search plus acceptance (digit count and exclusions): what wrapNumbers does apart from output.
void BM_AcceptedNumbers_Paragraphs(benchmark::State& state) {
  const NumberPatterns patterns;
  std::size_t accepted = 0;
  for (auto _ : state) {
    accepted = 0;
    for (const std::string& p : paragraphs()) accepted += patterns.acceptedNumbers(p).size();
    benchmark::DoNotOptimize(accepted);
  }
  state.SetBytesProcessed(state.iterations() * paragraphBytes());
  state.counters["accepted"] = static_cast<double>(accepted);
}
BENCHMARK(BM_AcceptedNumbers_Paragraphs);

// The count pass: one first search per segment.
void BM_ContainsNumber_Paragraphs(benchmark::State& state) {
  const NumberPatterns patterns;
  for (auto _ : state) {
    std::size_t found = 0;
    for (const std::string& p : paragraphs()) found += patterns.containsNumber(p) ? 1 : 0;
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(state.iterations() * paragraphBytes());
}
BENCHMARK(BM_ContainsNumber_Paragraphs);

// The candidate pre-test of an element's visible text.
void BM_CandidateText_Paragraphs(benchmark::State& state) {
  const NumberPatterns patterns;
  for (auto _ : state) {
    std::size_t found = 0;
    for (const std::string& p : paragraphs()) found += patterns.isCandidateText(p) ? 1 : 0;
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(state.iterations() * paragraphBytes());
}
BENCHMARK(BM_CandidateText_Paragraphs);

// The fallback pattern, in force when the built-in text is missing.
void BM_AcceptedNumbers_FallbackPattern(benchmark::State& state) {
  const NumberPatterns patterns = dialora::loadPatterns(false, "", dialora::ResourceModule{});
  for (auto _ : state) {
    std::size_t accepted = 0;
    for (const std::string& p : paragraphs()) accepted += patterns.acceptedNumbers(p).size();
    benchmark::DoNotOptimize(accepted);
  }
  state.SetBytesProcessed(state.iterations() * paragraphBytes());
}
BENCHMARK(BM_AcceptedNumbers_FallbackPattern);

}  // namespace

BENCHMARK_MAIN();
