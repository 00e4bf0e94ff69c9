/*
 * Sets up, in temporary folders, what the add-on needs to start. XDG_CONFIG_HOME is pointed at a
 * fresh config folder holding the DialoraHook settings folder. The install folder gets two style
 * files below imgs, and the installation values are written into the machine registry. The members
 * are built before the constructor body, so the folders and hives exist before anything is written
 * to them. The destructor restores or removes XDG_CONFIG_HOME.
 */
#include "testing/addon_install.h"

#include <stdlib.h>

#include <filesystem>

#include "config/registry/registry_store.h"
#include "config/settings/settings_data.h"

namespace dialora::testing {

AddonInstall::AddonInstall() {
  // The old value is saved before it is overwritten, so the destructor can put it back or remove
  // the variable when it was unset.
  if (const char* home = ::getenv("XDG_CONFIG_HOME")) savedConfigHome_ = home;
  ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
  std::filesystem::create_directories(std::filesystem::path(config_.path()) / "DialoraHook");
  std::filesystem::create_directories(std::filesystem::path(install_.path()) / "imgs");
  install_.write("imgs/Dialora.css", ".dialora__container { cursor: pointer; }\n");
  install_.write("imgs/DialoraHTTPSCSS.css", ".dialora__text { cursor: pointer; }\n");
  // InstallPath is the install folder itself, and DialoraCSSFile names one of the two style files
  // written above under imgs.
  WriteRegString(RegRoot::LocalMachine, kProductKey, "InstallPath", install_.path());
  WriteRegString(RegRoot::LocalMachine, kProductKey, "DialoraCSSFile", "Dialora.css");
  WriteRegString(RegRoot::LocalMachine, kImagesKey, "voip_extension_start", "start.gif");
  WriteRegString(RegRoot::LocalMachine, kImagesKey, "voip_extension_middle", "middle.gif");
  WriteRegString(RegRoot::LocalMachine, kImagesKey, "voip_extension_end", "end.gif");
}

AddonInstall::~AddonInstall() {
  if (savedConfigHome_) {
    ::setenv("XDG_CONFIG_HOME", savedConfigHome_->c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

std::string AddonInstall::settingsPath() const {
  return config_.path() + "/DialoraHook/settings.xml";
}

bool AddonInstall::writeSettings(const std::string& host, const std::string& user, bool enabled) {
  SettingsData settings;
  settings.SetHost(host);
  settings.SetUsername(user);
  settings.SetAuthData("d1g3st");
  settings.SetCaller("100");
  settings.SetSeconds(30);
  settings.SetEnabled(enabled);
  // Save reports 0 on success, and this call turns that into true.
  return settings.Save(settingsPath()) == 0;
}

}  // namespace dialora::testing
