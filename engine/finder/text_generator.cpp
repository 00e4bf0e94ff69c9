/*
 * Builds random texts from weighted pieces (number-like runs, fixed words and markup, single guard
 * or arbitrary bytes, short mixes of number bytes) and mutates existing texts in place. Every draw
 * comes from the caller's mt19937_64, so one seed reproduces the same sequence of texts.
 * generateFinderText concatenates pieces until the length is reached; mutateFinderText applies one
 * to four replace, insert, erase or copy steps.
 */
#include "engine/finder/text_generator.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace dialora {
namespace {

// Uniform over 0 to n - 1; n must be at least 1, since n - 1 wraps around for 0.
std::size_t pick(std::mt19937_64& random, std::size_t n) {
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
}

char pickByte(std::mt19937_64& random, std::string_view bytes) {
  return bytes[pick(random, bytes.size())];
}

// Bytes that the look-around or the number itself treat differently.
constexpr std::string_view kNumberBytes = "0123456789 +-.()";
constexpr std::string_view kSeparators = "-. ";
constexpr std::string_view kGuardBytes = "aZ_=/.,\"*-(:)x9 +\n\r\t<>&;'#";

std::string digits(std::mt19937_64& random, std::size_t count) {
  std::string s;
  for (std::size_t i = 0; i < count; ++i) s += static_cast<char>('0' + pick(random, 10));
  return s;
}

// A telephone-like text: optional prefix, optional area code, groups, optional trailing digit.
std::string numberLike(std::mt19937_64& random) {
  std::string s;
  // Prefix: "+" one time in four, "00" one time in four, none half the time.
  switch (pick(random, 4)) {
    case 0: s += "+"; break;
    case 1: s += "00"; break;
    default: break;
  }
  // Half the time a leading group of 1 to 4 digits.
  if (pick(random, 2) != 0) s += digits(random, 1 + pick(random, 4));
  if (pick(random, 3) == 0) s += pickByte(random, kSeparators);
  // One time in three a parenthesised group of 1 to 5 digits.
  if (pick(random, 3) == 0) s += "(" + digits(random, 1 + pick(random, 5)) + ")";
  const std::size_t groups = 1 + pick(random, 6);
  for (std::size_t g = 0; g < groups; ++g) {
    // The first group gets a separator only one time in three, later groups always draw a kind: 0
    // to 2 give '-', '.' or ' ', 3 gives two blanks, 4 and 5 give nothing, so digits run together.
    if (g > 0 || pick(random, 3) == 0) {
      const std::size_t kind = pick(random, 6);
      if (kind < 3) s += kSeparators[kind];
      if (kind == 3) s += "  ";
    }
    // Usually 1 to 5 digits; one time in four 1 to 17, giving long unbroken groups.
    s += digits(random, 1 + pick(random, pick(random, 4) == 0 ? 17 : 5));
  }
  // One time in five a blank and a single trailing digit.
  if (pick(random, 5) == 0) s += " " + digits(random, 1);
  return s;
}

std::string piece(std::mt19937_64& random) {
  static constexpr std::string_view kWords[] = {
      "Call ", "phone: ", "Fax ", "tel. ", "open ", " and ", "<br>", "<b>", "</b>",
      "&nbsp;", "price $1,299.00 ", "v2.3.1 ", "1999-2008", "2008-05-14", "05.14.2008",
      "192.168.100.200", "ISBN 978-3-16-148410-0", "\xc3\xa9t\xc3\xa9 ", "\xa0", "x=",
      "id=\"", "\"", "*", ":", "/", "(", ")"};
  // Eight equal cases: three give a number-like text (3 in 8), then a fixed word, a guard byte,
  // any byte, 1 to 12 number bytes, and (default) a blank.
  switch (pick(random, 8)) {
    case 0:
    case 1:
    case 2: return numberLike(random);
    case 3: return std::string(kWords[pick(random, std::size(kWords))]);
    case 4: return std::string(1, pickByte(random, kGuardBytes));
    // Any of the 256 byte values, NUL and bytes above 127 included.
    case 5: return std::string(1, static_cast<char>(pick(random, 256)));
    case 6: {
      std::string s;
      for (std::size_t n = 1 + pick(random, 12); n > 0; --n) s += pickByte(random, kNumberBytes);
      return s;
    }
    default: return " ";
  }
}

// A run of number bytes long enough to be cut into several windows.
std::string longRun(std::mt19937_64& random) {
  std::string s;
  // 100 to 1499 bytes; the last chunk appended may carry it past `length`.
  const std::size_t length = 100 + pick(random, 1400);
  // Style 0 appends single number bytes, style 1 number-like texts joined by one of " +(.", style
  // 2 groups of 1 to 3 digits joined by a blank or '+'.
  const std::size_t style = pick(random, 3);
  while (s.size() < length) {
    if (style == 0) s += pickByte(random, kNumberBytes);
    else if (style == 1) s += numberLike(random) + std::string(1, pickByte(random, " +(."));
    else s += digits(random, 1 + pick(random, 3)) + std::string(1, pickByte(random, " +"));
  }
  return s;
}

}  // namespace

std::string generateFinderText(std::mt19937_64& random, std::size_t maxLength) {
  std::string text;
  // 1 to 24 pieces; the loop stops early once the text reaches maxLength, so the last piece may
  // pass it.
  const std::size_t pieces = 1 + pick(random, 24);
  for (std::size_t i = 0; i < pieces && text.size() < maxLength; ++i) {
    // Long runs only when maxLength is at least 1500, and then for one piece in 40.
    if (maxLength >= 1500 && pick(random, 40) == 0) {
      text += longRun(random);
    } else {
      text += piece(random);
    }
  }
  // Only a text more than 1500 bytes over the limit is cut back to maxLength; e.g. with maxLength
  // 3000 a 4600-byte text becomes 3000 bytes, a 4400-byte one is kept.
  if (text.size() > maxLength + 1500) text.resize(maxLength);
  return text;
}

void mutateFinderText(std::mt19937_64& random, std::string& text, std::size_t maxLength) {
  for (std::size_t n = 1 + pick(random, 4); n > 0; --n) {
    // 0 to size inclusive, so an insertion or copy can land at the very end.
    const std::size_t at = text.empty() ? 0 : pick(random, text.size() + 1);
    // One time in four any byte; otherwise half from the number bytes, half from the guard bytes.
    const char byte = pick(random, 4) == 0 ? static_cast<char>(pick(random, 256))
                                           : pickByte(random, pick(random, 2) ? kNumberBytes
                                                                              : kGuardBytes);
    switch (pick(random, 4)) {
      case 0:
        // A position at the end has no byte to replace, so nothing changes.
        if (at < text.size()) text[at] = byte;
        break;
      case 1:
        // Inserts only while below maxLength, so this step alone never passes it.
        if (text.size() < maxLength) text.insert(at, 1, byte);
        break;
      case 2:
        // Removes 1 to 3 bytes; erase stops at the end of the text.
        if (at < text.size()) text.erase(at, 1 + pick(random, 3));
        break;
      default:
        if (!text.empty() && text.size() < maxLength) {
          // Copies up to 16 bytes from inside the text, never past its end; since the check is
          // only size < maxLength, the text can end up to 15 bytes over the limit.
          const std::size_t from = pick(random, text.size());
          const std::size_t length = 1 + pick(random, std::min<std::size_t>(16, text.size() - from));
          text.insert(at, text.substr(from, length));
        }
        break;
    }
  }
}

}  // namespace dialora
