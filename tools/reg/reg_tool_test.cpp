// Runs the built dialora-reg as real processes against hives in a temporary folder.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "config/registry/registry_store.h"
#include "platform/registry/reg_text.h"
#include "testing/child_process.h"
#include "testing/files.h"
#include "testing/hive_test.h"


namespace dialora {
namespace {

namespace fs = std::filesystem;

using Result = testing::ProgramResult;
using testing::ReadFile;
using testing::WriteFile;

// Each test works in the temporary folder dir_, with the hive paths machine_ and user_. Every
// helper runs the tool as a separate process, so the tests see exit codes, output and file effects
// exactly as a user would.
class RegToolTest : public testing::HiveTest {
 protected:
  // The two names are the hive files inside dir_. The failure tests rely on the machine hive file
  // not existing until a command successfully writes to HKLM.
  RegToolTest() : HiveTest("machine.reg", "user.reg") {}
  // Starts dialora-reg with `args`, its input from `input`, its output into files named by `tag`.
  pid_t Start(const std::vector<std::string>& args, const std::string& input,
              const std::string& tag) {
    // The input goes to a file because the child reads its standard input from a path. The tag
    // keeps apart the files of processes that are started before any of them is finished.
    WriteFile(dir_ / (tag + ".in"), input);
    // Returns the child's pid without waiting, so a caller can start several processes or kill one
    // mid-write. Finish must later be called with the same tag.
    return testing::StartProgram(DIALORA_REG_PROGRAM, args, (dir_ / (tag + ".in")).string(),
                                 (dir_ / (tag + ".out")).string(),
                                 (dir_ / (tag + ".err")).string());
  }

  // Waits for pid and reads back the output and error files named by tag. A tag other than the one
  // given to Start would read another process's files.
  Result Finish(pid_t pid, const std::string& tag) {
    return testing::FinishProgram(pid, (dir_ / (tag + ".out")).string(),
                                  (dir_ / (tag + ".err")).string());
  }

  // Uses the fixed tag "run", so consecutive calls overwrite each other's files and only one Run
  // may be in flight at a time.
  Result Run(const std::vector<std::string>& args, const std::string& input = "") {
    return Finish(Start(args, input, "run"), "run");
  }

};

// Each type written by add reads back with its bytes, and query shows it as reg.exe does.
TEST_F(RegToolTest, AddAndQueryEachType) {
  const std::string key = "HKLM\\Software\\Kovra\\DialoraHook";
  // Each case pairs the add options with the exact line query prints for that value. The expected
  // query output is the cases' lines joined in the order they were added.
  struct Case {
    std::vector<std::string> add;
    const char* shown;
  } cases[] = {
      {{"/v", "InstallPath", "/d", "/opt/dialora"}, "    InstallPath    REG_SZ    /opt/dialora\n"},
      {{"/v", "CurrentVersion", "/t", "reg_dword", "/d", "123"}, "    CurrentVersion    REG_DWORD    0x7b\n"},
      {{"/v", "Max", "/t", "REG_DWORD", "/d", "0xFFFFFFFF"}, "    Max    REG_DWORD    0xffffffff\n"},
      {{"/v", "Path", "/t", "REG_EXPAND_SZ", "/d", "%HOME%\\bin"}, "    Path    REG_EXPAND_SZ    %HOME%\\bin\n"},
      {{"/v", "List", "/t", "REG_MULTI_SZ", "/d", "a\\0b"}, "    List    REG_MULTI_SZ    a\\0b\n"},
      {{"/v", "Blob", "/t", "REG_BINARY", "/d", "00ff10"}, "    Blob    REG_BINARY    00FF10\n"},
      {{"/ve", "/d", "default text"}, "    (Default)    REG_SZ    default text\n"},
      {{"/v", "Empty"}, "    Empty    REG_SZ    \n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"add", key};
    args.insert(args.end(), c.add.begin(), c.add.end());
    Result r = Run(args);
    EXPECT_EQ(r.code, 0) << c.shown << r.err;
    EXPECT_EQ(r.out, "The operation completed successfully.\n");
  }
  // The key is given with the long root name and in a different letter case. Lookup ignores case,
  // and the heading repeats the path as typed, which the expected string relies on.
  Result query = Run({"query", "HKEY_LOCAL_MACHINE\\software\\kovra\\dialorahook"});
  ASSERT_EQ(query.code, 0) << query.err;
  // A listing starts with a blank line and the key, then has one line per value in insertion
  // order, and ends with a blank line.
  std::string expected = "\nHKEY_LOCAL_MACHINE\\software\\kovra\\dialorahook\n";
  for (const Case& c : cases) expected += c.shown;
  EXPECT_EQ(query.out, expected + "\n");

  // What the configuration store reads back.
  std::string text;
  // These readers go through the configuration store, not the tool, so they check that add stored
  // what the store expects: the input 123 comes back as the number 123, which query shows as 0x7b.
  EXPECT_EQ(ReadInstallPath(text), 0);
  EXPECT_EQ(text, "/opt/dialora");
  std::uint32_t number = 0;
  EXPECT_EQ(ReadCurrentVersion(number), 0);
  EXPECT_EQ(number, 123u);
  // The string reader returns -1 for the REG_EXPAND_SZ value rather than giving its text.
  EXPECT_EQ(ReadRegString(RegRoot::LocalMachine, kProductKey, "Path", text), -1);  // not REG_SZ

  // The short root is written in lower case, yet the heading shows HKEY_LOCAL_MACHINE; the value
  // name matches case-insensitively and prints with the case it was stored under.
  Result one = Run({"query", "hklm\\Software\\Kovra\\DialoraHook", "/v", "currentversion"});
  EXPECT_EQ(one.out, "\nHKEY_LOCAL_MACHINE\\Software\\Kovra\\DialoraHook\n"
                     "    CurrentVersion    REG_DWORD    0x7b\n\n");
  // A key added under HKCR appears at HKLM\Software\Classes, as the tree query below shows.
  Result classes = Run({"add", "HKCR\\DialoraHook.PhoneParserCOM\\CLSID", "/ve", "/d", "{1}", "/f"});
  EXPECT_EQ(classes.code, 0) << classes.err;
  // /s lists every subkey recursively; find is used because the tree also holds the product key
  // and its values.
  Result tree = Run({"query", "HKLM\\Software", "/s"});
  EXPECT_NE(tree.out.find("\nHKEY_LOCAL_MACHINE\\Software\\Classes\\DialoraHook.PhoneParserCOM\\CLSID\n"
                          "    (Default)    REG_SZ    {1}\n"),
            std::string::npos)
      << tree.out;
  // Without /s only direct subkeys are listed, after the key's empty value block. Classes comes
  // first although it was created after the other subkey.
  Result listing = Run({"query", "HKLM\\Software"});
  EXPECT_EQ(listing.out, "\nHKEY_LOCAL_MACHINE\\Software\n\nHKEY_LOCAL_MACHINE\\Software\\Classes\n"
                         "HKEY_LOCAL_MACHINE\\Software\\Kovra\n\n");
}

// Bad input: a clear message, exit code 1, and the hive exactly as it was.
TEST_F(RegToolTest, BadInputFailsClearlyAndChangesNothing) {
  // Stores a value first so the user hive exists and has content that every failing case below
  // must leave unchanged byte for byte.
  ASSERT_EQ(Run({"add", "HKCU\\Software\\Kovra\\DialoraHook", "/v", "UpdateTimestamp", "/t",
                 "REG_DWORD", "/d", "1700000000"})
                .code,
            0);
  WriteFile(dir_ / "bad.reg", "REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"a\"=dword:nothex\n");
  const std::string before = ReadFile(user_);
  // Among the number cases, 4294967296 is one more than 0xFFFFFFFF and -1 is refused rather than
  // wrapped; both give the same "is not a number" message as text with letters in it.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no command"},
      {{"frobnicate", "HKCU\\X"}, "unknown command"},
      {{"query"}, "wrong number of arguments"},
      {{"add", "HKXX\\Software", "/v", "a"}, "does not start with HKLM"},
      {{"add", "HKCU\\a\\\\b", "/v", "a"}, "not a valid key name"},
      {{"add", "HKCU\\X", "/v", "a", "/t", "REG_DWORD", "/d", "12abc"}, "is not a number"},
      {{"add", "HKCU\\X", "/v", "a", "/t", "REG_DWORD", "/d", "4294967296"}, "is not a number"},
      {{"add", "HKCU\\X", "/v", "a", "/t", "REG_DWORD", "/d", "-1"}, "is not a number"},
      {{"add", "HKCU\\X", "/v", "a", "/t", "REG_BINARY", "/d", "abc"}, "pairs of hex digits"},
      {{"add", "HKCU\\X", "/v", "a", "/t", "REG_LINK"}, "unknown type"},
      {{"add", "HKCU\\X", "/v", "a", "/ve"}, "cannot be given together"},
      {{"add", "HKCU\\X", "/d", "data"}, "need /v or /ve"},
      {{"add", "HKCU\\X", "/v"}, "needs an argument"},
      {{"add", "HKCU\\X", "/v", "a", "/v", "b"}, "given twice"},
      {{"add", "HKCU\\X", "/v", "a", "/y"}, "does not apply"},
      {{"delete", "HKCU", "/f"}, "root key cannot be deleted"},
      {{"delete", "HKCU\\Missing", "/f"}, "unable to find"},
      {{"delete", "HKCU\\Software\\Kovra\\DialoraHook", "/v", "Missing", "/f"}, "unable to find"},
      {{"query", "HKCU\\Missing"}, "unable to find"},
      {{"query", "HKCU\\Software\\Kovra\\DialoraHook", "/v", "Missing"}, "unable to find"},
      {{"import", (dir_ / "missing.reg").string()}, "cannot open"},
      {{"import", (dir_ / "bad.reg").string()}, "line 3: dword:"},
      {{"export", "HKCU\\Software", user_.string(), "/y"}, "is a hive file"},
      {{"export", "HKCU\\Missing", (dir_ / "out.reg").string()}, "unable to find"},
  };
  for (const Case& c : cases) {
    std::string line;
    // The joined command line is used only in failure messages.
    for (const std::string& a : c.args) line += a + " ";
    Result r = Run(c.args);
    EXPECT_EQ(r.code, 1) << line;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << line << "\n" << r.err;
    // rfind at position 0 checks that the error text begins with "ERROR: ", not merely that it
    // contains it.
    EXPECT_EQ(r.err.rfind("ERROR: ", 0), 0u) << line;
  }
  // After all the failures the user hive is unchanged, and neither the machine hive nor the export
  // target was created.
  EXPECT_EQ(ReadFile(user_), before);
  EXPECT_FALSE(fs::exists(machine_));
  EXPECT_FALSE(fs::exists(dir_ / "out.reg"));
}

// Covers the confirmation rules: an answer of n or empty input cancels with exit 1 and no change,
// /f skips the question, and y, yes and Y all confirm.
TEST_F(RegToolTest, AsksBeforeOverwritingOrDeleting) {
  const std::string key = "HKCU\\Software\\Kovra\\DialoraHook";
  ASSERT_EQ(Run({"add", key, "/v", "CustomRegExp", "/d", "old"}).code, 0);
  // The name differs in case from the stored one yet still counts as existing, and the prompt
  // repeats the name as typed.
  Result no = Run({"add", key, "/v", "customregexp", "/d", "new"}, "n\n");
  EXPECT_EQ(no.code, 1);
  EXPECT_NE(no.out.find("Value customregexp exists, overwrite (Yes/No)?"), std::string::npos);
  // /f asks nothing, so empty input does not cancel here. This removes CustomRegExp, which is why
  // the next line adds it again.
  Result noAnswer = Run({"delete", key, "/f", "/va"}, "");
  EXPECT_EQ(noAnswer.code, 0);  // /f: no question
  ASSERT_EQ(Run({"add", key, "/v", "CustomRegExp", "/d", "old"}).code, 0);
  // With no input, the end of input is a refusal, so the value read afterwards is still old.
  Result closedInput = Run({"delete", key});
  EXPECT_EQ(closedInput.code, 1);
  EXPECT_NE(closedInput.out.find("cancelled"), std::string::npos);
  std::string text;
  ASSERT_EQ(ReadCustomRegExp(text), 0);
  EXPECT_EQ(text, "old");
  EXPECT_EQ(Run({"add", key, "/v", "CustomRegExp", "/d", "new"}, "yes\n").code, 0);
  ASSERT_EQ(ReadCustomRegExp(text), 0);
  EXPECT_EQ(text, "new");
  // Deleting one value leaves its key, and the store then gives -1 for that value.
  EXPECT_EQ(Run({"delete", key, "/v", "CustomRegExp"}, "y\n").code, 0);
  EXPECT_EQ(ReadCustomRegExp(text), -1);
  // Deleting a key removes it together with everything below it, so a query of it then fails with
  // exit 1.
  EXPECT_EQ(Run({"delete", "HKCU\\Software"}, "Y\n").code, 0);
  EXPECT_EQ(Run({"query", "HKCU\\Software"}).code, 1);
}

TEST_F(RegToolTest, ImportAndExportFiles) {
  // The text is in exactly the layout export writes, including the hex(1) line and the trailing
  // blank lines, so importing it and then exporting the same key must give it back byte for byte.
  const std::string text =
      "REGEDIT4\n\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Kovra\\DialoraHook]\n"
      "\"InstallPath\"=\"/opt/dialora\"\n"
      "\"CurrentVersion\"=dword:0000007b\n"
      "\"Raw\"=hex(1):61,00,62\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Kovra\\DialoraHook\\imgs]\n"
      "\"voip_extension_end\"=\"end.gif\"\n"
      "\n";
  WriteFile(dir_ / "in.reg", text);
  Result imported = Run({"import", (dir_ / "in.reg").string()});
  ASSERT_EQ(imported.code, 0) << imported.err;
  const std::string out = (dir_ / "out.reg").string();
  // Exporting a key includes its subkeys, as the imgs section in the expected text shows.
  ASSERT_EQ(Run({"export", "HKLM\\Software\\Kovra\\DialoraHook", out}).code, 0);
  EXPECT_EQ(ReadFile(out), text);
  // The target file exists, so export asks first; answering no gives exit 1 and leaves the file
  // unchanged.
  Result again = Run({"export", "HKLM\\Software\\Kovra", out}, "no\n");
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(ReadFile(out), text);
  // /y overwrites without asking, and exporting a subkey writes only that subtree.
  ASSERT_EQ(Run({"export", "HKLM\\Software\\Kovra\\DialoraHook\\imgs", out, "/y"}).code, 0);
  EXPECT_EQ(ReadFile(out),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Kovra\\DialoraHook\\imgs]\n"
            "\"voip_extension_end\"=\"end.gif\"\n\n");
}

TEST_F(RegToolTest, NeverWritesADamagedHive) {
  // The unclosed string makes the hive unparsable, so every write must refuse rather than rewrite
  // the file from whatever could be read.
  const std::string damaged = "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"hand edited\"=\"unclosed\n";
  WriteFile(user_, damaged);
  Result r = Run({"add", "HKCU\\K", "/v", "x", "/d", "y", "/f"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("cannot be parsed"), std::string::npos) << r.err;
  // Delete with /f fails as well, so even a removal never replaces the damaged file.
  EXPECT_EQ(Run({"delete", "HKCU\\K", "/f"}).code, 1);
  EXPECT_EQ(ReadFile(user_), damaged);
  // An import into both hives fails before it writes either: the machine hive stays untouched.
  WriteFile(dir_ / "both.reg",
            "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\A]\n\"a\"=\"1\"\n"
            "[HKEY_CURRENT_USER\\Software\\B]\n\"b\"=\"2\"\n");
  r = Run({"import", (dir_ / "both.reg").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("cannot be parsed"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(machine_));
  EXPECT_EQ(ReadFile(user_), damaged);
}

// Many dialora-reg processes started at once, each adding its own value to the same hive:
// every value is there afterwards.
TEST_F(RegToolTest, ConcurrentProcessesKeepEveryValue) {
  // The rounds and processes give 24 distinct values named from round * 100 + p; for example,
  // round 2, process 5 writes p205 holding 205.
  constexpr int kRounds = 3;
  constexpr int kProcesses = 8;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<pid_t> pids;
    // All of a round's processes start before any is waited for, so their updates to the same hive
    // overlap; each gets its own tag for its files.
    for (int p = 0; p < kProcesses; ++p) {
      std::string n = std::to_string(round * 100 + p);
      pids.push_back(Start({"add", "HKCU\\Software\\Kovra\\DialoraHook", "/v", "p" + n, "/t",
                            "REG_DWORD", "/d", n, "/f"},
                           "", "p" + n));
    }
    for (int p = 0; p < kProcesses; ++p) {
      Result r = Finish(pids[p], "p" + std::to_string(round * 100 + p));
      EXPECT_EQ(r.code, 0) << r.err;
    }
  }
  // Every value must be present with its own number, so an update lost by an overlapping writer
  // fails here.
  for (int round = 0; round < kRounds; ++round) {
    for (int p = 0; p < kProcesses; ++p) {
      std::uint32_t number = 0;
      int n = round * 100 + p;
      EXPECT_EQ(ReadRegDword(RegRoot::CurrentUser, kProductKey, "p" + std::to_string(n), number), 0);
      EXPECT_EQ(number, static_cast<std::uint32_t>(n));
    }
  }
}

// A writer killed while it writes leaves the old hive whole; the next write works and clears
// the temporary file the killed one left.
TEST_F(RegToolTest, WriterKilledWhileWritingLeavesTheOldHive) {
  ASSERT_EQ(Run({"add", "HKCU\\K", "/v", "old", "/d", "kept", "/f"}).code, 0);
  // A binary value of 1 << 20 bytes makes the write last long enough for the poll below to catch
  // its temporary file.
  const std::string big(1 << 20, '\x5a');
  WriteFile(dir_ / "big.reg", "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n" +
                                  registry::FormatValueLine({"big", registry::kRegBinary, big}));
  pid_t pid = Start({"import", (dir_ / "big.reg").string()}, "", "big");
  ASSERT_GT(pid, 0);
  bool killed = false;
  // Polls every 200 microseconds for a file whose name starts with .user.reg. and kills the writer
  // as soon as one appears.
  while (!killed) {
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename().string().rfind(".user.reg.", 0) == 0) {
        killed = ::kill(pid, SIGKILL) == 0;
        break;
      }
    }
    int status = 0;
    // If the writer finishes before any temporary file is seen, it is reaped here and pid set to
    // -1 so it is not waited for twice. The checks below hold either way.
    if (!killed && ::waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      break;
    }
    ::usleep(200);
  }
  // Reaps the killed child.
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  // Whenever the kill landed, the hive is whole: the old value, and the new one whole or absent.
  std::string text;
  ASSERT_EQ(ReadRegString(RegRoot::CurrentUser, "K", "old", text), 0);
  EXPECT_EQ(text, "kept");
  registry::Key key;
  ASSERT_EQ(registry::Key::Open(registry::RootKey::CurrentUser, "K", registry::kRead, key),
            registry::Status::kOk);
  std::vector<registry::Value> values;
  ASSERT_EQ(key.EnumValues(values), registry::Status::kOk);
  // Either the import never landed, giving one value, or it landed whole with all of its data; a
  // truncated value fails both alternatives.
  EXPECT_TRUE(values.size() == 1 || (values.size() == 2 && values[1].data == big));
  // This later successful write must also remove the temporary file the killed writer left, which
  // the loop below checks.
  ASSERT_EQ(Run({"add", "HKCU\\K", "/v", "after", "/d", "x", "/f"}).code, 0);
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_NE(entry.path().filename().string().rfind(".user.reg.", 0), 0u) << entry.path();
  }
}

TEST_F(RegToolTest, HelpNamesEveryCommand) {
  // /? prints the usage to standard output with exit 0, and each listed word must appear in it.
  Result r = Run({"/?"});
  EXPECT_EQ(r.code, 0);
  for (const char* word : {"query", "add", "delete", "import", "export", "REG_EXPAND_SZ", "HKCR"}) {
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace dialora
