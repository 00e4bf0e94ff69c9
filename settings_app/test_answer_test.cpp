#include "settings_app/test_answer.h"

#include <gtest/gtest.h>

namespace dialora {
namespace {

TEST(TestAnswer, ReadsErrnoAndErrnum) {
  const struct {
    std::string body;
    const char* errnoText;
    const char* errnumText;
  } kCases[] = {
      {"<answer><errno>0</errno><errnum>OK</errnum></answer>", "0", "OK"},
      {"<?xml version=\"1.0\"?>\n<answer>\n <errno>5</errno>\n <errnum>Bad password</errnum>\n"
       "</answer>",
       "5", "Bad password"},
      // Only the first of each counts; other content is ignored.
      {"<answer><x/><errno>1</errno><errno>0</errno><errnum>a</errnum><errnum>b</errnum></answer>",
       "1", "a"},
      // The declaration names the encoding: Latin-1 bytes come out as UTF-8.
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><answer><errno>0</errno>"
       "<errnum>Gr\xFC\xDF" "e</errnum></answer>",
       "0", "Gr\xC3\xBC\xC3\x9F" "e"},
      // Entities and markup inside errnum are text, not markup.
      {"<answer><errno>0</errno><errnum>&lt;b&gt;x&amp;y</errnum></answer>", "0", "<b>x&y"},
      // The body counts up to its first zero byte.
      {std::string("<answer><errno>0</errno><errnum>z</errnum></answer>\0junk", 55), "0", "z"},
  };
  for (const auto& c : kCases) {
    TestAnswer answer;
    ASSERT_EQ(ReadTestAnswer(c.body.data(), c.body.size(), answer), 0) << c.body;
    EXPECT_EQ(answer.errnoText, c.errnoText);
    EXPECT_EQ(answer.errnumText, c.errnumText);
  }
}

TEST(TestAnswer, Utf16WithByteOrderMarkIsReadWhole) {
  std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><answer><errno>0</errno>"
                     "<errnum>Fine</errnum></answer>";
  std::string body = "\xFF\xFE";
  for (char c : utf8) body += std::string{c, '\0'};
  TestAnswer answer;
  ASSERT_EQ(ReadTestAnswer(body.data(), body.size(), answer), 0);
  EXPECT_EQ(answer.errnumText, "Fine");
}

TEST(TestAnswer, RefusesWhatIsNotTheAnswer) {
  const std::string kCases[] = {
      "",
      "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>",
      "<answer><errno>0</errno></answer>",        // no errnum
      "<answer><errnum>OK</errnum></answer>",     // no errno
      "<reply><errno>0</errno><errnum>OK</errnum></reply>",  // another root
      "<answer><errno>0</errno><errnum>OK</errnum>",         // not well-formed
      std::string("\0<answer/>", 10),
  };
  for (const auto& body : kCases) {
    TestAnswer answer{"keep", "keep"};
    EXPECT_EQ(ReadTestAnswer(body.data(), body.size(), answer), -1) << body;
    EXPECT_EQ(answer.errnumText, "keep");
  }
  TestAnswer answer;
  EXPECT_EQ(ReadTestAnswer(nullptr, 0, answer), -1);
}

TEST(TestAnswer, ExternalEntitiesAreNotLoaded) {
  std::string body =
      "<?xml version=\"1.0\"?><!DOCTYPE answer [<!ENTITY f SYSTEM \"file:///etc/passwd\">]>"
      "<answer><errno>0</errno><errnum>&f;</errnum></answer>";
  TestAnswer answer;
  if (ReadTestAnswer(body.data(), body.size(), answer) == 0) {
    EXPECT_EQ(answer.errnumText.find("root:"), std::string::npos);
  }
}

// A document type declaration is refused before it is read: no entity it declares can expand
// (a few kilobytes of internal entity used many times would otherwise become gigabytes).
TEST(TestAnswer, RefusesDocumentTypeDeclarations) {
  const std::string tail = "<answer><errno>0</errno><errnum>OK</errnum></answer>";
  std::string utf16 = "\xFF\xFE";
  for (char c : "<!DOCTYPE answer>" + tail) utf16 += std::string{c, '\0'};
  const std::string kCases[] = {
      "<!DOCTYPE answer [<!ENTITY e \"xxxxxxxxxx\">]>"
      "<answer><errno>0</errno><errnum>&e;&e;&e;</errnum></answer>",
      "<!DOCTYPE answer>" + tail,
      "<?xml version=\"1.0\"?><!DOCTYPE answer SYSTEM \"answer.dtd\">" + tail,
      "<!DOCTYPE answer [<!ENTITY % p \"<!ENTITY e 'x'>\"> %p;]>" + tail,
      utf16,
  };
  for (const auto& body : kCases) {
    TestAnswer answer{"keep", "keep"};
    EXPECT_EQ(ReadTestAnswer(body.data(), body.size(), answer), -1) << body;
    EXPECT_EQ(answer.errnumText, "keep");
  }
}

TEST(TestAnswer, RefusesAnAnswerOverTheSizeLimit) {
  const std::string head = "<answer><errno>0</errno><errnum>OK</errnum></answer>";
  std::string atLimit = head + std::string(kMaxTestAnswerBytes - head.size(), ' ');
  TestAnswer answer;
  EXPECT_EQ(ReadTestAnswer(atLimit.data(), atLimit.size(), answer), 0);
  std::string over = atLimit + " ";
  EXPECT_EQ(ReadTestAnswer(over.data(), over.size(), answer), -1);
}

}  // namespace
}  // namespace dialora
