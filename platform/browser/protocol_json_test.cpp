#include "platform/browser/protocol_json.h"

#include <gtest/gtest.h>

namespace dialora {
namespace {

TEST(ProtocolJson, LoneSurrogateEscapesBecomeReplacementCharacters) {
  struct Case {
    const char* in;
    const char* out;
  };
  static const Case kCases[] = {
      {R"("a\uD800b")", R"("a\uFFFDb")"},                       // high alone
      {R"("a\udc00b")", R"("a\uFFFDb")"},                       // low alone, lower-case hex
      {R"("\uD83D\uDE00")", R"("\uD83D\uDE00")"},               // a proper pair stays
      {R"("\uD83D\u0041")", R"("\uFFFD\u0041")"},               // high before a plain escape
      {R"("\uDE00\uD83D")", R"("\uFFFD\uFFFD")"},               // pair in the wrong order
      {R"("\uD83D")", R"("\uFFFD")"},                           // high at the very end
      {R"("\\uD800")", R"("\\uD800")"},                         // an escaped backslash, no escape
      {R"("\\\uD800")", R"("\\\uFFFD")"},                       // backslash then a real escape
      {R"("\u00e9 \"\uD800\"")", R"("\u00e9 \"\uFFFD\"")"},     // among other escapes
  };
  for (const Case& c : kCases) {
    std::string text = c.in;
    replaceLoneSurrogateEscapes(text);
    EXPECT_EQ(text, c.out) << "input: " << c.in;
  }
}

TEST(ProtocolJson, ParsesMessagesWithLoneSurrogates) {
  auto message = parseProtocolMessage(R"({"id":7,"result":{"value":"x\uD800y\u00e9"}})");
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ((*message)["id"], 7);
  EXPECT_EQ((*message)["result"]["value"].get<std::string>(), "x\xEF\xBF\xBDy\xC3\xA9");

  EXPECT_FALSE(parseProtocolMessage("{\"id\":").has_value());
  EXPECT_FALSE(parseProtocolMessage("not json \\uD800").has_value());
}

TEST(ProtocolJson, SerializesInvalidUtf8WithReplacement) {
  nlohmann::json message = {{"text", std::string("a\xFF" "b")}};
  EXPECT_EQ(serializeProtocolMessage(message), "{\"text\":\"a\xEF\xBF\xBD" "b\"}");
}

}  // namespace
}  // namespace dialora
