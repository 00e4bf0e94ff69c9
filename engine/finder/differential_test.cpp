// The finder against the plain Boost search: the whole wrapNumbers sequence of matches and single
// searches from other starts must be identical on every text.
#include "engine/finder/reference_search.h"
#include "engine/finder/text_generator.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace dialora {
namespace {

// Compares one text; returns false (with the text in the failure) when the two differ.
bool agrees(std::string_view text, std::size_t start, int* gaveUp = nullptr) {
  const Comparison c = compareWithPlainSearch(text, start);
  if (c.referenceGaveUp && gaveUp != nullptr) ++*gaveUp;
  EXPECT_EQ(c.difference, "") << "text (" << text.size() << " bytes): \"" << text << "\"";
  return c.difference.empty();
}

TEST(FinderDifferential, GeneratedTexts) {
  std::mt19937_64 random(20261215);
  int gaveUp = 0;
  int compared = 0;
  for (int i = 0; i < 5000; ++i) {
    const std::string text = generateFinderText(random, i % 10 == 0 ? 3000 : 200);
    if (!agrees(text, random() % (text.size() + 1), &gaveUp)) break;
    ++compared;
  }
  EXPECT_EQ(gaveUp, 0);
  RecordProperty("texts", compared);
}

TEST(FinderDifferential, MutatedTexts) {
  std::mt19937_64 random(7);
  std::string text;
  for (int i = 0; i < 5000; ++i) {
    if (i % 32 == 0) text = generateFinderText(random, 300);
    mutateFinderText(random, text, 400);
    if (!agrees(text, random() % (text.size() + 1))) break;
  }
}

// Every text of up to five bytes over the bytes that matter most: a digit, each separator, "+",
// the parentheses, and a byte of each look-around case ("a" is tested on both sides, "," only
// before a number, a line end on neither side).
TEST(FinderDifferential, AllShortTextsOverTheDecisiveBytes) {
  const std::string alphabet = "1 -.+()a,\n";
  std::string text;
  std::size_t count = 0;
  for (std::size_t length = 1; length <= 5; ++length) {
    std::vector<std::size_t> digits(length, 0);
    for (;;) {
      text.clear();
      for (std::size_t d : digits) text += alphabet[d];
      // pad with digits so that the short piece sits inside a longer possible number
      const std::string padded = "12" + text + "34";
      if (!agrees(text, 1) || !agrees(padded, 0) || !agrees(padded, 3)) return;
      ++count;
      std::size_t i = 0;
      while (i < length && ++digits[i] == alphabet.size()) digits[i++] = 0;
      if (i == length) break;
    }
  }
  RecordProperty("texts", static_cast<int>(count));
}

}  // namespace
}  // namespace dialora
