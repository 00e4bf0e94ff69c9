#include "engine/finder/builtin_phone_finder.h"

#include "engine/finder/reference_search.h"
#include "engine/resources/hook_resources.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace dialora {
namespace {

void PrintTo(const NumberSpan& m, std::ostream* out) { *out << "[" << m.begin << ", " << m.end << ")"; }

std::string show(const std::optional<NumberSpan>& m) {
  if (!m) return "none";
  return "[" + std::to_string(m->begin) + ", " + std::to_string(m->end) + ")";
}

TEST(BuiltInPhoneFinder, HandlesExactlyTheBytesOfResource205) {
  std::string resource;
  ASSERT_EQ(LoadCustomResource(dialoraHookResources(), 205, resource), 0);
  EXPECT_EQ(resource.size(), 332u);
  EXPECT_EQ(resource, kBuiltInPhonePattern);
  EXPECT_TRUE(BuiltInPhoneFinder::handles(resource));
  EXPECT_FALSE(BuiltInPhoneFinder::handles(" " + resource));
  EXPECT_FALSE(BuiltInPhoneFinder::handles("\\d{3}-\\d{4}"));
}

// One search from `start`; `begin`/`end` is the match the plain search gives (end 0: none).
struct SearchCase {
  const char* text;
  std::size_t start;
  std::size_t begin;
  std::size_t end;
};

// Each case is checked against the hand-worked answer and against the plain search.
constexpr SearchCase kSearchCases[] = {
    {"Call 555-1234 today", 0, 5, 13},
    {"555-1234", 0, 0, 8},                       // nothing before the first search start
    {"+1 (555) 123.4567", 0, 0, 17},             // general shape with area code
    {"+1 555-123-4567 x", 0, 0, 15},             // North-American shape
    {"tel:555-1234", 0, 0, 0},                   // ":" before it, and "-" or digit before any later start
    {"id=5551234", 0, 0, 0},                     // "=" before it
    {"5551234abc", 0, 0, 0},                     // a letter right after it, nothing shorter fits
    {"(555) 1234", 0, 0, 10},                    // the first search sees nothing before "("
    {"x(555) 1234", 0, 6, 11},                   // "x" before "(", "(" or a digit before each digit
    {"x (555) 1234 y", 0, 2, 12},                // "(" may begin the number after a blank
    {"1999", 0, 0, 4},                           // any four digits match (the digit count rejects it later)
    {"12 34", 0, 0, 5},
    {"1 2 3 4", 0, 0, 0},                        // no two digits in a row
    {"call 555-1234.", 0, 0, 0},                 // "." after the number, no shorter match fits
    {"555-1234 555-9876", 8, 8, 17},             // a later search may begin with the blank
    {" +1234", 0, 1, 6},                         // a blank first, yet the number begins at "+"
    {"+ 1234", 0, 0, 6},                         // ... or at the start itself
    {"a555-1234", 1, 1, 9},                      // the byte before the start is never seen
    {"a555-1234", 2, 2, 9},                      // nor from inside a number
    {"2008-05-14\n", 0, 0, 10},                  // a line end is no letter
    {"\xe9" "555-1234\xe9", 0, 1, 9},            // bytes above 127 are in no class
    {"00 49 30 1234567", 0, 0, 16},
    // The longest number the pattern allows: 50 bytes (the finder's windows rely on it).
    {"<00-1234-(1234)-1234-1234-123456789012345-123-123 5<", 0, 1, 51},
    {"99999999999999999999", 0, 0, 20},          // twenty digits fit the general shape
    {"999999999999999999999999999999999999999999999999999999999999", 0, 0, 0},  // sixty do not
};

TEST(BuiltInPhoneFinder, FindsWhatThePlainSearchFinds) {
  for (const SearchCase& c : kSearchCases) {
    const std::string_view text(c.text);
    const std::optional<NumberSpan> expected =
        c.end == 0 ? std::nullopt : std::optional<NumberSpan>(NumberSpan{c.begin, c.end});
    SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\" from " << c.start);
    for (bool first : {true, false}) {
      EXPECT_EQ(show(plainBuiltInSearch(text, c.start, first)), show(expected)) << "plain";
    }
    EXPECT_EQ(show(builtInPhoneFinder().find(text, c.start)), show(expected)) << "finder";
  }
}

TEST(BuiltInPhoneFinder, StartAtOrPastTheEndFindsNothing) {
  EXPECT_FALSE(builtInPhoneFinder().find("", 0));
  EXPECT_FALSE(builtInPhoneFinder().find("555-1234", 8));
}

TEST(BuiltInPhoneFinder, WalksEveryNumberOfAPageTextLikeThePlainSearch) {
  const std::string text =
      "<p>Sales: +44 (0)20 7946 0958, fax 020.7946.0959; support 1-800-555-0199 (24/7).</p>\n"
      "Opened 1999-2008, again 2008-05-14 at 192.168.100.200, ref 12-34-56-78-90-12-34 or "
      "tel 555 1234 5 and 0049 (30) 12345-678 99 88 9";
  const auto plain = matchSequence(plainBuiltInSearch, text);
  EXPECT_GE(plain.size(), 8u);
  EXPECT_EQ(matchSequence(fastBuiltInSearch, text), plain);
}

// Runs of number bytes longer than the finder's window: the matches near and across the places
// where the window is cut must still be the plain search's.
TEST(BuiltInPhoneFinder, LongRunsOfNumberBytesGiveThePlainMatches) {
  const std::string units[] = {"1", "12", "123 ", "+1 ", "55-", "(12)", "9.", " ", "00 "};
  for (std::size_t step = 1; step < 9; ++step) {
    std::string text = "x ";
    for (std::size_t i = 0; text.size() < 2000; i += step) text += units[i % 9];
    text += " y";
    SCOPED_TRACE(text.substr(0, 80));
    EXPECT_EQ(matchSequence(fastBuiltInSearch, text), matchSequence(plainBuiltInSearch, text));
  }
}

TEST(BuiltInPhoneFinder, FindsDigitsAtEveryOffsetOfTheWordScan) {
  // The byte scan reads eight bytes at a time: put the number at every alignment and end.
  for (std::size_t lead = 0; lead < 20; ++lead) {
    for (std::size_t tail = 0; tail < 10; ++tail) {
      const std::string text = std::string(lead, 'x') + "<555-1234" + std::string(tail, ' ');
      const auto m = builtInPhoneFinder().find(text, 0);
      ASSERT_TRUE(m) << text;
      EXPECT_EQ(*m, (NumberSpan{lead + 1, lead + 9})) << text;
    }
  }
}

// The add-on has one finder per process; searches from several threads at once see the same
// answers as one thread alone.
TEST(BuiltInPhoneFinder, SearchesFromSeveralThreadsAgree) {
  std::string text;
  for (int i = 0; i < 200; ++i) {
    text += "Call +1 (555) 201-" + std::to_string(1000 + i) + " or 00 49 30 12345" +
            std::to_string(i) + ", since 19" + std::to_string(10 + i % 90) + ". ";
  }
  const auto expected = matchSequence(plainBuiltInSearch, text);
  ASSERT_EQ(expected.size(), 400u);  // two numbers a sentence; the year before "." is none
  std::vector<std::vector<NumberSpan>> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&text, &result] {
      for (int round = 0; round < 20; ++round) result = matchSequence(fastBuiltInSearch, text);
    });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace dialora
