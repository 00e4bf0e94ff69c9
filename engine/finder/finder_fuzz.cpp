// Fuzz target: the finder and the plain search must give the same matches on any bytes. The first
// two bytes choose the start of one extra search; the rest is the text.
#include "engine/finder/reference_search.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t start = (std::size_t{data[0]} << 8) | data[1];
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  const dialora::Comparison c = dialora::compareWithPlainSearch(text, start);
  if (!c.difference.empty()) {
    std::fprintf(stderr, "finder differs from the plain search: %s\n", c.difference.c_str());
    std::abort();
  }
  return 0;
}
