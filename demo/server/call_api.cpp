/*
 * Answers the demo server's HTTP requests for the call API at one path. AnswerRequest splits the
 * target into path and query and collapses slashes in the path. It parses the query with
 * ParseQuery and sends request=test to TestAnswer and request=newcall to CallAnswer; anything else
 * gets a plain 404. Both handlers check the account with Accepted and build a log line of escaped
 * fields alongside the body. The test gets an XML answer and a call gets a small HTML page.
 */
#include "demo/server/call_api.h"

#include <cstddef>
#include <map>

#include "text/hex.h"

namespace dialora::demo {
namespace {

constexpr std::string_view kCallApiPath = "/callapi/callapi.php";
// Beyond this a number is no phone number a person reads; the page shows its start.
constexpr std::size_t kShownNumberLimit = 40;

// The query's values by name, percent-decoded; the first of a repeated name counts.
std::map<std::string, std::string> ParseQuery(std::string_view query) {
  std::map<std::string, std::string> values;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    std::size_t eq = pair.find('=');
    std::string name = PercentDecode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? "" : PercentDecode(pair.substr(eq + 1));
    // emplace keeps an existing entry, so for "a=1&a=2" a is "1". A pair with no '=', such as
    // "flag", gets the empty value.
    values.emplace(std::move(name), std::move(value));
  }
  return values;
}

// The path with every run of slashes made one: "//callapi/x" reads as "/callapi/x".
std::string CollapseSlashes(std::string_view path) {
  std::string out;
  for (char c : path) {
    // Only a slash right after a slash is dropped, so "/callapi/callapi.php/" keeps its trailing
    // slash and does not match.
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return out;
}

std::string EscapeMarkup(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A log field: blanks, control bytes and "%" as %XX, so each entry stays one line of
// space-separated name=value fields whatever a request carries.
std::string LogField(std::string_view name, std::string_view value) {
  // Blanks and control bytes become %XX escapes, and so does '%' itself, so an escaped byte and a
  // literal "%XX" in the value stay distinct.
  return std::string(name) + "=" + text::PercentEscape(value, [](unsigned char b) {
           return b <= 0x20 || b == 0x7F || b == '%';
         });
}

std::string Get(const std::map<std::string, std::string>& values, const std::string& name) {
  auto it = values.find(name);
  return it == values.end() ? std::string() : it->second;
}

bool Accepted(const Account& account, const std::map<std::string, std::string>& query) {
  // An account with an empty user accepts every request, with or without credentials; otherwise
  // both user and shapass must match exactly.
  return account.user.empty() ||
         (Get(query, "user") == account.user && Get(query, "shapass") == account.digest);
}

Answer TestAnswer(const std::map<std::string, std::string>& query, const Account& account) {
  bool ok = Accepted(account, query);
  Answer answer;
  answer.status = 200;
  answer.contentType = "text/xml; charset=utf-8";
  // The user name is escaped before it goes into the XML. errno is 0 when accepted and 1 when
  // refused, and the status is 200 either way.
  answer.body = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<answer><errno>") +
                (ok ? "0" : "1") + "</errno><errnum>" +
                (ok ? "Connection OK: calls for " + EscapeMarkup(Get(query, "user")) +
                          " will be placed"
                    : std::string("Wrong user name or password")) +
                "</errnum></answer>\n";
  answer.logLine = "test " + LogField("user", Get(query, "user")) +
                   (ok ? " result=ok" : " result=refused");
  return answer;
}

std::string SmallPage(std::string_view title, std::string_view text) {
  // The add-on's popup frame is 175 by 20 pixels: one short line, no margins.
  return std::string(
             "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>") +
         std::string(title) +
         "</title>\n<style>html,body{margin:0;padding:0;overflow:hidden}"
         "body{font:12px/20px sans-serif;color:#1d4d2b;white-space:nowrap;padding:0 4px}"
         "</style></head>\n<body>" +
         std::string(text) + "</body></html>\n";
}

Answer CallAnswer(const std::map<std::string, std::string>& query, const Account& account) {
  const std::string phone = Get(query, "phone");
  // The log line carries all five query values before any check, so refused and numberless
  // requests are logged with what they held.
  std::string logLine = "call " + LogField("phone", phone) + " " +
                        LogField("from", Get(query, "from")) + " " +
                        LogField("user", Get(query, "user")) + " " +
                        LogField("callerid", Get(query, "callerid")) + " " +
                        LogField("timeout", Get(query, "timeout"));
  Answer answer;
  answer.contentType = "text/html; charset=utf-8";
  // Credentials are checked before the number, so a refused request without a phone gets 403, not
  // 400.
  if (!Accepted(account, query)) {
    answer.status = 403;
    answer.body = SmallPage("Not allowed", "Wrong user name or password");
    answer.logLine = logLine + " result=refused";
    return answer;
  }
  if (phone.empty()) {
    answer.status = 400;
    answer.body = SmallPage("No number", "No number to call");
    answer.logLine = logLine + " result=no-number";
    return answer;
  }
  std::string shown = GroupDigits(phone);
  // Truncation applies only to the page text; the log line keeps the full number.
  if (shown.size() > kShownNumberLimit) shown = shown.substr(0, kShownNumberLimit);
  // SmallPage inserts title and text as given, so the number is escaped here before it goes into
  // both.
  const std::string text = "Calling " + EscapeMarkup(shown) + "\u2026";
  answer.status = 200;
  answer.body = SmallPage(text, text);
  answer.logLine = logLine + " result=calling";
  return answer;
}

}  // namespace

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' is decoded only when two hex digits follow it; "%4" at the end or "%zz" are copied as
    // they are.
    if (text[i] == '%' && i + 2 < text.size() && text::HexDigitValue(text[i + 1]) >= 0 &&
        text::HexDigitValue(text[i + 2]) >= 0) {
      out += static_cast<char>(text::HexDigitValue(text[i + 1]) * 16 +
                               text::HexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string GroupDigits(std::string_view dialString) {
  std::string_view sign = dialString.substr(0, dialString.starts_with('+') ? 1 : 0);
  std::string_view digits = dialString.substr(sign.size());
  // Text other than an optional leading '+' and digits, and any run of four digits or fewer, comes
  // back unchanged.
  if (digits.empty()) return std::string(dialString);
  for (char c : digits) {
    if (c < '0' || c > '9') return std::string(dialString);
  }
  if (digits.size() <= 4) return std::string(dialString);
  // Groups from the right: four, then threes; the first group takes what is left.
  std::string grouped(digits.substr(digits.size() - 4));
  // Example: "+4930123456" keeps "+", groups its ten digits as "493 012 3456" and returns "+493
  // 012 3456".
  std::size_t end = digits.size() - 4;
  while (end > 0) {
    std::size_t start = end >= 3 ? end - 3 : 0;
    grouped = std::string(digits.substr(start, end - start)) + " " + grouped;
    end = start;
  }
  return std::string(sign) + grouped;
}

Answer AnswerRequest(std::string_view method, std::string_view target, const Account& account) {
  std::size_t question = target.find('?');
  std::string path = CollapseSlashes(target.substr(0, question));
  std::string_view query =
      question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
  // Only GET at the exact collapsed path reaches the handlers; the query stays undecoded until
  // ParseQuery.
  if (method == "GET" && path == kCallApiPath) {
    const auto values = ParseQuery(query);
    const std::string request = Get(values, "request");
    if (request == "test") return TestAnswer(values, account);
    if (request == "newcall") return CallAnswer(values, account);
  }
  // The 404 answer sets no contentType or logLine, so both keep whatever Answer starts with.
  Answer notFound;
  notFound.status = 404;
  notFound.body = "Not found\n";
  return notFound;
}

}  // namespace dialora::demo
