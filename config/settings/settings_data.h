// The user's settings record and its file: the account and behaviour settings of the add-on,
// stored per user as "settings.xml" (Boost.Serialization XML archive text, archive version 4)
// in the folder "DialoraHook" of the per-user application-data folder.
//
// Threads: `Load`, `Save`, `Reload` and the getters may be called from any thread; they are
// serialised by the record's own lock. The setters take no lock: only the settings program calls
// them, from the one thread on which it uses its record.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "config/settings/settings_file.h"

namespace dialora {

class SettingsData {
 public:
  // All fields at their defaults, `filePath` empty.
  SettingsData();
  SettingsData(const SettingsData&) = delete;
  SettingsData& operator=(const SettingsData&) = delete;

  // Fills the record from the file at `path`. Returns -2 when the lock is not free within
  // 1000 ms, -1 when the file cannot be opened or is no plain file (a folder, pipe or device:
  // opening never waits), 0 otherwise. A damaged file, and a file larger than any settings file
  // (1 MiB), also give 0 and leave the record (and `filePath`) exactly as it was.
  int Load(const std::string& path);
  // Writes the record to the file at `path`: a temporary file in the same folder, flushed to
  // disk and renamed over `path`, readable by its owner only (0600), under the folder's lock;
  // temporaries of a killed save are cleared. A symbolic link at `path` stays a link and the
  // file it names is replaced, unless that file has another owner than the link. Returns -2 when
  // the lock is not free within 1000 ms, -1 when the file cannot be written (the old file, if
  // any, is kept unchanged), 0 on success.
  int Save(const std::string& path);
  // Loads the file of the last successful `Load` again; always returns 0.
  int Reload();

  // Each getter returns a copy of its field, taken under the record lock (waiting for it as long
  // as it takes, so that no field is read while a `Load` replaces it).
  std::string GetHost();
  std::string GetUsername();
  std::string GetAuthData();
  std::string GetCaller();
  std::uint32_t GetSeconds();
  std::string GetExtensionNumber();
  bool GetEnabled();
  std::uint32_t GetCheckForUpdates();
  // The path of the last successful `Load`; empty until then.
  std::string GetFilePath();

  // Setters: assign without the lock (settings program only, see the header comment).
  void SetHost(const std::string& value) { fields_.host = value; }
  void SetUsername(const std::string& value) { fields_.username = value; }
  void SetAuthData(const std::string& value) { fields_.authData = value; }
  void SetCaller(const std::string& value) { fields_.caller = value; }
  void SetSeconds(std::uint32_t value) { fields_.seconds = value; }
  void SetExtensionNumber(const std::string& value) { fields_.extensionNumber = value; }
  void SetEnabled(bool value) { fields_.enabled = value; }
  void SetCheckForUpdates(std::uint32_t value) { fields_.checkForUpdates = value; }

 private:
  std::timed_mutex recordLock_;  // guards fields_ and filePath_ in Load, Save and the getters
  SettingsFields fields_;        // the stored fields
  std::string filePath_;         // path of the last successful Load
};

// The per-user application-data folder: $XDG_CONFIG_HOME when it is set to an absolute path,
// otherwise ~/.config; created (mode 0700) when it does not exist yet. Returns 0, or -1 with
// `folder` empty.
int GetAppDataFolder(std::string& folder);

// The settings file path: GetAppDataFolder, "/DialoraHook", "/settings.xml". The folder
// "DialoraHook" is neither checked nor created. Returns 0, or -1 with `path` empty.
int GetSettingsFilePath(std::string& path);

}  // namespace dialora
