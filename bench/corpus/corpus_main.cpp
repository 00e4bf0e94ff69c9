// dialora-corpus [BYTES [SEED]]: writes the generated prose corpus to standard output, so that the
// tools and benchmarks can be tried on the same text by hand.
#include "bench/corpus/prose_corpus.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
  std::size_t bytes = 256 * 1024;
  std::uint64_t seed = 1;
  if (argc > 3) {
    std::cerr << "usage: dialora-corpus [BYTES [SEED]]\n";
    return 1;
  }
  if (argc > 1) bytes = std::strtoull(argv[1], nullptr, 10);
  if (argc > 2) seed = std::strtoull(argv[2], nullptr, 10);
  std::cout << dialora::corpus::proseText(bytes, seed) << '\n';
  return 0;
}
