// The telephony server's answer to the connection test: an XML document whose root `answer`
// holds `errno` ("0" for success) and `errnum` (the text shown to the user).
#pragma once

#include <cstddef>
#include <string>

namespace dialora {

struct TestAnswer {
  std::string errnoText;   // text of the first ./answer/errno, UTF-8
  std::string errnumText;  // text of the first /answer/errnum, UTF-8
};

// Reads the answer from the body bytes as the server sent them; the XML reader takes the
// encoding from the document's declaration or byte-order mark. An 8-bit body counts up to its
// first zero byte; a body that starts with a UTF-16 or UTF-32 byte-order mark counts whole.
// No network access, no document type declaration (so no entity can be declared and expanded).
// Returns 0 with `answer` set, or -1 when the body is longer than kMaxTestAnswerBytes, carries a
// document type declaration, is not well-formed XML or `errno` or `errnum` is missing under the
// root `answer`.
int ReadTestAnswer(const char* body, std::size_t length, TestAnswer& answer);

// The answer is a code and one message: 64 KB is far more than any server sends and keeps what
// the reader builds small.
inline constexpr std::size_t kMaxTestAnswerBytes = 64 * 1024;

}  // namespace dialora
