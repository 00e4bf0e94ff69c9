// Random texts for comparing the finder with the plain search: numbers of many shapes (and near
// misses) between the bytes that the pattern's look-around tests, prose, markup, bytes above 127,
// and long runs of number bytes that cross the finder's window.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace dialora {

// A random text of at most about `maxLength` bytes (a long run may pass it by a few bytes).
std::string generateFinderText(std::mt19937_64& random, std::size_t maxLength);

// `text` changed at a few random places (bytes replaced, inserted, removed, or a piece copied).
void mutateFinderText(std::mt19937_64& random, std::string& text, std::size_t maxLength);

}  // namespace dialora
