#include "settings_app/main_dialog.h"

#include <climits>
#include <cstdio>
#include <memory>
#include <vector>

#include "config/http/http_request.h"
#include "config/install/install_utils.h"
#include "config/registry/registry_store.h"
#include "crypto/hash_sha256.h"
#include "platform/files/folders.h"
#include "platform/shared_library/shared_library.h"
#include "settings_app/test_answer.h"
#include "settings_app/text_cut.h"
#include "text/atoi_like.h"
#include "text/hex.h"

namespace dialora {

namespace {

constexpr std::size_t kUsernameRuleLimit = 99;  // bytes of 202 and 208 the password rules read
constexpr int kUpdateIntervalEntries = 15;     // list 1008 holds "1" to "15"
constexpr std::int32_t kMaxDigestLength = 1 << 20;  // a longer reported digest is a fault

bool IsHostBlank(char c) { return c == ' ' || c == '\r' || c == '\n'; }

// `text` with the bytes that can never stand raw in an HTTP request line (blanks and control
// characters) written as %XX; everything else, "&" and "=" included, stays as it is.
std::string EscapeRequestLineBytes(const std::string& text) {
  return text::PercentEscape(text, [](unsigned char byte) { return byte <= 0x20 || byte == 0x7F; });
}

}  // namespace

VersionParts formatVersion(std::uint32_t currentVersion) {
  return VersionParts{currentVersion / 100, (currentVersion / 10) % 10, currentVersion % 10};
}

CMainDlg::CMainDlg(DialogSurface& surface) : surface_(surface) {}

void CMainDlg::onInitDialog() {
  surface_.centre();
  surface_.setIcons();
  FillMessageTable(messages_);
  surface_.showControl(kIdPasswordEntry, false);

  // The settings file's folder is made here, so that Apply can save into it.
  std::string appData;
  if (GetAppDataFolder(appData) == 0 && !appData.empty()) {
    settingsFolder_ = appData + "/DialoraHook";
    settingsPath_ = settingsFolder_ + "/settings.xml";
    ensureSettingsFolder();  // a failure shows at Apply, which tries again
    settings_.Load(settingsPath_);  // whatever the result, the record holds usable values
  }

  passwordEntryShown_ = settings_.GetAuthData().empty();
  passwordUntouched_ = !passwordEntryShown_;
  fillControls();
  setWindowTitle();
}

void CMainDlg::onCommand(int id, ControlEvent event) {
  switch (id) {
    case kIdOk:
      surface_.endDialog(1);
      return;
    case kIdCancel:
      surface_.endDialog(2);
      return;
    case kIdCancelButton:
      if (event == ControlEvent::Clicked) surface_.endDialog(0);
      return;
    case kIdApply:
      if (event == ControlEvent::Clicked) applySettings();
      return;
    case kIdTestSettings:
      if (event == ControlEvent::Clicked) testSettings();
      return;
    case kIdCheckForUpdates:
      if (event == ControlEvent::Clicked) onCheckForUpdatesClicked();
      return;
    case kIdPasswordPlaceholder:
      if (event == ControlEvent::GainFocus) openPasswordEntry();
      return;
    case kIdPasswordEntry:
      if (event == ControlEvent::Changed) onPasswordEntryChanged();
      if (event == ControlEvent::LoseFocus) onPasswordEntryLeft();
      return;
    case kIdUsername:
      if (event == ControlEvent::Changed) onUsernameChanged();
      return;
    default:
      return;
  }
}

void CMainDlg::showMessage(std::int32_t code) {
  surface_.messageBox(MessageText(messages_, code), "");
}

bool CMainDlg::readControlText(int id, std::string& text, std::size_t maxBytes) {
  std::string read = surface_.controlText(id, maxBytes);
  if (read.empty()) return false;
  text = std::move(read);
  return true;
}

void CMainDlg::fillControls() {
  // Setting a box's text reports it as changed; the password rules must not act on our own
  // filling, so that the boxes show exactly the state the record calls for.
  filling_ = true;
  std::string host = settings_.GetHost();
  surface_.setControlText(kIdHost, host.empty() ? "http://" : host);
  surface_.setControlText(kIdUsername, settings_.GetUsername());
  surface_.setControlText(kIdCallerId, settings_.GetCaller());
  surface_.setControlText(kIdSeconds, std::to_string(settings_.GetSeconds()));
  surface_.setControlText(kIdExtension, settings_.GetExtensionNumber());

  if (!passwordEntryShown_) {
    surface_.setControlText(kIdPasswordPlaceholder, MessageText(messages_, kMsgPasswordPlaceholder));
  } else {
    surface_.showControl(kIdPasswordPlaceholder, false);
    surface_.showControl(kIdPasswordEntry, true);
  }

  surface_.setChecked(kIdEnabled, settings_.GetEnabled());

  for (int i = 1; i <= kUpdateIntervalEntries; ++i) {
    surface_.listAdd(kIdUpdateInterval, std::to_string(i));
  }
  std::uint32_t days = settings_.GetCheckForUpdates();
  if (days != 0) {
    surface_.setChecked(kIdCheckForUpdates, true);
    surface_.listSelectPrefix(kIdUpdateInterval, std::to_string(days));
  } else {
    surface_.setChecked(kIdCheckForUpdates, false);
    surface_.enableControl(kIdEveryLabel, false);
    surface_.enableControl(kIdUpdateInterval, false);
  }

  const char* status = "User defined";
  if (customExpressionStatus(1) != 0) {
    status = "Default";
  } else if (customExpressionStatus(2) != 0) {
    status = "Default (invalid user regexp)";
  }
  surface_.setControlText(kIdExpressionStatus, status);
  filling_ = false;
}

void CMainDlg::setWindowTitle() {
  std::string title = "1.0.0";
  std::string build;
  ReadCurrentBuildNumber(build);  // empty when absent
  std::uint32_t version = 0;
  if (ReadCurrentVersion(version) == 0) {
    VersionParts parts = formatVersion(version);
    std::vector<char> text(build.size() + 64);
    std::snprintf(text.data(), text.size(), "%s %u.%u.%u %s", kProductTitle, parts.major,
                  parts.minor, parts.patch, build.c_str());
    title = CutUtf8(text.data(), kTitleLimit);
  }
  surface_.setTitle(title);
}

void CMainDlg::openPasswordEntry() {
  if (passwordEntryShown_) return;
  passwordEntryShown_ = true;
  passwordUntouched_ = true;
  surface_.showControl(kIdPasswordPlaceholder, false);
  surface_.showControl(kIdPasswordEntry, true);
  surface_.focusControl(kIdPasswordEntry);
  surface_.setControlText(kIdPasswordEntry, "");
}

void CMainDlg::onPasswordEntryChanged() {
  if (filling_) return;
  if (!surface_.controlText(kIdPasswordEntry, kControlTextLimit).empty()) {
    passwordUntouched_ = false;
  }
}

void CMainDlg::onPasswordEntryLeft() {
  if (passwordEntryShown_ && passwordUntouched_) {
    passwordEntryShown_ = false;
    surface_.showControl(kIdPasswordPlaceholder, true);
    surface_.showControl(kIdPasswordEntry, false);
  }
}

void CMainDlg::onUsernameChanged() {
  if (filling_) return;
  std::string name = surface_.controlText(kIdUsername, kUsernameRuleLimit);
  if (name.empty()) return;
  std::string stored = settings_.GetUsername();
  if (name != stored && !passwordEntryShown_) {
    passwordEntryShown_ = true;
    passwordUntouched_ = false;
    surface_.showControl(kIdPasswordPlaceholder, false);
    surface_.showControl(kIdPasswordEntry, true);
  } else if (name == stored && passwordEntryShown_ &&
             surface_.controlText(kIdPasswordEntry, kUsernameRuleLimit).empty()) {
    passwordEntryShown_ = false;
    passwordUntouched_ = true;
    surface_.showControl(kIdPasswordPlaceholder, true);
    surface_.showControl(kIdPasswordEntry, false);
  }
}

void CMainDlg::onCheckForUpdatesClicked() {
  bool checked = surface_.isChecked(kIdCheckForUpdates);
  surface_.enableControl(kIdEveryLabel, checked);
  surface_.enableControl(kIdUpdateInterval, checked);
}

int CMainDlg::readHostText(std::string& host) {
  std::string text;
  if (!readControlText(kIdHost, text)) {
    showMessage(kMsgHostname);
    return -1;
  }
  std::size_t end = text.size();
  while (end > 0 && IsHostBlank(text[end - 1])) --end;
  std::size_t start = 0;
  while (start < end && IsHostBlank(text[start])) ++start;
  text = text.substr(start, end - start);
  if (text.compare(0, 4, "http") != 0) {
    showMessage(kMsgInvalidHostFormat);
    return -1;
  }
  host = text;
  return 0;
}

int CMainDlg::chooseCredentials(std::string& username, std::string& digest) {
  if (passwordUntouched_ && !passwordEntryShown_) {
    username = settings_.GetUsername();
    digest = settings_.GetAuthData();
    return 0;
  }
  std::string name;
  if (!readControlText(kIdUsername, name)) {
    showMessage(kMsgUsername);
    return -1;
  }
  std::string password;
  if (!readControlText(kIdPasswordEntry, password)) {
    showMessage(kMsgPassword);
    return -1;
  }
  std::string newDigest;
  if (computeAuthData(password, newDigest) != 0) return -1;
  username = name;
  digest = newDigest;
  return 0;
}

int CMainDlg::computeAuthData(const std::string& password, std::string& digest) {
  std::string libCrypto;
  ReadLibCrypto(libCrypto);  // missing: the path ends in the separator and cannot be loaded
  SharedLibrary library;
  if (library.Open(InstallFilePath(libCrypto)) != 0) {
    showMessage(kMsgCryptoLibrary);
    return -1;
  }
  auto hash = reinterpret_cast<HashSHA256Function>(library.Symbol("HashSHA256"));
  if (hash == nullptr) {
    showMessage(kMsgCryptoLibrary);
    return -1;
  }
  const auto* input = reinterpret_cast<const unsigned char*>(password.data());
  const auto inputLength = static_cast<std::int32_t>(password.size());
  std::int32_t length = 0;
  if (hash(input, inputLength, nullptr, &length) != 0 || length < 0 ||
      length > kMaxDigestLength) {
    showMessage(kMsgCryptoLibrary);
    return -1;
  }
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
  std::int32_t written = length;
  if (hash(input, inputLength, buffer.data(), &written) != 0) {
    showMessage(kMsgCryptoLibrary);
    return -1;
  }
  buffer.back() = '\0';  // the text ends within the buffer whatever the library wrote
  digest = buffer.data();
  return 0;
}

bool CMainDlg::ensureSettingsFolder() {
  if (settingsFolder_.empty()) return false;
  // The folder holds the password digest's file: its owner alone may enter it.
  return files::MakeFolders(settingsFolder_, 0700) == files::FileStatus::kOk;
}

int CMainDlg::applySettings() {
  std::string host;
  if (readHostText(host) != 0) return -1;

  std::string username;
  std::string digest;
  if (chooseCredentials(username, digest) != 0) return -1;

  std::string caller;
  if (!readControlText(kIdCallerId, caller)) {
    showMessage(kMsgCallerId);
    return -1;
  }

  std::string secondsText;
  if (!readControlText(kIdSeconds, secondsText)) {
    showMessage(kMsgSeconds);
    return -1;
  }
  long long seconds = text::AtoiLike(secondsText);
  if (seconds < 5) {
    showMessage(kMsgSeconds);
    return -1;
  }

  std::string extension;
  readControlText(kIdExtension, extension);  // optional: an empty box stays empty
  bool enabled = surface_.isChecked(kIdEnabled);
  std::uint32_t days = 0;
  if (surface_.isChecked(kIdCheckForUpdates)) {
    days = static_cast<std::uint32_t>(surface_.listSelection(kIdUpdateInterval) + 1);
  }

  // Nothing of the user's input is stored unless it can be saved: without a folder to save in,
  // say so and keep the dialog open, so nothing typed is lost.
  if (settingsPath_.empty()) {
    showMessage(kMsgNoAppDataFolder);
    return -1;
  }
  settings_.SetSeconds(static_cast<std::uint32_t>(seconds));
  settings_.SetCaller(caller);
  settings_.SetExtensionNumber(extension);
  settings_.SetHost(host);
  settings_.SetUsername(username);
  settings_.SetAuthData(digest);
  settings_.SetEnabled(enabled);
  settings_.SetCheckForUpdates(days);

  if (!ensureSettingsFolder() || settings_.Save(settingsPath_) != 0) {
    showMessage(kMsgSaveFailed);
    return -1;
  }
  surface_.endDialog(0);
  return 0;
}

int CMainDlg::testSettings() {
  std::string host;
  if (readHostText(host) != 0) return -1;
  std::string username;
  std::string digest;
  if (chooseCredentials(username, digest) != 0) return -1;

  // The parts are joined as they are: the server's call API takes them unencoded. Only a blank
  // or control character, which no HTTP request can carry raw, is written as %XX (the server
  // decodes it back), so that a user name with a space still reaches the server.
  std::string url = host + "/callapi/callapi.php?request=test&xml=1&user=" +
                    EscapeRequestLineBytes(username) + "&shapass=" + EscapeRequestLineBytes(digest);

  surface_.beginWaitCursor();
  int result = -1;
  HttpRequest request;
  std::unique_ptr<char[]> body;
  std::size_t length = 0;
  TestAnswer answer;
  if (request.Perform(url, body, length) != 0) {
    showMessage(kMsgNetworkError);
  } else if (ReadTestAnswer(body.get(), length, answer) != 0) {
    showMessage(kMsgXmlError);
  } else {
    surface_.messageBox(answer.errnumText, answer.errnoText == "0" ? "Success" : "Failure");
    result = 0;
  }
  surface_.endWaitCursor();
  return result;
}

}  // namespace dialora
