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

// Groups of digits alone in their run, with blanks around them and each kind of neighbour: the
// finder decides these without RE2, so every length near its limits is compared.
TEST(FinderDifferential, DigitGroupsBetweenBlanksAndNeighbours) {
  // No byte, a byte of the look-behind's or look-ahead's class, one of neither, a number byte.
  const std::string lefts[] = {"", "a", "<", "+"};
  const std::string rights[] = {"", ".", "<", "+"};
  const std::string leads[] = {"1", "00"};
  std::size_t count = 0;
  // Longer groups take the plain search milliseconds each (it tries every split of the digits).
  for (std::size_t digits : {1, 2, 3, 4, 5, 29, 30}) {
    for (const std::string& lead : leads) {
      std::string group = lead;
      while (group.size() < digits) group += static_cast<char>('0' + (group.size() * 7) % 10);
      group.resize(digits);
      for (std::size_t before = 0; before <= 3; ++before) {
        for (std::size_t after = 0; after <= 1; ++after) {
          for (const std::string& left : lefts) {
            for (const std::string& right : rights) {
              const std::string text = left + std::string(before, ' ') + group +
                                       std::string(after, ' ') + right;
              if (!agrees(text, left.size())) return;
              ++count;
            }
          }
        }
      }
    }
  }
  RecordProperty("texts", static_cast<int>(count));
}

}  // namespace
}  // namespace dialora
