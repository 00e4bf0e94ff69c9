// A generated text corpus for the number finder: English prose in paragraphs, the kind of text a
// web page holds, with telephone numbers in many shapes mixed among dates, years, year ranges,
// street addresses, prices, times, percentages, order numbers, IP addresses and plain prose.
// Deterministic: the same size and seed give the same bytes on every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dialora::corpus {

// Paragraphs (no line ends inside) whose lengths add up to at least `totalBytes`.
std::vector<std::string> proseParagraphs(std::size_t totalBytes, std::uint64_t seed = 1);

// The paragraphs joined by blank lines ("\n\n").
std::string proseText(std::size_t totalBytes, std::uint64_t seed = 1);

}  // namespace dialora::corpus
