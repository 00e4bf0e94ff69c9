/*
 * Tests ReadUpdateFeed on small documents held in memory: which entry and which elements are read,
 * trimming and encoding, the text ending at its first zero byte, and refusal of broken text and of
 * any DTD. Feed wraps products in a root "products" element after a header that a case can replace
 * or leave empty, and kEntry is a complete entry for the add-on.
 */
#include "addon/update/update_feed.h"

#include <gtest/gtest.h>

#include <string>

namespace dialora {
namespace {

std::string Feed(const std::string& product, const std::string& head = "<?xml version=\"1.0\"?>") {
  return head + "<products>" + product + "</products>";
}

const char kEntry[] =
    "<product code='dialoraiemodule'><name>Dialora</name><version>1.2.3</version>"
    "<released>21-05-2008</released><downloadpage>https://kovra.example/dl</downloadpage>"
    "<downloadlink>https://kovra.example/dl.exe</downloadlink></product>";

TEST(ReadUpdateFeed, ReadsTheEntrysElements) {
  // The product with another code is skipped, and of the two dialoraiemodule entries only the
  // first one's elements are read, so "0.0.1" is never seen.
  std::string feed = Feed(std::string("<product code='other'><version>9.9.9</version></product>") +
                          kEntry + "<product code='dialoraiemodule'><version>0.0.1</version></product>");
  UpdateFeedEntry entry;
  ASSERT_TRUE(ReadUpdateFeed(feed.data(), feed.size(), entry));
  EXPECT_TRUE(entry.found);
  EXPECT_EQ(entry.name, "Dialora");
  EXPECT_EQ(entry.version, "1.2.3");  // the first matching entry counts
  EXPECT_EQ(entry.released, "21-05-2008");
  EXPECT_EQ(entry.downloadPage, "https://kovra.example/dl");
  EXPECT_EQ(entry.downloadLink, "https://kovra.example/dl.exe");
}

TEST(ReadUpdateFeed, MissingEntryOrElementsAreAbsent) {
  const struct {
    const char* what;
    std::string feed;
    bool found;
    bool hasName, hasVersion, hasPage;
  } cases[] = {
      {"no entry", Feed("<product code='other'><name>x</name></product>"), false, false, false,
       false},
      {"other root", "<catalog>" + std::string(kEntry) + "</catalog>", false, false, false, false},
      {"no name or page",
       Feed("<product code='dialoraiemodule'><version>1.2.3</version></product>"), true, false,
       true, false},
      {"empty name", Feed("<product code='dialoraiemodule'><name/></product>"), true, true, false,
       false},
  };
  // "other root" still parses and returns true, but the path starts at "products", so nothing is
  // found; "<name/>" gives a name that is present but empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateFeedEntry entry;
    ASSERT_TRUE(ReadUpdateFeed(c.feed.data(), c.feed.size(), entry));
    EXPECT_EQ(entry.found, c.found);
    EXPECT_EQ(entry.name.has_value(), c.hasName);
    EXPECT_EQ(entry.version.has_value(), c.hasVersion);
    EXPECT_EQ(entry.downloadPage.has_value(), c.hasPage);
  }
}

TEST(ReadUpdateFeed, TextIsTrimmedAndTakenInTheDeclaredEncoding) {
  // "1.2.3 b\xe9ta" in ISO-8859-1 becomes UTF-8; pretty-printing white space goes.
  std::string latin1 = Feed(
      "<product code='dialoraiemodule'><version>\n\t 1.2.3 b\xe9ta\n\t</version></product>",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
  UpdateFeedEntry entry;
  ASSERT_TRUE(ReadUpdateFeed(latin1.data(), latin1.size(), entry));
  EXPECT_EQ(entry.version, "1.2.3 b\xc3\xa9ta");

  // UTF-16 text holds zero bytes, and the feed text ends at the first one: never a feed.
  std::string ascii = Feed("<product code='dialoraiemodule'><version>2.0.0</version></product>",
                           "<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
  // After the byte-order mark, every ASCII character is followed by a zero byte, so the text is
  // cut after three bytes ("\xff\xfe<"), which cannot parse.
  std::string utf16 = "\xff\xfe";
  for (char c : ascii) utf16 += std::string{c, '\0'};
  EXPECT_FALSE(ReadUpdateFeed(utf16.data(), utf16.size(), entry));
}

TEST(ReadUpdateFeed, TextEndsAtTheFirstZeroByte) {
  std::string feed = Feed(kEntry) + std::string(1, '\0') + "<garbage";
  UpdateFeedEntry entry;
  // The whole feed comes before the zero byte, so the "<garbage" after it is never read.
  EXPECT_TRUE(ReadUpdateFeed(feed.data(), feed.size(), entry));
  // Cut after 40 bytes, the document is unfinished, and the complete feed that follows the zero
  // byte does not help.
  std::string cut = Feed(kEntry).substr(0, 40) + std::string(1, '\0') + Feed(kEntry);
  EXPECT_FALSE(ReadUpdateFeed(cut.data(), cut.size(), entry));
}

// Nothing the feed declares is loaded or expanded: broken text, DTDs and entities are refused.
TEST(ReadUpdateFeed, RefusesBrokenTextAndAnyDtd) {
  // Ten nested entities, each naming the one before it ten times: "a" is 10 characters, "b" is
  // 100, and so on up to "j" at 10^10. It is refused because it declares a DTD, before anything is
  // expanded.
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE products [<!ENTITY a \"aaaaaaaaaa\">";
  for (int i = 1; i < 10; ++i) {
    std::string prev(1, static_cast<char>('a' + i - 1)), cur(1, static_cast<char>('a' + i));
    laughs += "<!ENTITY " + cur + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&" + prev + ";";
    laughs += "\">";
  }
  laughs += "]><products><product code='dialoraiemodule'><version>&j;</version></product></products>";
  const struct {
    const char* what;
    std::string feed;
  } cases[] = {
      {"not XML", "Service unavailable"},
      {"unclosed", Feed("<product code='dialoraiemodule'><version>1.2.3</version>")},
      {"empty", ""},
      {"entity expansion", laughs},
      {"external entity",
       "<?xml version=\"1.0\"?><!DOCTYPE products [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" +
           Feed("<product code='dialoraiemodule'><version>&x;</version></product>", "")},
      {"external DTD",
       "<?xml version=\"1.0\"?><!DOCTYPE products SYSTEM \"http://127.0.0.1:1/feed.dtd\">" +
           Feed(kEntry, "")},
  };
  // The external entity and the external DTD are refused for the same reason, so neither the file
  // nor the address is ever read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateFeedEntry entry;
    EXPECT_FALSE(ReadUpdateFeed(c.feed.data(), c.feed.size(), entry));
  }
}

}  // namespace
}  // namespace dialora
