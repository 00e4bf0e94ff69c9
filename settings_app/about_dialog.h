// CAboutDialog: the About dialog (template 209), the About picture with the installed version
// drawn over it. The picture itself is drawn by the window (QtAboutDialog); this is its logic.
//
// Threads: the dialog thread only.
#pragma once

#include <string>

#include "settings_app/dialog_surface.h"

namespace dialora {

inline constexpr int kAboutDialogTemplate = 209;
inline constexpr int kAboutPicture = 210;       // 333 x 291 pixels, 24 bits per pixel
inline constexpr int kAboutTextX = 180;         // top-left corner of the version text, pixels
inline constexpr int kAboutTextY = 220;
inline constexpr int kAboutTextPixelSize = 13;  // "Arial", regular, opaque black
inline constexpr char kAboutFontFamily[] = "Arial";

class CAboutDialog : public DialogHandler {
 public:
  explicit CAboutDialog(DialogSurface& surface) : surface_(surface) {}
  CAboutDialog(const CAboutDialog&) = delete;
  CAboutDialog& operator=(const CAboutDialog&) = delete;

  // DialogHandler. OK and the close box end the dialog with 0; Esc (command 2) does nothing.
  void onInitDialog() override;
  void onCommand(int id, ControlEvent event) override;
  bool onClose() override;

  // "1.0.0", or "major.minor.patch build" from CurrentVersion and CurrentBuildNumber.
  const std::string& versionText() const { return versionText_; }

 private:
  DialogSurface& surface_;
  std::string versionText_ = "1.0.0";
};

}  // namespace dialora
