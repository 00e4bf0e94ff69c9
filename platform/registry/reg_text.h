// The REGEDIT4 text form of registry keys and values: what a hive file holds and what .reg files
// for import and export hold. Parsing is strict (a hive that does not parse is never rewritten),
// formatting keeps every value's type and exact bytes.
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Kovra\DialoraHook]
//   "UpdateTimestamp"=dword:5f5e1000
//   "CustomRegExp"="\\+?[0-9 ]{6,}"
//   @=hex(2):25,48,4f,4d,45,25,00
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace dialora::registry {

// One "name"=data line. `remove` is the import form "name"=- (delete the value).
struct RegTextValue {
  Value value;
  bool remove = false;
};

// One [key] section with its values. `remove` is the import form [-key] (delete the key tree).
struct RegTextSection {
  RootKey root = RootKey::LocalMachine;
  std::string path;  // below the root, components separated by '\'; empty for the root itself
  bool remove = false;
  std::vector<RegTextValue> values;
};

enum class RegTextMode {
  kHive,    // a hive file: no deletions
  kImport,  // a .reg file to apply: [-key] and "name"=- allowed
};

// Parses REGEDIT4 text. On failure returns false and says in `error` which line and why.
bool ParseRegText(std::string_view text, RegTextMode mode, std::vector<RegTextSection>& sections,
                  std::string& error);
// The whole text: header, then each section followed by an empty line.
std::string FormatRegText(const std::vector<RegTextSection>& sections);
// One value line with its line end; long hex data continues on further lines.
std::string FormatValueLine(const Value& value);

// Levels a key may lie below its hive's root, as the registry allows.
inline constexpr std::size_t kMaxKeyDepth = 512;

// Splits a key path into its components. False for an empty component (leading, trailing or
// doubled '\'), a component longer than 255 bytes, one holding a line break or zero byte, or
// more than 512 levels.
// The empty path gives no components (the root).
bool SplitKeyPath(std::string_view path, std::vector<std::string>& parts);
// Whether a value name can be stored (no line break or zero byte, at most 16383 bytes).
bool ValidValueName(std::string_view name);
// The form under which names compare: ASCII letters in lower case, other bytes as they are.
std::string FoldName(std::string_view name);

}  // namespace dialora::registry
