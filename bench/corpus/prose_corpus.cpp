/*
 * Builds a repeatable body of page-like English text for the tools and benchmarks. A splitmix64
 * Random, seeded by the caller, makes every choice. proseParagraphs picks sentence templates from
 * kSentences, and fill() replaces each {key} in them with a generated phone number, date, price,
 * address, name or other figure. Because each draw happens in a fixed order, the same size and
 * seed always give the same text. proseText joins the paragraphs with blank lines.
 */
#include "bench/corpus/prose_corpus.h"

#include <array>
#include <initializer_list>
#include <string_view>

namespace dialora::corpus {
namespace {

// splitmix64: small, fast and the same everywhere (unlike the standard distributions).
class Random {
 public:
  // The state starts at the seed itself, so two Randoms with equal seeds give the same sequence.
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // The state moves by a fixed step on each call and is then mixed into the output, so the state
  // never depends on earlier outputs.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // A number in [lo, hi].
  unsigned between(unsigned lo, unsigned hi) {
    // Reduces the draw modulo the width of the range: between(2, 7) takes next() % 6, a value from
    // 0 to 5, and adds 2. hi must not be below lo.
    return lo + static_cast<unsigned>(next() % (hi - lo + 1));
  }
  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    // N must be at least one; an empty array would mean a division by zero.
    return items[next() % N];
  }

 private:
  std::uint64_t state_;
};

// Uses one draw per digit, so a result may begin with 0 and spends count draws; a count of zero or
// less gives an empty string.
std::string digits(Random& r, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += static_cast<char>('0' + r.between(0, 9));
  return s;
}

// Pads with leading zeros up to width and never shortens: padded(7, 2) is 07, while padded(123, 2)
// stays 123.
std::string padded(unsigned value, int width) {
  std::string s = std::to_string(value);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

// Joins pieces in order. A braced list is evaluated left to right, so the random draws inside it
// happen in the same order with every compiler (a chain of "+" has no such order).
std::string cat(std::initializer_list<std::string_view> pieces) {
  // The temporaries in the braced list live until the end of the full expression, so the views
  // still refer to them while they are joined.
  std::string s;
  for (const std::string_view piece : pieces) s += piece;
  return s;
}

// The area code, exchange and four-digit line are drawn before the format, even for formats that
// do not use them, so every call spends six draws before the choice.
std::string phone(Random& r) {
  const std::string area = std::to_string(r.between(201, 989));
  const std::string ex = std::to_string(r.between(200, 999));
  const std::string line = digits(r, 4);
  // There are twelve formats, 0 to 11; the default case is format 11.
  switch (r.between(0, 11)) {
    case 0: return cat({"(", area, ") ", ex, "-", line});
    case 1: return cat({area, "-", ex, "-", line});
    case 2: return cat({area, ".", ex, ".", line});
    case 3: return cat({area, " ", ex, " ", line});
    case 4: return cat({"+1 ", area, " ", ex, " ", line});
    case 5: return cat({"+1 (", area, ") ", ex, ".", line});
    case 6: return cat({ex, "-", line});
    // The foreign formats draw their own digits inside the list, in the order the digits appear.
    case 7: return cat({"+44 20 ", digits(r, 4), " ", digits(r, 4)});
    case 8: return cat({"0049 30 ", digits(r, 7)});
    case 9: return cat({"+33 1 ", digits(r, 2), " ", digits(r, 2), " ", digits(r, 2), " ",
                        digits(r, 2)});
    case 10: return cat({"1-800-", ex, "-", line});
    default: return cat({"+61 2 ", digits(r, 4), " ", digits(r, 4)});
  }
}

std::string date(Random& r) {
  static const std::array<std::string_view, 12> kMonths = {
      "January", "February", "March", "April", "May", "June", "July", "August", "September",
      "October", "November", "December"};
  // The day stops at 28 so that every month has it, whichever month is drawn.
  const unsigned y = r.between(1985, 2026);
  const unsigned m = r.between(1, 12);
  const unsigned d = r.between(1, 28);
  switch (r.between(0, 4)) {
    case 0: return cat({std::to_string(y), "-", padded(m, 2), "-", padded(d, 2)});
    case 1: return cat({padded(d, 2), ".", padded(m, 2), ".", std::to_string(y)});
    case 2: return cat({padded(m, 2), "/", padded(d, 2), "/", std::to_string(y)});
    case 3: return cat({padded(m, 2), ".", padded(d, 2), ".", std::to_string(y)});
    // m runs from 1 to 12, so m - 1 indexes kMonths.
    default: return cat({kMonths[m - 1], " ", std::to_string(d), ", ", std::to_string(y)});
  }
}

std::string price(Random& r) {
  // Each case draws its own amounts inside the list, left to right: case 1 with draws 4 and 56
  // gives $4,056.00.
  switch (r.between(0, 4)) {
    case 0: return cat({"$", std::to_string(r.between(1, 99)), ".", padded(r.between(0, 99), 2)});
    case 1:
      return cat({"$", std::to_string(r.between(1, 9)), ",", padded(r.between(0, 999), 3), ".00"});
    case 2:
      return cat({"EUR ", std::to_string(r.between(5, 900)), ",", padded(r.between(0, 99), 2)});
    case 3:
      return cat({std::to_string(r.between(2, 5)), " for $", std::to_string(r.between(5, 20))});
    default: return cat({"\xC2\xA3", std::to_string(r.between(10, 500))});  // pound sign in UTF-8
  }
}

// Copies the template and replaces each {key} with generated text; a key it does not know is
// dropped and adds nothing. Each '{' must have a '}' after it.
std::string fill(Random& r, std::string_view templ) {
  static const std::array<std::string_view, 12> kStreets = {
      "Harbor Street", "Maple Avenue", "Old Mill Road", "Station Square", "Elm Court",
      "Riverside Drive", "King's Road", "Market Lane", "Union Boulevard", "Cedar Way",
      "Hillcrest Terrace", "Ferry Street"};
  static const std::array<std::string_view, 10> kCities = {
      "Springfield", "Riverton", "Lakeside", "Fairview", "Greenville", "Bristol", "Madison",
      "Ashford", "Clayton", "Newport"};
  static const std::array<std::string_view, 10> kNames = {
      "Maria Lopez", "James O'Neill", "Priya Raman", "Tom Becker", "Aiko Tanaka", "Samuel Reed",
      "Elena Petrova", "Daniel Kim", "Grace Mensah", "Lukas Novak"};
  std::string out;
  for (std::size_t i = 0; i < templ.size(); ++i) {
    if (templ[i] != '{') {
      out += templ[i];
      continue;
    }
    const std::size_t close = templ.find('}', i);
    const std::string_view key = templ.substr(i + 1, close - i - 1);
    // Moving i to the closing brace lets the loop's ++i resume just after it.
    i = close;
    if (key == "phone") out += phone(r);
    else if (key == "date") out += date(r);
    else if (key == "year") out += std::to_string(r.between(1950, 2026));
    else if (key == "range") {
      // The end year lies 1 to 11 after the start: a start of 1990 with a draw of 5 gives
      // 1990-1995.
      const unsigned a = r.between(1970, 2015);
      out += cat({std::to_string(a), "-", std::to_string(a + r.between(1, 11))});
    }
    else if (key == "price") out += price(r);
    else if (key == "house") out += std::to_string(r.between(1, 4800));
    else if (key == "street") out += kStreets[r.next() % kStreets.size()];
    else if (key == "city") out += kCities[r.next() % kCities.size()];
    else if (key == "zip") out += padded(r.between(1001, 99950), 5);
    else if (key == "name") out += kNames[r.next() % kNames.size()];
    else if (key == "small") out += std::to_string(r.between(2, 60));
    else if (key == "time")
      out += cat({std::to_string(r.between(7, 11)), ":", padded(r.between(0, 3) * 15, 2)});
    else if (key == "percent")
      out += cat({std::to_string(r.between(1, 99)), ".", std::to_string(r.between(0, 9)), "%"});
    else if (key == "order") out += digits(r, static_cast<int>(r.between(8, 12)));
    else if (key == "ip") {
      out += cat({std::to_string(r.between(10, 223)), ".", std::to_string(r.between(0, 255)), ".",
                  std::to_string(r.between(0, 255)), ".", std::to_string(r.between(1, 254))});
    }
    else if (key == "isbn")
      out += cat({"978-", digits(r, 1), "-", digits(r, 2), "-", digits(r, 6), "-", digits(r, 1)});
    else if (key == "ext") out += std::to_string(r.between(100, 999));
  }
  return out;
}

// Sentences as a page would have them. About half carry no number at all.
constexpr std::array<std::string_view, 64> kSentences = {
    "Our office is open on weekdays and most Saturdays, except on public holidays.",
    "Please call {phone} to book an appointment with one of our advisers.",
    "The building at {house} {street}, {city} {zip} was restored between {range}.",
    "Tickets cost {price} for adults and {price} for children under twelve.",
    "For questions about your invoice, write to billing or phone {phone} during office hours.",
    "The committee met on {date} and again on {date} to review the proposal.",
    "Founded in {year}, the company now employs {small} people in {small} countries.",
    "Turnover grew by {percent} last year, while costs rose by only {percent}.",
    "Order number {order} was shipped on {date} and should arrive within {small} days.",
    "If the printer at {ip} does not respond, restart it and try again.",
    "After hours, the emergency line {phone} is staffed by a nurse.",
    "Doors open at {time} and the first talk begins shortly afterwards.",
    "The second edition (ISBN {isbn}) corrects the errors found in the first.",
    "Contact {name} at {phone} or at the front desk, extension {ext}.",
    "We moved from {street} to {house} {street} in {year}.",
    "Returns are accepted within {small} days of delivery if the item is unused.",
    "Fax your signed form to {phone}, or bring it to our counter.",
    "Parking costs {price} per day; validated tickets cover up to {small} hours.",
    "The survey ran from {date} to {date} and reached {order} households.",
    "Between {range} the river flooded the lower town {small} times.",
    "Guests who arrive after {time} should use the side entrance on {street}.",
    "Our sales team ({phone}) answers within one working day.",
    "Prices include tax; delivery within {city} is free for orders over {price}.",
    "The quarterly report for the period ending {date} is now available.",
    "Branch offices: {city} {phone}, {city} {phone}, {city} {phone}.",
    "Many readers asked why the museum closed early in {year}; the answer is in the archive.",
    "The warranty covers parts and labour for {small} months from the date of purchase.",
    "Call us toll-free at {phone}, or from abroad at {phone}.",
    "Mail the completed form to {name}, {house} {street}, {city} {zip}.",
    "The new wing opened on {date}, {small} years after the first plans were drawn.",
    "Version {small}.{small}.{small} fixes a crash that occurred when the cache was full.",
    "Ask for {name} when you ring {phone}; they handle group bookings.",
    "The market runs every Sunday from {time} until early afternoon.",
    "A full refund was issued on {date} for order {order}.",
    "Rooms start at {price} a night, breakfast included.",
    "Our local number, {phone}, is cheaper to call from a mobile phone.",
    "The trail is {small} kilometres long and climbs about {house} metres.",
    "Between {time} and noon the line is usually quieter.",
    "Staff who joined before {year} keep their original pension plan.",
    "Text STOP to {ext}{small} to end the messages; standard rates apply.",
    "We measured a rise of {percent} in visitor numbers compared with {year}.",
    "Hearing-impaired callers may use the relay service on {phone}.",
    "The gallery on {street} shows works painted between {range}.",
    "Your reference is {order}; please quote it in all correspondence.",
    "In the spring of {year} the school added a library and a small theatre.",
    "The phone lines ({phone} and {phone}) are open until six.",
    "Applications received after {date} cannot be considered.",
    "Seats in the front rows cost {price}; the balcony is cheaper.",
    "Route {small} stops outside the town hall every {small} minutes.",
    "Please keep this leaflet for your records.",
    "Our technicians can be reached at {phone} around the clock.",
    "Lunch is served from {time}; dinner reservations are recommended.",
    "The lease for {house} {street} runs until {date}.",
    "Children under {small} travel free when accompanied by an adult.",
    "The hotline {phone} replaces the old number, which will stop working in {year}.",
    "A copy of the minutes was sent to every member on {date}.",
    "The conference centre is a short walk from the station.",
    "Send questions about accessibility to {name} or call {phone}.",
    "Shipping to {city} takes {small} to {small} working days.",
    "Everyone is welcome; no booking is needed for the guided walk.",
    "The old telephone exchange on {street} closed in {year}.",
    "Members save {percent} on every course booked before {date}.",
    "For press enquiries call {phone} (weekdays {time} to five).",
    "Thank you for your patience while we update our records.",
};

}  // namespace

// Adds whole paragraphs until their lengths reach totalBytes, so the last one may overshoot. With
// 100 requested and paragraphs of 80 and 150 bytes, both are kept, for 230 bytes. A totalBytes of
// 0 gives no paragraphs. The count leaves out the separators proseText adds.
std::vector<std::string> proseParagraphs(std::size_t totalBytes, std::uint64_t seed) {
  Random r(seed);
  std::vector<std::string> paragraphs;
  std::size_t total = 0;
  while (total < totalBytes) {
    std::string p;
    // Each paragraph gets two to seven sentences, drawn before its sentences.
    const unsigned sentences = r.between(2, 7);
    for (unsigned i = 0; i < sentences; ++i) {
      if (i > 0) p += ' ';
      // pick draws the template before fill draws its values.
      p += fill(r, r.pick(kSentences));
    }
    total += p.size();
    paragraphs.push_back(std::move(p));
  }
  return paragraphs;
}

// For n paragraphs the text is their total length plus 2 × (n - 1) bytes of separators; with no
// paragraphs it is empty.
std::string proseText(std::size_t totalBytes, std::uint64_t seed) {
  std::string text;
  for (const std::string& p : proseParagraphs(totalBytes, seed)) {
    if (!text.empty()) text += "\n\n";
    text += p;
  }
  return text;
}

}  // namespace dialora::corpus
