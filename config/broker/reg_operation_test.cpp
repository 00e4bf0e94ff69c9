// The request text byte for byte; our reader and Boost's own XML archive read it alike.
#include <gtest/gtest.h>

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "config/broker/reg_operation.h"
#include "config/broker/reg_operation_archive.h"

namespace dialora {
namespace {

constexpr char kHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
    "<!DOCTYPE boost_serialization>\n"
    "<boost_serialization signature=\"serialization::archive\" version=\"4\">\n"
    "<op class_id=\"0\" tracking_level=\"0\" version=\"0\">\n";

CAppVistaRegOperation TimestampRequest() {
  CAppVistaRegOperation request;
  request.dwRegOperationType = RegOpSetDword;
  request.hKey = kHkeyCurrentUser;
  request.sKeyPath = "Software\\Kovra\\DialoraHook";
  request.sValueName = "UpdateTimestamp";
  request.dwValueValue = 1765800000;
  return request;
}

std::vector<CAppVistaRegOperation> Requests() {
  CAppVistaRegOperation entities;
  entities.dwRegOperationType = RegOpSetString;
  entities.hKey = kHkeyLocalMachine;
  entities.sKeyPath = "Software\\Kovra\\DialoraHook\\A&B <x> \"q\" 'a'";
  entities.sValueName = "n&me";
  entities.dwValueValue = 4294967295u;
  entities.sValueValue = "v<a>l&ue";
  CAppVistaRegOperation empty;
  empty.dwRegOperationType = RegOpDeleteKey;
  return {TimestampRequest(), entities, empty};
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(RegOperationText, IsExactlyTheRequestText) {
  EXPECT_EQ(WriteRequestText(TimestampRequest()),
            std::string(kHeader) +
                "\t<dwOperationType>1</dwOperationType>\n"
                "\t<dwRegOperationType>3</dwRegOperationType>\n"
                "\t<hKey>-2147483647</hKey>\n"
                "\t<sKeyPath>Software\\Kovra\\DialoraHook</sKeyPath>\n"
                "\t<sValueName>UpdateTimestamp</sValueName>\n"
                "\t<dwValueValue>1765800000</dwValueValue>\n"
                "\t<sValueValue></sValueValue>\n"
                "</op>\n");
  std::string text = WriteRequestText(Requests()[1]);
  EXPECT_NE(text.find("\t<hKey>-2147483646</hKey>\n"), std::string::npos);
  EXPECT_NE(text.find("<sKeyPath>Software\\Kovra\\DialoraHook\\A&amp;B &lt;x&gt; &quot;q&quot; "
                      "&apos;a&apos;</sKeyPath>"),
            std::string::npos);
  EXPECT_NE(text.find("<dwValueValue>4294967295</dwValueValue>"), std::string::npos);
}

// Boost's own reader, given the root end tag and line end a request leaves out.
bool BoostReads(const std::string& text, CAppVistaRegOperation& request) {
  try {
    std::istringstream in(text + "</boost_serialization>\n");
    boost::archive::xml_iarchive archive(in);
    archive >> boost::serialization::make_nvp("op", request);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

TEST(RegOperationText, BoostWritesTheSameAndBothReadersReadIt) {
  for (const CAppVistaRegOperation& request : Requests()) {
    const std::string ours = WriteRequestText(request);
    std::ostringstream out;
    {
      boost::archive::xml_oarchive archive(out);
      archive << boost::serialization::make_nvp("op", request);
    }
    // Boost writes its own archive version (18 in 1.74), and the root end tag after the text.
    std::string boosts =
        ReplaceAll(out.str(), "archive\" version=\"18\"", "archive\" version=\"4\"");
    EXPECT_EQ(boosts.substr(0, boosts.find("</boost_serialization>")), ours);

    CAppVistaRegOperation byBoost, byUs;
    ASSERT_TRUE(BoostReads(ours, byBoost)) << ours;
    EXPECT_EQ(byBoost, request);
    ASSERT_TRUE(ReadRequestText(ours, byUs)) << ours;
    EXPECT_EQ(byUs, request);
    // A request that does carry the root end tag reads too.
    CAppVistaRegOperation withRoot;
    EXPECT_TRUE(ReadRequestText(ours + "</boost_serialization>", withRoot));
    EXPECT_EQ(withRoot, request);
  }
}

// Every damaged or truncated text is refused, the record is left as it was, and the process
// survives (Boost 1.74 would end it on some of these if the reader were careless).
TEST(RegOperationText, DamagedAndTruncatedTextsAreRefused) {
  const std::string good = WriteRequestText(TimestampRequest());
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"misspelt end tag", ReplaceAll(good, "</sValueName>", "</sValueNam>")},
      {"record version 1", ReplaceAll(good, "version=\"0\">", "version=\"1\">")},
      {"field missing", ReplaceAll(good, "\t<hKey>-2147483647</hKey>\n", "")},
      {"field added", ReplaceAll(good, "</op>", "\t<extra>1</extra>\n</op>")},
      {"word for a number", ReplaceAll(good, "<dwValueValue>1765800000", "<dwValueValue>many")},
      {"element after op", good + "<op>"},
      {"text after op", good + "junk"},
      {"op ended twice", good + "</op>\n"},
      {"op end tag too early", ReplaceAll(good, "<sValueName>", "</op><sValueName>")},
      {"other root", ReplaceAll(good, "boost_serialization signature", "other signature")},
      {"text after the root end tag", good + "</boost_serialization>\n<x>"},
      {"no header", good.substr(good.find("<op"))},
  };
  const CAppVistaRegOperation untouched = Requests()[1];
  for (const Case& c : cases) {
    CAppVistaRegOperation request = untouched;
    EXPECT_FALSE(ReadRequestText(c.text, request)) << c.what;
    EXPECT_EQ(request, untouched) << c.what;
  }
  const std::size_t complete = good.rfind("</op>") + 5;
  for (std::size_t length = 0; length < complete; ++length) {
    CAppVistaRegOperation request = untouched;
    EXPECT_FALSE(ReadRequestText(good.substr(0, length), request)) << "cut at " << length;
    EXPECT_EQ(request, untouched) << "cut at " << length;
  }
  CAppVistaRegOperation request;
  EXPECT_TRUE(ReadRequestText(good.substr(0, complete), request)) << "no line end after op";
}

// Every one-byte change of a good text (a byte deleted, or replaced by markup characters) reads
// or is refused, and the process survives: no text reaches Boost's reader in a shape that ends
// the process.
TEST(RegOperationText, OneByteChangesNeverEndTheProcess) {
  const std::string good = WriteRequestText(Requests()[1]);
  int read = 0;
  for (std::size_t at = 0; at < good.size(); ++at) {
    std::vector<std::string> changed = {good.substr(0, at) + good.substr(at + 1)};
    for (char c : {'<', '>', '/', '"', '&', '\n'}) {
      changed.push_back(good);
      changed.back()[at] = c;
    }
    for (const std::string& text : changed) {
      CAppVistaRegOperation request;
      if (ReadRequestText(text, request)) ++read;
    }
  }
  EXPECT_GT(read, 0);  // white space changes, for one, still read
}

}  // namespace
}  // namespace dialora
