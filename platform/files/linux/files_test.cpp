/*
 * Tests of the Linux file layer, each run in a fresh folder of its own that SetUp makes with
 * mkdtemp under $TMPDIR (or /tmp) and TearDown removes with everything in it. Tests lay out
 * fixture files with the small helpers, call the layer's functions and check the outcome by
 * reading files back and comparing sorted folder listings. The link test runs only as root,
 * because only root can give files to another user.
 */
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/atomic_file.h"
#include "platform/files/folders.h"
#include "platform/files/read_file.h"

namespace dialora::files {
namespace {

namespace fs = std::filesystem;

// A user ID other than root's, given to files and folders in the link test so that they belong to
// someone else.
constexpr uid_t kOtherUser = 65534;

// A file that cannot be opened reads as empty text, which the link test relies on for a target
// that must still not exist.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Creates or truncates the file without checking for errors, so a failed fixture shows up only in
// later expectations.
void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class FilesTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX in place and makes the folder, so each test starts from an empty
  // folder nobody else uses.
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/filesXXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Sorted so that a whole listing can be compared with an expected list whatever order the folder
  // gives.
  std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

// Temporaries a killed writer left are cleared by the next writer of the same file; nothing else
// in the folder is touched.
TEST_F(FilesTest, ReplaceClearsOnlyItsOwnLeftovers) {
  const fs::path file = dir_ / "settings.xml";
  // With the prefix ".settings.xml." only a suffix of exactly six characters counts as a leftover:
  // ".settings.xml.Ab3xYz" and ".settings.xml.000000" go, while ".settings.xml.long123" (seven),
  // ".other.xml.Ab3xYz" (another file) and "settings.xml.Ab3xYz" (no leading dot) stay.
  for (const char* name : {".settings.xml.Ab3xYz", ".settings.xml.000000", ".settings.xml.long123",
                           ".other.xml.Ab3xYz", "settings.xml.Ab3xYz", "keep"}) {
    WriteFile(dir_ / name, "left over");
  }
  ASSERT_EQ(ReplaceFileAtomically(file.string(), "new", FileMode{}), FileStatus::kOk);
  EXPECT_EQ(ReadFile(file), "new");
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{".other.xml.Ab3xYz", ".settings.xml.long123",
                                                   "keep", "settings.xml", "settings.xml.Ab3xYz"}));
  // FileMode{} carries 0600, and without keepReplaced the new file gets exactly owner read and
  // write.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// A link at the path stays a link and the file it names is replaced, when that file (or, for a
// link to a missing file, its folder) has the link's owner.
TEST_F(FilesTest, LinkIsFollowedOnlyToItsOwnersFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make files of another user";
  struct Case {
    const char* name;
    bool targetExists;
    uid_t targetOwner;  // of the file, or of its folder when it does not exist
    FileStatus expected;
  };
  const Case cases[] = {
      {"own file", true, 0, FileStatus::kOk},
      {"own folder, no file yet", false, 0, FileStatus::kOk},
      {"another user's file", true, kOtherUser, FileStatus::kRefused},
      {"another user's folder", false, kOtherUser, FileStatus::kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path elsewhere = dir_ / c.name;
    fs::create_directories(elsewhere);
    fs::path target = elsewhere / "real.xml";
    if (c.targetExists) {
      WriteFile(target, "old");
      ASSERT_EQ(::chown(target.c_str(), c.targetOwner, c.targetOwner), 0);
    } else {
      ASSERT_EQ(::chown(elsewhere.c_str(), c.targetOwner, c.targetOwner), 0);
    }
    // The link sits in dir_ while its target lies in a subfolder of its own, so that subfolder can
    // be given another owner.
    fs::path link = dir_ / (std::string(c.name) + ".xml");
    fs::create_symlink(target, link);
    EXPECT_EQ(ReplaceFileAtomically(link.string(), "new", FileMode{}), c.expected);
    EXPECT_TRUE(fs::is_symlink(link));
    // A refusal leaves an existing target holding "old" and a missing target still missing, which
    // ReadFile reports as empty text.
    std::string expectedText = c.expected == FileStatus::kOk ? "new" : c.targetExists ? "old" : "";
    EXPECT_EQ(ReadFile(target), expectedText);
    // The target's folder holds only the target or nothing, so neither a success nor a refusal
    // leaves a temporary behind.
    EXPECT_EQ(Names(elsewhere).size(), expectedText.empty() ? 0u : 1u);
  }
}

// With a bound of 64 a 64-byte file is read and a 65-byte one is not; every failing case must
// leave the caller's text as "before".
TEST_F(FilesTest, ReadSmallFileTakesOnlyBoundedPlainFiles) {
  WriteFile(dir_ / "small", "text");
  WriteFile(dir_ / "exact", std::string(64, 'x'));
  WriteFile(dir_ / "large", std::string(65, 'x'));
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);  // no writer: reading would wait for ever
  fs::create_symlink("/dev/zero", dir_ / "zero");         // endless
  fs::create_directories(dir_ / "folder");
  struct Case {
    const char* name;
    FileStatus expected;
    std::string text;
  };
  const Case cases[] = {
      {"small", FileStatus::kOk, "text"},
      {"exact", FileStatus::kOk, std::string(64, 'x')},
      {"large", FileStatus::kTooLarge, "before"},
      {"fifo", FileStatus::kNotRegular, "before"},
      {"zero", FileStatus::kNotRegular, "before"},
      {"folder", FileStatus::kNotRegular, "before"},
      {"missing", FileStatus::kNotFound, "before"},
  };
  for (const Case& c : cases) {
    std::string text = "before";
    EXPECT_EQ(ReadSmallFile((dir_ / c.name).string(), 64, text), c.expected) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
}

TEST_F(FilesTest, MakeFoldersGivesNewFoldersTheMode) {
  fs::create_directories(dir_ / "old");
  fs::permissions(dir_ / "old", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // Only "a" and "b" are new; the existing "old" must keep its 0750.
  ASSERT_EQ(MakeFolders((dir_ / "old" / "a" / "b").string(), 0700), FileStatus::kOk);
  for (const char* made : {"old/a", "old/a/b"}) {
    EXPECT_EQ(fs::status(dir_ / made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
  }
  EXPECT_EQ(fs::status(dir_ / "old").permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  WriteFile(dir_ / "file", "x");
  // A path below a plain file can never become a folder, whatever status comes back.
  EXPECT_NE(MakeFolders((dir_ / "file" / "sub").string(), 0700), FileStatus::kOk);
}

}  // namespace
}  // namespace dialora::files
