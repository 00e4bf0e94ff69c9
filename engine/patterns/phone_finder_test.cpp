#include "engine/patterns/phone_finder.h"

#include "bench/corpus/prose_corpus.h"
#include "engine/patterns/number_patterns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dialora {
namespace {

// What the first and the later searches may see before the start position.
TEST(PhoneFinder, FirstAndLaterSearchFlags) {
  struct Case {
    const char* pattern;
    const char* text;
    std::size_t start;
    bool first;
    std::optional<PhoneMatch> expected;
  };
  const std::optional<PhoneMatch> none;
  const Case cases[] = {
      // Look-behind never sees before the start, in either kind of search.
      {"(?<!x)\\d{7}", "x5551234", 1, true, PhoneMatch{1, 8}},
      {"(?<!x)\\d{7}", "x5551234", 1, false, PhoneMatch{1, 8}},
      {"(?<!x)\\d{7}", "x5551234", 0, true, none},  // ... but does see within the range
      // "\b" and "^" see the byte before the start only in a later search.
      {"\\b\\d{7}", "x5551234", 1, true, PhoneMatch{1, 8}},
      {"\\b\\d{7}", "x5551234", 1, false, none},
      {"\\b\\d{7}", "-5551234", 1, false, PhoneMatch{1, 8}},
      {"^\\d{7}", "x5551234", 1, true, PhoneMatch{1, 8}},
      {"^\\d{7}", "x5551234", 1, false, none},
      {"^\\d{7}", "\n5551234", 1, false, PhoneMatch{1, 8}},
      // The start is never the beginning of the buffer.
      {"\\A\\d{7}", "5551234", 0, true, none},
      {"\\d{7}", "5551234", 0, false, PhoneMatch{0, 7}},  // later search at 0: nothing before
      {"\\d{7}", "5551234", 7, false, none},              // start at the end
      // Perl's leftmost match, alternatives in order.
      {"\\d{3}|\\d{3}-\\d{4}", "555-1234", 0, true, PhoneMatch{0, 3}},
      // Empty matches are never reported: the leftmost non-empty one is.
      {"\\d*", "ab 555", 0, true, PhoneMatch{3, 6}},
      {"(?:)|\\d+", "ab 555", 2, false, PhoneMatch{3, 6}},
      {"\\b", "ab 555", 0, true, none},
  };
  for (const Case& c : cases) {
    const PhoneFinder finder(c.pattern);
    EXPECT_EQ(finder.find(c.text, c.start, c.first), c.expected)
        << "pattern: " << c.pattern << " text: " << c.text << " start: " << c.start
        << " first: " << c.first;
  }
}

// With the built-in pattern the later search differs from a first one only where the byte before
// the start matters; rejected matches are skipped whole.
TEST(PhoneFinder, BuiltInPatternWalk) {
  struct Case {
    const char* text;
    std::vector<std::string> matches;  // every match of the walk, accepted or not
  };
  const Case cases[] = {
      {"Since 1999-2008, call 555-1234.", {"1999-2008"}},
      {"555-1234 555-1234", {"555-1234 555-1234"}},  // one match of 14 digits
      {"555-1234,555-1234", {"555-1234"}},
      {"$12.50 at 1200 Harbor Street", {"12.50", "1200"}},
      {"tel:555-1234", {}},  // ":" before it
      {"> 2008-05-14<", {" 2008-05-14"}},
      {"", {}},
  };
  const NumberPatterns p;
  for (const Case& c : cases) {
    const std::string text = c.text;
    std::vector<std::string> got;
    std::size_t start = 0;
    bool first = true;
    while (auto m = p.findPhone(text, start, first)) {
      ASSERT_LT(m->begin, m->end);
      ASSERT_GE(m->begin, start);
      got.push_back(text.substr(m->begin, m->end - m->begin));
      start = m->end;
      first = false;
    }
    EXPECT_EQ(got, c.matches) << "text: " << c.text;
  }
}

// A reference walk written directly on Boost with the documented flags and base. Any finder put
// behind PhoneFinder::find must walk the corpus exactly as this does.
std::vector<PhoneMatch> referenceWalk(const boost::regex& re, const std::string& text) {
  std::vector<PhoneMatch> out;
  const char* const b = text.data();
  const char* const e = b + text.size();
  const char* from = b;
  boost::match_flag_type flags = boost::match_not_bob;
  boost::cmatch m;
  while (boost::regex_search(from, e, m, re, flags, from)) {
    out.push_back({static_cast<std::size_t>(m[0].first - b),
                   static_cast<std::size_t>(m[0].second - b)});
    from = m[0].second;
    flags = boost::match_prev_avail | boost::match_not_bob;
  }
  return out;
}

TEST(PhoneFinder, WalksTheCorpusLikeThePlainSearch) {
  const NumberPatterns p;
  const boost::regex re(p.phonePattern());
  std::size_t total = 0;
  for (const std::string& text : corpus::proseParagraphs(200 * 1024, 7)) {
    std::vector<PhoneMatch> got;
    std::size_t start = 0;
    bool first = true;
    while (auto m = p.findPhone(text, start, first)) {
      got.push_back(*m);
      start = m->end;
      first = false;
    }
    ASSERT_EQ(got, referenceWalk(re, text)) << "paragraph: " << text;
    total += got.size();
  }
  EXPECT_GT(total, 1000u);  // the corpus really exercises the finder
}

}  // namespace
}  // namespace dialora
