// CMainDlg: the settings program's main dialog (template 102). Loads the settings file, fills the
// boxes, keeps the stored password digest behind a placeholder, checks and saves on Apply and
// sends the connection test. Written against DialogSurface, so it runs on a real window and on a
// test surface alike.
//
// Threads: the dialog thread only; every handler (digest, connection test, message boxes)
// blocks it while it runs.
#pragma once

#include <cstdint>
#include <string>

#include "config/settings/settings_data.h"
#include "settings_app/dialog_surface.h"
#include "settings_app/message_table.h"

namespace dialora {

// Control numbers of template 102.
enum MainDialogControl : int {
  kIdOk = 1,
  kIdCancel = 2,
  kIdHost = 201,
  kIdUsername = 202,
  kIdPasswordPlaceholder = 203,
  kIdTestSettings = 204,
  kIdCallerId = 205,
  kIdSeconds = 206,
  kIdExtension = 207,
  kIdPasswordEntry = 208,
  kIdApply = 1000,
  kIdCancelButton = 1001,
  kIdEnabled = 1007,
  kIdUpdateInterval = 1008,
  kIdCheckForUpdates = 1009,
  kIdEveryLabel = 1011,
  kIdExpressionStatus = 1013,
};

inline constexpr int kMainDialogTemplate = 102;
inline constexpr char kProductTitle[] = "Dialora Browser Module";
inline constexpr std::size_t kControlTextLimit = 254;  // bytes read from a box
inline constexpr std::size_t kTitleLimit = 99;         // bytes of a window or version title

// The three parts of an installed version number (major * 100 + minor * 10 + patch).
struct VersionParts {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
};

// 123 gives 1, 2, 3; 1234 gives 12, 3, 4; 5 gives 0, 0, 5.
VersionParts formatVersion(std::uint32_t currentVersion);

class CMainDlg : public DialogHandler {
 public:
  explicit CMainDlg(DialogSurface& surface);
  CMainDlg(const CMainDlg&) = delete;
  CMainDlg& operator=(const CMainDlg&) = delete;

  // DialogHandler.
  void onInitDialog() override;
  void onCommand(int id, ControlEvent event) override;

  // Shows the text of message `code` (message 1 for an unknown code) in a message box with an
  // empty caption.
  void showMessage(std::int32_t code);
  // Reads at most `maxBytes` bytes of a box into `text`; false, `text` unchanged, when empty.
  bool readControlText(int id, std::string& text, std::size_t maxBytes = kControlTextLimit);
  // Puts the record's values into the boxes.
  void fillControls();
  // Apply: checks the boxes in order, stores them and saves the settings file; ends the dialog
  // with 0. Returns 0, or -1 after one message with the dialog left open and nothing saved.
  int applySettings();
  // Reads box 201, trims spaces, CR and LF at both ends and checks that it begins with "http".
  // Returns 0 with `host` set, or -1 after message 201 or 4.
  int readHostText(std::string& host);
  // The user name and digest in force: the stored ones while the placeholder is shown untouched,
  // otherwise box 202 and the digest of box 208. Returns 0, or -1 after message 202, 208 or 2.
  int chooseCredentials(std::string& username, std::string& digest);
  // The digest of `password` from the installation's crypto library ("HashSHA256").
  // Returns 0 with `digest` set, or -1 after message 2 with `digest` unchanged.
  int computeAuthData(const std::string& password, std::string& digest);
  // The connection test: one GET of the server's test address, its XML answer shown as a verdict.
  // Returns 0 when the verdict was shown, -1 after a message.
  int testSettings();

  // The record, the file path and the password state, for the program's callers and tests.
  SettingsData& settings() { return settings_; }
  const std::string& settingsPath() const { return settingsPath_; }
  bool passwordEntryShown() const { return passwordEntryShown_; }
  bool passwordUntouched() const { return passwordUntouched_; }

 private:
  void openPasswordEntry();
  void onPasswordEntryChanged();
  void onPasswordEntryLeft();
  void onUsernameChanged();
  void onCheckForUpdatesClicked();
  void setWindowTitle();
  // Creates the settings folder when it is missing; false when there is no folder to save in.
  bool ensureSettingsFolder();

  DialogSurface& surface_;
  SettingsData settings_;       // the record the dialog edits; saved only by Apply
  std::string settingsFolder_;  // ".../DialoraHook"; empty when no application-data folder
  std::string settingsPath_;    // ".../DialoraHook/settings.xml"; empty likewise
  bool passwordEntryShown_ = false;  // entry box 208 shown, placeholder 203 hidden
  bool passwordUntouched_ = false;   // nothing typed into 208 since it was opened
  bool filling_ = false;             // fillControls is setting the boxes
  MessageTable messages_;
};

}  // namespace dialora
