// The frame channel between real processes: exact frames, refused frames, other users.
#include <grp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/channel/frame_channel.h"

namespace dialora::channel {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr uid_t kOtherUser = 65534;  // nobody

std::string Header(std::uint32_t kind, std::uint32_t length) {
  std::string header;
  for (std::uint32_t value : {kind, length}) {
    for (int i = 0; i < 4; ++i) header += static_cast<char>((value >> (8 * i)) & 0xff);
  }
  return header;
}

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/channelXXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);  // mode 0700
    dir_ = pattern;
    path_ = (dir_ / "listener").string();
  }
  void TearDown() override {
    if (server_.joinable()) server_.join();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Listens at path_ and serves for `serving` on a thread of its own, recording every frame.
  void StartListener(milliseconds serving = milliseconds(1500)) {
    ASSERT_TRUE(listener_.Listen(path_));
    auto deadline = std::chrono::steady_clock::now() + serving;
    server_ = std::thread([this, deadline] {
      listener_.Serve(deadline, [this](std::uint32_t kind, std::string_view bytes) {
        std::lock_guard lock(mutex_);
        frames_.emplace_back(kind, std::string(bytes));
      });
    });
  }

  std::vector<std::pair<std::uint32_t, std::string>> Frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }

  bool SendFrame(std::uint32_t kind, const std::string& bytes) {
    FrameSender sender;
    return sender.Connect(path_) && sender.Send(kind, bytes, milliseconds(10000));
  }

  fs::path dir_;
  std::string path_;
  FrameListener listener_;
  std::thread server_;
  std::mutex mutex_;
  std::vector<std::pair<std::uint32_t, std::string>> frames_;  // guarded by mutex_
};

TEST_F(ChannelTest, CarriesKindAndExactlyTheBytesAndOnlyWholeFramesUpToTheBound) {
  StartListener();
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  std::string withZero("a\0b\n", 4);
  std::string largest(kMaxFrameBytes, 'x');
  EXPECT_TRUE(SendFrame(1, withZero));
  EXPECT_TRUE(SendFrame(2, ""));
  EXPECT_TRUE(SendFrame(0xfffffffe, largest));

  // Refused or incomplete frames reach no handler, and serving goes on.
  std::vector<std::string> refused = {
      Header(1, kMaxFrameBytes + 1),        // too long: refused before reading
      Header(1, 0xffffffff) + "abc",        // far too long
      Header(1, 10) + "short",              // ends early
      std::string("\x01\x00\x00", 3),       // not even a header
  };
  for (const std::string& raw : refused) {
    FrameSender sender;
    ASSERT_TRUE(sender.Connect(path_));
    sender.SendRaw(raw);
  }
  FrameSender tooLong;
  ASSERT_TRUE(tooLong.Connect(path_));
  EXPECT_FALSE(tooLong.Send(1, std::string(kMaxFrameBytes + 1, 'y'), milliseconds(10000)));
  EXPECT_TRUE(SendFrame(1, "after"));

  server_.join();
  listener_.Close();
  std::vector<std::pair<std::uint32_t, std::string>> expected = {
      {1, withZero}, {2, ""}, {0xfffffffe, largest}, {1, "after"}};
  EXPECT_EQ(Frames(), expected);
  EXPECT_FALSE(fs::exists(path_)) << "the listener removes its socket file";
}

TEST_F(ChannelTest, NobodyListeningAndWhatMayBeReplaced) {
  FrameSender sender;
  EXPECT_FALSE(sender.Connect(path_));
  EXPECT_FALSE(sender.Send(1, "x", milliseconds(100)));

  // A socket file left by a listener that is gone is replaced.
  int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  ASSERT_TRUE(fs::is_socket(path_));
  EXPECT_FALSE(sender.Connect(path_));
  StartListener(milliseconds(500));
  EXPECT_TRUE(SendFrame(1, "x"));
  server_.join();

  // Anything else in its place is left alone.
  FrameListener other;
  std::string plain = (dir_ / "plain").string();
  { std::FILE* f = std::fopen(plain.c_str(), "w"); std::fclose(f); }
  EXPECT_FALSE(other.Listen(plain));
  EXPECT_TRUE(fs::is_regular_file(plain));
}

// A child that becomes the other user and tries to deliver a frame; its exit code is 0 when it
// could connect, 1 when it could not, 2 when it could not become the other user.
int DeliverAsOtherUser(const std::string& path, bool& delivered) {
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) {
      ::_exit(2);
    }
    FrameSender sender;
    if (!sender.Connect(path)) ::_exit(1);
    ::_exit(sender.Send(1, "from another user", milliseconds(3000)) ? 3 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  delivered = code == 3;
  return code;
}

TEST_F(ChannelTest, AnotherUsersProcessIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  StartListener(milliseconds(3000));
  bool delivered = false;
  // The folder and the socket file's mode keep the other user from connecting at all.
  EXPECT_EQ(DeliverAsOtherUser(path_, delivered), 1);
  // With both opened up, the connection is made but the peer check drops it unread.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(path_, fs::perms::all);
  EXPECT_EQ(DeliverAsOtherUser(path_, delivered), 0);
  EXPECT_FALSE(delivered);
  EXPECT_TRUE(SendFrame(1, "same user"));
  server_.join();
  std::vector<std::pair<std::uint32_t, std::string>> expected = {{1, "same user"}};
  EXPECT_EQ(Frames(), expected);
}

}  // namespace
}  // namespace dialora::channel
