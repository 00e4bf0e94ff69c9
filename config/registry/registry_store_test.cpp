/*
 * Tests the registry store against a machine and a user hive kept as text files in a fresh folder
 * per test. Store puts exact bytes of any type in place and Import loads REGEDIT4 text, both
 * bypassing the store's own writers, so the readers' type, size and terminator rules can be
 * checked. Other tests read the user hive file back to see exactly what the writers and deleters
 * wrote or left alone. The last tests cover a hive that no longer parses and several processes
 * writing the same hive at once.
 */
#include "config/registry/registry_store.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "testing/files.h"
#include "testing/hive_test.h"

namespace dialora {
namespace {

namespace fs = std::filesystem;
namespace reg = registry;

using testing::ReadFile;

// Both hives in a fresh folder per test, named through the environment.
class RegistryStoreTest : public testing::HiveTest {
 protected:
  // The user hive lies in a subfolder of its own, which the last test lists to find files left
  // behind.
  RegistryStoreTest() : HiveTest("machine.reg", "user/user.reg") {}
  // Stores exact bytes with any type, as an installer or a person might.
  static void Store(reg::RootKey root, const std::string& path, const std::string& name,
                    std::uint32_t type, const std::string& data) {
    // The key is created with every right, and the size is that of `data` alone, so no zero is
    // added to what is stored.
    reg::Key key;
    ASSERT_EQ(reg::Key::Create(root, path, reg::kAllAccess, key), reg::Status::kOk);
    ASSERT_EQ(key.SetValue(name, type, data.data(), static_cast<std::uint32_t>(data.size())),
              reg::Status::kOk);
  }
  static void Import(const std::string& text) {
    std::string error;
    // The importer's error text is shown when the import fails.
    ASSERT_EQ(reg::ImportRegText(text, error), reg::Status::kOk) << error;
  }

};

TEST_F(RegistryStoreTest, ReadRegStringTakesOnlyRegSzUpToTheFirstZero) {
  // "noTerminator" reads whole because the reader adds its own zero, and "zeroBytes" is a REG_SZ
  // of length 0 that still reads as "". The other types fail however readable their bytes are.
  struct Case {
    const char* name;
    std::uint32_t type;
    std::string data;
    int result;
    std::string text;
  } cases[] = {
      {"plain", reg::kRegSz, std::string("C:\\Dialora\0", 11), 0, "C:\\Dialora"},
      {"noTerminator", reg::kRegSz, "whole text", 0, "whole text"},
      {"innerZero", reg::kRegSz, std::string("first\0second\0", 13), 0, "first"},
      {"empty", reg::kRegSz, std::string("\0", 1), 0, ""},
      {"zeroBytes", reg::kRegSz, "", 0, ""},
      {"InstallPath", reg::kRegExpandSz, std::string("%ProgramFiles%\0", 15), -1, ""},
      {"multi", reg::kRegMultiSz, std::string("a\0b\0\0", 5), -1, ""},
      {"number", reg::kRegDword, std::string("\x01\0\0\0", 4), -1, ""},
      {"binary", reg::kRegBinary, "abc", -1, ""},
  };
  // All values go into one key before any is read, so each read must pick its own name out of the
  // others.
  for (const Case& c : cases) Store(reg::RootKey::LocalMachine, kProductKey, c.name, c.type, c.data);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The "stale" seed shows that a failing read empties the text.
    std::string text = "stale";
    EXPECT_EQ(ReadRegString(RegRoot::LocalMachine, kProductKey, c.name, text), c.result);
    EXPECT_EQ(text, c.text);
  }
  std::string text = "stale";
  EXPECT_EQ(ReadRegString(RegRoot::LocalMachine, kProductKey, "absent", text), -1);
  EXPECT_EQ(text, "");
  // A missing key fails just like a missing value.
  EXPECT_EQ(ReadRegString(RegRoot::LocalMachine, "Software\\Absent", "plain", text), -1);
  EXPECT_EQ(ReadInstallPath(text), -1);  // the REG_EXPAND_SZ above
}

// The first read asks for 2048 bytes; larger values take one more read, up to a 1 MiB buffer
// (reported size + 2), so 1048574 bytes is the largest value that reads.
TEST_F(RegistryStoreTest, ReadRegStringSizes) {
  // 2048 bytes without a zero still fit the first read. 2049 needs a second read with a 2051-byte
  // buffer, while 1048575 needs 1048577 and fails, as does 2 MiB.
  struct Case {
    std::size_t size;
    bool terminated;
    int result;
  } cases[] = {
      {2047, true, 0}, {2048, true, 0},    {2048, false, 0},    {2049, true, 0},
      {5000, true, 0}, {5000, false, 0},   {1048574, false, 0}, {1048575, false, -1},
      {2 * 1048576, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.terminated ? " with zero" : " without zero"));
    std::string data(c.size, 'd');
    // A final zero is not part of the text, so the expected length is one less.
    if (c.terminated) data.back() = '\0';
    // Each case overwrites the same value.
    Store(reg::RootKey::CurrentUser, kProductKey, "v", reg::kRegSz, data);
    std::string text;
    EXPECT_EQ(ReadRegString(RegRoot::CurrentUser, kProductKey, "v", text), c.result);
    EXPECT_EQ(text.size(), c.result == 0 ? c.size - (c.terminated ? 1 : 0) : 0);
  }
}

TEST_F(RegistryStoreTest, ReadRegDwordTakesOnlyFourByteDwords) {
  // The little-endian bytes 00 50 00 00 are read back below as 20480.
  Store(reg::RootKey::CurrentUser, kProductKey, "MaxHtmlToAnalyse", reg::kRegDword,
        std::string("\x00\x50\x00\x00", 4));
  // A REG_SZ holding digits is still no number.
  Store(reg::RootKey::CurrentUser, kProductKey, "UpdateTimestamp", reg::kRegSz,
        std::string("1700000000\0", 11));
  // This value has two bytes and the next has eight: neither has the four a REG_DWORD must have.
  Store(reg::RootKey::CurrentUser, kProductKey, "short", reg::kRegDword, "\x05\x00");
  Store(reg::RootKey::CurrentUser, kProductKey, "long", reg::kRegDword, "\x05\0\0\0\0\0\0\0");
  std::uint32_t number = 7;
  EXPECT_EQ(ReadMaxHtmlToAnalyse(number), 0);
  EXPECT_EQ(number, 20480u);
  for (const char* name : {"UpdateTimestamp", "short", "long", "absent"}) {
    // The number is reset to 7 each time to see that every failure sets it to 0.
    number = 7;
    EXPECT_EQ(ReadRegDword(RegRoot::CurrentUser, kProductKey, name, number), -1) << name;
    EXPECT_EQ(number, 0u) << name;
  }
  number = 7;
  EXPECT_EQ(GetUpdateTimestamp(number), -1);
  EXPECT_EQ(number, 0u);
}

TEST_F(RegistryStoreTest, WritesCreateTheKeyAndStoreExactBytes) {
  ASSERT_EQ(WriteRegDword(RegRoot::CurrentUser, kProductKey, "UpdateTimestamp", 0xfedcba98u), 0);
  std::uint32_t seconds = 0;
  EXPECT_EQ(GetUpdateTimestamp(seconds), 0);
  EXPECT_EQ(seconds, 0xfedcba98u);
  // The writer created the missing keys one by one, so each parent appears as its own section, and
  // the number is written as eight lowercase hex digits.
  EXPECT_EQ(ReadFile(user_),
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\n[HKEY_CURRENT_USER\\Software\\Kovra]\n\n"
            "[HKEY_CURRENT_USER\\Software\\Kovra\\DialoraHook]\n\"UpdateTimestamp\"=dword:fedcba98\n\n");

  // The key path in other letter case reaches the same key, and the value name is looked up below
  // in lower case too.
  ASSERT_EQ(WriteRegString(RegRoot::CurrentUser, "software\\KOVRA\\dialorahook", "CustomRegExp",
                           "[0-9]{6,}"),
            0);
  reg::Key key;
  ASSERT_EQ(reg::Key::Open(reg::RootKey::CurrentUser, kProductKey, reg::kQueryValue, key),
            reg::Status::kOk);
  char data[32] = {};
  std::uint32_t size = sizeof data;
  std::uint32_t type = 0;
  ASSERT_EQ(key.QueryValue("customregexp", &type, data, &size), reg::Status::kOk);
  EXPECT_EQ(type, reg::kRegSz);
  EXPECT_EQ(std::string(data, size), std::string("[0-9]{6,}\0", 10));  // length + 1 bytes
  std::string text;
  EXPECT_EQ(ReadCustomRegExp(text), 0);
  EXPECT_EQ(text, "[0-9]{6,}");

  EXPECT_TRUE(CreateRegKey(RegRoot::ClassesRoot, "DialoraHook.PhoneParserCOM"));
  // Creating an existing key succeeds as well.
  EXPECT_TRUE(CreateRegKey(RegRoot::ClassesRoot, "DialoraHook.PhoneParserCOM"));
  // The empty name is the key's default value. ClassesRoot writes land under LocalMachine
  // "Software\Classes", where they are read back.
  EXPECT_EQ(WriteRegString(RegRoot::ClassesRoot, "DialoraHook.PhoneParserCOM", "", "Module"), 0);
  EXPECT_EQ(ReadRegString(RegRoot::LocalMachine, "Software\\Classes\\DialoraHook.PhoneParserCOM",
                          "", text),
            0);
  EXPECT_EQ(text, "Module");
}

TEST_F(RegistryStoreTest, DeleteRegValueNeverCreatesTheKey) {
  EXPECT_EQ(DeleteRegValue(RegRoot::CurrentUser, kProductKey, "UpdateTimestamp"), -1);
  // Deleting from a missing key does not even create the hive file.
  EXPECT_FALSE(fs::exists(user_));
  // Another key makes the file exist, so the following comparison shows that the failing delete
  // left it byte for byte.
  ASSERT_EQ(WriteRegDword(RegRoot::CurrentUser, "Software\\Other", "x", 1), 0);
  const std::string before = ReadFile(user_);
  EXPECT_EQ(DeleteRegValue(RegRoot::CurrentUser, kProductKey, "UpdateTimestamp"), -1);
  EXPECT_EQ(ReadFile(user_), before);

  ASSERT_EQ(WriteRegDword(RegRoot::CurrentUser, kProductKey, "UpdateTimestamp", 1), 0);
  EXPECT_EQ(DeleteRegValue(RegRoot::CurrentUser, kProductKey, "absent"), -1);
  // Value names match regardless of letter case.
  EXPECT_EQ(DeleteRegValue(RegRoot::CurrentUser, kProductKey, "updatetimestamp"), 0);
  std::uint32_t seconds = 0;
  EXPECT_EQ(GetUpdateTimestamp(seconds), -1);
}

TEST_F(RegistryStoreTest, DeleteRegKeyRemovesTheWholeTree) {
  ASSERT_EQ(WriteRegString(RegRoot::LocalMachine, kImagesKey, "voip_extension_start", "s.gif"), 0);
  ASSERT_EQ(WriteRegDword(RegRoot::LocalMachine, kProductKey, "CurrentVersion", 123), 0);
  // The path in other letter case still matches, and the subkey "imgs" and all values go with it.
  EXPECT_EQ(DeleteRegKey(RegRoot::LocalMachine, "SOFTWARE\\Kovra"), 0);
  std::string text;
  EXPECT_EQ(ReadImageName("voip_extension_start", text), -1);
  // A second delete of the removed key fails.
  EXPECT_EQ(DeleteRegKey(RegRoot::LocalMachine, "Software\\Kovra"), -1);
  EXPECT_EQ(DeleteRegKey(RegRoot::CurrentUser, ""), -1);  // never a whole root
  EXPECT_TRUE(CreateRegKey(RegRoot::LocalMachine, "Software"));
}

TEST_F(RegistryStoreTest, NamedReadersFindTheInstallationValues) {
  // One import fills both hives: the machine values of both keys and one per-user number.
  Import(
      "REGEDIT4\n\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Kovra\\DialoraHook]\n"
      "\"InstallPath\"=\"/opt/dialora\"\n\"Settings\"=\"Settings\"\n\"AppHelper\"=\"DialoraAppHelper\"\n"
      "\"DialoraCSSFile\"=\"Dialora.css\"\n\"CurrentVersion\"=dword:0000007b\n"
      "\"CurrentBuildNumber\"=\"20260101.1\"\n\"LibCrypto\"=\"libDialoraCrypto.so\"\n\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Kovra\\DialoraHook\\imgs]\n"
      "\"voip_extension_middle\"=\"middle.gif\"\n\n"
      "[HKEY_CURRENT_USER\\Software\\Kovra\\DialoraHook]\n\"UpdateTimestamp\"=dword:65a0bc00\n");
  struct Case {
    // Every string reader shares one signature, so the table can run them all.
    int (*read)(std::string&);
    const char* text;
  } cases[] = {
      {ReadInstallPath, "/opt/dialora"},       {ReadSettingsProgram, "Settings"},
      {ReadAppHelperProgram, "DialoraAppHelper"}, {ReadDialoraCssFile, "Dialora.css"},
      {ReadCurrentBuildNumber, "20260101.1"},  {ReadLibCrypto, "libDialoraCrypto.so"},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(c.read(text), 0) << c.text;
    EXPECT_EQ(text, c.text);
  }
  std::string text;
  EXPECT_EQ(ReadImageName("voip_extension_middle", text), 0);
  EXPECT_EQ(text, "middle.gif");
  EXPECT_EQ(ReadImageName("voip_extension_end", text), -1);
  std::uint32_t number = 0;
  EXPECT_EQ(ReadCurrentVersion(number), 0);
  EXPECT_EQ(number, 123u);
  EXPECT_EQ(GetUpdateTimestamp(number), 0);
  EXPECT_EQ(number, 0x65a0bc00u);
  // Neither per-user value is imported, so both readers fail.
  EXPECT_EQ(ReadCustomRegExp(text), -1);
  EXPECT_EQ(ReadMaxHtmlToAnalyse(number), -1);
}

TEST_F(RegistryStoreTest, CustomExpressionStatus) {
  struct Case {
    const char* pattern;  // null: no value
    int kind1;
    int kind2;
  } cases[] = {
      {nullptr, -1, -1},
      {"", -1, -1},
      {"([0-9]", 0, -2},
      {"[0-9", 0, -2},
      {"(?<!\\d)\\+?[0-9 ]{6,}", 0, 0},
      {" [0-9]+ ", 0, 0},
      // Judged trimmed, as the add-on judges it: the escaped blank goes, a blank text is none.
      {"\\d{7}\\ ", 0, -2},
      {" \r\n ", -1, -1},
  };
  // The cases share one hive in order: the absent case must come first, and each later case
  // overwrites the value of the one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern != nullptr ? c.pattern : "(absent)");
    if (c.pattern != nullptr) {
      ASSERT_EQ(WriteRegString(RegRoot::CurrentUser, kProductKey, "CustomRegExp", c.pattern), 0);
    }
    // "([0-9]" and "[0-9" are text that does not compile: present for kind 1, -2 for kind 2. "
    // [0-9]+ " compiles once trimmed.
    EXPECT_EQ(customExpressionStatus(1), c.kind1);
    EXPECT_EQ(customExpressionStatus(2), c.kind2);
    // Kinds 0 and 3 give -5 whatever the stored value.
    EXPECT_EQ(customExpressionStatus(3), -5);
    EXPECT_EQ(customExpressionStatus(0), -5);
  }
  // A pattern of another type is unreadable.
  Store(reg::RootKey::CurrentUser, kProductKey, "CustomRegExp", reg::kRegExpandSz,
        std::string("[0-9]+\0", 7));
  // Overwritten above as REG_EXPAND_SZ, the value no longer reads, so both kinds see it as absent.
  EXPECT_EQ(customExpressionStatus(1), -1);
  EXPECT_EQ(customExpressionStatus(2), -1);
}

// A hand-edited hive that no longer parses reads as missing values and no write changes it.
TEST_F(RegistryStoreTest, DamagedHiveReadsMissingAndWritesFail) {
  // The subfolder is made so the damaged text can be written straight into the hive file.
  fs::create_directories(user_.parent_path());
  // Only the last line is broken ("dwrd"), yet the well-formed values before it read as missing
  // too.
  const std::string damaged =
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kovra\\DialoraHook]\n"
      "\"CustomRegExp\"=\"[0-9]{6,}\"\n\"UpdateTimestamp\"=dword:1\n\"MaxHtmlToAnalyse\"=dwrd:100\n";
  std::ofstream(user_, std::ios::binary) << damaged;
  std::string text;
  EXPECT_EQ(ReadCustomRegExp(text), -1);
  std::uint32_t number = 5;
  EXPECT_EQ(GetUpdateTimestamp(number), -1);
  EXPECT_EQ(number, 0u);
  // Every kind of change fails, and the last check shows that none of them rewrote the file.
  EXPECT_EQ(WriteRegDword(RegRoot::CurrentUser, kProductKey, "UpdateTimestamp", 1700000000), -1);
  EXPECT_EQ(WriteRegString(RegRoot::CurrentUser, "Software\\New", "a", "b"), -1);
  EXPECT_EQ(DeleteRegValue(RegRoot::CurrentUser, kProductKey, "CustomRegExp"), -1);
  EXPECT_EQ(DeleteRegKey(RegRoot::CurrentUser, kProductKey), -1);
  EXPECT_FALSE(CreateRegKey(RegRoot::CurrentUser, "Software\\New"));
  EXPECT_EQ(ReadFile(user_), damaged);
}

// Several processes write different values into the same hive at the same moment: every value
// survives, and no reader meanwhile finds the file half written.
TEST_F(RegistryStoreTest, ConcurrentWritersInSeparateProcessesKeepEveryValue) {
  // Each writer stores 15 numbers of its own and after each one rewrites "shared" with 3000 copies
  // of its own letter, so a reader can tell a mixed or cut value.
  constexpr int kWriters = 6;
  constexpr int kValuesEach = 15;
  int go[2];
  // Children block reading this pipe; the read returns end of file only once every write end is
  // closed, which frees them all at once.
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      char c;
      (void)!::read(go[0], &c, 1);  // all start together when the pipe closes
      int failures = 0;
      for (int i = 0; i < kValuesEach; ++i) {
        std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
        // Each failed write adds one to the count that becomes the exit status.
        failures += WriteRegDword(RegRoot::CurrentUser, kProductKey, name, w * 1000 + i) != 0;
        failures += WriteRegString(RegRoot::CurrentUser, kProductKey, "shared",
                                   std::string(3000, static_cast<char>('a' + w))) != 0;
      }
      ::_exit(failures);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  int readsDone = 0;
  bool allExited = false;
  while (!allExited) {
    std::string text;
    // Reads run while the writers work, and any read that succeeds must see the whole 3000 bytes
    // of a single writer.
    if (ReadRegString(RegRoot::CurrentUser, kProductKey, "shared", text) == 0) {
      ++readsDone;
      ASSERT_EQ(text.size(), 3000u);
      ASSERT_EQ(text.find_first_not_of(text[0]), std::string::npos);
    }
    allExited = true;
    for (pid_t& pid : children) {
      if (pid == 0) continue;
      int status = 0;
      // WNOHANG polls without blocking; a reaped child's pid is set to 0 below so it is never
      // waited for twice.
      pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == 0) {
        allExited = false;
        continue;
      }
      ASSERT_EQ(r, pid);
      // Exit status 0 means every one of the child's 30 writes succeeded.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      pid = 0;
    }
  }
  // After all writers have ended, each of the 90 numbers must be there with its own value.
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kValuesEach; ++i) {
      std::uint32_t number = 0;
      std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
      ASSERT_EQ(ReadRegDword(RegRoot::CurrentUser, kProductKey, name, number), 0) << name;
      EXPECT_EQ(number, static_cast<std::uint32_t>(w * 1000 + i));
    }
  }
  EXPECT_EQ(fs::directory_iterator(user_.parent_path())->path(), user_);  // no temp files left
}

}  // namespace
}  // namespace dialora
