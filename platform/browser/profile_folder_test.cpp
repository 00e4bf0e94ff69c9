#include "platform/browser/profile_folder.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/browser/test_browser.h"

namespace dialora {
namespace {

namespace fs = std::filesystem;

// Which folders a sweep removes: only ours whose owner lock is free; a held lock, a missing lock,
// a link or a file of our name keep what is there.
TEST(ProfileFolder, ASweepRemovesOnlyOurFoldersWhoseOwnerIsGone) {
  testing::TempFolder temp;
  const fs::path root = temp.path();
  // A process that made its folder and ended without removing it, as a kill ends it.
  pid_t child = fork();
  if (child == 0) {
    std::string error;
    ProfileFolder made = ProfileFolder::create(temp.path(), &error);
    std::ofstream(root / "made-by-child") << made.path();
    _exit(made.empty() ? 1 : 0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(status, 0);
  std::string childMade;
  std::ifstream(root / "made-by-child") >> childMade;
  ASSERT_TRUE(fs::exists(childMade));

  std::string error;
  ProfileFolder held = ProfileFolder::create(temp.path(), &error);
  ASSERT_FALSE(held.empty()) << error;
  EXPECT_TRUE(fs::exists(fs::path(held.path()) / "owner.lock"));
  EXPECT_FALSE(fs::exists(childMade));  // making a folder swept the dead one first

  fs::create_directory(root / "dialora-chromium-dead");
  std::ofstream(root / "dialora-chromium-dead" / "owner.lock") << "12345\n";
  fs::create_directory(root / "dialora-chromium-nolock");
  fs::create_directory(root / "elsewhere");
  std::ofstream(root / "elsewhere" / "owner.lock") << "1\n";
  fs::create_directory_symlink(root / "elsewhere", root / "dialora-chromium-link");
  std::ofstream(root / "dialora-chromium-file") << "x";
  fs::create_directory(root / "other-dead");
  std::ofstream(root / "other-dead" / "owner.lock") << "1\n";

  EXPECT_EQ(sweepStaleProfileFolders(temp.path()), 1);
  EXPECT_FALSE(fs::exists(root / "dialora-chromium-dead"));
  for (const char* kept : {"dialora-chromium-nolock", "dialora-chromium-link", "elsewhere",
                           "dialora-chromium-file", "other-dead"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(root / kept))) << kept;
  EXPECT_TRUE(fs::exists(held.path()));  // its owner lives: this process holds the lock
}

}  // namespace
}  // namespace dialora
