// Runs the fuzz target without libFuzzer: over the files named on the command line, or over
// random texts (generated and then mutated, keeping the ones that exercise the finder).
//   finder_fuzz_standalone FILE...
//   finder_fuzz_standalone --random COUNT [--seed SEED] [--max-length BYTES]
#include "engine/finder/reference_search.h"
#include "engine/finder/text_generator.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

// The target from finder_fuzz.cpp; main below calls it in place of libFuzzer, and it aborts the
// process on the first difference, so returning at all means the input agreed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Hands a string's bytes over unchanged: the first two bytes become the start of the extra search
// and the rest the text, as the target decodes them.
int runInput(const std::string& input) {
  return LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

int usage() {
  std::fprintf(stderr,
               "usage: finder_fuzz_standalone FILE...\n"
               "       finder_fuzz_standalone --random COUNT [--seed SEED] [--max-length N]\n");
  return 2;
}

}  // namespace

// The first argument picks the mode: "--random" generates inputs, anything else is taken as the
// first of the file names to replay.
int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string first = argv[1];
  if (first != "--random") {
    for (int i = 1; i < argc; ++i) {
      std::ifstream in(argv[i], std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[i]);
        return 1;
      }
      // Each file is read whole, in binary, and replayed as one input, exactly as libFuzzer would
      // pass it.
      runInput(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    std::printf("%d inputs agree\n", argc - 1);
    return 0;
  }
  if (argc < 3) return usage();
  // A COUNT that is not a number parses as 0 and runs no input.
  const unsigned long long count = std::strtoull(argv[2], nullptr, 10);
  unsigned long long seed = 1;
  std::size_t maxLength = 4096;
  // Options come in name-value pairs; the condition i + 1 < argc drops a last name that has no
  // value.
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--seed") seed = std::strtoull(argv[i + 1], nullptr, 10);
    else if (option == "--max-length") maxLength = std::strtoull(argv[i + 1], nullptr, 10);
    else return usage();
  }
  std::mt19937_64 random(seed);
  std::string text;
  std::uint64_t bytes = 0;
  for (unsigned long long n = 0; n < count; ++n) {
    // Every sixteenth input starts from a freshly generated text; the fifteen between mutate the
    // previous text, so changes pile up on it.
    if (n % 16 == 0) text = dialora::generateFinderText(random, maxLength);
    else dialora::mutateFinderText(random, text, maxLength);
    // Drawn from 0 to text.size() + 1, so one past the end is tried too (compareWithPlainSearch
    // clamps it); then packed high byte first, matching the target's data[0] << 8 | data[1].
    const std::uint16_t start = static_cast<std::uint16_t>(random() % (text.size() + 2));
    std::string input;
    input += static_cast<char>(start >> 8);
    input += static_cast<char>(start & 0xff);
    input += text;
    runInput(input);
    bytes += text.size();
  }
  std::printf("%llu random inputs (%llu bytes, seed %llu) agree\n", count,
              static_cast<unsigned long long>(bytes), seed);
  return 0;
}
