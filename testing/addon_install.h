// What the add-on's object needs around it to start, made in temporary folders for a test or a
// bench: the registry hives with the installation values (install folder, style file, the three
// image names), an install folder with the two style files, and a settings folder
// ($XDG_CONFIG_HOME) holding the user's settings file. Everything is undone when it goes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "testing/temp_folder.h"
#include "testing/temp_hives.h"

namespace dialora::testing {

class AddonInstall {
 public:
  AddonInstall();
  ~AddonInstall();
  AddonInstall(const AddonInstall&) = delete;
  AddonInstall& operator=(const AddonInstall&) = delete;

  // Writes the settings file for `host` and `user` (other fields: digest "d1g3st", caller "100",
  // 30 seconds, no extension), as the settings program saves it. True on success.
  bool writeSettings(const std::string& host, const std::string& user, bool enabled = true);
  // The settings file's path.
  std::string settingsPath() const;
  const std::string& configFolder() const { return config_.path(); }
  const std::string& installFolder() const { return install_.path(); }
  std::string machineHive() const { return hives_.machine().string(); }
  std::string userHive() const { return hives_.user().string(); }
  // The variables that lead a program started here to all of this.
  std::vector<std::string> environment() const {
    return {"DIALORA_MACHINE_HIVE=" + machineHive(), "DIALORA_USER_HIVE=" + userHive(),
            "XDG_CONFIG_HOME=" + configFolder()};
  }

 private:
  TempHives hives_;
  TempFolder install_;
  TempFolder config_;
  std::optional<std::string> savedConfigHome_;
};

}  // namespace dialora::testing
