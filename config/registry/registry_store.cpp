/*
 * Maps the store's calls onto the platform registry wrapper: each call converts the RegRoot, opens
 * its key, queries, sets or deletes one thing and closes. Reads grow their buffer on kMoreData up
 * to kMaxReadBuffer and accept only REG_SZ and four-byte REG_DWORD values. Both writers open their
 * key through OpenKeyForWriting, which creates it when needed. The named readers only fix the
 * root, key and value name, and customExpressionStatus turns the judgement of custom_pattern.cpp
 * into integer codes.
 */
#include "config/registry/registry_store.h"

#include <vector>

#include "config/registry/custom_pattern.h"
#include "platform/registry/registry.h"

namespace dialora {
namespace {

namespace reg = registry;

constexpr std::size_t kFirstReadBuffer = 2049;      // bytes; one more than asked, for a zero
constexpr std::size_t kMaxReadBuffer = 1048576;     // 1 MiB: a value that needs more fails


reg::RootKey ToRootKey(RegRoot root) {
  switch (root) {
    case RegRoot::LocalMachine:
      return reg::RootKey::LocalMachine;
    case RegRoot::CurrentUser:
      return reg::RootKey::CurrentUser;
    case RegRoot::ClassesRoot:
      return reg::RootKey::ClassesRoot;
  }
  // Reached only for a value outside the three enumerators.
  return reg::RootKey::LocalMachine;
}

}  // namespace

bool OpenKeyForWriting(RegRoot root, const std::string& keyPath, reg::Key& key) {
  if (reg::Key::Open(ToRootKey(root), keyPath, reg::kSetValue, key) == reg::Status::kOk) return true;
  reg::Key created;
  // Also reached when the key exists but could not be opened for setting values. Create succeeds
  // on an existing key too (CreateRegKey returns true twice in the tests), so the last Open
  // decides the result.
  if (reg::Key::Create(ToRootKey(root), keyPath, reg::kQueryValue, created) != reg::Status::kOk) {
    return false;
  }
  created.Close();
  return reg::Key::Open(ToRootKey(root), keyPath, reg::kSetValue, key) == reg::Status::kOk;
}

int ReadRegString(RegRoot root, const std::string& keyPath, const std::string& valueName,
                  std::string& text) {
  // The text is emptied first, so every failure below leaves `text` empty.
  text.clear();
  reg::Key key;
  if (reg::Key::Open(ToRootKey(root), keyPath, reg::kQueryValue, key) != reg::Status::kOk) return -1;
  // Ask for one byte less than the buffer holds, so that a zero byte always follows the data.
  std::vector<char> buffer(kFirstReadBuffer, '\0');
  std::uint32_t type = reg::kRegNone;
  std::uint32_t size = static_cast<std::uint32_t>(buffer.size() - 1);
  reg::Status status = key.QueryValue(valueName, &type, buffer.data(), &size);
  while (status == reg::Status::kMoreData) {
    // On kMoreData, `size` holds the bytes the value needs; the buffer gets two more and asks for
    // one more than needed, so a zero still follows the data. A 5000-byte value takes a 5002-byte
    // buffer; 1048574 bytes gives exactly 1048576 and reads, while 1048575 fails. The loop runs
    // again if the value grew between reads.
    std::size_t needed = static_cast<std::size_t>(size) + 2;
    if (needed > kMaxReadBuffer) return -1;
    buffer.assign(needed, '\0');
    size = static_cast<std::uint32_t>(buffer.size() - 1);
    status = key.QueryValue(valueName, &type, buffer.data(), &size);
  }
  key.Close();
  // The type is checked only after reading, so a REG_EXPAND_SZ that was read in full still fails
  // and `text` stays empty.
  if (status != reg::Status::kOk || type != reg::kRegSz) return -1;
  // The zero kept after the data ends the text even for a value stored without one.
  text.assign(buffer.data());  // up to the first zero byte
  return 0;
}

int ReadRegDword(RegRoot root, const std::string& keyPath, const std::string& valueName,
                 std::uint32_t& number) {
  number = 0;
  reg::Key key;
  if (reg::Key::Open(ToRootKey(root), keyPath, reg::kQueryValue, key) != reg::Status::kOk) return -1;
  unsigned char bytes[4] = {};
  std::uint32_t type = reg::kRegNone;
  std::uint32_t size = sizeof bytes;
  reg::Status status = key.QueryValue(valueName, &type, bytes, &size);
  key.Close();
  // A REG_DWORD that is not 4 bytes long holds no number.
  if (status != reg::Status::kOk || type != reg::kRegDword || size != sizeof bytes) return -1;
  // Little-endian: the bytes 00 50 00 00 give 0x5000, that is 20480.
  number = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  return 0;
}

int WriteRegString(RegRoot root, const std::string& keyPath, const std::string& valueName,
                   const std::string& text) {
  reg::Key key;
  if (!OpenKeyForWriting(root, keyPath, key)) return -1;
  // The terminating zero is part of the stored length.
  reg::Status status = key.SetValue(valueName, reg::kRegSz, text.c_str(),
                                    static_cast<std::uint32_t>(text.size() + 1));
  return status == reg::Status::kOk ? 0 : -1;
}

int WriteRegDword(RegRoot root, const std::string& keyPath, const std::string& valueName,
                  std::uint32_t number) {
  reg::Key key;
  if (!OpenKeyForWriting(root, keyPath, key)) return -1;
  // The bytes are laid out little-endian, the order in which ReadRegDword assembles them.
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(number), static_cast<unsigned char>(number >> 8),
      static_cast<unsigned char>(number >> 16), static_cast<unsigned char>(number >> 24)};
  return key.SetValue(valueName, reg::kRegDword, bytes, sizeof bytes) == reg::Status::kOk ? 0 : -1;
}

int DeleteRegValue(RegRoot root, const std::string& keyPath, const std::string& valueName) {
  reg::Key key;
  // The key is opened for setting only and never created, so deleting from a missing key fails
  // without writing the hive.
  if (reg::Key::Open(ToRootKey(root), keyPath, reg::kSetValue, key) != reg::Status::kOk) return -1;
  return key.DeleteValue(valueName) == reg::Status::kOk ? 0 : -1;
}

int DeleteRegKey(RegRoot root, const std::string& keyPath) {
  // The tests show that an empty path fails rather than clearing a whole root.
  return reg::DeleteKeyTree(ToRootKey(root), keyPath) == reg::Status::kOk ? 0 : -1;
}

bool CreateRegKey(RegRoot root, const std::string& keyPath) {
  reg::Key key;
  return reg::Key::Create(ToRootKey(root), keyPath, reg::kQueryValue, key) == reg::Status::kOk;
}

// These readers use the machine hive; only GetUpdateTimestamp, ReadCustomRegExp and
// ReadMaxHtmlToAnalyse below read the user hive.
int ReadInstallPath(std::string& text) {
  return ReadRegString(RegRoot::LocalMachine, kProductKey, "InstallPath", text);
}

int ReadSettingsProgram(std::string& text) {
  return ReadRegString(RegRoot::LocalMachine, kProductKey, "Settings", text);
}

int ReadAppHelperProgram(std::string& text) {
  return ReadRegString(RegRoot::LocalMachine, kProductKey, "AppHelper", text);
}

int ReadDialoraCssFile(std::string& text) {
  return ReadRegString(RegRoot::LocalMachine, kProductKey, "DialoraCSSFile", text);
}

int ReadCurrentVersion(std::uint32_t& number) {
  return ReadRegDword(RegRoot::LocalMachine, kProductKey, "CurrentVersion", number);
}

int ReadCurrentBuildNumber(std::string& text) {
  return ReadRegString(RegRoot::LocalMachine, kProductKey, "CurrentBuildNumber", text);
}

int ReadLibCrypto(std::string& text) {
  return ReadRegString(RegRoot::LocalMachine, kProductKey, "LibCrypto", text);
}

int ReadImageName(const std::string& valueName, std::string& text) {
  return ReadRegString(RegRoot::LocalMachine, kImagesKey, valueName, text);
}

int GetUpdateTimestamp(std::uint32_t& seconds) {
  return ReadRegDword(RegRoot::CurrentUser, kProductKey, "UpdateTimestamp", seconds);
}

int ReadCustomRegExp(std::string& text) {
  return ReadRegString(RegRoot::CurrentUser, kProductKey, "CustomRegExp", text);
}

int ReadMaxHtmlToAnalyse(std::uint32_t& number) {
  return ReadRegDword(RegRoot::CurrentUser, kProductKey, "MaxHtmlToAnalyse", number);
}

int customExpressionStatus(int kind) {
  // The kind is checked before any read, so a wrong kind returns -5 whatever is stored.
  if (kind != 1 && kind != 2) return -5;
  const CustomPattern pattern = ReadCustomPattern();
  if (pattern.state == CustomPatternState::kAbsent) return -1;
  // Kind 1 asks only for non-blank text: "([0-9]" gives 0 here but -2 for kind 2.
  if (kind == 1) return 0;
  return pattern.state == CustomPatternState::kInUse ? 0 : -2;
}

}  // namespace dialora
