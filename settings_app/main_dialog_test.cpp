/*
 * Drives CMainDlg through a FakeSurface inside a prepared SettingsTestEnv and checks what the
 * dialog shows, which messages it raises and what reaches the settings file. Each test first puts
 * a settings file, machine or user strings, or the crypto library into the environment, then calls
 * Open, because the dialog reads all of these while it initialises. Boxes are changed through the
 * surface's Type, Focus, Click, Select and Command, so the dialog's own handlers run. Saved
 * reloads the file from disk, so a test sees what Apply wrote rather than what the dialog's record
 * holds. The connection tests add a local HTTP server and inspect the requests it received.
 */
#include "settings_app/main_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "testing/http_server.h"
#include "settings_app/testing/fake_surface.h"
#include "settings_app/testing/settings_test_env.h"

namespace dialora {
namespace {

using testing::FakeSurface;
using testing::kDigestOfAbc;
using testing::SettingsTestEnv;
using testing::TestHttpServer;

class MainDialogTest : public ::testing::Test {
 protected:
  // Opens the dialog on whatever the test has put into the environment.
  void Open() {
    // Open may run several times in one test; each new dialog reads the environment as it stands
    // then, for example the file an earlier Apply wrote.
    surface_ = std::make_unique<FakeSurface>(kMainDialogTemplate);
    dialog_ = std::make_unique<CMainDlg>(*surface_);
    surface_->Init(*dialog_);
  }
  // at() throws for an id the template lacks, so a mistyped id fails the test instead of making an
  // empty control.
  FakeSurface::Control& box(int id) { return surface_->controls.at(id); }
  // The texts of the message boxes shown so far.
  std::vector<std::string> messages() const {
    std::vector<std::string> texts;
    // Only the texts are compared here; tests that need captions or wait-cursor counts read
    // surface_->messages directly.
    for (const auto& m : surface_->messages) texts.push_back(m.text);
    return texts;
  }
  // Fills the boxes Apply requires with acceptable values.
  void FillValid() {
    // Host, caller ID and seconds are the boxes Apply checks besides the credentials; 30 is above
    // 5, the smallest number of seconds ApplyChecksTheBoxesInOrder accepts.
    surface_->Type(kIdHost, "http://pbx");
    surface_->Type(kIdCallerId, "100");
    surface_->Type(kIdSeconds, "30");
  }
  SettingsData& Saved() {
    // A fresh record on each call, kept in saved_ so the returned reference stays valid and later
    // checks can read saved_ directly.
    saved_ = std::make_unique<SettingsData>();
    // A failed load is reported, but the test goes on with a default record.
    EXPECT_EQ(saved_->Load(env_.settingsPath()), 0);
    return *saved_;
  }

  // Declared first, so it is built before any surface or dialog and destroyed after them.
  SettingsTestEnv env_;
  std::unique_ptr<FakeSurface> surface_;
  std::unique_ptr<CMainDlg> dialog_;
  std::unique_ptr<SettingsData> saved_;
};

TEST_F(MainDialogTest, FreshProfileShowsTheDefaults) {
  Open();
  EXPECT_TRUE(surface_->centred && surface_->iconsSet);
  EXPECT_EQ(box(kIdHost).text, "http://");
  EXPECT_EQ(box(kIdUsername).text, "");
  EXPECT_EQ(box(kIdCallerId).text, "");
  EXPECT_EQ(box(kIdSeconds).text, "30");
  EXPECT_EQ(box(kIdExtension).text, "");
  EXPECT_TRUE(box(kIdEnabled).checked);
  EXPECT_TRUE(box(kIdCheckForUpdates).checked);
  EXPECT_EQ(box(kIdUpdateInterval).entries,
            (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11",
                                      "12", "13", "14", "15"}));
  // Index 2 is the entry "3", so a fresh profile checks for updates every three days.
  EXPECT_EQ(box(kIdUpdateInterval).selection, 2);
  EXPECT_TRUE(box(kIdEveryLabel).enabled && box(kIdUpdateInterval).enabled);
  // No digest stored: the entry box is open and empty, the placeholder hidden and empty.
  EXPECT_TRUE(box(kIdPasswordEntry).shown);
  EXPECT_EQ(box(kIdPasswordEntry).text, "");
  EXPECT_FALSE(box(kIdPasswordPlaceholder).shown);
  EXPECT_EQ(box(kIdPasswordPlaceholder).text, "");
  // With no digest stored there is nothing to keep, so the entry box is open from the start and
  // not counted as untouched.
  EXPECT_TRUE(dialog_->passwordEntryShown());
  EXPECT_FALSE(dialog_->passwordUntouched());
  EXPECT_EQ(box(kIdExpressionStatus).text, "Default");
  // Without a CurrentVersion value the title is the plain "1.0.0".
  EXPECT_EQ(surface_->title, "1.0.0");
  EXPECT_TRUE(surface_->messages.empty());
  // The settings folder is made at start-up; the file only by Apply.
  EXPECT_TRUE(std::filesystem::is_directory(env_.root() + "/config/DialoraHook"));
  // Masking with perms::all drops the set-id and sticky bits, so the comparison requires exactly
  // owner read, write and execute, with nothing for group or others.
  EXPECT_EQ(std::filesystem::status(env_.root() + "/config/DialoraHook").permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_all);  // it will hold the password digest
  EXPECT_FALSE(std::filesystem::exists(env_.settingsPath()));
}

TEST_F(MainDialogTest, StoredDigestHidesBehindThePlaceholder) {
  // The arguments are host, user name and stored digest.
  env_.WriteSettings("http://pbx", "u100", "d1g3st");
  Open();
  EXPECT_EQ(box(kIdUsername).text, "u100");
  EXPECT_TRUE(box(kIdPasswordPlaceholder).shown);
  // The placeholder shows message 3 of the table.
  EXPECT_EQ(box(kIdPasswordPlaceholder).text, "[To change password, click here]");
  EXPECT_FALSE(box(kIdPasswordEntry).shown);
  EXPECT_EQ(box(kIdPasswordEntry).text, "");  // the digest is never put into a box

  // Into the placeholder: an empty entry box takes its place and the focus.
  surface_->Focus(kIdPasswordPlaceholder);
  EXPECT_FALSE(box(kIdPasswordPlaceholder).shown);
  EXPECT_TRUE(box(kIdPasswordEntry).shown);
  EXPECT_EQ(surface_->focused, kIdPasswordEntry);
  // Out again without typing: the placeholder comes back.
  surface_->Focus(kIdCallerId);
  EXPECT_TRUE(box(kIdPasswordPlaceholder).shown);
  EXPECT_FALSE(box(kIdPasswordEntry).shown);
  EXPECT_FALSE(dialog_->passwordEntryShown());
  // Leaving without typing restores the untouched state, so Apply would still keep the stored
  // digest.
  EXPECT_TRUE(dialog_->passwordUntouched());

  // Once something is typed, leaving keeps the entry box.
  surface_->Focus(kIdPasswordPlaceholder);
  // A single character is enough for the entry box to count as typed into.
  surface_->setControlText(kIdPasswordEntry, "a");
  surface_->Focus(kIdCallerId);
  EXPECT_TRUE(box(kIdPasswordEntry).shown);
  EXPECT_FALSE(box(kIdPasswordPlaceholder).shown);
  EXPECT_FALSE(dialog_->passwordUntouched());
}

TEST_F(MainDialogTest, ApplyUntouchedKeepsTheStoredCredentials) {
  env_.WriteSettings("http://pbx", "u100", "d1g3st");
  Open();
  // Not even an emptied user name box counts while the placeholder is untouched.
  surface_->Type(kIdUsername, "");
  EXPECT_TRUE(box(kIdPasswordPlaceholder).shown);
  surface_->Command(kIdApply);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(surface_->ended, 0);
  // The reloaded user name and digest are the stored ones, not the emptied box.
  EXPECT_EQ(Saved().GetUsername(), "u100");
  EXPECT_EQ(saved_->GetAuthData(), "d1g3st");
}

TEST_F(MainDialogTest, EditingTheUserNameAsksForAPassword) {
  env_.WriteSettings("http://pbx", "u100", "d1g3st");
  Open();
  // A name different from the stored one opens the entry box without moving the focus.
  surface_->Type(kIdUsername, "u200");
  EXPECT_TRUE(box(kIdPasswordEntry).shown);
  EXPECT_FALSE(box(kIdPasswordPlaceholder).shown);
  EXPECT_EQ(surface_->focused, kIdUsername);  // the focus stays with the user name
  EXPECT_FALSE(dialog_->passwordUntouched());

  // Apply now wants a password for the new name.
  surface_->Command(kIdApply);
  // The entry box is empty, so Apply stops with message 208 and the dialog stays open.
  EXPECT_EQ(messages(), std::vector<std::string>{"API Password is invalid"});
  EXPECT_FALSE(surface_->ended);

  // Back to the stored name with the entry box empty: the placeholder returns.
  surface_->setControlText(kIdUsername, "u100");
  EXPECT_TRUE(box(kIdPasswordPlaceholder).shown);
  EXPECT_FALSE(box(kIdPasswordEntry).shown);
  EXPECT_TRUE(dialog_->passwordUntouched());
}

TEST_F(MainDialogTest, NewCredentialsAreDigestedWithTheCryptoLibrary) {
  // Without the library a typed password cannot be digested, and Apply stops with message 2, as
  // CryptoFailuresShowOneMessageAndStoreNothing shows.
  env_.InstallCryptoLibrary();
  Open();
  FillValid();
  surface_->Type(kIdUsername, "alice");
  surface_->Type(kIdPasswordEntry, "abc");
  surface_->Command(kIdApply);
  ASSERT_EQ(surface_->ended, 0) << (messages().empty() ? "" : messages()[0]);
  EXPECT_EQ(Saved().GetUsername(), "alice");
  EXPECT_EQ(saved_->GetAuthData(), kDigestOfAbc);

  // The same password under another name gives the same digest.
  Open();
  // The new name opens the entry box, so the typed password is digested again.
  surface_->Type(kIdUsername, "bob");
  surface_->Focus(kIdPasswordPlaceholder);
  surface_->Type(kIdPasswordEntry, "abc");
  surface_->Command(kIdApply);
  ASSERT_EQ(surface_->ended, 0);
  EXPECT_EQ(Saved().GetUsername(), "bob");
  // The digest depends only on the password: both names store kDigestOfAbc.
  EXPECT_EQ(saved_->GetAuthData(), kDigestOfAbc);
}

TEST_F(MainDialogTest, CryptoFailuresShowOneMessageAndStoreNothing) {
  std::filesystem::path library(DIALORA_CRYPTO_LIBRARY);
  // Three ways the library lookup can fail: no LibCrypto value, a file name that does not exist in
  // the install folder, and an existing library without the HashSHA256 export.
  const struct {
    const char* name;
    std::string installPath;
    std::string libCrypto;  // empty: value absent
  } kCases[] = {
      {"LibCrypto absent", library.parent_path().string(), ""},
      {"library missing", library.parent_path().string(), "libNoSuchCrypto.so"},
      {"no HashSHA256 export", std::filesystem::path(OTHER_LIBRARY).parent_path().string(),
       std::filesystem::path(OTHER_LIBRARY).filename().string()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case starts in its own environment holding only these machine strings.
    SettingsTestEnv env;
    env.SetMachineString("InstallPath", c.installPath);
    if (!c.libCrypto.empty()) env.SetMachineString("LibCrypto", c.libCrypto);
    Open();
    FillValid();
    surface_->Type(kIdUsername, "alice");
    surface_->Type(kIdPasswordEntry, "abc");
    surface_->Command(kIdApply);
    // Exactly one message, that of code 2, whichever step failed.
    EXPECT_EQ(messages(), std::vector<std::string>{"LibCrypto library error"});
    EXPECT_FALSE(surface_->ended);
    EXPECT_EQ(env.ReadSettingsFile(), "");
    EXPECT_EQ(box(kIdPasswordEntry).text, "abc");  // what was typed stays
  }
}

TEST_F(MainDialogTest, ApplyChecksTheBoxesInOrder) {
  env_.WriteSettings("http://pbx", "u100", "d1g3st");
  // Each row changes one box of a dialog otherwise valid and expects either no message and an end
  // with 0, or exactly that message with the box left as typed.
  const struct {
    int id;
    const char* text;
    const char* message;  // null: accepted
  } kCases[] = {
      {kIdHost, "", "Hostname is invalid"},
      {kIdHost, "   ", "Invalid hostname. Format: http[s]://host[:port]"},
      {kIdHost, "HTTP://pbx", "Invalid hostname. Format: http[s]://host[:port]"},
      {kIdHost, "\thttp://pbx", "Invalid hostname. Format: http[s]://host[:port]"},
      {kIdHost, "ftp://pbx", "Invalid hostname. Format: http[s]://host[:port]"},
      {kIdHost, "http://", nullptr},
      {kIdHost, "httpx", nullptr},
      {kIdCallerId, "", "CallerID is invalid"},
      {kIdSeconds, "", "The number of seconds to call is invalid"},
      {kIdSeconds, "4", "The number of seconds to call is invalid"},
      {kIdSeconds, "abc", "The number of seconds to call is invalid"},
      {kIdSeconds, "-7", "The number of seconds to call is invalid"},
      {kIdSeconds, "5", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.id) + " = \"" + c.text + "\"");
    Open();
    // Seconds are set to a valid 30 first, so only the row's box can fail; a seconds row then
    // overwrites it.
    surface_->Type(kIdSeconds, "30");
    surface_->Type(c.id, c.text);
    surface_->Command(kIdApply);
    if (c.message == nullptr) {
      EXPECT_TRUE(messages().empty());
      EXPECT_EQ(surface_->ended, 0);
    } else {
      EXPECT_EQ(messages(), std::vector<std::string>{c.message});
      EXPECT_FALSE(surface_->ended);
      EXPECT_EQ(box(c.id).text, c.text);
    }
  }
  // With several bad boxes only the first is reported, and nothing is written.
  std::string before = env_.ReadSettingsFile();
  Open();
  // Host, caller ID and seconds are all bad, yet only the host message appears because the host is
  // checked first.
  surface_->Type(kIdHost, "pbx");
  surface_->Type(kIdCallerId, "");
  surface_->Type(kIdSeconds, "1");
  surface_->Command(kIdApply);
  EXPECT_EQ(messages(), std::vector<std::string>{"Invalid hostname. Format: http[s]://host[:port]"});
  EXPECT_EQ(env_.ReadSettingsFile(), before);
}

TEST_F(MainDialogTest, ApplyStoresTheValuesAsTheRulesSay) {
  env_.WriteSettings("http://old", "u100", "d1g3st");
  const struct {
    const char* host;
    const char* seconds;
    const char* caller;
    const char* storedHost;
    std::uint32_t storedSeconds;
  } kCases[] = {
      {"  http://pbx:8080 \r\n", "30", " 100 ", "http://pbx:8080", 30},
      {"https://pbx/x\t", " 12", "7", "https://pbx/x\t", 12},
      {"http://pbx", "12abc", "7", "http://pbx", 12},
      {"http://pbx", "99999999999", "7", "http://pbx", 2147483647},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.host);
    Open();
    surface_->Type(kIdHost, c.host);
    surface_->Type(kIdSeconds, c.seconds);
    surface_->Type(kIdCallerId, c.caller);
    surface_->Type(kIdExtension, "");
    // Apply reads the check box's state itself, so no click event is needed.
    box(kIdEnabled).checked = false;
    // Index 11 is the entry "12", stored as 12 days.
    surface_->Select(kIdUpdateInterval, 11);
    surface_->Command(kIdApply);
    ASSERT_EQ(surface_->ended, 0);
    SettingsData& saved = Saved();
    EXPECT_EQ(saved.GetHost(), c.storedHost);
    EXPECT_EQ(saved.GetSeconds(), c.storedSeconds);
    EXPECT_EQ(saved.GetCaller(), c.caller);
    EXPECT_EQ(saved.GetExtensionNumber(), "");
    EXPECT_FALSE(saved.GetEnabled());
    EXPECT_EQ(saved.GetCheckForUpdates(), 12u);
  }
}

TEST_F(MainDialogTest, UpdateIntervalControls) {
  const struct {
    std::uint32_t days;
    bool checked;
    int selection;
  } kCases[] = {{0, false, -1}, {1, true, 0}, {12, true, 11}, {20, true, -1}, {150, true, -1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.days);
    env_.WriteSettings("http://pbx", "u100", "d1g3st", c.days);
    Open();
    EXPECT_EQ(box(kIdCheckForUpdates).checked, c.checked);
    EXPECT_EQ(box(kIdUpdateInterval).selection, c.selection);
    EXPECT_EQ(box(kIdEveryLabel).enabled, c.checked);
    EXPECT_EQ(box(kIdUpdateInterval).enabled, c.checked);
    EXPECT_TRUE(box(1012).enabled);  // "days"
  }
  // Off (0): checking the box enables "every" and the list, which has no selection; Apply
  // stores 0.
  env_.WriteSettings("http://pbx", "u100", "d1g3st", 0);
  Open();
  surface_->Click(kIdCheckForUpdates);
  EXPECT_TRUE(box(kIdEveryLabel).enabled && box(kIdUpdateInterval).enabled);
  surface_->Click(kIdCheckForUpdates);
  EXPECT_FALSE(box(kIdEveryLabel).enabled || box(kIdUpdateInterval).enabled);
  surface_->Click(kIdCheckForUpdates);
  surface_->Command(kIdApply);
  ASSERT_EQ(surface_->ended, 0);
  EXPECT_EQ(Saved().GetCheckForUpdates(), 0u);
}

TEST_F(MainDialogTest, TitleAndExpressionStatusComeFromTheRegistry) {
  const struct {
    std::optional<std::uint32_t> version;
    std::optional<std::string> build;
    const char* title;
  } kTitles[] = {
      {std::nullopt, "b45", "1.0.0"},
      {123, std::nullopt, "Dialora Browser Module 1.2.3 "},
      {123, "b45", "Dialora Browser Module 1.2.3 b45"},
      {1234, "", "Dialora Browser Module 12.3.4 "},
      {5, "x", "Dialora Browser Module 0.0.5 x"},
      {1, std::string(200, 'b'), nullptr},
  };
  for (const auto& c : kTitles) {
    SettingsTestEnv env;
    if (c.version) env.SetMachineDword("CurrentVersion", *c.version);
    if (c.build) env.SetMachineString("CurrentBuildNumber", *c.build);
    Open();
    if (c.title != nullptr) {
      EXPECT_EQ(surface_->title, c.title);
    } else {
      // The prefix "Dialora Browser Module 0.0.1 " is 29 bytes, so the 99-byte limit leaves 70 of
      // the 200 letters.
      EXPECT_EQ(surface_->title, ("Dialora Browser Module 0.0.1 " + std::string(200, 'b')).substr(0, 99));
    }
  }
  const struct {
    std::optional<std::string> expression;
    const char* status;
  } kStatus[] = {
      {std::nullopt, "Default"},
      {"", "Default"},
      {"([0-9]", "Default (invalid user regexp)"},
      {"[0-9]{3}-[0-9]{4}", "User defined"},
      // The label judges the trimmed text, as the add-on does.
      {"\\d{7}\\ ", "Default (invalid user regexp)"},
      {" \r\n ", "Default"},
  };
  for (const auto& c : kStatus) {
    SettingsTestEnv env;
    if (c.expression) env.SetUserString("CustomRegExp", *c.expression);
    Open();
    EXPECT_EQ(box(kIdExpressionStatus).text, c.status);
  }
}

TEST_F(MainDialogTest, EndingTheDialogSavesNothing) {
  const struct {
    int command;
    int result;
  } kCases[] = {{kIdOk, 1}, {kIdCancel, 2}, {kIdCancelButton, 0}};
  for (const auto& c : kCases) {
    Open();
    FillValid();
    surface_->Command(c.command);
    EXPECT_EQ(surface_->ended, c.result);
    EXPECT_FALSE(std::filesystem::exists(env_.settingsPath()));
  }
}

TEST_F(MainDialogTest, FailedSaveKeepsTheDialogOpen) {
  env_.InstallCryptoLibrary();
  // A plain file stands where the settings folder should be.
  std::ofstream(env_.root() + "/config/DialoraHook") << "not a folder";
  Open();
  FillValid();
  surface_->Type(kIdUsername, "u");
  surface_->Type(kIdPasswordEntry, "p");
  surface_->Type(kIdCallerId, "555");
  surface_->Command(kIdApply);
  EXPECT_EQ(messages().size(), 1u);
  EXPECT_NE(messages()[0].find("could not be saved"), std::string::npos);
  EXPECT_FALSE(surface_->ended);
  EXPECT_EQ(box(kIdCallerId).text, "555");

  // Without an application-data folder at all, Apply says so instead of writing elsewhere.
  setenv("XDG_CONFIG_HOME", (env_.root() + "/config/DialoraHook/sub").c_str(), 1);
  setenv("HOME", (env_.root() + "/config/DialoraHook/sub").c_str(), 1);
  Open();
  FillValid();
  surface_->Type(kIdUsername, "u");
  surface_->Type(kIdPasswordEntry, "p");
  surface_->Command(kIdApply);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_NE(messages()[0].find("folder for your settings could not be found"), std::string::npos);
  EXPECT_FALSE(surface_->ended);
}

// The connection test against a real HTTP server on 127.0.0.1.
class ConnectionTest : public MainDialogTest {
 protected:
  // The returned handler gives every request the same response; any status other than 200 is
  // labelled "Not Found".
  static TestHttpServer::Handler Answer(int status, std::string body) {
    testing::Response response;
    response.status = status;
    response.reason = status == 200 ? "OK" : "Not Found";
    response.headers = {{"Content-Type", "text/xml"}};
    response.body = std::move(body);
    return TestHttpServer::Answer(response);
  }
};

TEST_F(ConnectionTest, SendsTheStoredCredentialsAndShowsTheVerdict) {
  const struct {
    const char* body;
    const char* text;
    const char* caption;
  } kCases[] = {
      {"<answer><errno>0</errno><errnum>OK</errnum></answer>", "OK", "Success"},
      {"<?xml version=\"1.0\"?><answer><errno>5</errno><errnum>Wrong password</errnum></answer>",
       "Wrong password", "Failure"},
  };
  for (const auto& c : kCases) {
    TestHttpServer server(Answer(200, c.body));
    ASSERT_TRUE(server.ok());
    env_.WriteSettings(server.url(""), "u100", "d1g3st");
    Open();
    ASSERT_EQ(dialog_->testSettings(), 0);
    ASSERT_EQ(surface_->messages.size(), 1u);
    EXPECT_EQ(surface_->messages[0].text, c.text);
    EXPECT_EQ(surface_->messages[0].caption, c.caption);
    // The message box appeared while one wait cursor was up, and none is left once testSettings
    // returns.
    EXPECT_EQ(surface_->messages[0].waitCursors, 1);
    EXPECT_EQ(surface_->waitCursors, 0);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].method, "GET");
    EXPECT_EQ(server.Requests()[0].target,
              "/callapi/callapi.php?request=test&xml=1&user=u100&shapass=d1g3st");
    // testSettings never ends the dialog.
    EXPECT_FALSE(surface_->ended);
  }
}

TEST_F(ConnectionTest, TypedCredentialsAreSentAsTheyAre) {
  TestHttpServer server(Answer(200, "<answer><errno>0</errno><errnum>OK</errnum></answer>"));
  ASSERT_TRUE(server.ok());
  env_.InstallCryptoLibrary();
  env_.WriteSettings("http://unused", "u100", "d1g3st");
  Open();
  surface_->Type(kIdHost, " " + server.url("/") + "\r\n");  // trimmed; the slash stays
  // The ampersand is not escaped, so the server's query reads user=a&b.
  surface_->Type(kIdUsername, "a&b");
  surface_->Type(kIdPasswordEntry, "abc");
  ASSERT_EQ(dialog_->testSettings(), 0);
  ASSERT_EQ(server.Requests().size(), 1u);
  // The slash the host kept gives the doubled slash at the start of the path.
  EXPECT_EQ(server.Requests()[0].target,
            std::string("//callapi/callapi.php?request=test&xml=1&user=a&b&shapass=") +
                kDigestOfAbc);
  // Nothing of the test is stored, and the boxes are as they were.
  EXPECT_EQ(Saved().GetUsername(), "u100");
  EXPECT_EQ(box(kIdUsername).text, "a&b");
  EXPECT_EQ(box(kIdPasswordEntry).text, "abc");

  // A blank cannot travel raw in a request line: it arrives as %20, and the rest unchanged.
  surface_->Type(kIdUsername, "John Doe=1");
  ASSERT_EQ(dialog_->testSettings(), 0);
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(server.Requests()[1].target,
            std::string("//callapi/callapi.php?request=test&xml=1&user=John%20Doe=1&shapass=") +
                kDigestOfAbc);
}

TEST_F(ConnectionTest, UnreadableRepliesAndNetworkFailures) {
  TestHttpServer notFound(Answer(404, "<html><body><h1>404 Not Found</h1></body></html>"));
  TestHttpServer noErrnum(Answer(200, "<answer><errno>0</errno></answer>"));
  ASSERT_TRUE(notFound.ok() && noErrnum.ok());
  std::string closedPort;
  {
    // The URL of a server already shut down, so nothing answers on its port.
    TestHttpServer gone(Answer(200, ""));
    closedPort = gone.url("");
  }
  const struct {
    std::string host;
    const char* message;
  } kCases[] = {
      {notFound.url(""), "Error loading xml response."},
      {noErrnum.url(""), "Error loading xml response."},
      {closedPort, "Network error occured."},
      {"http://", "Network error occured."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.host);
    env_.WriteSettings(c.host, "u100", "d1g3st");
    Open();
    EXPECT_EQ(dialog_->testSettings(), -1);
    EXPECT_EQ(messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(surface_->messages[0].caption, "");
    EXPECT_EQ(surface_->waitCursors, 0);
    EXPECT_EQ(box(kIdHost).text, c.host);
  }
  // Checks that fail before any request raise no wait cursor and send nothing.
  env_.WriteSettings("pbx", "u100", "d1g3st");
  Open();
  // "pbx" fails the host check, so message 4 appears before any request.
  EXPECT_EQ(dialog_->testSettings(), -1);
  EXPECT_EQ(messages(), std::vector<std::string>{"Invalid hostname. Format: http[s]://host[:port]"});
  EXPECT_EQ(surface_->messages[0].waitCursors, 0);
}

}  // namespace
}  // namespace dialora
