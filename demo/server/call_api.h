// The answers of the stand-in telephony server: the connection test and the call request of a
// telephony server's call API at /callapi/callapi.php, and 404 for anything else. Pure text work,
// no network, so every answer can be checked on its own.
#pragma once

#include <string>
#include <string_view>

namespace dialora::demo {

// The one account the server accepts. An empty user accepts any user name and digest.
struct Account {
  std::string user;
  std::string digest;  // the password's SHA-256 as 64 lowercase hex digits
};

// One answer, and the log line it leaves (empty when the request is not logged).
struct Answer {
  int status = 404;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  std::string logLine;  // one line without its line end
};

// Answers `method` and `target` ("/path?query" as sent in the request line).
//   /callapi/callapi.php?request=test&...   the connection test: an XML <answer> with <errno>
//                                           ("0" accepted) and <errnum> (the text shown)
//   /callapi/callapi.php?request=newcall&...&phone=NUMBER   a small call page, logged
// Repeated slashes in the path count as one, as web servers read them.
Answer AnswerRequest(std::string_view method, std::string_view target, const Account& account);

// A dial string as people read it: the last four digits together, the digits before them in
// threes ("5551234567" -> "555 123 4567"), a leading "+" kept. Anything but digits after an
// optional "+" comes back unchanged.
std::string GroupDigits(std::string_view dialString);

// The value with every "%XX" turned into its byte ("+" stays a "+": dial strings carry it).
std::string PercentDecode(std::string_view text);

}  // namespace dialora::demo
