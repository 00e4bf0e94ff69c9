// A small registry: keys under three roots, typed values with their exact bytes, key and value
// names compared without regard to letter case. The operations follow the Windows registry
// calls they stand in for (open, create, query with a caller's buffer, set, delete, delete tree),
// so code written against the registry keeps its algorithm step for step.
//
// Every operation reads or changes the store at the moment it is called; a Key remembers only
// which key it names and with which rights it was opened. All functions may be called from any
// thread and from several processes at once: a change is whole or absent for every reader, and
// concurrent changes of different values all survive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dialora::registry {

enum class RootKey {
  LocalMachine,  // HKEY_LOCAL_MACHINE: the machine hive
  CurrentUser,   // HKEY_CURRENT_USER: the user hive
  ClassesRoot,   // HKEY_CLASSES_ROOT: HKEY_LOCAL_MACHINE\Software\Classes
};

// Value types, numbered as the registry numbers them. Other numbers are kept as they are.
inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegMultiSz = 7;
inline constexpr std::uint32_t kRegQword = 11;

enum class Status {
  kOk,
  kNotFound,         // the key or value does not exist (or its hive does not)
  kMoreData,         // the caller's buffer is too small; the size says how much is needed
  kAccessDenied,     // the key was not opened with the right, or the hive cannot be written
  kDamaged,          // the hive file cannot be parsed; it is never written
  kInvalidArgument,  // a malformed key path or value name
  kIoError,          // reading or replacing the hive file failed
};

// Rights a key is opened with.
enum Access : unsigned {
  kQueryValue = 1u << 0,
  kSetValue = 1u << 1,
  kCreateSubKey = 1u << 2,
  kEnumerate = 1u << 3,
  kRead = kQueryValue | kEnumerate,
  kWrite = kSetValue | kCreateSubKey,
  kAllAccess = kRead | kWrite,
};

// One value: its name as stored (empty for the default value), its type and its exact bytes.
struct Value {
  std::string name;
  std::uint32_t type = kRegNone;
  std::string data;
};

// An open key. Movable, not copyable; closing is only forgetting.
class Key {
 public:
  Key() = default;
  Key(Key&&) noexcept = default;
  Key& operator=(Key&&) noexcept = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  // Opens an existing key. `path` is relative to `root`, components separated by '\'; the empty
  // path names the root itself.
  static Status Open(RootKey root, std::string_view path, unsigned access, Key& out);
  // Opens the key, creating it and every missing key above it. `created` (optional) tells whether
  // the key was new.
  static Status Create(RootKey root, std::string_view path, unsigned access, Key& out,
                       bool* created = nullptr);

  // Reads a value the way RegQueryValueEx does. `*size` is the buffer size on entry; on kOk it is
  // the value's size, and on kMoreData the size needed (the buffer is then left alone). `type`,
  // `data` and `size` may each be null: a null `data` with a `size` asks for the size only.
  Status QueryValue(std::string_view name, std::uint32_t* type, void* data,
                    std::uint32_t* size) const;
  // Stores a value with exactly `size` bytes of `data`, replacing one of the same name.
  Status SetValue(std::string_view name, std::uint32_t type, const void* data,
                  std::uint32_t size);
  // Deletes one value of this key.
  Status DeleteValue(std::string_view name);
  // The names of the direct subkeys, in the order the store keeps them (by name, any case).
  Status EnumSubKeys(std::vector<std::string>& names) const;
  // Every value of the key in the order they were first stored.
  Status EnumValues(std::vector<Value>& values) const;

  bool IsOpen() const { return open_; }
  void Close() { open_ = false; }
  // The root and path the key was opened with.
  RootKey root() const { return root_; }
  const std::string& path() const { return path_; }

 private:
  RootKey root_ = RootKey::LocalMachine;
  std::string path_;
  unsigned access_ = 0;
  bool open_ = false;
};

// Deletes a key with all its subkeys and values (SHDeleteKey). The root itself (empty path) is
// never deleted: kInvalidArgument.
Status DeleteKeyTree(RootKey root, std::string_view path);

// Applies a .reg text in the REGEDIT4 syntax ("[key]", "[-key]", "name"=data, "name"=-) to the
// hives. Nothing is changed when the text has an error; `error` then says which line and why.
// Each hive's changes are written at once.
Status ImportRegText(std::string_view text, std::string& error);
// Writes the key, its values and all keys below it as REGEDIT4 text, with key names under the
// root's long name as given (HKEY_CLASSES_ROOT\... for the classes root).
Status ExportRegText(RootKey root, std::string_view path, std::string& text);

// The hive file that holds `root`'s keys.
std::string HivePath(RootKey root);

// The long name of a root: "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_CLASSES_ROOT".
const char* RootName(RootKey root);
// Parses a root name, long or short (HKLM, HKCU, HKCR), in any letter case.
bool ParseRootName(std::string_view name, RootKey& root);
// A short text for a status, for messages of tools.
const char* StatusText(Status status);

}  // namespace dialora::registry
