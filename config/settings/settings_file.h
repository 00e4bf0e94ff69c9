// The text of the settings file: the writer, byte for byte, and a strict reader.
//
// The file is the Boost.Serialization XML archive (archive version 4) of one `settings` object
// stored by pointer, record version 2, lines ending in CR LF except the last:
//   <?xml version="1.0" encoding="UTF-8" standalone="yes" ?>
//   <!DOCTYPE boost_serialization>
//   <boost_serialization signature="serialization::archive" version="4">
//   <settings class_id="0" tracking_level="1" version="2" object_id="_0">
//   \t<Host>...</Host>  ... one line per field ...  \t<CheckForUpdates>3</CheckForUpdates>
//   </settings>
//   </boost_serialization>
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dialora {

// The eight stored fields of the settings record, in their stored order, with their defaults.
struct SettingsFields {
  std::string host;                   // server base address
  std::string username;               // call-API user name
  std::string authData;               // digest of the call-API password
  std::string caller;                 // caller ID
  std::uint32_t seconds = 30;         // ring time of the user's own phone
  std::string extensionNumber;        // extension to ring; empty when none
  bool enabled = true;                // numbers are converted only while true
  std::uint32_t checkForUpdates = 3;  // days between update checks; 0 switches them off

  bool operator==(const SettingsFields&) const = default;
};

inline constexpr unsigned kSettingsRecordVersion = 2;  // the version the writer stores

// The file text for `fields`: texts with the five XML entities, numbers in decimal, the boolean
// as "1" or "0".
std::string WriteSettingsText(const SettingsFields& fields);

// Reads a settings file text. Record version 0 holds the first six fields, 1 adds `enabled`, 2
// adds `checkForUpdates`; fields an older version lacks keep their defaults. Fields must come in
// order with matching end tags; white space between tags is ignored; the five entities are
// decoded. Returns true and replaces `fields` when the whole text is sound; returns false and
// leaves `fields` untouched otherwise.
bool ReadSettingsText(std::string_view text, SettingsFields& fields);

}  // namespace dialora
