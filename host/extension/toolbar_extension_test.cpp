// The toolbar extension in a real headless Chromium: its button's and its menu entry's click
// handlers, run inside the extension, reach the add-on's command objects through native
// messaging and start a stand-in settings program that records its arguments.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "config/registry/registry_store.h"
#include "host/extension/toolbar_extension.h"
#include "platform/browser/devtools_client.h"
#include "platform/browser/test_browser.h"
#include "testing/files.h"
#include "testing/temp_hives.h"

namespace dialora {
namespace {

namespace fs = std::filesystem;

constexpr char kStandIn[] =
    "#!/bin/sh\n"
    "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \"$0.args.part\"\n"
    "mv \"$0.args.part\" \"$0.args\"\n";

std::string WaitForRecord(const std::string& path) {
  for (int i = 0; i < 3000 && !fs::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string record = testing::ReadFile(path);
  fs::remove(path);
  return record;
}

// A tab showing a document of our extension (so the extension's own privileges apply), with
// the extension's worker script loaded into it: its click handlers run there as they run in
// the worker. (The DevTools client keeps sessions of tabs only, not of workers.)
std::string OpenExtensionContext(DevToolsClient& client) {
  std::string session = testing::openTab(client, std::string(kExtensionOrigin) + "manifest.json");
  if (session.empty()) return {};
  CallResult loaded = client.call(
      "Runtime.evaluate",
      {{"expression",
        "new Promise((ok, fail) => { const s = document.createElement('script');"
        " s.src = '/background.js'; s.onload = () => ok(true); s.onerror = fail;"
        " document.documentElement.append(s); })"},
       {"awaitPromise", true},
       {"returnByValue", true}},
      session);
  return loaded.ok && !loaded.result.contains("exceptionDetails") ? session : std::string();
}

// Runs `expression` (a promise) in the worker and gives its value as JSON text.
std::string Evaluate(DevToolsClient& client, const std::string& session,
                     const std::string& expression) {
  CallResult r = client.call("Runtime.evaluate",
                             {{"expression", expression}, {"awaitPromise", true},
                              {"returnByValue", true}},
                             session);
  if (!r.ok) return "call failed: " + r.error;
  if (r.result.contains("exceptionDetails")) return r.result["exceptionDetails"].dump();
  return r.result["result"].value("value", nlohmann::json()).dump();
}

TEST(ToolbarExtension, ButtonAndAboutEntryStartTheSettingsProgramThroughTheCommandObjects) {
  testing::TempHives hives;
  ASSERT_FALSE(hives.dir().empty());
  std::string registerLibrary = std::string("'") + DIALORA_REGSVR_PROGRAM + "' /s '" +
                                DIALORA_HOOK_LIBRARY + "'";
  ASSERT_EQ(std::system(registerLibrary.c_str()), 0);
  fs::path program = hives.dir() / "settings-stand-in";
  testing::WriteFile(program, kStandIn);
  fs::permissions(program, fs::perms::owner_all);
  std::string record = program.string() + ".args";
  ASSERT_EQ(WriteRegString(RegRoot::LocalMachine, kProductKey, "InstallPath", hives.dir().string()), 0);
  ASSERT_EQ(WriteRegString(RegRoot::LocalMachine, kProductKey, "Settings", "settings-stand-in"), 0);

  testing::TempFolder folder;
  ChromiumOptions options = testing::testBrowserOptions(folder);
  AddToolbarExtension(options, DIALORA_EXTENSION_FOLDER);
  std::string error;
  std::unique_ptr<DevToolsClient> client = DevToolsClient::launch(options, &error);
  ASSERT_TRUE(client) << error;
  ASSERT_EQ(InstallNativeHostManifest(client->process().profileDir(), DIALORA_NATIVE_HOST_PROGRAM), 0);

  std::string worker = OpenExtensionContext(*client);
  ASSERT_FALSE(worker.empty()) << "the extension's script cannot be loaded";
  EXPECT_EQ(Evaluate(*client, worker, "onButtonClicked()"), R"({"result":0})");
  EXPECT_EQ(WaitForRecord(record), "0\n");
  EXPECT_EQ(Evaluate(*client, worker, "onAboutClicked()"), R"({"result":0})");
  EXPECT_EQ(WaitForRecord(record), "1\n--about\n");

  // Without the add-on's registration the click gives the host's error, and nothing starts.
  std::string unregisterLibrary = std::string("'") + DIALORA_REGSVR_PROGRAM + "' /u /s '" +
                                  DIALORA_HOOK_LIBRARY + "'";
  ASSERT_EQ(std::system(unregisterLibrary.c_str()), 0);
  std::string reply = Evaluate(*client, worker, "onButtonClicked()");
  EXPECT_NE(reply.find("is not registered"), std::string::npos) << reply;
  client->close();
  EXPECT_FALSE(fs::exists(record));
}

TEST(ToolbarExtension, ManifestAllowsOnlyOurExtension) {
  testing::TempFolder folder;
  ASSERT_EQ(InstallNativeHostManifest(folder.path(), "/opt/dialora/bin/dialora-native-host"), 0);
  EXPECT_EQ(testing::ReadFile(fs::path(folder.path()) / "NativeMessagingHosts" /
                              "com.kovra.dialora_hook.json"),
            "{\n"
            "  \"name\": \"com.kovra.dialora_hook\",\n"
            "  \"description\": \"Dialora Browser Module commands\",\n"
            "  \"path\": \"/opt/dialora/bin/dialora-native-host\",\n"
            "  \"type\": \"stdio\",\n"
            "  \"allowed_origins\": [\n"
            "    \"chrome-extension://hpoggjcngohmonhdpjkloepobbjbkmne/\"\n"
            "  ]\n"
            "}\n");
  testing::TempFolder profile;
  EXPECT_EQ(CopyNativeHostManifest(folder.path(), profile.path()), 0);
  EXPECT_EQ(RemoveNativeHostManifest(folder.path()), 0);
  EXPECT_EQ(CopyNativeHostManifest(folder.path(), profile.path()), -1);
}

}  // namespace
}  // namespace dialora
