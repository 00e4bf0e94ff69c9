// The user's runtime folder and lock files.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/files/lock_file.h"
#include "platform/files/user_runtime_folder.h"

namespace dialora::files {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Each test gets a fresh folder under $TMPDIR, or /tmp when it is unset or empty. XDG_RUNTIME_DIR
// is saved and later restored, so a test that changes it does not leak the change.
class RuntimeFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/runtimeXXXXXX";
    // mkdtemp fills in the XXXXXX in place and creates the folder with mode 0700.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    if (saved != nullptr) saved_ = saved;
  }
  void TearDown() override {
    // An empty saved_ means the variable was unset, so it is unset again rather than set to an
    // empty string.
    if (saved_) {
      ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path dir_;
  std::optional<std::string> saved_;
};

TEST_F(RuntimeFolderTest, TakesAPrivateRuntimeDirAndFallsBackFromAnyOther) {
  fs::create_directory(dir_ / "private");
  ::chmod((dir_ / "private").c_str(), 0700);
  fs::create_directory(dir_ / "open");
  ::chmod((dir_ / "open").c_str(), 0755);
  fs::create_directory_symlink(dir_ / "private", dir_ / "link");

  std::string folder;
  ::setenv("XDG_RUNTIME_DIR", (dir_ / "private").c_str(), 1);
  ASSERT_TRUE(UserRuntimeFolder(folder));
  EXPECT_EQ(folder, (dir_ / "private").string());

  std::string fallback = "/tmp/dialora-" + std::to_string(::geteuid());
  // Each is refused for one reason: "open" has group and other rights, "link" is a symbolic link
  // (lstat sees the link), "relative" lacks a leading '/', and "missing" fails lstat.
  for (const fs::path& refused : {dir_ / "open", dir_ / "link", fs::path("relative"),
                                  dir_ / "missing"}) {
    ::setenv("XDG_RUNTIME_DIR", refused.c_str(), 1);
    ASSERT_TRUE(UserRuntimeFolder(folder)) << refused;
    EXPECT_EQ(folder, fallback) << refused;
  }
  struct stat info{};
  ASSERT_EQ(::lstat(fallback.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Two objects in one process conflict because each opens its own descriptor.
TEST_F(RuntimeFolderTest, LockFileHasOneHolderAndIsFreedWhenItsProcessEnds) {
  std::string path = (dir_ / "name.lock").string();
  LockFile first(path), second(path);
  ASSERT_TRUE(first.IsOpen());
  ASSERT_TRUE(second.IsOpen());
  EXPECT_TRUE(first.Lock(milliseconds(0)));
  EXPECT_FALSE(second.Lock(milliseconds(50)));
  first.Unlock();
  EXPECT_TRUE(second.Lock(milliseconds(0)));
  second.Close();
  EXPECT_FALSE(second.IsOpen());

  // A process that takes the lock and dies without giving it up does not keep it.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The child takes the lock, reports over the pipe and waits in pause. SIGKILL runs no
  // destructor, so only the system closing its descriptor can free the lock.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LockFile held(path);
    char ok = held.Lock(milliseconds(1000)) ? 1 : 0;
    (void)!::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 1);
  EXPECT_FALSE(first.Lock(milliseconds(20)));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // After waitpid the child is gone, and with it its hold.
  EXPECT_TRUE(first.Lock(milliseconds(1000)));
  ::close(ready[0]);
  ::close(ready[1]);

  // A link in the lock file's place is not followed.
  fs::create_symlink(dir_ / "elsewhere", dir_ / "linked.lock");
  // O_NOFOLLOW makes the open fail, so O_CREAT does not create the link's target either.
  EXPECT_FALSE(LockFile((dir_ / "linked.lock").string()).IsOpen());
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
}

}  // namespace
}  // namespace dialora::files
