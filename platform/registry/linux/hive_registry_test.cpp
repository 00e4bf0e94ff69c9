/*
 * Exercises the registry API against hive files on disk. Each fixture test works in its own
 * folder, where the machine hive and a user hive are separate REGEDIT4 text files. The tests check
 * query answers and access rights, and that hive files appear only on the first real change and
 * get fixed modes. They also check that the classes root lives inside the machine hive and that a
 * hive which does not parse is never overwritten. Further tests cover .reg import and export,
 * links at the hive path, refused names and depths, read-only folders, kept owner and mode, and
 * the default hive paths taken from the environment.
 */
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "testing/files.h"
#include "testing/hive_test.h"

namespace dialora::registry {
namespace {

namespace fs = std::filesystem;

using testing::ReadFile;
using testing::WriteFile;

// Each test gets its own folder with both hives inside, named through the environment.
class HiveRegistryTest : public testing::HiveTest {
 protected:
  // The user hive lies one folder deeper than the machine hive, so a test can check that a call
  // which changes nothing leaves not even that folder behind.
  HiveRegistryTest() : HiveTest("machine/machine.reg", "home/dialora/user.reg") {}
};

TEST_F(HiveRegistryTest, QueryAnswersLikeTheRegistry) {
  Key key;
  ASSERT_EQ(Key::Create(RootKey::CurrentUser, "Software\\Kovra", kAllAccess, key), Status::kOk);
  // 5000 bytes is more than the 16-byte buffer below holds and less than the 6000-byte one, so one
  // value yields both the kMoreData and the full-read answers.
  const std::string data(5000, 'x');
  ASSERT_EQ(key.SetValue("Big", kRegSz, data.data(), 5000), Status::kOk);

  // The marker lets the test see that a too-small query leaves the buffer as it was, while size
  // and type still report 5000 and kRegSz.
  char small[16] = "untouched";
  std::uint32_t size = sizeof small;
  std::uint32_t type = 0;
  // Value names match without regard to case: set as Big, found as big and BIG.
  EXPECT_EQ(key.QueryValue("big", &type, small, &size), Status::kMoreData);
  EXPECT_EQ(size, 5000u);
  EXPECT_EQ(type, kRegSz);
  EXPECT_STREQ(small, "untouched");

  size = 0;
  EXPECT_EQ(key.QueryValue("BIG", nullptr, nullptr, &size), Status::kOk);  // size only
  EXPECT_EQ(size, 5000u);

  std::string buffer(6000, '\0');
  size = 6000;
  // A larger buffer gets the data whole, and size shrinks from 6000 to the 5000 bytes really
  // written.
  EXPECT_EQ(key.QueryValue("Big", &type, buffer.data(), &size), Status::kOk);
  EXPECT_EQ(size, 5000u);
  EXPECT_EQ(buffer.substr(0, size), data);

  EXPECT_EQ(key.QueryValue("Missing", &type, buffer.data(), &size), Status::kNotFound);
  Key readOnly;
  // Key paths fold case too, and a key opened with only kQueryValue refuses both kinds of change.
  ASSERT_EQ(Key::Open(RootKey::CurrentUser, "SOFTWARE\\KOVRA", kQueryValue, readOnly), Status::kOk);
  EXPECT_EQ(readOnly.SetValue("x", kRegDword, "\1\0\0\0", 4), Status::kAccessDenied);
  EXPECT_EQ(readOnly.DeleteValue("Big"), Status::kAccessDenied);
}

TEST_F(HiveRegistryTest, MissingHivesReadAsMissingAndTheFirstWriteCreatesThem) {
  Key key;
  EXPECT_EQ(Key::Open(RootKey::CurrentUser, "", kRead, key), Status::kOk);  // roots always exist
  std::uint32_t size = 0;
  EXPECT_EQ(key.QueryValue("x", nullptr, nullptr, &size), Status::kNotFound);
  // With no hive file yet, a subkey and its tree read as kNotFound, not kDamaged.
  EXPECT_EQ(Key::Open(RootKey::CurrentUser, "Software", kRead, key), Status::kNotFound);
  EXPECT_EQ(DeleteKeyTree(RootKey::CurrentUser, "Software"), Status::kNotFound);
  bool created = false;
  // Creating the root itself changes nothing: created stays false and no file or folder is
  // written.
  EXPECT_EQ(Key::Create(RootKey::CurrentUser, "", kAllAccess, key, &created), Status::kOk);
  EXPECT_FALSE(created);
  EXPECT_FALSE(fs::exists(user_.parent_path()));  // nothing changed, nothing written

  // Each missing level is written as its own section, as the file text below shows, and the user
  // hive gets mode 0600.
  ASSERT_EQ(Key::Create(RootKey::CurrentUser, "Software\\Kovra", kAllAccess, key, &created),
            Status::kOk);
  EXPECT_TRUE(created);
  EXPECT_EQ(fs::status(user_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadFile(user_),
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\n[HKEY_CURRENT_USER\\Software\\Kovra]\n\n");
  // The machine hive is made readable by group and others as well (0644).
  ASSERT_EQ(Key::Create(RootKey::LocalMachine, "Software", kAllAccess, key), Status::kOk);
  EXPECT_EQ(fs::status(machine_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  // The folder's first entry must be the hive itself, not a leftover temporary file.
  EXPECT_EQ(fs::directory_iterator(machine_.parent_path())->path(), machine_);  // no temp files left
}

TEST_F(HiveRegistryTest, ClassesRootIsTheMachineHivesSoftwareClasses) {
  Key key;
  // A key under the classes root lands in the machine hive under Software\Classes, and the empty
  // value name is written as @.
  ASSERT_EQ(Key::Create(RootKey::ClassesRoot, "CLSID\\{1}", kAllAccess, key), Status::kOk);
  // The 7 bytes include the final zero, which the quoted form in the file leaves out.
  ASSERT_EQ(key.SetValue("", kRegSz, "Module\0", 7), Status::kOk);
  EXPECT_NE(ReadFile(machine_).find("[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{1}]\n@=\"Module\"\n"),
            std::string::npos);
  // Opened through the machine root in other letter case, the data still carries its zero byte.
  ASSERT_EQ(Key::Open(RootKey::LocalMachine, "software\\classes\\clsid\\{1}", kRead, key), Status::kOk);
  std::vector<Value> values;
  ASSERT_EQ(key.EnumValues(values), Status::kOk);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].data, std::string("Module\0", 7));
  Key classes;
  ASSERT_EQ(Key::Open(RootKey::ClassesRoot, "", kRead, classes), Status::kOk);
  std::vector<std::string> names;
  ASSERT_EQ(classes.EnumSubKeys(names), Status::kOk);
  EXPECT_EQ(names, std::vector<std::string>{"CLSID"});
  // The classes root itself cannot be deleted, while deleting its CLSID subkey leaves
  // Software\Classes in place.
  EXPECT_EQ(DeleteKeyTree(RootKey::ClassesRoot, ""), Status::kInvalidArgument);
  EXPECT_EQ(DeleteKeyTree(RootKey::ClassesRoot, "clsid"), Status::kOk);
  EXPECT_EQ(Key::Open(RootKey::LocalMachine, "Software\\Classes", kRead, key), Status::kOk);
  EXPECT_EQ(Key::Open(RootKey::LocalMachine, "Software\\Classes\\CLSID", kRead, key), Status::kNotFound);
}

// A hive that does not parse reads as missing values, and no write touches it.
TEST_F(HiveRegistryTest, DamagedHiveIsNeverWritten) {
  // Only the last line is bad (its dword data is not hex), yet the whole file counts as damaged.
  const std::string damaged =
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kovra\\DialoraHook]\n"
      "\"CustomRegExp\"=\"[0-9]{6,}\"\n\"Broken\"=dword:xyz\n";
  WriteFile(user_, damaged);
  Key key;
  // Reading fails, while every change aimed at this hive, an import naming its root included,
  // reports kDamaged and leaves the bytes unchanged.
  EXPECT_NE(Key::Open(RootKey::CurrentUser, "Software\\Kovra\\DialoraHook", kRead, key), Status::kOk);
  EXPECT_EQ(Key::Create(RootKey::CurrentUser, "Software\\Kovra\\DialoraHook", kAllAccess, key),
            Status::kDamaged);
  EXPECT_EQ(Key::Create(RootKey::CurrentUser, "Other", kAllAccess, key), Status::kDamaged);
  EXPECT_EQ(DeleteKeyTree(RootKey::CurrentUser, "Software"), Status::kDamaged);
  std::string error;
  EXPECT_EQ(ImportRegText("REGEDIT4\n[HKEY_CURRENT_USER\\X]\n", error), Status::kDamaged);
  EXPECT_EQ(ReadFile(user_), damaged);
  // The machine hive is a different file and is still written.
  EXPECT_EQ(Key::Create(RootKey::LocalMachine, "Software", kAllAccess, key), Status::kOk);
}

// A key opened before the hive file was damaged by hand fails on its next write too.
TEST_F(HiveRegistryTest, OpenKeyOnAHiveDamagedLaterFailsToWrite) {
  Key key;
  ASSERT_EQ(Key::Create(RootKey::CurrentUser, "K", kAllAccess, key), Status::kOk);
  // Data in no known form makes the hive damaged after the key was opened.
  WriteFile(user_, "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"a\"=junk\n");
  EXPECT_EQ(key.SetValue("UpdateTimestamp", kRegDword, "\1\0\0\0", 4), Status::kDamaged);
  EXPECT_EQ(key.DeleteValue("a"), Status::kDamaged);
  EXPECT_EQ(ReadFile(user_), "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"a\"=junk\n");
}

TEST_F(HiveRegistryTest, ImportAndExportRoundTrip) {
  // The text is in exactly the form export writes: a blank line after the header and after each
  // section, dword data as 8 lower-case hex digits, and data with no quoted form as hex(type).
  const std::string text =
      "REGEDIT4\n\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Kovra\\DialoraHook]\n"
      "\"InstallPath\"=\"/opt/dialora\"\n"
      "\"CurrentVersion\"=dword:0000007b\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Kovra\\DialoraHook\\imgs]\n"
      "\"voip_extension_start\"=\"start.gif\"\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\Kovra\\DialoraHook]\n"
      "\"Raw\"=hex(1):61,62\n"
      "\n";
  std::string error;
  ASSERT_EQ(ImportRegText(text, error), Status::kOk) << error;
  std::string machine, user;
  ASSERT_EQ(ExportRegText(RootKey::LocalMachine, "Software\\Kovra\\DialoraHook", machine), Status::kOk);
  ASSERT_EQ(ExportRegText(RootKey::CurrentUser, "Software\\Kovra\\DialoraHook", user), Status::kOk);
  // Each export starts with its own header and blank line, so those 10 characters are cut from the
  // user export before joining.
  EXPECT_EQ(machine + user.substr(std::string("REGEDIT4\n\n").size()), text);

  // Deleting forms of the import; a text with an error changes nothing at all.
  ASSERT_EQ(ImportRegText("REGEDIT4\n[-HKEY_LOCAL_MACHINE\\Software\\Kovra\\DialoraHook\\imgs]\n"
                          "[HKEY_LOCAL_MACHINE\\Software\\Kovra\\DialoraHook]\n\"CurrentVersion\"=-\n",
                          error),
            Status::kOk)
      << error;
  // The [-key] line removed the imgs subtree and the =- line removed CurrentVersion; the parent
  // shows as a section with no values.
  ASSERT_EQ(ExportRegText(RootKey::LocalMachine, "Software\\Kovra", machine), Status::kOk);
  EXPECT_EQ(machine,
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Kovra]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Kovra\\DialoraHook]\n\"InstallPath\"=\"/opt/dialora\"\n\n");
  const std::string before = ReadFile(machine_);
  EXPECT_EQ(ImportRegText("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"1\"\n\"y\"=bad\n", error),
            Status::kInvalidArgument);
  EXPECT_NE(error.find("line 4"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(machine_), before);
  EXPECT_EQ(ExportRegText(RootKey::LocalMachine, "Software\\Missing", machine), Status::kNotFound);
}

TEST_F(HiveRegistryTest, SymbolicLinkToTheHiveStaysALink) {
  fs::create_directories(dir_ / "real");
  fs::create_directories(user_.parent_path());
  WriteFile(dir_ / "real" / "user.reg", "REGEDIT4\n");
  fs::create_symlink(dir_ / "real" / "user.reg", user_);
  Key key;
  // The change goes through the link into its target, and the link is not replaced by a plain
  // file.
  ASSERT_EQ(Key::Create(RootKey::CurrentUser, "K", kAllAccess, key), Status::kOk);
  EXPECT_TRUE(fs::is_symlink(user_));
  EXPECT_EQ(ReadFile(dir_ / "real" / "user.reg"), "REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n\n");
}

// A link at the hive path that leads to another user's file (here: root's hive link to a file of
// nobody) steers no writer there: the change is refused and the file stays as it was.
TEST_F(HiveRegistryTest, LinkToAnotherUsersFileIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make files of another user";
  fs::create_directories(dir_ / "elsewhere");
  WriteFile(dir_ / "elsewhere" / "precious", "REGEDIT4\n");
  ASSERT_EQ(::chown((dir_ / "elsewhere" / "precious").c_str(), 65534, 65534), 0);
  fs::create_directories(user_.parent_path());
  fs::create_symlink(dir_ / "elsewhere" / "precious", user_);
  Key key;
  // The change is refused, the target keeps its bytes, and its folder still holds that one file
  // only.
  EXPECT_EQ(Key::Create(RootKey::CurrentUser, "K", kAllAccess, key), Status::kAccessDenied);
  EXPECT_EQ(ReadFile(dir_ / "elsewhere" / "precious"), "REGEDIT4\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "elsewhere"), fs::directory_iterator()), 1);
}

TEST_F(HiveRegistryTest, BadNamesAreRefused) {
  Key key;
  // The literal is a, two backslashes, b: an empty component between them, refused like the
  // leading backslash below.
  EXPECT_EQ(Key::Create(RootKey::CurrentUser, "a\\\\b", kAllAccess, key), Status::kInvalidArgument);
  EXPECT_EQ(Key::Open(RootKey::CurrentUser, "\\a", kRead, key), Status::kInvalidArgument);
  ASSERT_EQ(Key::Create(RootKey::CurrentUser, "K", kAllAccess, key), Status::kOk);
  // A line break in a value name is refused, and deleting an absent value gives kNotFound; neither
  // touches the file.
  EXPECT_EQ(key.SetValue("two\nlines", kRegSz, "a\0", 2), Status::kInvalidArgument);
  EXPECT_EQ(key.DeleteValue("absent"), Status::kNotFound);
  EXPECT_EQ(ReadFile(user_), "REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n\n");
  // 511 levels under the classes root are 513 in the machine hive: more than a hive may hold.
  std::string deep = "k";
  // deep already holds one k, so the loop starting at 1 makes 511 components.
  for (int i = 1; i < 511; ++i) deep += "\\k";
  EXPECT_EQ(Key::Create(RootKey::ClassesRoot, deep, kAllAccess, key), Status::kInvalidArgument);
  std::string error;
  // Import refuses the same depth, and as nothing was written the machine hive never appears.
  EXPECT_EQ(ImportRegText("REGEDIT4\n[HKEY_CLASSES_ROOT\\" + deep + "]\n", error),
            Status::kInvalidArgument);
  EXPECT_FALSE(fs::exists(machine_));
}

// Without write permission on the hive's folder a key opens for reading only. (Root may write
// anywhere, so this runs only for other users.)
TEST_F(HiveRegistryTest, ReadOnlyHiveFolderRefusesWriting) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write into any folder";
  Key key;
  ASSERT_EQ(Key::Create(RootKey::LocalMachine, "Software", kAllAccess, key), Status::kOk);
  // Read and search only for the owner, so no new file can be made in the folder.
  fs::permissions(machine_.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(Key::Open(RootKey::LocalMachine, "Software", kRead, key), Status::kOk);
  EXPECT_EQ(Key::Open(RootKey::LocalMachine, "Software", kSetValue, key), Status::kAccessDenied);
  // Creating a missing key needs a write even when only kQueryValue is asked; an existing key,
  // found despite other case, opens unless a write right is asked.
  EXPECT_EQ(Key::Create(RootKey::LocalMachine, "Software\\New", kQueryValue, key),
            Status::kAccessDenied);
  EXPECT_EQ(Key::Create(RootKey::LocalMachine, "software", kQueryValue, key), Status::kOk);
  EXPECT_EQ(Key::Create(RootKey::LocalMachine, "software", kAllAccess, key), Status::kAccessDenied);
  // Owner rights are given back so the folder is not left read-only after the test.
  fs::permissions(machine_.parent_path(), fs::perms::owner_all);
}

// Root changing a user's hive leaves the file the user's, with its mode.
TEST_F(HiveRegistryTest, ReplacedHiveKeepsOwnerAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  Key key;
  ASSERT_EQ(Key::Create(RootKey::CurrentUser, "K", kAllAccess, key), Status::kOk);
  ASSERT_EQ(::chown(user_.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(user_.c_str(), 0640), 0);
  ASSERT_EQ(key.SetValue("v", kRegDword, "\1\0\0\0", 4), Status::kOk);
  struct stat st{};
  ASSERT_EQ(::stat(user_.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  // 07777 keeps the setuid, setgid and sticky bits with the permission bits, so a change to any of
  // them fails the check.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(HivePath, DefaultsKeepTheUserHiveOutOfTheSettingsFolder) {
  ::unsetenv("DIALORA_USER_HIVE");
  ::unsetenv("DIALORA_MACHINE_HIVE");
  ::setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
  // With the hive-path variables cleared, the absolute XDG_CONFIG_HOME is the base of the user
  // hive.
  EXPECT_EQ(HivePath(RootKey::CurrentUser), "/somewhere/config/dialora/user.reg");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored, as the base dirs say
  ::setenv("HOME", "/home/someone", 1);
  // A relative XDG_CONFIG_HOME is passed over and HOME/.config is used instead.
  EXPECT_EQ(HivePath(RootKey::CurrentUser), "/home/someone/.config/dialora/user.reg");
  // Only the end of the machine path is checked, and the classes root shares the machine hive's
  // file.
  EXPECT_NE(HivePath(RootKey::LocalMachine).find("/lib/dialora/machine.reg"), std::string::npos);
  EXPECT_EQ(HivePath(RootKey::ClassesRoot), HivePath(RootKey::LocalMachine));
}

}  // namespace
}  // namespace dialora::registry
