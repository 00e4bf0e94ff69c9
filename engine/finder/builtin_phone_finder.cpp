#include "engine/finder/builtin_phone_finder.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace dialora {
namespace {

// Longest text the pattern can match: "+", "00" and a separator, then 4, 1, "(1234)", 1, 4, 1,
// 4, 1, 15, 1 + 3, 1 + 3 and " 5".
constexpr std::size_t kMaxNumberLength = 50;
// Most bytes a match holds before its first core (see findCore): the optional "+"/"00" prefix,
// country code, area code in parentheses and first group (3 + 4 + 1 + 6 + 1 + 5), and two digits
// of the group that holds the core.
constexpr std::size_t kMaxLeadBeforeCore = 22;
// How far past a core the window first reaches when the run of number bytes goes on (hostile
// text), and how far at most: each cut window that decides nothing reaches twice as far.
constexpr std::size_t kFirstReach = 64;
constexpr std::size_t kLongestReach = 4096;
static_assert(kFirstReach > kMaxNumberLength + 1, "each cut window must decide some start positions");

// The patterns for RE2. The number is the built-in pattern's own, its groups made non-capturing.
// The look-behind (?<![...]) becomes "the start of the searched range, or one consumed byte
// outside the class"; the look-ahead (?![...]) becomes "one consumed byte outside the class, or
// the end of the text". RE2 is given the searched range as its context, so \A is the search start
// and \z the end of the text. No group is captured: where the number lies inside the whole match
// follows from the bytes at its two ends (see find()), which spares RE2 its slowest step.
constexpr std::string_view kNumber =
    "(?:\\+?[0-9]{1,2}[- .])?[0-9]{3}[- .][0-9]{3}[- .][0-9]{4}"  // +1 555-123-4567
    "|"
    "(?:\\+|00[-. ]?)?"                           // "+" or "00" with a separator: +49, 00 49
    "(?:[0-9]{1,4})?[-. ]?"                       // country code: 49
    "(?:\\([0-9]{1,4}\\))?[-. ]?"                 // area code in parentheses: (0)
    "(?:[0-9]{1,4}[-. ]?)?"                       // first group: 30
    "[0-9]{2,4}[-. ]?[0-9]{2,15}"                 // the core groups: 1234 5678
    "(?:[-. ]?[0-9]{2,3})?(?:[-. ]?[0-9]{2,3})?"  // up to two short groups: 12 34
    "(?: [0-9])?";                                // a blank and one digit: " 5"
constexpr std::string_view kLookBehind = "(?:\\A|[^a-zA-Z_0-9=/.,\"*\\-(:])";
constexpr std::string_view kLookAhead = "(?:[^.a-zA-Z_0-9=/*\\-\"):]|\\z)";

constexpr bool isDigit(unsigned char c) { return static_cast<unsigned char>(c - '0') < 10; }
constexpr bool isSeparator(unsigned char c) { return c == '-' || c == '.' || c == ' '; }
// The look-behind's class: a number never follows one of these bytes.
constexpr bool isLookBehindByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) ||
         std::string_view("_=/.,\"*-(:").find(static_cast<char>(c)) != std::string_view::npos;
}

// The look-ahead's class: a number is never followed by one of these bytes.
constexpr bool isLookAheadByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) ||
         std::string_view("._=/*-\"):").find(static_cast<char>(c)) != std::string_view::npos;
}

// Bytes a number can hold: digits, blank, "+", "-", ".", "(", ")".
constexpr std::array<bool, 256> makeNumberBytes() {
  std::array<bool, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (unsigned char c : std::string_view(" +-.()")) table[c] = true;
  return table;
}
constexpr std::array<bool, 256> kNumberByte = makeNumberBytes();

// True when one of the eight bytes of `word` is an ASCII digit (exact for every byte value).
inline bool hasDigit(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kLow = kOnes * 127;
  const std::uint64_t low = word & kLow;
  // A byte b < 128 has its top bit set in the first term when b < '9' + 1, in the third when
  // b > '0' - 1; ~word keeps only bytes below 128. No term borrows or carries across bytes.
  return ((kOnes * (127 + '9' + 1) - low) & ~word & (low + kOnes * (127 - ('0' - 1))) &
          (kOnes * 128)) != 0;
}

// The first digit at or after `pos`, or `size`.
inline std::size_t nextDigit(const char* text, std::size_t pos, std::size_t size) {
  while (pos + 8 <= size) {
    std::uint64_t word;
    std::memcpy(&word, text + pos, 8);
    if (hasDigit(word)) break;
    pos += 8;
  }
  while (pos < size && !isDigit(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos;
}

// The first position at or after `pos` where two digits, at most one separator ("-", "." or
// blank) and two more digits begin, or `size`. Every match holds such a core: the general shape
// has "[0-9]{2,4} sep? [0-9]{2,15}", the North-American shape "[0-9]{3} sep [0-9]{3}".
std::size_t findCore(const char* text, std::size_t pos, std::size_t size) {
  auto digit = [&](std::size_t i) { return i < size && isDigit(static_cast<unsigned char>(text[i])); };
  for (;;) {
    const std::size_t i = nextDigit(text, pos, size);
    if (i >= size) return size;
    if (!digit(i + 1)) {
      pos = i + 2;  // text[i + 1] is no digit, so no core begins at i or i + 1
      continue;
    }
    if (digit(i + 2) && digit(i + 3)) return i;
    if (i + 2 < size && isSeparator(static_cast<unsigned char>(text[i + 2])) && digit(i + 3) &&
        digit(i + 4)) {
      return i;
    }
    pos = i + 1;
  }
}

// What the digit-run shortcut found out about a run of number bytes.
struct RunDecision {
  enum Kind { kUndecided, kNoMatchBefore, kMatch };
  Kind kind;
  std::size_t begin;  // kNoMatchBefore: no match begins before it; kMatch: the number's begin
  std::size_t end;    // kMatch: the number's end
};

// Most cores in page text are a lone group of digits with blanks around it (" 2024 ", "90210,"),
// and such a run is decided here without RE2. A byte after a digit fails the look-behind, so the
// number can begin only in the leading blanks or at the first digit; it must end with the last
// digit, since any shorter number would be followed by a digit. The pattern opens a number with
// at most two separators (after the country code and after the area code, both then empty) and
// then takes any 4 to 29 digits without separators (4 to 33 with no separator before: the country
// code adds four more). So with 4 to 29 digits the number begins two blanks before the first digit,
// or as close as the run and the look-behind allow.
// REQUIRES: `core` is the first core at or after `pos`, and no match begins in [start, pos).
RunDecision decideDigitRun(const char* text, std::size_t size, std::size_t start, std::size_t pos,
                           std::size_t core) {
  constexpr std::size_t kMaxDigits = 29;
  constexpr RunDecision kUndecided{RunDecision::kUndecided, 0, 0};
  auto digitAt = [&](std::size_t i) { return isDigit(static_cast<unsigned char>(text[i])); };
  std::size_t digitsBegin = core;
  while (digitsBegin > start && digitAt(digitsBegin - 1) && core - digitsBegin <= kMaxDigits) {
    --digitsBegin;
  }
  std::size_t digitsEnd = core;
  while (digitsEnd < size && digitAt(digitsEnd) && digitsEnd - digitsBegin <= kMaxDigits) {
    ++digitsEnd;
  }
  if (digitsEnd - digitsBegin > kMaxDigits || digitsEnd - digitsBegin < 4) return kUndecided;
  std::size_t runBegin = digitsBegin;
  while (runBegin > start && text[runBegin - 1] == ' ' && digitsBegin - runBegin < 8) --runBegin;
  std::size_t runEnd = digitsEnd;
  while (runEnd < size && text[runEnd] == ' ' && runEnd - digitsEnd < 8) ++runEnd;
  // The run must be exactly blanks, digits, blanks, and lie wholly in the searched part.
  const bool closedBefore =
      runBegin == start || !kNumberByte[static_cast<unsigned char>(text[runBegin - 1])];
  const bool closedAfter = runEnd == size || !kNumberByte[static_cast<unsigned char>(text[runEnd])];
  if (!closedBefore || !closedAfter || runBegin < pos) return kUndecided;

  const bool lookAheadHolds = digitsEnd < runEnd || digitsEnd == size ||
                              !isLookAheadByte(static_cast<unsigned char>(text[digitsEnd]));
  if (!lookAheadHolds) return {RunDecision::kNoMatchBefore, runEnd, 0};
  const std::size_t blanks = digitsBegin - runBegin;
  std::size_t begin = blanks > 2 ? digitsBegin - 2 : runBegin;
  const bool lookBehindHolds =
      begin > runBegin || begin == start ||
      !isLookBehindByte(static_cast<unsigned char>(text[begin - 1]));
  if (!lookBehindHolds) {
    if (blanks == 0) return {RunDecision::kNoMatchBefore, runEnd, 0};
    ++begin;  // after a blank, which the look-behind allows
  }
  return {RunDecision::kMatch, begin, digitsEnd};
}

}  // namespace

BuiltInPhoneFinder::BuiltInPhoneFinder() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);  // bytes, as Boost sees narrow text
  options.set_log_errors(false);
  const std::string number = "(?:" + std::string(kNumber) + ")";
  window_ = std::make_unique<re2::RE2>(std::string(kLookBehind) + number + std::string(kLookAhead),
                                       options);
  anchored_ = std::make_unique<re2::RE2>(number + std::string(kLookAhead), options);
  if (!window_->ok() || !anchored_->ok()) {
    throw std::logic_error("built-in phone finder: " + window_->error() + anchored_->error());
  }
}

BuiltInPhoneFinder::~BuiltInPhoneFinder() = default;

std::optional<NumberSpan> BuiltInPhoneFinder::find(std::string_view text,
                                                   std::size_t start) const {
  const std::size_t size = text.size();
  if (start >= size) return std::nullopt;
  const char* const data = text.data();
  // RE2 sees the searched range as its whole text: \A at `start`, \z at the end.
  const re2::StringPiece context(data + start, size - start);

  // Invariant: no match begins in [start, pos).
  std::size_t pos = start;
  std::size_t reach = kFirstReach;
  for (;;) {
    const std::size_t core = findCore(data, pos, size);
    if (core >= size) return std::nullopt;
    const RunDecision decision = decideDigitRun(data, size, start, pos, core);
    if (decision.kind == RunDecision::kMatch) return NumberSpan{decision.begin, decision.end};
    if (decision.kind == RunDecision::kNoMatchBefore) {
      pos = decision.begin;
      reach = kFirstReach;
      continue;
    }
    // A match holding this core (or a later one) begins at or after `from`.
    const std::size_t from = std::max(pos, core - std::min(core, kMaxLeadBeforeCore));

    // The window ends with the byte after the core's run of number bytes (the look-ahead byte):
    // every match beginning in [from, run end] is then decided inside it. A run that goes on past
    // `reach` is cut; matches are then trusted only where their look-ahead byte lies inside.
    const std::size_t limit = std::min(size, core + reach);
    std::size_t runEnd = core;
    while (runEnd < limit && kNumberByte[static_cast<unsigned char>(data[runEnd])]) ++runEnd;
    const bool cut = runEnd == limit && limit < size;
    const std::size_t windowEnd = cut ? limit : std::min(size, runEnd + 1);

    // The byte before `from` is included so that the look-behind can test it.
    const std::size_t windowBegin = from > start ? from - 1 : start;
    re2::StringPiece whole;
    if (window_->Match(context, windowBegin - start, windowEnd - start, RE2::UNANCHORED, &whole,
                       1)) {
      const auto wholeBegin = static_cast<std::size_t>(whole.data() - data);
      const std::size_t wholeEnd = wholeBegin + whole.size();
      const std::size_t begin = numberBegin(text, start, wholeBegin, windowEnd);
      if (!cut || begin + kMaxNumberLength < windowEnd) {
        // A number ends with a digit; a look-ahead byte is never one (digits are in its class).
        const bool lookAheadTaken = !isDigit(static_cast<unsigned char>(data[wholeEnd - 1]));
        return NumberSpan{begin, lookAheadTaken ? wholeEnd - 1 : wholeEnd};
      }
    }
    if (cut) {
      pos = windowEnd - kMaxNumberLength - 1;
      reach = std::min(2 * reach, kLongestReach);
    } else {
      pos = windowEnd;
      reach = kFirstReach;
    }
  }
}

std::size_t BuiltInPhoneFinder::numberBegin(std::string_view text, std::size_t start,
                                            std::size_t wholeBegin, std::size_t windowEnd) const {
  // Past the search start only the consumed look-behind byte can begin the whole match.
  if (wholeBegin > start) return wholeBegin + 1;
  const auto first = static_cast<unsigned char>(text[start]);
  // A byte of the look-behind's class cannot be the consumed byte: the number begins with it.
  if (isLookBehindByte(first)) return start;
  // Of the other bytes only a blank or "+" can begin a number; any other byte was consumed.
  if (first != ' ' && first != '+') return start + 1;
  // Both readings are possible: the number at the start comes first when there is one.
  const re2::StringPiece context(text.data() + start, text.size() - start);
  return anchored_->Match(context, 0, windowEnd - start, RE2::ANCHOR_START, nullptr, 0)
             ? start
             : start + 1;
}

const BuiltInPhoneFinder& builtInPhoneFinder() {
  static const BuiltInPhoneFinder finder;
  return finder;
}

}  // namespace dialora
