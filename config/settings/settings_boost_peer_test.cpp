// Boost.Serialization's XML archive, the library whose format the settings file is, must read
// what our writer produces, and write the same text for the same record.
#include <gtest/gtest.h>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>
#include <sstream>

#include "config/settings/settings_file.h"

namespace dialora {
namespace {

// The record as Boost sees it: the fields by name, in stored order, by record version.
struct settings {
  SettingsFields fields;

  template <class Archive>
  void serialize(Archive& ar, unsigned version) {
    ar& boost::serialization::make_nvp("Host", fields.host);
    ar& boost::serialization::make_nvp("Username", fields.username);
    ar& boost::serialization::make_nvp("AuthData", fields.authData);
    ar& boost::serialization::make_nvp("Caller", fields.caller);
    ar& boost::serialization::make_nvp("Seconds", fields.seconds);
    ar& boost::serialization::make_nvp("ExtensionNumber", fields.extensionNumber);
    if (version >= 1) ar& boost::serialization::make_nvp("Enabled", fields.enabled);
    if (version >= 2) ar& boost::serialization::make_nvp("CheckForUpdates", fields.checkForUpdates);
  }
};

// Reads `text` with xml_iarchive; false when Boost rejects it. Boost 1.74 ends the process when
// the archive's destructor meets the end of the text, so a line end follows the text; on a
// rejected text the archive is destroyed while the exception is in flight, which skips that read.
bool BoostReads(const std::string& text, SettingsFields& fields) {
  settings* loaded = nullptr;  // Boost hands over the object even when reading it failed
  bool read = true;
  try {
    std::istringstream in(text + "\n");
    boost::archive::xml_iarchive archive(in);
    archive >> boost::serialization::make_nvp("settings", loaded);
  } catch (const std::exception&) {
    read = false;
  }
  if (read && loaded != nullptr) fields = loaded->fields;
  delete loaded;
  return read;
}

std::string BoostWrites(const SettingsFields& fields) {
  std::ostringstream out;
  {
    settings record{fields};
    const settings* pointer = &record;
    boost::archive::xml_oarchive archive(out);
    archive << boost::serialization::make_nvp("settings", pointer);
  }
  return out.str();
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::vector<SettingsFields> Records() {
  SettingsFields entities;
  entities.host = "https://pbx.example/x?a=1&b=<2>";
  entities.username = "o'neil \"the\" user";
  entities.authData = std::string(64, 'a');
  entities.caller = "+44 20 7946 0000";
  entities.seconds = 45;
  entities.extensionNumber = "12";
  entities.enabled = false;
  entities.checkForUpdates = 0;
  SettingsFields large;
  large.host = "\xe9t\xe9";
  large.seconds = 4294967295u;
  large.checkForUpdates = 365;
  return {SettingsFields{}, entities, large};
}

TEST(SettingsBoostPeer, BoostReadsOurFiles) {
  for (const SettingsFields& fields : Records()) {
    SCOPED_TRACE(fields.host);
    SettingsFields read;
    read.caller = "not read";
    ASSERT_TRUE(BoostReads(WriteSettingsText(fields), read));
    EXPECT_EQ(read, fields);
  }
}

TEST(SettingsBoostPeer, BoostWritesTheSameTextApartFromItsArchiveVersion) {
  for (const SettingsFields& fields : Records()) {
    SCOPED_TRACE(fields.host);
    std::string boost = BoostWrites(fields);
    // Boost 1.74 writes archive version 18, LF line ends and a line end after the root.
    boost = ReplaceAll(boost, "archive\" version=\"18\"", "archive\" version=\"4\"");
    while (boost.ends_with("\n")) boost.pop_back();
    EXPECT_EQ(ReplaceAll(boost, "\n", "\r\n"), WriteSettingsText(fields));
  }
}

// Older record versions and damaged texts: Boost and our reader agree.
TEST(SettingsBoostPeer, BoostAndOurReaderAgree) {
  const std::string good = WriteSettingsText(Records()[1]);
  const std::string v1 = ReplaceAll(
      ReplaceAll(good, "version=\"2\"", "version=\"1\""),
      "\t<CheckForUpdates>0</CheckForUpdates>\r\n", "");
  const std::string v0 =
      ReplaceAll(ReplaceAll(v1, "version=\"1\"", "version=\"0\""), "\t<Enabled>0</Enabled>\r\n", "");
  const struct {
    const char* name;
    std::string text;
    bool sound;
  } cases[] = {
      {"version 1", v1, true},
      {"version 0", v0, true},
      {"misspelt Caller end tag", ReplaceAll(good, "</Caller>", "</Callr>"), false},
      {"Seconds before Caller",
       ReplaceAll(good, "<Caller>+44 20 7946 0000</Caller>\r\n\t<Seconds>45</Seconds>",
                  "<Seconds>45</Seconds>\r\n\t<Caller>+44 20 7946 0000</Caller>"),
       false},
      {"word for a number", ReplaceAll(good, "<Seconds>45", "<Seconds>many"), false},
      {"truncated inside a field", good.substr(0, good.find("</Username>")), false},
      {"truncated before the record's end tag", good.substr(0, good.find("</settings>")), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsFields ours, boost;
    bool oursRead = ReadSettingsText(c.text, ours);
    EXPECT_EQ(oursRead, c.sound);
    EXPECT_EQ(BoostReads(c.text, boost), c.sound);
    if (c.sound) {
      EXPECT_EQ(ours, boost);
    }
  }
}

}  // namespace
}  // namespace dialora

BOOST_CLASS_VERSION(dialora::settings, 2)
