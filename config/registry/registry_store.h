// The registry configuration store: installation facts (machine-wide) and the few per-user values
// under "Software\Kovra\DialoraHook", with the generic read, write and delete operations.
// Every operation opens and closes its key; all may be called from any thread.
// Results: 0 on success, -1 on failure unless stated; nothing is shown or logged.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry/registry.h"

namespace dialora {

enum class RegRoot {
  LocalMachine,  // HKEY_LOCAL_MACHINE: the machine hive
  CurrentUser,   // HKEY_CURRENT_USER: the user hive
  ClassesRoot,   // HKEY_CLASSES_ROOT: HKEY_LOCAL_MACHINE\Software\Classes
};

inline constexpr const char kProductKey[] = "Software\\Kovra\\DialoraHook";
inline constexpr const char kImagesKey[] = "Software\\Kovra\\DialoraHook\\imgs";

// Reads a REG_SZ value: the text up to its first zero byte. On failure `text` is empty.
int ReadRegString(RegRoot root, const std::string& keyPath, const std::string& valueName,
                  std::string& text);
// Reads a REG_DWORD value. On failure `number` is 0.
int ReadRegDword(RegRoot root, const std::string& keyPath, const std::string& valueName,
                 std::uint32_t& number);
// Opens the key with the right to set values; when that fails, creates it (opened for querying
// only, then closed) and opens it again. True when `key` is open for setting values.
bool OpenKeyForWriting(RegRoot root, const std::string& keyPath, registry::Key& key);
// Stores `text` as REG_SZ with its terminating zero, creating the key when it is missing.
int WriteRegString(RegRoot root, const std::string& keyPath, const std::string& valueName,
                   const std::string& text);
// Stores `number` as REG_DWORD, creating the key when it is missing.
int WriteRegDword(RegRoot root, const std::string& keyPath, const std::string& valueName,
                  std::uint32_t number);
// Deletes one value of an existing key; never creates the key.
int DeleteRegValue(RegRoot root, const std::string& keyPath, const std::string& valueName);
// Deletes a key with all its subkeys and values.
int DeleteRegKey(RegRoot root, const std::string& keyPath);
// Creates the key when it does not exist; true on success.
bool CreateRegKey(RegRoot root, const std::string& keyPath);

// Named readers of the values the system uses (machine-wide unless said).
int ReadInstallPath(std::string& text);
int ReadSettingsProgram(std::string& text);      // value "Settings"
int ReadAppHelperProgram(std::string& text);     // value "AppHelper"
int ReadDialoraCssFile(std::string& text);       // value "DialoraCSSFile"
int ReadCurrentVersion(std::uint32_t& number);   // value "CurrentVersion"
int ReadCurrentBuildNumber(std::string& text);   // value "CurrentBuildNumber"
int ReadLibCrypto(std::string& text);            // value "LibCrypto"
int ReadImageName(const std::string& valueName, std::string& text);  // key "...\imgs"
int GetUpdateTimestamp(std::uint32_t& seconds);  // per user: "UpdateTimestamp"
int ReadCustomRegExp(std::string& text);         // per user: "CustomRegExp"
int ReadMaxHtmlToAnalyse(std::uint32_t& number); // per user: "MaxHtmlToAnalyse"

// Checks the per-user value CustomRegExp as JudgeCustomPattern (custom_pattern.h) judges it.
// Kind 1: 0 when it reads and is not blank, else -1. Kind 2: -1 when unreadable or blank, 0 when
// it is in use, -2 when it does not compile. Any other kind: -5.
int customExpressionStatus(int kind);

}  // namespace dialora
