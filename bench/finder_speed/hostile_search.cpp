// Hill-climbing search for hostile text: the text on which a search of the built-in phone pattern
// is slowest per byte. A unit of text is mutated at random; a change is kept when the walk over
// the unit (repeated to a page-sized text) takes no less time per byte than before.
//
//   dialora-finder-hostile-search [--engine plain|finder] [--seconds S] [--length BYTES]
//                                 [--seed N] [--out FILE]
//
// At the end it prints the worst unit found and the speed of both searches on it; --out keeps the
// unit (bench/finder_speed/hostile/ holds the ones the benchmark measures).
#include "bench/finder_speed/bench_texts.h"
#include "bench/finder_speed/search_walk.h"
#include "text/hex.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;

using dialora::bench::finder;
using dialora::bench::plain;
using dialora::bench::walk;

// Nanoseconds of processor time per byte of walking `text`, the best of `rounds` runs (processor
// time, so that other programs on a busy machine do not count). A text on which Boost gives up
// counts as infinitely slow (it would end the page's scan).
double nsPerByte(bool usePlain, const std::string& text, int rounds) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const std::clock_t t0 = std::clock();
    try {
      volatile std::size_t n = usePlain ? walk(plain, text) : walk(finder, text);
      (void)n;
    } catch (const std::runtime_error&) {
      return 1e30;
    }
    const double ns = 1e9 * static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
    best = std::min(best, ns / static_cast<double>(text.size()));
  }
  return best;
}

double megabytesPerSecond(double nsPerByteValue) { return 1e3 / nsPerByteValue; }

std::string printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 32 && c < 127 && c != '\\' && c != '"') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      dialora::text::AppendHexByte(out, c);
    }
  }
  return out;
}

void mutate(std::mt19937_64& random, std::string& unit, std::size_t length) {
  static constexpr std::string_view kCommon = "0123456789 +";
  static constexpr std::string_view kRare = "-.()a,\n";
  auto pickByte = [&] {
    return (random() % 16 == 0) ? kRare[random() % kRare.size()] : kCommon[random() % kCommon.size()];
  };
  for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n) {
    const std::size_t at = random() % unit.size();
    switch (random() % 4) {
      case 0:
      case 1: unit[at] = pickByte(); break;
      case 2: {  // copy a piece over another place
        const std::size_t from = random() % unit.size();
        const std::size_t len = 1 + random() % 8;
        for (std::size_t i = 0; i < len && at + i < unit.size() && from + i < unit.size(); ++i) {
          unit[at + i] = unit[from + i];
        }
        break;
      }
      default:  // insert one byte, drop the last (the length stays)
        unit.insert(unit.begin() + static_cast<std::ptrdiff_t>(at), pickByte());
        unit.resize(length);
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool usePlain = true;
  double seconds = 60;
  std::size_t length = 128;
  unsigned long long seed = 1;
  std::string outPath;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const std::string value = argv[i + 1];
    if (option == "--engine") usePlain = value == "plain";
    else if (option == "--seconds") seconds = std::atof(value.c_str());
    else if (option == "--length") length = std::strtoull(value.c_str(), nullptr, 10);
    else if (option == "--seed") seed = std::strtoull(value.c_str(), nullptr, 10);
    else if (option == "--out") outPath = value;
    else {
      std::fprintf(stderr, "unknown option %s\n", option.c_str());
      return 2;
    }
  }
  if (length == 0) return 2;

  std::mt19937_64 random(seed);
  std::string best;
  for (std::size_t i = 0; i < length; ++i) best += "0123456789 +"[random() % 12];
  // The plain search is slow on hostile text: score it on a small page, the finder on a larger one.
  const std::size_t evalBytes = usePlain ? 2048 : 64 * 1024;
  const int rounds = usePlain ? 2 : 3;
  double bestScore = nsPerByte(usePlain, dialora::bench::repeatTo(best, evalBytes), rounds);
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  long steps = 0;
  long kept = 0;
  while (Clock::now() < deadline) {
    std::string candidate = best;
    mutate(random, candidate, length);
    const std::string text = dialora::bench::repeatTo(candidate, evalBytes);
    double score = nsPerByte(usePlain, text, rounds);
    // A slow reading may be the machine's doing: a new best must hold when measured again.
    if (score > bestScore * 1.02) score = std::min(score, nsPerByte(usePlain, text, rounds + 2));
    ++steps;
    if (score >= bestScore) {
      if (score > bestScore * 1.02) {
        std::printf("step %ld: %.1f ns/byte (%.3f MB/s)\n", steps, score,
                    megabytesPerSecond(score));
        std::fflush(stdout);
      }
      best = candidate;
      bestScore = score;
      ++kept;
    }
  }
  std::printf("engine %s, %ld steps (%ld kept), unit of %zu bytes:\n\"%s\"\n",
              usePlain ? "plain" : "finder", steps, kept, length, printable(best).c_str());
  const std::string small = dialora::bench::repeatTo(best, 64 * 1024);
  const std::string page = dialora::bench::repeatTo(best, 1024 * 1024);
  const double plainNs = nsPerByte(true, small, 1);
  const double finderNs = nsPerByte(false, page, 3);
  std::printf("plain search:  %.3f MB/s (64 KiB of it)\n", megabytesPerSecond(plainNs));
  std::printf("fast finder:   %.1f MB/s (1 MiB of it)\n", megabytesPerSecond(finderNs));
  if (!outPath.empty()) {
    std::ofstream out(outPath, std::ios::binary);
    out << best;
  }
  return 0;
}
