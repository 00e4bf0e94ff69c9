#include "config/settings/settings_data.h"

#include <chrono>
#include <filesystem>

#include "platform/files/atomic_file.h"
#include "platform/files/folders.h"
#include "platform/files/read_file.h"

namespace dialora {
namespace {

constexpr std::chrono::milliseconds kLockWait{1000};

// The largest settings file read. The writer's text is a few hundred bytes plus what the user
// typed into a handful of short fields; a mebibyte leaves room for any hand-edited file while a
// file someone replaced with something huge costs nothing to refuse.
constexpr std::size_t kMaxSettingsFileBytes = 1 << 20;

// The settings file holds the password digest: the owner alone reads it.
constexpr files::FileMode kSettingsFileMode{0600, false};

}  // namespace

SettingsData::SettingsData() = default;

int SettingsData::Load(const std::string& path) {
  std::unique_lock lock(recordLock_, kLockWait);
  if (!lock.owns_lock()) return -2;
  // Only a plain file of sane size is read: a folder, pipe or device is no settings file, and a
  // huge file is damaged like any other text the reader rejects.
  std::string text;
  files::FileStatus status = files::ReadSmallFile(path, kMaxSettingsFileBytes, text);
  if (status == files::FileStatus::kTooLarge) return 0;
  if (status != files::FileStatus::kOk) return -1;
  SettingsFields read;
  if (!ReadSettingsText(text, read)) return 0;  // damaged: the record stays as it was
  fields_ = std::move(read);
  filePath_ = path;
  return 0;
}

int SettingsData::Save(const std::string& path) {
  std::unique_lock lock(recordLock_, kLockWait);
  if (!lock.owns_lock()) return -2;
  return files::ReplaceFileAtomically(path, WriteSettingsText(fields_), kSettingsFileMode) ==
                 files::FileStatus::kOk
             ? 0
             : -1;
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

int GetAppDataFolder(std::string& folder) { return files::AppDataFolder(folder) ? 0 : -1; }

int GetSettingsFilePath(std::string& path) {
  path.clear();
  std::string folder;
  if (GetAppDataFolder(folder) != 0) return -1;
  path = (std::filesystem::path(folder) / "DialoraHook" / "settings.xml").string();
  return 0;
}

}  // namespace dialora
