/*
 * Builds a test installation: an install folder with an imgs subfolder, optionally filled with
 * copies of the source images, plus registry values naming the install path, the style file and
 * three images. The two setters write a string value, or delete it when the value is empty, so a
 * test can remove single values after construction. FillTestAccount sets a settings record to
 * fixed account values.
 */
#include "engine/links/link_fixture.h"

#include "config/registry/registry_store.h"

namespace dialora::testing {

namespace fs = std::filesystem;

fs::path SourceImagesFolder() { return DIALORA_SOURCE_IMAGES; }

LinkInstallation::LinkInstallation(bool complete) {
  fs::create_directories(imgs());
  // An incomplete installation keeps the empty imgs folder but gets no copied files and no
  // registry values.
  if (!complete) return;
  for (const fs::directory_entry& entry : fs::directory_iterator(SourceImagesFolder())) {
    // overwrite_existing lets the copy succeed when a file of the same name is already in imgs.
    fs::copy_file(entry.path(), imgs() / entry.path().filename(),
                  fs::copy_options::overwrite_existing);
  }
  setProductValue("InstallPath", installFolder().string());
  setProductValue("DialoraCSSFile", kOrdinaryStyleFile);
  setImageValue("voip_extension_start", kStartImage);
  setImageValue("voip_extension_middle", kMiddleImage);
  setImageValue("voip_extension_end", kEndImage);
}

void LinkInstallation::setProductValue(const std::string& name, const std::string& value) {
  if (value.empty()) {
    DeleteRegValue(RegRoot::LocalMachine, kProductKey, name);
  } else {
    WriteRegString(RegRoot::LocalMachine, kProductKey, name, value);
  }
}

void LinkInstallation::setImageValue(const std::string& name, const std::string& value) {
  if (value.empty()) {
    DeleteRegValue(RegRoot::LocalMachine, kImagesKey, name);
  } else {
    WriteRegString(RegRoot::LocalMachine, kImagesKey, name, value);
  }
}

void FillTestAccount(SettingsData& settings, const std::string& host) {
  settings.SetHost(host);
  settings.SetAuthData("d1g3st");
  settings.SetUsername("john");
  settings.SetCaller("100");
  settings.SetSeconds(30);
  settings.SetExtensionNumber("");
  settings.SetEnabled(true);
}

}  // namespace dialora::testing
