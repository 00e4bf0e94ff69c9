/*
 * Builds a private temporary tree for one test and points the environment at it: config, home,
 * temp and runtime folders plus the two registry hive files. The constructor records every
 * variable before overwriting it. The destructor restores them and then deletes the tree, so tests
 * can follow one another in one process. The writer helpers go through the registry store and
 * SettingsData rather than writing files by hand.
 */
#include "settings_app/testing/settings_test_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "config/registry/registry_store.h"
#include "config/settings/settings_data.h"

namespace dialora::testing {

namespace {

// The constructor sets every variable in this list, and each one is saved first so the destructor
// can restore it.
const char* const kVariables[] = {"XDG_CONFIG_HOME", "HOME", "TMPDIR", "XDG_RUNTIME_DIR",
                                  "DIALORA_MACHINE_HIVE", "DIALORA_USER_HIVE"};

}  // namespace

SettingsTestEnv::SettingsTestEnv() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dialora-settings-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern is copied into a
  // writable, zero-terminated buffer.
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = buffer.data();
  for (const char* sub : {"/config", "/home", "/tmp", "/run"}) {
    std::filesystem::create_directories(root_ + sub);
  }
  // The runtime folder is limited to its owner, mode 0700.
  std::filesystem::permissions(root_ + "/run", std::filesystem::perms::owner_all);
    for (const char* name : kVariables) {
    const char* value = std::getenv(name);
    // An unset variable is saved as "" and a set one with a leading '='. A variable set to the
    // empty string is saved as "=", so it stays distinct from an unset one.
    saved_.emplace_back(name, value != nullptr ? std::string("=") + value : std::string());
  }
  setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
  setenv("HOME", (root_ + "/home").c_str(), 1);
  setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
  setenv("DIALORA_MACHINE_HIVE", (root_ + "/machine.reg").c_str(), 1);
  setenv("DIALORA_USER_HIVE", (root_ + "/user.reg").c_str(), 1);
}

SettingsTestEnv::~SettingsTestEnv() {
  for (const auto& [name, value] : saved_) {
    if (value.empty()) {
      unsetenv(name.c_str());
    } else {
      // The +1 skips the '=' marker.
      setenv(name.c_str(), value.c_str() + 1, 1);
    }
  }
  std::error_code ignored;
  // The error is swallowed, because a destructor must not throw.
  std::filesystem::remove_all(root_, ignored);
}

void SettingsTestEnv::SetMachineString(const std::string& name, const std::string& value) {
  WriteRegString(RegRoot::LocalMachine, kProductKey, name, value);
}

void SettingsTestEnv::SetMachineDword(const std::string& name, std::uint32_t value) {
  WriteRegDword(RegRoot::LocalMachine, kProductKey, name, value);
}

void SettingsTestEnv::SetUserString(const std::string& name, const std::string& value) {
  WriteRegString(RegRoot::CurrentUser, kProductKey, name, value);
}

void SettingsTestEnv::InstallCryptoLibrary() {
  std::filesystem::path library(DIALORA_CRYPTO_LIBRARY);
  // The library path is split here. For /a/b/libx.so, InstallPath becomes /a/b and LibCrypto
  // becomes libx.so.
  SetMachineString("InstallPath", library.parent_path().string());
  SetMachineString("LibCrypto", library.filename().string());
}

void SettingsTestEnv::WriteSettings(const std::string& host, const std::string& user,
                                    const std::string& digest, std::uint32_t checkForUpdates) {
  // The constructor makes only /config, so the product folder below it is created here.
  std::filesystem::create_directories(root_ + "/config/DialoraHook");
  SettingsData record;
  record.SetHost(host);
  record.SetUsername(user);
  record.SetAuthData(digest);
  record.SetCaller("100");
  record.SetCheckForUpdates(checkForUpdates);
  if (record.Save(settingsPath()) != 0) throw std::runtime_error("cannot write settings");
}

std::string SettingsTestEnv::ReadSettingsFile() const {
  std::ifstream in(settingsPath(), std::ios::binary);
  std::ostringstream text;
  // When no file exists the stream copies nothing, and the result is empty.
  text << in.rdbuf();
  return text.str();
}

}  // namespace dialora::testing
