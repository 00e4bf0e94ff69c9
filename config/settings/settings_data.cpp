#include "config/settings/settings_data.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/settings/atomic_file.h"

namespace dialora {
namespace {

constexpr std::chrono::milliseconds kLockWait{1000};

}  // namespace

SettingsData::SettingsData() = default;

int SettingsData::Load(const std::string& path) {
  std::unique_lock lock(recordLock_, kLockWait);
  if (!lock.owns_lock()) return -2;
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return -1;  // not a settings file
  std::ifstream file(path, std::ios::binary);
  if (!file) return -1;
  // A read that stops early leaves a truncated text, which the reader rejects like any damage.
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  SettingsFields read;
  if (!ReadSettingsText(text, read)) return 0;  // damaged: the record stays as it was
  fields_ = std::move(read);
  filePath_ = path;
  return 0;
}

int SettingsData::Save(const std::string& path) {
  std::unique_lock lock(recordLock_, kLockWait);
  if (!lock.owns_lock()) return -2;
  return ReplaceFileAtomically(path, WriteSettingsText(fields_)) ? 0 : -1;
}

int SettingsData::Reload() {
  Load(GetFilePath());
  return 0;
}

std::string SettingsData::GetHost() {
  std::lock_guard lock(recordLock_);
  return fields_.host;
}
std::string SettingsData::GetUsername() {
  std::lock_guard lock(recordLock_);
  return fields_.username;
}
std::string SettingsData::GetAuthData() {
  std::lock_guard lock(recordLock_);
  return fields_.authData;
}
std::string SettingsData::GetCaller() {
  std::lock_guard lock(recordLock_);
  return fields_.caller;
}
std::uint32_t SettingsData::GetSeconds() {
  std::lock_guard lock(recordLock_);
  return fields_.seconds;
}
std::string SettingsData::GetExtensionNumber() {
  std::lock_guard lock(recordLock_);
  return fields_.extensionNumber;
}
bool SettingsData::GetEnabled() {
  std::lock_guard lock(recordLock_);
  return fields_.enabled;
}
std::uint32_t SettingsData::GetCheckForUpdates() {
  std::lock_guard lock(recordLock_);
  return fields_.checkForUpdates;
}
std::string SettingsData::GetFilePath() {
  std::lock_guard lock(recordLock_);
  return filePath_;
}

int GetSettingsFilePath(std::string& path) {
  path.clear();
  std::string folder;
  if (GetAppDataFolder(folder) != 0) return -1;
  path = (std::filesystem::path(folder) / "DialoraHook" / "settings.xml").string();
  return 0;
}

}  // namespace dialora
