// A throw-away world for one settings program test: a fresh temporary folder holding the
// per-user configuration folder, the machine and user registry hives and HOME, all pointed to by
// the environment; removed again, with the environment restored, when the object goes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dialora::testing {

class SettingsTestEnv {
 public:
  SettingsTestEnv();
  ~SettingsTestEnv();
  SettingsTestEnv(const SettingsTestEnv&) = delete;
  SettingsTestEnv& operator=(const SettingsTestEnv&) = delete;

  const std::string& root() const { return root_; }
  // $XDG_CONFIG_HOME/DialoraHook/settings.xml.
  std::string settingsPath() const { return root_ + "/config/DialoraHook/settings.xml"; }

  // Machine-wide values under "Software\Kovra\DialoraHook".
  void SetMachineString(const std::string& name, const std::string& value);
  void SetMachineDword(const std::string& name, std::uint32_t value);
  // Per-user values under "Software\Kovra\DialoraHook".
  void SetUserString(const std::string& name, const std::string& value);
  // InstallPath and LibCrypto naming the crypto library built with the project.
  void InstallCryptoLibrary();

  // Writes a settings file with these fields (the others at their defaults).
  void WriteSettings(const std::string& host, const std::string& user, const std::string& digest,
                     std::uint32_t checkForUpdates = 3);
  // The whole settings file, or empty when there is none.
  std::string ReadSettingsFile() const;

 private:
  std::string root_;
  std::vector<std::pair<std::string, std::string>> saved_;  // name, "=value" or "" when unset
};

// The SHA-256 digest of "abc" as the crypto library writes it.
inline constexpr char kDigestOfAbc[] =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

}  // namespace dialora::testing
