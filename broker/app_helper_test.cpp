// The broker program and its client as real processes: each test has its own hives, its own
// runtime folder and an installation whose AppHelper counts its starts before running the
// broker.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "broker/request_handler.h"
#include "config/broker/broker_client.h"
#include "config/broker/broker_names.h"
#include "config/broker/named_mutex.h"
#include "config/broker/reg_operation.h"
#include "config/registry/registry_store.h"
#include "platform/channel/frame_channel.h"
#include "testing/child_process.h"
#include "testing/files.h"
#include "testing/hive_test.h"

namespace dialora {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The real broker program, run directly by some tests and through the counting helper by the
// client.
constexpr char kProgram[] = DIALORA_APP_HELPER_PROGRAM;
constexpr unsigned kOtherUser = 65534;  // nobody

// A set-dword request for the given key and value, aimed at the current user's root unless `root`
// says otherwise.
CAppVistaRegOperation SetDword(const std::string& keyPath, const std::string& name,
                               std::uint32_t value, std::int64_t root = kHkeyCurrentUser) {
  CAppVistaRegOperation request;
  request.dwRegOperationType = RegOpSetDword;
  request.hKey = root;
  request.sKeyPath = keyPath;
  request.sValueName = name;
  request.dwValueValue = value;
  return request;
}

class AppHelperTest : public testing::HiveTest {
 protected:
  // Each test gets an owner-only runtime folder named by XDG_RUNTIME_DIR, so the broker's socket
  // path lands inside it.
  void SetUp() override {
    HiveTest::SetUp();
    runtime_ = dir_ / "runtime";
    fs::create_directory(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    runtimeEnv_.emplace("XDG_RUNTIME_DIR", runtime_.string());
    ASSERT_TRUE(BrokerSocketPath(socket_));
    ASSERT_EQ(socket_, (runtime_ / kBrokerName).string());

    starts_ = dir_ / "starts";
    fs::path helper = dir_ / "install" / "counting-helper";
    // The helper adds one line to the starts file, then replaces itself with the real program,
    // passing its arguments on.
    testing::WriteFile(helper, "#!/bin/sh\necho started >> '" + starts_.string() +
                                   "'\nexec '" + kProgram + "' \"$@\"\n");
    fs::permissions(helper, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    // InstallPath and AppHelper in the machine hive point the client at the counting helper;
    // removing AppHelper leaves the client nothing to start.
    ASSERT_EQ(WriteRegString(RegRoot::LocalMachine, kProductKey, "InstallPath",
                             (dir_ / "install").string()), 0);
    ASSERT_EQ(WriteRegString(RegRoot::LocalMachine, kProductKey, "AppHelper", "counting-helper"),
              0);
  }

  // Every broker started during the test has stopped serving once its lock is free again.
  void TearDown() override {
    // Lock only succeeds once no broker holds it, so this waits up to 20000 ms for every broker
    // started by the test to finish.
    NamedMutex lock(kBrokerLockName);
    EXPECT_TRUE(lock.Lock(20000));
  }

  // How often the installation's AppHelper was started.
  int Starts() const {
    // Each start writes one line, so counting newlines counts starts.
    std::string log = testing::ReadFile(starts_);
    return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
  }

  // Waits until a broker listens (without connecting, which would hold it up).
  bool WaitForSocket() const {
    // Polls every 10 ms, up to 2000 times (about 20 s).
    for (int i = 0; i < 2000; ++i) {
      if (fs::is_socket(socket_)) return true;
      std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
  }

  // Sends one frame to whatever broker runs now, starting none: true once it was handled.
  bool SendNow(std::uint32_t kind, const std::string& text) const {
    channel::FrameSender sender;
    return sender.Connect(socket_) && sender.Send(kind, text, milliseconds(10000));
  }

  // Sends one frame to a broker, started through the client when none runs; tries again when
  // that broker's time ran out just in between.
  bool SendToABroker(std::uint32_t kind, const std::string& text) const {
    // The probe request makes sure a broker runs, starting one through the client if needed. The
    // frame is then sent to it, with up to three tries in case that broker's time ran out in
    // between.
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (RequestSetDword(kProductKey, "Probe", 0) == 0 && SendNow(kind, text)) return true;
    }
    return false;
  }

  // Empty when the value cannot be read, for example when it was never written.
  std::optional<std::uint32_t> UserDword(const std::string& key, const std::string& name) const {
    std::uint32_t value = 0;
    if (ReadRegDword(RegRoot::CurrentUser, key, name, value) != 0) return std::nullopt;
    return value;
  }

  fs::path runtime_, starts_;
  std::string socket_;
  std::optional<testing::ScopedEnvironment> runtimeEnv_;
};

TEST_F(AppHelperTest, StartsTheBrokerWhenNoneRunsAndTheValueIsWritten) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SetUpdateTimestamp(1765800000u, true), 0);
  RecordProperty("delivery_with_start_ms",  // a figure for the record, not a check
                 static_cast<int>(std::chrono::duration_cast<milliseconds>(
                                      std::chrono::steady_clock::now() - start).count()));
  EXPECT_EQ(UserDword(kProductKey, "UpdateTimestamp"), 1765800000u);
  // Started once as a rule; a machine too slow to listen within 100 ms may start more copies,
  // which end on the lock.
  EXPECT_GE(Starts(), 1);
  EXPECT_LE(Starts(), 5);

  // Without the flag the value is written directly, and no broker is asked.
  int starts = Starts();
  EXPECT_EQ(SetUpdateTimestamp(42, false), 0);
  EXPECT_EQ(UserDword(kProductKey, "UpdateTimestamp"), 42u);
  EXPECT_EQ(Starts(), starts);
}

TEST_F(AppHelperTest, ARunningBrokerGetsOneFrameWithExactlyTheRequestText) {
  // A stand-in broker that records what reaches it.
  channel::FrameListener standIn;
  // Listening before the client runs makes the client find a broker already serving, so it sends
  // instead of starting one.
  ASSERT_TRUE(standIn.Listen(socket_));
  std::vector<std::pair<std::uint32_t, std::string>> frames;
  std::thread serving([&] {
    // The handler fills frames on the serving thread; frames is read only after join.
    standIn.Serve(std::chrono::steady_clock::now() + milliseconds(2000),
                  [&](std::uint32_t kind, std::string_view bytes) {
                    frames.emplace_back(kind, std::string(bytes));
                  });
  });
  EXPECT_EQ(SetUpdateTimestamp(1765800001u, true), 0);
  serving.join();
  standIn.Close();

  std::vector<std::pair<std::uint32_t, std::string>> expected = {
      {1, WriteRequestText(SetDword(kProductKey, "UpdateTimestamp", 1765800001u))}};
  EXPECT_EQ(frames, expected);
  EXPECT_EQ(Starts(), 0);
  // The recording listener carries nothing out, so the value stays unwritten and no helper was
  // started.
  EXPECT_EQ(UserDword(kProductKey, "UpdateTimestamp"), std::nullopt);
}

TEST_F(AppHelperTest, NoInstallationFactsNoBroker) {
  ASSERT_EQ(DeleteRegValue(RegRoot::LocalMachine, kProductKey, "AppHelper"), 0);
  // With AppHelper gone, the client fails with -1 and starts nothing.
  EXPECT_EQ(RequestSetDword(kProductKey, "UpdateTimestamp", 1), -1);
  EXPECT_EQ(Starts(), 0);
}

TEST_F(AppHelperTest, KeyPathWithAnAmpersandIsStoredAsItIs) {
  // Ampersands and angle brackets in the key must round-trip through the request text unchanged.
  const std::string key = std::string(kProductKey) + "\\Tom & Jerry <&amp;>";
  EXPECT_EQ(RequestSetDword(key, "Value", 7), 0);
  EXPECT_EQ(UserDword(key, "Value"), 7u);
}

TEST_F(AppHelperTest, CarriesOutOnlyRequestsForTheProductKeyOfTheCurrentUser) {
  struct Case {
    const char* what;
    std::uint32_t kind;
    CAppVistaRegOperation request;
    bool carriedOut;
  };
  const std::string product = kProductKey;
  CAppVistaRegOperation unknown = SetDword(product, "Unknown", 9);
  unknown.dwRegOperationType = 9;
  // The first three cases must be carried out; the others must write nothing.
  const Case cases[] = {
      {"the product key", 1, SetDword(product, "A", 1), true},
      {"a key below in other letter case", 1, SetDword("SOFTWARE\\kovra\\DIALORAHOOK\\Sub", "B", 2),
       true},
      {"bits above the low 32 of hKey", 1, SetDword(product, "C", 3, 0x180000001LL), true},
      {"HKEY_LOCAL_MACHINE", 1, SetDword(product, "D", 4, kHkeyLocalMachine), false},
      {"another key of the user", 1, SetDword("Software\\Other", "E", 5), false},
      {"a longer key name", 1, SetDword(product + "X", "F", 6), false},
      {"the key above", 1, SetDword("Software\\Kovra", "G", 7), false},
      {"dwData 2", 2, SetDword(product, "H", 8), false},
      {"operation 9", 1, unknown, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SendToABroker(c.kind, WriteRequestText(c.request))) << c.what;
    const auto& r = c.request;
    std::uint32_t value = 0;
    if (c.carriedOut) {
      EXPECT_EQ(UserDword(r.sKeyPath, r.sValueName), r.dwValueValue) << c.what;
    } else {
      EXPECT_EQ(UserDword(r.sKeyPath, r.sValueName), std::nullopt) << c.what;
      // A refused request must not have been written to the machine hive either.
      EXPECT_NE(ReadRegDword(RegRoot::LocalMachine, r.sKeyPath, r.sValueName, value), 0) << c.what;
    }
  }

  // The other operations, in turn.
  const std::string made = product + "\\Made";
  // Builds each request from SetDword and swaps in the operation and string, delivering through
  // the client's DeliverToBroker.
  auto send = [&](std::int32_t operation, const std::string& key, const std::string& name,
                  const std::string& text) {
    CAppVistaRegOperation request = SetDword(key, name, 0);
    request.dwRegOperationType = operation;
    request.sValueValue = text;
    ASSERT_EQ(DeliverToBroker(WriteRequestText(request)), 0);
  };
  // The operations run in order: create the key, set a string, delete that value, then delete the
  // key. Each check depends on the step before it.
  send(RegOpCreateKey, made, "", "");
  EXPECT_TRUE(CreateRegKey(RegRoot::CurrentUser, made));
  registry::Key key;
  EXPECT_EQ(registry::Key::Open(registry::RootKey::CurrentUser, made, registry::kRead, key),
            registry::Status::kOk);
  send(RegOpSetString, made, "Text", "a <b> & \"c\"");
  std::string text;
  EXPECT_EQ(ReadRegString(RegRoot::CurrentUser, made, "Text", text), 0);
  EXPECT_EQ(text, "a <b> & \"c\"");
  send(RegOpDeleteValue, made, "Text", "");
  EXPECT_NE(ReadRegString(RegRoot::CurrentUser, made, "Text", text), 0);
  send(RegOpDeleteKey, made, "", "");
  EXPECT_EQ(registry::Key::Open(registry::RootKey::CurrentUser, made, registry::kRead, key),
            registry::Status::kNotFound);
  // Deleting the Made subkey leaves values of the product key itself in place.
  EXPECT_EQ(UserDword(product, "A"), 1u) << "the key above is untouched";
}

// The broker is started directly here, so the helper's start count plays no part.
TEST_F(AppHelperTest, ATruncatedRequestIsIgnoredAndTheBrokerKeepsServing) {
  testing::ChildProcess broker({kProgram});
  ASSERT_TRUE(WaitForSocket());
  const std::string text = WriteRequestText(SetDword(kProductKey, "UpdateTimestamp", 11));
  // Keeps the opening dwValueValue tag (14 characters) and the two characters after it, dropping
  // the closing tag and all that follows.
  const std::string cut = text.substr(0, text.find("<dwValueValue>") + 16);
  // The frame counts as handled even though its request is not carried out.
  EXPECT_TRUE(SendNow(1, cut));
  EXPECT_EQ(UserDword(kProductKey, "UpdateTimestamp"), std::nullopt);
  // The same copy takes the next request: nothing else could have started one.
  EXPECT_TRUE(SendNow(1, text));
  EXPECT_EQ(UserDword(kProductKey, "UpdateTimestamp"), 11u);
  int code = -2;
  ASSERT_TRUE(broker.WaitForEnd(milliseconds(30000), &code));
  EXPECT_EQ(code, 0);
}

// Both copies race for the lock; the one that cannot take it within the lock wait ends with 0.
TEST_F(AppHelperTest, TwoCopiesStartedTogetherOneServesBothRequests) {
  testing::ChildProcess first({kProgram});
  testing::ChildProcess second({kProgram});
  int code = -2;
  bool firstEnded = false, secondEnded = false;
  // Polls every 10 ms for up to about 30 s until one copy ends. The second copy is checked only
  // while the first is still running, so code belongs to the copy that ended.
  for (int i = 0; i < 3000 && !firstEnded && !secondEnded; ++i) {
    firstEnded = first.Ended(&code);
    secondEnded = !firstEnded && second.Ended(&code);
    std::this_thread::sleep_for(milliseconds(10));
  }
  ASSERT_TRUE(firstEnded || secondEnded);
  EXPECT_EQ(code, 0) << "the copy that found the lock taken";
  // The copy that did not end holds the lock and must serve both requests.
  testing::ChildProcess& serving = firstEnded ? second : first;
  ASSERT_FALSE(serving.Ended()) << "the other copy serves";
  ASSERT_TRUE(WaitForSocket());
  EXPECT_TRUE(SendNow(1, WriteRequestText(SetDword(kProductKey, "One", 1))));
  EXPECT_TRUE(SendNow(1, WriteRequestText(SetDword(kProductKey, "Two", 2))));
  EXPECT_EQ(UserDword(kProductKey, "One"), 1u);
  EXPECT_EQ(UserDword(kProductKey, "Two"), 2u);
  ASSERT_TRUE(serving.WaitForEnd(milliseconds(30000), &code));
  EXPECT_EQ(code, 0);
}

TEST_F(AppHelperTest, EndsByItselfUnderAStreamOfRequests) {
  testing::ChildProcess broker({kProgram});
  ASSERT_TRUE(WaitForSocket());
  int code = -2, handled = 0;
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::uint32_t value = 0;
  // Requests are sent back to back; the broker must still end by itself, because its serving time
  // counts from its start.
  while (!broker.Ended(&code) && std::chrono::steady_clock::now() < giveUp) {
    if (SendNow(1, WriteRequestText(SetDword(kProductKey, "Stream", ++value)))) ++handled;
  }
  ASSERT_TRUE(broker.Ended(&code)) << "still serving after a minute";
  EXPECT_EQ(code, 0);
  EXPECT_GT(handled, 0);
  RecordProperty("requests_handled", handled);  // a figure for the record, not a check
  // The broker's socket must be gone once it has ended.
  EXPECT_FALSE(fs::exists(socket_)) << "the socket goes with the broker";
}

TEST_F(AppHelperTest, AnotherUsersProcessIsRefused) {
  if (!testing::RunningAsRoot()) GTEST_SKIP() << "needs root to run a child as another user";
  testing::ChildProcess broker({kProgram});
  ASSERT_TRUE(WaitForSocket());
  const std::string text = WriteRequestText(SetDword(kProductKey, "UpdateTimestamp", 666));
  // Runs as uid 65534 and reports 1 when it cannot connect, 0 when it connects but the send is not
  // handled, and 3 when the send is handled.
  auto tryAsOtherUser = [&] {
    return testing::RunAsUser(kOtherUser, [&] {
      channel::FrameSender sender;
      if (!sender.Connect(socket_)) return 1;
      return sender.Send(1, text, milliseconds(3000)) ? 3 : 0;
    });
  };
  // The runtime folder and the socket's mode keep the other user out altogether.
  EXPECT_EQ(tryAsOtherUser(), 1);
  // Opened up by hand, the connection is made, but the broker drops it unread.
  fs::permissions(dir_, fs::perms::others_exec, fs::perm_options::add);
  // Opening the folders and the socket lets the connection be made; only the broker's peer check
  // then turns it away.
  fs::permissions(runtime_, fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(socket_, fs::perms::all);
  EXPECT_EQ(tryAsOtherUser(), 0);
  EXPECT_EQ(UserDword(kProductKey, "UpdateTimestamp"), std::nullopt);

  // With the folder owner-only again, a request from the same user still works, so the broker kept
  // serving after dropping the other user.
  fs::permissions(runtime_, fs::perms::owner_all);
  EXPECT_TRUE(SendNow(1, WriteRequestText(SetDword(kProductKey, "UpdateTimestamp", 5))));
  EXPECT_EQ(UserDword(kProductKey, "UpdateTimestamp"), 5u);
}

// Matches the product key or a key below it, in any letter case. Only a backslash counts as the
// boundary, so a longer name, the parent key, forward slashes and the empty path are rejected.
TEST(ProductKey, BelowOrEqualInAnyLetterCase) {
  EXPECT_TRUE(IsProductKeyOrBelow("Software\\Kovra\\DialoraHook"));
  EXPECT_TRUE(IsProductKeyOrBelow("software\\KOVRA\\dialorahook\\imgs\\x"));
  EXPECT_FALSE(IsProductKeyOrBelow("Software\\Kovra\\DialoraHookX"));
  EXPECT_FALSE(IsProductKeyOrBelow("Software\\Kovra"));
  EXPECT_FALSE(IsProductKeyOrBelow("Software/Kovra/DialoraHook"));
  EXPECT_FALSE(IsProductKeyOrBelow(""));
}

}  // namespace
}  // namespace dialora
