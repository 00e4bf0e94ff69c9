// One registry request from the add-on to the registry broker, and its text: the
// Boost.Serialization XML archive (archive version 4) of one `op` object stored as a plain,
// untracked object, record version 0, lines ending in LF, and no root end tag:
//   <?xml version="1.0" encoding="UTF-8" standalone="yes" ?>
//   <!DOCTYPE boost_serialization>
//   <boost_serialization signature="serialization::archive" version="4">
//   <op class_id="0" tracking_level="0" version="0">
//   \t<dwOperationType>1</dwOperationType>  ... one line per field ...
//   </op>
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dialora {

// The registry operation a request asks for; the broker ignores any other value.
enum RegOperationType : std::int32_t {
  RegOpCreateKey = 1,    // create the key
  RegOpSetString = 2,    // store sValueValue as REG_SZ
  RegOpSetDword = 3,     // store dwValueValue as REG_DWORD
  RegOpDeleteValue = 4,  // delete the value
  RegOpDeleteKey = 5,    // delete the key with all its subkeys
};

// The predefined roots as a request stores them: their handle values (0x80000001 and
// 0x80000002) sign-extended to 64 bits. The broker looks at the low 32 bits.
inline constexpr std::int64_t kHkeyCurrentUser = -2147483647;
inline constexpr std::int64_t kHkeyLocalMachine = -2147483646;

inline constexpr unsigned kRegOperationRecordVersion = 0;

// The fields in stored order.
struct CAppVistaRegOperation {
  std::uint32_t dwOperationType = 1;    // always 1, a registry operation; never examined
  std::int32_t dwRegOperationType = 0;  // a RegOperationType
  std::int64_t hKey = 0;                // the root, see kHkeyCurrentUser
  std::string sKeyPath;                 // key path under the root
  std::string sValueName;               // used by RegOpSetString, RegOpSetDword, RegOpDeleteValue
  std::uint32_t dwValueValue = 0;       // used by RegOpSetDword
  std::string sValueValue;              // used by RegOpSetString

  bool operator==(const CAppVistaRegOperation&) const = default;
};

// The request text: texts with the five XML entities, numbers in decimal ("-" before a negative
// hKey), ending with the line end after "</op>".
std::string WriteRequestText(const CAppVistaRegOperation& request);

// Reads a request text with Boost's XML archive reader: the header and root start tag, then the
// `op` element with record version 0 and its seven fields in order. The missing root end tag is
// not an error. True and `request` replaced when the text reads; false, with `request`
// untouched, for a truncated or damaged text.
bool ReadRequestText(std::string_view text, CAppVistaRegOperation& request);

}  // namespace dialora
