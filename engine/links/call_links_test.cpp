/*
 * Tests CallLinks on in-memory documents parsed from HTML: the stored templates and page script,
 * literal placeholder replacement, the order and digest of call URLs, which pressed links are
 * accepted, secure-page detection, and the marker pass with its gap rules, stale generations,
 * markers already converted, a missing account and missing style files. The fixture fills a test
 * account and loads the templates in SetUp; install_ is declared first, so it is built before
 * settings_ and links_. Most tests parse a page of marker spans, run one pass at the current
 * generation and read targetURL back.
 */
#include "engine/links/call_links.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "addon/injection/page_support.h"
#include "config/resources/custom_resource.h"
#include "engine/links/link_fixture.h"
#include "engine/resources/hook_resources.h"
#include "engine/scanner/sync_context.h"
#include "testing/files.h"
#include "platform/dom/memory/memory_document.h"

namespace dialora {
namespace {

namespace fs = std::filesystem;
using testing::FillTestAccount;
using testing::LinkInstallation;

// Host, digest, user, caller id and timeout are the values FillTestAccount puts into the settings;
// the number 555-1234 arrives as 5551234.
const char kCallUrl5551234[] =
    "http://127.0.0.1/callapi/callapi.php?shapass=d1g3st&user=john&interactive=yes&style=plugin"
    "&request=newcall&callerid=100&timeout=30&phone=5551234";
// What a link in a page carries: the same address without the digest's value.
const char kPageCallUrl5551234[] =
    "http://127.0.0.1/callapi/callapi.php?shapass=&user=john&interactive=yes&style=plugin"
    "&request=newcall&callerid=100&timeout=30&phone=5551234";

// EXPECT rather than ASSERT: a failed load reports its id and returns an empty string, so the
// checks that use it fail as well.
std::string resource(int id) {
  std::string text;
  EXPECT_EQ(LoadCustomResource(dialoraHookResources(), id, text), 0) << id;
  return text;
}

std::string html(Document& document) { return memoryDocumentHtml(document).value(); }

// A page whose body holds a marker span for each number given, numbered as given.
std::string pageWithMarkers(const std::set<int>& numbers) {
  std::string page = "<body><p>Numbers:";
  for (int n : numbers) {
    // The number is split by HTML comments, so innerText reads "555-1234" while the markup keeps
    // the comments; a later check looks for them inside the converted link.
    page += " <span id='PhoneParser_" + std::to_string(n) + "'>5<!-- -->55-1<!-- -->234</span>";
  }
  return page + "</p></body>";
}

// A document whose address cannot be read; everything else is the page given.
class NoAddressDocument : public Document {
 public:
  // Forwards every call to the parsed page except url(), which always fails, to test
  // isSecurePage's fallback.
  explicit NoAddressDocument(DocumentPtr page) : page_(std::move(page)) {}
  DomResult<ElementPtr> body() override { return page_->body(); }
  DomResult<std::string> fileSize() override { return page_->fileSize(); }
  DomResult<std::string> url() override { return DomResult<std::string>::failure(); }
  DomResult<ElementPtr> getElementById(const std::string& id) override {
    return page_->getElementById(id);
  }
  DomResult<ElementPtr> createElement(const std::string& tag) override {
    return page_->createElement(tag);
  }
  DomResult<StyleSheetPtr> createStyleSheet(const std::string& href, std::int32_t i) override {
    return page_->createStyleSheet(href, i);
  }
  DomResult<EmbeddedObjectEnumeratorPtr> embeddedObjects() override {
    return page_->embeddedObjects();
  }

 private:
  DocumentPtr page_;
};

class CallLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FillTestAccount(settings_);
    ASSERT_EQ(links_.prepareLinkTemplates(), 0);
  }

  // Runs one pass at the current generation.
  int convert(Document& document, bool secure = false) {
    // The expected generation is read from generation_ itself, so the pass is stale only if the
    // generation moves during it.
    return links_.convertMarkers(document, generation_, generation_.current(), secure);
  }
  std::string targetUrl(Document& document, const std::string& id) {
    DomResult<ElementPtr> e = document.getElementById(id);
    if (!e.available()) return "(no element)";
    // Reads "targetURL" in any letter case; a missing element gives "(no element)", which matches
    // no expected URL.
    return e.value()->getAttribute("targetURL", kAttributeAnyCase).value().toText();
  }

  LinkInstallation install_;
  SettingsData settings_;
  CallLinks links_{settings_};
  SyncContext generation_;
};

// The exact sizes pin the stored template bytes: any edit to resources 210 or 211 must update 436
// and 260.
TEST(LinkTemplates, StoredBytesAreExact) {
  const std::string http = resource(210);
  const std::string https = resource(211);
  EXPECT_EQ(http.size(), 436u);
  EXPECT_EQ(https.size(), 260u);
  for (const std::string* t : {&http, &https}) {
    EXPECT_TRUE(t->starts_with("<SPAN class=")) << *t;
    EXPECT_TRUE(t->ends_with("</SPAN>")) << *t;  // no line end
    for (const char* p : {"__id__", "__url__", "__phonenumber__", "__seconds__"}) {
      EXPECT_NE(t->find(p), std::string::npos) << p;
    }
  }
  // The page script carries the names the markup and the popup call.
  const std::string script = resource(209);
  for (const char* name :
       {"function PP_OnMouseDown()", "function PP_OnMouseOver()", "function PP_OnMouseOut()",
        "function Dialora_DisplayPopup()", "function Dialora_ShowLayer(inner_html_text, targetElem)",
        "var phoneParserPopupDisplayed = false;", "var Dialora_PopupTimerId = -1;"}) {
    EXPECT_NE(script.find(name), std::string::npos) << name;
  }
  // Resources 207 and 208 are checked for one marker each.
  EXPECT_NE(resource(207).find("id=\"PhoneParserFrame\""), std::string::npos);
  EXPECT_NE(resource(208).find("class=\"dialora__frame\""), std::string::npos);
}

// Each round blanks one image value in a fresh installation and prepare must fail; a complete
// installation then succeeds.
TEST(LinkTemplates, PrepareNeedsAllThreeImageValues) {
  for (const char* missing :
       {"voip_extension_start", "voip_extension_middle", "voip_extension_end"}) {
    LinkInstallation install;
    install.setImageValue(missing, "");
    SettingsData settings;
    CallLinks links(settings);
    EXPECT_EQ(links.prepareLinkTemplates(), -1) << missing;
  }
  LinkInstallation install;
  SettingsData settings;
  CallLinks links(settings);
  ASSERT_EQ(links.prepareLinkTemplates(), 0);
  // The stored templates hold none of the image names: both stay as stored.
  EXPECT_EQ(links.linkTemplate(), resource(210));
  EXPECT_EQ(links.secureLinkTemplate(), resource(211));
}

// Regex replacement syntax such as "$1", "$&", "$$" and a backslash must come out unchanged.
TEST(ReplacePlaceholder, ValuesAreTakenLiterally) {
  const struct {
    const char* text;
    const char* value;
    const char* expected;
  } kCases[] = {
      {"a__x__b__x__", "$1", "a$1b$1"},
      {"__x__", "\\", "\\"},
      {"__x__", "$&$$\\1", "$&$$\\1"},
      {"__x__", "__x__", "__x__"},  // an inserted value is not looked at again
      {"none", "v", "none"},
  };
  for (const auto& c : kCases) {
    std::string text = c.text;
    ReplacePlaceholder(text, "__x__", c.value);
    EXPECT_EQ(text, c.expected) << c.text << " / " << c.value;
  }
}

TEST_F(CallLinksTest, CallUrlPiecesInOrder) {
  EXPECT_EQ(links_.buildCallUrl("555-1234"), kCallUrl5551234);
  // Blanks, dashes and parentheses are gone from the dial string.
  EXPECT_EQ(links_.buildCallUrl("(555) 123-4567"),
            "http://127.0.0.1/callapi/callapi.php?shapass=d1g3st&user=john&interactive=yes"
            "&style=plugin&request=newcall&callerid=100&timeout=30&phone=5551234567");
  settings_.SetExtensionNumber("201");
  // An extension set later is picked up by the next URL and appended last.
  EXPECT_EQ(links_.buildCallUrl("555-1234"), std::string(kCallUrl5551234) + "&from=201");
}

TEST_F(CallLinksTest, DigestStaysOutOfThePage) {
  EXPECT_EQ(links_.buildPageCallUrl("555-1234"), kPageCallUrl5551234);
  DocumentPtr doc = parseMemoryDocument(pageWithMarkers({0}));
  ASSERT_EQ(convert(*doc), 0);
  // The digest string appears nowhere in the converted page by default.
  EXPECT_EQ(html(*doc).find("d1g3st"), std::string::npos);
  // Asked for explicitly, the link carries the whole address.
  links_.setDigestInPage(true);
  DocumentPtr shown = parseMemoryDocument(pageWithMarkers({0}));
  ASSERT_EQ(convert(*shown), 0);
  EXPECT_EQ(targetUrl(*shown, "PhoneParser_0"), kCallUrl5551234);
}

// The page form and the full form of the own link both give the full URL; another dial string with
// the same rest gives that number's full URL. A different host, an added parameter, a "#" or "%"
// suffix, an empty dial string, an empty link and a bare "&phone=1" give nothing.
TEST_F(CallLinksTest, PressedLinkGivesTheFullAddressOnlyForItsOwnForm) {
  const std::string page = kPageCallUrl5551234;
  const struct {
    std::string link;
    std::string full;
  } kCases[] = {
      {page, kCallUrl5551234},
      {kCallUrl5551234, kCallUrl5551234},
      {page.substr(0, page.size() - 7) + "5559876", links_.buildCallUrl("555-9876")},
      {"http://evil.test/callapi/callapi.php?shapass=&user=john&interactive=yes&style=plugin"
       "&request=newcall&callerid=100&timeout=30&phone=5551234", ""},
      {page + "&from=9", ""},
      {page + "#x", ""},
      {page + "%26x=1", ""},
      {page.substr(0, page.find("&phone=")) + "&phone=", ""},
      {"", ""},
      {"&phone=1", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(links_.callUrlForLink(c.link), c.full) << c.link;
  // Acceptance compares against the current settings: once an extension is set, the page form
  // built now carries "&from=201" and the answer keeps it.
  settings_.SetExtensionNumber("201");
  EXPECT_EQ(links_.callUrlForLink(links_.buildPageCallUrl("555-1234")),
            std::string(kCallUrl5551234) + "&from=201");
}

// Letter case is ignored, a file address is not secure, and an unreadable address is.
TEST_F(CallLinksTest, SecurePageByAddress) {
  const struct {
    const char* url;
    bool secure;
  } kCases[] = {
      {"https://example.test/", true}, {"HTTPS://EXAMPLE.TEST/", true},
      {"http://example.test/", false}, {"file:///tmp/page.html", false},
  };
  for (const auto& c : kCases) {
    DocumentPtr doc = parseMemoryDocument("<body>", c.url);
    EXPECT_EQ(links_.isSecurePage(*doc), c.secure) << c.url;
  }
  NoAddressDocument unreadable(parseMemoryDocument("<body>", "http://example.test/"));
  EXPECT_TRUE(links_.isSecurePage(unreadable));
}

// One marker: converted without interruption, recorded as {0}, carrying the page URL, the seconds
// and the ordinary class, its text wrapped in non-breaking spaces with the HTML comments kept.
TEST_F(CallLinksTest, MarkerBecomesOrdinaryLinkAndPageIsPrepared) {
  DocumentPtr doc = parseMemoryDocument(pageWithMarkers({0}));
  ASSERT_EQ(convert(*doc), 0);
  EXPECT_FALSE(links_.applyInterrupted());
  EXPECT_EQ(links_.convertedMarkers(), std::vector<std::uint16_t>({0}));
  EXPECT_EQ(targetUrl(*doc, "PhoneParser_0"), kPageCallUrl5551234);
  ElementPtr link = doc->getElementById("PhoneParser_0").value();
  EXPECT_EQ(link->getAttribute("displaySeconds", kAttributeAnyCase).value().toText(), "30");
  EXPECT_EQ(link->getAttribute("class", kAttributeAnyCase).value().toText(), "dialora__container");
  EXPECT_NE(html(*doc).find("<span class=\"dialora__text\">&nbsp;5<!-- -->55-1<!-- -->234&nbsp;"
                            "</span>"),
            std::string::npos)
      << html(*doc);

  // The body begins with the hover layer, the popup container and the script; the style sheet
  // holds the ordinary style file.
  ElementPtr body = doc->body().value();
  // After injection the body's first three children are the hover layer, the popup container and
  // the script, in that order.
  ElementCollectionPtr kids = body->children().value();
  const char* kFirst[] = {kHoverLayerId, kPopupContainerId, kScriptId};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(kids->item(i).value()->id().value(), kFirst[i]);
  EXPECT_EQ(doc->getElementById(kScriptId).value()->innerHTML().value(), resource(209));
  ElementPtr popup = doc->getElementById(kPopupContainerId).value();
  EXPECT_EQ(popup->innerHTML().value().find("<span class=\"dialora__leftimg_bottom\">"), 0u);
  EXPECT_EQ(popup->getAttribute("style", kAttributeAnyCase).value().toText(),
            "z-index: 100001; visibility: hidden; width: 140px; position: absolute;");
  EXPECT_EQ(doc->getElementById(kHoverLayerId).value()->getAttribute("class", 0).value().toText(),
            "dialora__help_container");
  // The ordinary style file from the source images must appear in the page byte for byte.
  const std::string ordinaryCss =
      testing::ReadFile(testing::SourceImagesFolder() / testing::kOrdinaryStyleFile);
  EXPECT_NE(html(*doc).find(ordinaryCss), std::string::npos);
}

// A secure page takes the secure template (an "https" attribute, class dialora__text), the frame
// popup and the secure style file.
TEST_F(CallLinksTest, SecurePageGetsSecureTemplatePopupAndStyle) {
  DocumentPtr doc = parseMemoryDocument(pageWithMarkers({0}), "https://example.test/");
  ASSERT_TRUE(links_.isSecurePage(*doc));
  ASSERT_EQ(convert(*doc, true), 0);
  ElementPtr link = doc->getElementById("PhoneParser_0").value();
  EXPECT_EQ(link->getAttribute("https", kAttributeAnyCase).value().toText(), "1");
  EXPECT_EQ(link->getAttribute("class", kAttributeAnyCase).value().toText(), "dialora__text");
  EXPECT_EQ(targetUrl(*doc, "PhoneParser_0"), kPageCallUrl5551234);
  // The literal is split after "\xC2\xA0" because a hex escape takes every hex digit that follows,
  // and would swallow the "5".
  EXPECT_EQ(link->innerText().value(), " Call \xC2\xA0" "555-1234\xC2\xA0");
  EXPECT_EQ(doc->getElementById(kPopupContainerId).value()->innerHTML().value().find(
                "<div class=\"dialora__frame\"><iframe"),
            0u);
  const std::string secureCss =
      testing::ReadFile(testing::SourceImagesFolder() / "DialoraHTTPSCSS.css");
  EXPECT_NE(html(*doc).find(secureCss), std::string::npos);
}

TEST_F(CallLinksTest, GapRules) {
  // A gap at 12 lies past the gap limit, so the pass goes on and converts 13.
  std::set<int> twelveAndThirteen;
  for (int i = 0; i <= 11; ++i) twelveAndThirteen.insert(i);
  twelveAndThirteen.insert(13);
  std::set<int> zeroToNine;
  for (int i = 0; i <= 9; ++i) zeroToNine.insert(i);
  std::set<int> withHighIds = zeroToNine;
  // 250 is the last id looked at; 251 stays a marker.
  withHighIds.insert({250, 251});
  std::set<int> zeroToEightAndTen = zeroToNine;
  zeroToEightAndTen.erase(9);
  zeroToEightAndTen.insert(10);
  // Traces: 0 to 2 then a gap at 3 ends after conversions; 0 missing ends with nothing converted;
  // 9 missing after 0 to 8 ends before 10 is tried; in withHighIds the gap from 10 to 249 is
  // walked through until 250.
  const struct {
    const char* name;
    std::set<int> present;
    std::vector<std::uint16_t> converted;
  } kCases[] = {
      {"0-2, 3 missing", {0, 1, 2}, {0, 1, 2}},
      {"0-11 and 13", twelveAndThirteen, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13}},
      {"0 missing ends at once", {1, 2}, {}},
      {"9 missing after a conversion ends", zeroToEightAndTen, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"ids above 250 never looked at", withHighIds, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 250}},
  };
  for (const auto& c : kCases) {
    DocumentPtr doc = parseMemoryDocument(pageWithMarkers(c.present));
    // convertMarkers only appends to the list, so each case clears it first.
    links_.convertedMarkers().clear();
    ASSERT_EQ(convert(*doc), 0) << c.name;
    EXPECT_EQ(links_.convertedMarkers(), c.converted) << c.name;
    EXPECT_FALSE(links_.applyInterrupted()) << c.name;
    for (int n : c.present) {
      const bool converted = std::count(c.converted.begin(), c.converted.end(), n) != 0;
      const std::string url = targetUrl(*doc, "PhoneParser_" + std::to_string(n));
      // A marker counts as converted exactly when its targetURL is the page form; an unconverted
      // marker has no targetURL to match it.
      EXPECT_EQ(url == kPageCallUrl5551234, converted) << c.name << ": " << n;
    }
  }
}

// The second pass finds targetURL on every marker, records the same ids again and writes nothing,
// so the HTML is unchanged.
TEST_F(CallLinksTest, MarkersAlreadyConvertedAreCountedNotRewritten) {
  DocumentPtr doc = parseMemoryDocument(pageWithMarkers({0, 1, 2, 3, 4}));
  ASSERT_EQ(convert(*doc), 0);
  const std::string once = html(*doc);
  links_.convertedMarkers().clear();
  ASSERT_EQ(convert(*doc), 0);
  EXPECT_EQ(links_.convertedMarkers(), std::vector<std::uint16_t>({0, 1, 2, 3, 4}));
  EXPECT_FALSE(links_.applyInterrupted());
  EXPECT_EQ(html(*doc), once);
}

// No PhoneParser_0: the pass ends at the first lookup, before any injection.
TEST_F(CallLinksTest, NoMarkerLeavesThePageUntouched) {
  DocumentPtr doc = parseMemoryDocument("<body><p>Nothing to call here: 555-1234</p></body>");
  const std::string before = html(*doc);
  ASSERT_EQ(convert(*doc), 0);
  EXPECT_EQ(html(*doc), before);
  EXPECT_TRUE(links_.convertedMarkers().empty());
}

// The generation is advanced before the pass, so the check before id 0 already fails: flag set,
// nothing written.
TEST_F(CallLinksTest, StalePageIsNotWritten) {
  DocumentPtr doc = parseMemoryDocument(pageWithMarkers({0, 1}));
  const std::string before = html(*doc);
  const std::int32_t expected = generation_.current();
  generation_.advance();
  ASSERT_EQ(links_.convertMarkers(*doc, generation_, expected, false), 0);
  EXPECT_TRUE(links_.applyInterrupted());
  EXPECT_EQ(html(*doc), before);
  // The next pass at the right generation ends normally and clears the flag.
  ASSERT_EQ(convert(*doc), 0);
  EXPECT_FALSE(links_.applyInterrupted());
  EXPECT_EQ(links_.convertedMarkers(), std::vector<std::uint16_t>({0, 1}));
}

// "" and "http:/" fall below the seven-byte host limit, and an empty user name stops the pass as
// well; the page stays as it was.
TEST_F(CallLinksTest, NoAccountNoLinks) {
  for (const char* host : {"", "http:/"}) {
    settings_.SetHost(host);
    DocumentPtr doc = parseMemoryDocument(pageWithMarkers({0}));
    const std::string before = html(*doc);
    ASSERT_EQ(convert(*doc), 0);
    EXPECT_EQ(html(*doc), before) << host;
  }
  FillTestAccount(settings_);
  settings_.SetUsername("");
  DocumentPtr doc = parseMemoryDocument(pageWithMarkers({0}));
  const std::string before = html(*doc);
  ASSERT_EQ(convert(*doc), 0);
  EXPECT_EQ(html(*doc), before);
}

// Host, caller id and user full of regex replacement syntax reach targetURL unchanged, through
// both the URL building and ReplacePlaceholder.
TEST_F(CallLinksTest, CallerIdUserAndHostArriveUnchanged) {
  settings_.SetHost("http://h$1\\x");
  settings_.SetCaller("$1\\");
  settings_.SetUsername("jo$&n\\1");
  DocumentPtr doc = parseMemoryDocument(pageWithMarkers({0}));
  ASSERT_EQ(convert(*doc), 0);
  EXPECT_EQ(targetUrl(*doc, "PhoneParser_0"),
            "http://h$1\\x/callapi/callapi.php?shapass=&user=jo$&n\\1&interactive=yes"
            "&style=plugin&request=newcall&callerid=$1\\&timeout=30&phone=5551234");
}

TEST_F(CallLinksTest, DocumentWithTheScriptGetsNothingInserted) {
  // substr(6) drops the "<body>" that pageWithMarkers begins with, so the script comes first in
  // the body.
  DocumentPtr doc = parseMemoryDocument(
      "<body><script id=PhoneParserScript></script>" + pageWithMarkers({0}).substr(6));
  ASSERT_EQ(convert(*doc), 0);
  EXPECT_FALSE(doc->getElementById(kPopupContainerId).available());
  EXPECT_FALSE(doc->getElementById(kHoverLayerId).available());
  EXPECT_EQ(html(*doc).find("<style"), std::string::npos);
  EXPECT_EQ(targetUrl(*doc, "PhoneParser_0"), kPageCallUrl5551234);
}

// Without the ordinary style file the pass fails with -1 after the script and popup are in place,
// before the hover layer and before any marker is converted.
TEST_F(CallLinksTest, MissingStyleFileFailsOrdinaryPagesOnly) {
  fs::remove(install_.imgs() / testing::kOrdinaryStyleFile);
  DocumentPtr doc = parseMemoryDocument(pageWithMarkers({0}));
  EXPECT_EQ(convert(*doc), -1);
  // The steps before the style sheet stay; nothing is converted; no hover layer.
  EXPECT_TRUE(doc->getElementById(kScriptId).available());
  EXPECT_TRUE(doc->getElementById(kPopupContainerId).available());
  EXPECT_FALSE(doc->getElementById(kHoverLayerId).available());
  EXPECT_EQ(targetUrl(*doc, "PhoneParser_0"), "");
  // The next pass finds the script, skips the rest and converts.
  EXPECT_EQ(convert(*doc), 0);
  EXPECT_EQ(targetUrl(*doc, "PhoneParser_0"), kPageCallUrl5551234);

  // A missing value fails the same way; a secure page needs only the secure style file.
  install_.setProductValue("DialoraCSSFile", "");
  DocumentPtr again = parseMemoryDocument(pageWithMarkers({0}));
  EXPECT_EQ(convert(*again), -1);
  DocumentPtr secure = parseMemoryDocument(pageWithMarkers({0}), "https://example.test/");
  EXPECT_EQ(convert(*secure, true), 0);
  EXPECT_TRUE(secure->getElementById(kHoverLayerId).available());
  fs::remove(install_.imgs() / "DialoraHTTPSCSS.css");
  DocumentPtr secureWithout = parseMemoryDocument(pageWithMarkers({0}), "https://e.test/");
  EXPECT_EQ(convert(*secureWithout, true), -1);
}

}  // namespace
}  // namespace dialora
