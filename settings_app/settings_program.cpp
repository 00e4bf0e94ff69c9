/*
 * Loads the template of the requested dialog from the program's built-in resources and builds the
 * Qt window from it. It then attaches the dialog logic object as the window's handler, runs the
 * window modally and returns its result as the exit code. Font substitutes are installed once per
 * process, before the first dialog. An unreadable template is reported on stderr and gives exit
 * code 3 without opening a window.
 */
#include "settings_app/settings_program.h"

#include <cstdio>

#include "settings_app/about_dialog.h"
#include "settings_app/main_dialog.h"
#include "settings_app/qt_dialog.h"
#include "settings_app/settings_resources.h"

namespace dialora {

namespace {

constexpr int kBrokenBuild = 3;

bool LoadTemplate(int id, DialogTemplate& dialogTemplate) {
  std::string text;
  // This stays the message when loading fails, because the || then skips the parser.
  std::string error = "no such resource";
  if (LoadCustomResource(settingsAppResources(), id, text) != 0 ||
      ParseDialogTemplate(text, dialogTemplate, error) != 0) {
    std::fprintf(stderr, "Settings: dialog template %d is unreadable: %s\n", id, error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int RunSettingsProgram(bool about, QWidget* owner) {
  static bool fontsReady = false;
  if (!fontsReady) {
    InstallDialogFontSubstitutes();
    fontsReady = true;
  }
  DialogTemplate dialogTemplate;
  if (!LoadTemplate(about ? kAboutDialogTemplate : kMainDialogTemplate, dialogTemplate)) {
    return kBrokenBuild;
  }
  if (about) {
    QtAboutDialog window(dialogTemplate, settingsAppResources(), owner);
    CAboutDialog dialog(window);
    window.setAbout(&dialog);
    window.setHandler(&dialog);
    return window.run();
  }
  QtDialog window(dialogTemplate, settingsAppResources(), owner);
  CMainDlg dialog(window);
  window.setHandler(&dialog);
  int result = window.run();
  window.setHandler(nullptr);  // late events of the closing window find no handler
  return result;
}

}  // namespace dialora
