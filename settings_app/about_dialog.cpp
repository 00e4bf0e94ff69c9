/*
 * Sets the About dialog's version text when the dialog opens, and ends the dialog with 0 on OK or
 * the close box.
 */
#include "settings_app/about_dialog.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "config/registry/registry_store.h"
#include "settings_app/main_dialog.h"
#include "settings_app/text_cut.h"

namespace dialora {

void CAboutDialog::onInitDialog() {
  surface_.centre();
  surface_.setIcons();
  versionText_ = "1.0.0";
  std::string build;
  ReadCurrentBuildNumber(build);  // empty when absent
  std::uint32_t version = 0;
  if (ReadCurrentVersion(version) == 0) {
    VersionParts parts = formatVersion(version);
    // 48 bytes hold three %u of at most ten digits each, two dots, the blank and the terminator,
    // so the build always fits. For example, 203 with "(build 7)" gives "2.0.3 (build 7)".
    std::vector<char> text(build.size() + 48);
    std::snprintf(text.data(), text.size(), "%u.%u.%u %s", parts.major, parts.minor, parts.patch,
                  build.c_str());
    versionText_ = CutUtf8(text.data(), kTitleLimit);
  }
}

void CAboutDialog::onCommand(int id, ControlEvent event) {
  if (id == kIdOk && event == ControlEvent::Clicked) surface_.endDialog(0);
}

bool CAboutDialog::onClose() {
  surface_.endDialog(0);
  return true;
}

}  // namespace dialora
