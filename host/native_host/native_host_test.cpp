// dialora-native-host as the browser runs it: a real process fed native-messaging frames, with
// the add-on registered in temporary hives and a stand-in settings program recording its
// arguments.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "config/registry/registry_store.h"
#include "testing/files.h"
#include "testing/hive_test.h"

namespace dialora {
namespace {

namespace fs = std::filesystem;

// The same origin the host accepts, passed as the first argument the way the browser passes it.
constexpr char kOrigin[] = "chrome-extension://hpoggjcngohmonhdpjkloepobbjbkmne/";
// Registered as the settings program; it writes its argument count and then each argument on its
// own line to "<program>.args", through a ".part" file renamed at the end so a reader never sees a
// partial record.
constexpr char kStandIn[] =
    "#!/bin/sh\n"
    "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \"$0.args.part\"\n"
    "mv \"$0.args.part\" \"$0.args\"\n";

// Prefixes the body's length in the machine's byte order, as ReadFrame expects; for example a
// 19-byte body gives a 4-byte header plus 19 bytes.
std::string Frame(const std::string& body) {
  std::uint32_t n = static_cast<std::uint32_t>(body.size());
  return std::string(reinterpret_cast<const char*>(&n), 4) + body;
}

class NativeHostTest : public testing::HiveTest {
 protected:
  // Each test starts with the hook library registered and the product key pointing InstallPath and
  // Settings at the recording script in this test's folder.
  void SetUp() override {
    HiveTest::SetUp();
    std::string command = std::string("'") + DIALORA_REGSVR_PROGRAM + "' /s '" +
                          DIALORA_HOOK_LIBRARY + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    fs::path program = dir_ / "settings-stand-in";
    testing::WriteFile(program, kStandIn);
    fs::permissions(program, fs::perms::owner_all);
    record_ = program.string() + ".args";
    ASSERT_EQ(WriteRegString(RegRoot::LocalMachine, kProductKey, "InstallPath", dir_.string()), 0);
    ASSERT_EQ(WriteRegString(RegRoot::LocalMachine, kProductKey, "Settings", "settings-stand-in"), 0);
  }

  // Runs the host with `input` on its standard input; returns the bodies of its reply frames.
  std::vector<std::string> Run(const std::string& input, const std::string& origin = kOrigin,
                               int* exitCode = nullptr) {
    // Input and output go through files, so the host reads until end of input and the run ends
    // only when it exits.
    fs::path in = dir_ / "in.bin", out = dir_ / "out.bin";
    testing::WriteFile(in, input);
    std::string command = std::string("'") + DIALORA_NATIVE_HOST_PROGRAM + "' '" + origin +
                          "' < '" + in.string() + "' > '" + out.string() + "'";
    int status = std::system(command.c_str());
    // -1 when the host did not exit normally, for example when killed by a signal.
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string bytes = testing::ReadFile(out);
    std::vector<std::string> replies;
    std::size_t at = 0;
    // Splits the output into frames; a short final body is kept as far as it goes, since substr
    // stops at the end.
    while (at + 4 <= bytes.size()) {
      std::uint32_t n;
      std::memcpy(&n, bytes.data() + at, 4);
      replies.push_back(bytes.substr(at + 4, n));
      at += 4 + n;
    }
    return replies;
  }

  // Polls for up to about 30 seconds, as the settings program may run after the host has replied;
  // the record is deleted so the next wait sees only a new run.
  std::string WaitForRecord() {
    for (int i = 0; i < 3000 && !fs::exists(record_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string record = testing::ReadFile(record_);
    fs::remove(record_);
    return record;
  }

  std::string record_;
};

TEST_F(NativeHostTest, EachCommandRunsItsCommandObject) {
  int code = -1;
  EXPECT_EQ(Run(Frame(R"({"command":"settings"})"), kOrigin, &code),
            std::vector<std::string>{R"({"result":0})"});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(WaitForRecord(), "0\n");
  // The about command passes one argument, so the record is the count 1 followed by "--about".
  EXPECT_EQ(Run(Frame(R"({"command":"about"})")), std::vector<std::string>{R"({"result":0})"});
  EXPECT_EQ(WaitForRecord(), "1\n--about\n");
}

TEST_F(NativeHostTest, BadMessagesGetAnErrorReplyAndTheHostGoesOn) {
  // Six frames in one run: every bad one gets its own error reply and the host keeps reading, so
  // the last one still runs; an empty body is not JSON and gets "not a JSON object".
  std::vector<std::string> replies =
      Run(Frame("{not json") + Frame("[1,2]") + Frame(R"({"command":7})") +
          Frame(R"({"command":"format disk"})") + Frame("") + Frame(R"({"command":"about"})"));
  EXPECT_EQ(replies, (std::vector<std::string>{
                         R"({"error":"not a JSON object"})", R"({"error":"not a JSON object"})",
                         R"({"error":"no command given"})", R"({"error":"unknown command"})",
                         R"({"error":"not a JSON object"})", R"({"result":0})"}));
  EXPECT_EQ(WaitForRecord(), "1\n--about\n");
}

TEST_F(NativeHostTest, OversizedOrCutFramesAndForeignCallersEndWithAnError) {
  int code = 0;
  // Far above the 64 KiB limit, so the host answers "message too long" without reading the one
  // body byte that follows.
  std::uint32_t huge = 0xFFFFFFF0u;
  EXPECT_EQ(Run(std::string(reinterpret_cast<const char*>(&huge), 4) + "x", kOrigin, &code),
            std::vector<std::string>{R"({"error":"message too long"})"});
  EXPECT_EQ(code, 1);
  // Ten bytes are the 4-byte header plus 6 of the 19 body bytes it announces, so the read ends
  // inside the frame.
  EXPECT_EQ(Run(Frame(R"({"command":"about"})").substr(0, 10), kOrigin, &code),
            std::vector<std::string>{R"({"error":"message cut short"})"});
  // Any origin other than the allowed one is refused before a single frame is read.
  EXPECT_EQ(Run(Frame(R"({"command":"settings"})"), "chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/",
                &code),
            std::vector<std::string>{R"({"error":"caller not allowed"})"});
  EXPECT_EQ(code, 1);
  // None of these runs may start the settings program.
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(NativeHostTest, UnregisteredOrMissingLibraryGivesAClearError) {
  std::string unregister = std::string("'") + DIALORA_REGSVR_PROGRAM + "' /u /s '" +
                           DIALORA_HOOK_LIBRARY + "'";
  ASSERT_EQ(std::system(unregister.c_str()), 0);
  std::vector<std::string> replies = Run(Frame(R"({"command":"settings"})"));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_NE(replies[0].find("is not registered"), std::string::npos) << replies[0];

  std::string reregister = std::string("'") + DIALORA_REGSVR_PROGRAM + "' /s '" +
                           DIALORA_HOOK_LIBRARY + "'";
  ASSERT_EQ(std::system(reregister.c_str()), 0);
  // Points the class's InprocServer32 at a library file that does not exist, so registration
  // succeeds but loading fails.
  ASSERT_EQ(WriteRegString(RegRoot::ClassesRoot,
                           "CLSID\\{383D1CD3-210D-4F96-BD06-9E2A2EE0BF9F}\\InprocServer32", "",
                           (dir_ / "gone.so").string()),
            0);
  replies = Run(Frame(R"({"command":"settings"})"));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_NE(replies[0].find("cannot be loaded"), std::string::npos) << replies[0];
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(NativeHostTest, InstallWritesTheManifestNamingTheProgramWhereItLies) {
  // With XDG_CONFIG_HOME set to the test folder, --install without a folder writes below
  // dir_/chromium, and the manifest must name the host program by the path it was started with.
  std::string command = std::string("XDG_CONFIG_HOME='") + dir_.string() + "' '" +
                        DIALORA_NATIVE_HOST_PROGRAM + "' --install";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string manifest =
      testing::ReadFile(dir_ / "chromium/NativeMessagingHosts/com.kovra.dialora_hook.json");
  EXPECT_NE(manifest.find(std::string("\"path\": \"") + DIALORA_NATIVE_HOST_PROGRAM + "\""),
            std::string::npos)
      << manifest;
  // --uninstall given the folder explicitly removes the same file.
  command = std::string("'") + DIALORA_NATIVE_HOST_PROGRAM + "' --uninstall '" +
            (dir_ / "chromium").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_FALSE(fs::exists(dir_ / "chromium/NativeMessagingHosts/com.kovra.dialora_hook.json"));
}

}  // namespace
}  // namespace dialora
