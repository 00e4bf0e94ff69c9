// For tests: an installation in a temporary folder as the call-link pass and the page injection
// read it (InstallPath, DialoraCSSFile, the three image values, the imgs folder with the project's
// own style files and images), and a settings record filled with a test account.
#pragma once

#include <filesystem>
#include <string>

#include "config/settings/settings_data.h"
#include "testing/temp_hives.h"

namespace dialora::testing {

// The values an installation writes (tools/install uses the same names).
inline constexpr char kOrdinaryStyleFile[] = "DialoraCSS.css";
inline constexpr char kStartImage[] = "call_start.svg";
inline constexpr char kMiddleImage[] = "call_middle.svg";
inline constexpr char kEndImage[] = "call_end.svg";

// The source folder of the installation's imgs files.
std::filesystem::path SourceImagesFolder();

class LinkInstallation {
 public:
  // Hives and an installation folder "inst" in a fresh temporary folder; with `complete`, the
  // registry values and imgs files are all there.
  explicit LinkInstallation(bool complete = true);

  std::filesystem::path installFolder() const { return hives_.dir() / "inst"; }
  std::filesystem::path imgs() const { return installFolder() / "imgs"; }
  const TempHives& hives() const { return hives_; }

  // Writes (or with an empty value, deletes) a value under the product key or its imgs key.
  void setProductValue(const std::string& name, const std::string& value);
  void setImageValue(const std::string& name, const std::string& value);

 private:
  TempHives hives_;
};

// Host "http://127.0.0.1", AuthData "d1g3st", Username "john", Caller "100", Seconds 30, no
// extension, enabled.
void FillTestAccount(SettingsData& settings, const std::string& host = "http://127.0.0.1");

}  // namespace dialora::testing
