/*
 * Exercises the installation utilities against hives kept in a fresh test folder. SetInstallPath
 * writes InstallPath into the machine hive, and the file paths and URLs are built from it.
 * StartProgram runs small shell scripts that report what they received into files of that folder.
 * The start tests watch the child through /proc: ProcessState tells running, ended but unreaped
 * and reaped apart, and ReadPid waits for the pid a script writes of itself. Every test gets
 * "inst/imgs", but InstallPath stays absent until a test sets it.
 */
#include "config/install/install_utils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "config/registry/registry_store.h"
#include "testing/files.h"
#include "testing/temp_hives.h"

namespace dialora {
namespace {

namespace fs = std::filesystem;

using testing::ReadFile;
using testing::WriteFile;

// A fresh folder with machine and user hives of its own; the installation folder is "inst".
class InstallTest : public ::testing::Test {
 protected:
  // The hives come first, so that every registry write of the test lands in its own folder; a
  // failing ASSERT here stops SetUp before the paths are built.
  void SetUp() override {
    hives_.emplace();
    ASSERT_FALSE(hives_->dir().empty());
    dir_ = hives_->dir();
    install_ = dir_ / "inst";
    fs::create_directories(install_ / "imgs");
  }
  void TearDown() override { hives_.reset(); }

  // An ASSERT in this void helper returns only from the helper, so a failed write still lets the
  // calling test run on.
  void SetInstallPath(const std::string& path) {
    ASSERT_EQ(WriteRegString(RegRoot::LocalMachine, kProductKey, "InstallPath", path), 0);
  }

  // An executable shell script in the test folder.
  std::string Script(const std::string& name, const std::string& body) {
    // The file gets owner read, write and execute only, so StartProgram can run it directly, and
    // the "#!/bin/sh" line picks its interpreter.
    fs::path p = dir_ / name;
    WriteFile(p, "#!/bin/sh\n" + body);
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  }

  std::optional<testing::TempHives> hives_;
  fs::path dir_, install_;
};

TEST_F(InstallTest, ReadInstallFileInTextModeAndPieces) {
  SetInstallPath(install_.string());
  // Worked pieces: in the boundary case the 98 "x" and the CR make 99 raw bytes, yet the CR LF
  // still becomes one LF. In the zero byte case "ab", the zero and 96 "c" fill the first 99-byte
  // piece, so only "ab" of it is kept and "tail" forms the next piece.
  const struct {
    const char* name;
    std::string content, expected;
  } cases[] = {
      {"CR LF becomes LF", "a\r\nb", "a\nb"},
      {"lone CR and LF stay", "a\rb\nc\r", "a\rb\nc\r"},
      {"CR before CR LF", "a\r\r\nb", "a\r\nb"},
      {"empty file", "", ""},
      {"CR LF across a piece boundary", std::string(98, 'x') + "\r\ny", std::string(98, 'x') + "\ny"},
      {"a zero byte ends its piece", std::string("ab\0", 3) + std::string(96, 'c') + "tail",
       "ab" "tail"},
      // 99 bytes after translation end at the zero byte, so "z" starts the next piece.
      {"pieces are counted after translation", std::string(50, 'x') + "\r\n" +
       std::string(47, 'y') + std::string("\0z", 2), std::string(50, 'x') + "\n" +
       std::string(47, 'y') + "z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(install_ / "imgs" / "style.css", c.content);
    // The text is seeded with other content so the check shows that a read replaces `text` instead
    // of appending to it.
    std::string text = "previous";
    ASSERT_EQ(ReadInstallFile("imgs\\style.css", text), 0);  // the Windows separator works too
    EXPECT_EQ(text, c.expected);
    ASSERT_EQ(ReadInstallFile("imgs/style.css", text), 0);
    EXPECT_EQ(text, c.expected);
  }
}

TEST_F(InstallTest, ReadInstallFileFailuresLeaveTheTextAlone) {
  std::string text = "kept";
  // Without InstallPath the path starts at "/" and names nothing here.
  EXPECT_EQ(InstallFilePath("imgs\\style.css"), "/imgs/style.css");
  EXPECT_EQ(ReadInstallFile("imgs\\style.css", text), -1);
  SetInstallPath(install_.string());
  EXPECT_EQ(InstallFilePath("imgs\\a.css"), (install_ / "imgs" / "a.css").string());
  EXPECT_EQ(ReadInstallFile("imgs\\missing.css", text), -1);
  EXPECT_EQ(ReadInstallFile("imgs", text), -1);  // a folder
  EXPECT_EQ(text, "kept");
}

TEST_F(InstallTest, ImageFileUrlEscapesNothing) {
  std::string url;
  EXPECT_EQ(ImageFileUrl("start.gif", url), 0);
  EXPECT_EQ(url, "file:///imgs/start.gif");  // InstallPath absent
  SetInstallPath("/opt/Dialora Hook");
  EXPECT_EQ(ImageFileUrl("voip start.gif", url), 0);
  EXPECT_EQ(url, "file:///opt/Dialora Hook/imgs/voip start.gif");
  SetInstallPath("C:\\Program Files\\App");
  EXPECT_EQ(ImageFileUrl("start.gif", url), 0);
  EXPECT_EQ(url, "file://C:/Program Files/App/imgs/start.gif");
}

TEST(IsVistaOrLater, ModernAndStable) {
  // The second call returns the answer kept from the first.
  EXPECT_TRUE(IsVistaOrLater());
  EXPECT_TRUE(IsVistaOrLater());
}

// The program sees exactly one argument (or none), unexpanded, the caller's environment, and no
// open file of the caller beyond standard input and output.
TEST_F(InstallTest, StartProgramPassesAnArgumentVectorWithoutAShell) {
  // The script writes its argument count, each argument in brackets, the marker variable and
  // whether the descriptor opened below is visible to it, then exits with status 3.
  std::string out = (dir_ / "out.txt").string();
  std::string program = Script("show.sh",
                               "{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done;"
                               "  echo \"$DIALORA_TEST_MARK\";"
                               "  if [ -e /proc/self/fd/$LEAK_FD ]; then echo leaked; "
                               "  else echo closed; fi; } > \"$OUT\"\nexit 3\n");
  // The descriptor is opened without O_CLOEXEC, so only StartProgram's closing of other files
  // keeps it from the child; 0 to 2 are the standard streams, hence at least 3.
  int leak = ::open(program.c_str(), O_RDONLY);  // inheritable on purpose
  ASSERT_GE(leak, 3);
  // These are set in this process because the child takes the caller's environment; OUT names the
  // file the script writes.
  setenv("OUT", out.c_str(), 1);
  setenv("DIALORA_TEST_MARK", "from the caller", 1);
  setenv("LEAK_FD", std::to_string(leak).c_str(), 1);
  // An empty argument means no argument at all ("$#" is 0), and the third argument, full of shell
  // syntax, must arrive as one unchanged word.
  const struct {
    std::string argument, expected;
  } cases[] = {
      {"--about", "1\n[--about]\n"},
      {"", "0\n"},
      {"two words; touch $HOME/x `id` \"q\" 'a'",
       "1\n[two words; touch $HOME/x `id` \"q\" 'a']\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    // The file is removed first so that output left by an earlier case cannot satisfy this one.
    fs::remove(out);
    EXPECT_EQ(StartProgram(program, c.argument, true), 0);  // exit status 3 is still success
    EXPECT_EQ(ReadFile(out), c.expected + "from the caller\nclosed\n");
  }
  ::close(leak);
  unsetenv("OUT");
  unsetenv("DIALORA_TEST_MARK");
  unsetenv("LEAK_FD");
}

TEST_F(InstallTest, StartProgramReportsAProgramThatCannotStart) {
  // This file gets no execute permission. "no-interpreter" is executable but has no "#!" line, and
  // the folder itself cannot be run either.
  WriteFile(dir_ / "not-executable", "#!/bin/sh\nexit 0\n");
  WriteFile(dir_ / "no-interpreter", "exit 0\n");
  fs::permissions(dir_ / "no-interpreter", fs::perms::owner_all);
  for (const fs::path& p : {dir_ / "missing", dir_ / "not-executable", dir_ / "no-interpreter",
                            dir_}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(StartProgram(p, "", false), -1);
    EXPECT_EQ(StartProgram(p, "--about", true), -1);
  }
}

// Reads the state letter of /proc/<pid>/stat ('Z' for an ended, unreaped child); 0 when gone.
char ProcessState(pid_t pid) {
  // The name in parentheses may itself hold blanks or ")", so the last ")" is searched. In "1234
  // (gated.sh) S 1 ..." it is at index 14 and the state letter at 16.
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

pid_t ReadPid(const fs::path& file) {
  // The scripts write the pid to a .tmp file and rename it, so the file appears whole; the newline
  // check also waits out a half-written read. There is no time limit.
  while (!fs::exists(file) || ReadFile(file).find('\n') == std::string::npos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return static_cast<pid_t>(std::stol(ReadFile(file)));
}

TEST_F(InstallTest, StartProgramWithoutWaitLeavesItRunningAndReapsItLater) {
  fs::path pidFile = dir_ / "pid", go = dir_ / "go", done = dir_ / "done";
  // The script records its pid, waits until the test creates "go", then writes "done"; its only
  // argument is the pid file.
  std::string program = Script("gated.sh", "echo $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"\n"
                                           "while [ ! -e \"" + go.string() + "\" ]; do sleep 0.02; done\n"
                                           "echo finished > \"" + done.string() + "\"\n");
  ASSERT_EQ(StartProgram(program, pidFile, false), 0);
  pid_t pid = ReadPid(pidFile);
  // StartProgram has returned while the script still waits for "go", so it did not wait for the
  // script.
  EXPECT_FALSE(fs::exists(done));  // it cannot finish before the test lets it
  WriteFile(go, "");
  while (ProcessState(pid) != 'Z') std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ReadFile(done), "finished\n");
  // The next start reaps the ended program.
  ASSERT_EQ(StartProgram("/bin/true", "", true), 0);
  // A result of 0 means its /proc entry is gone, so it was reaped.
  EXPECT_EQ(ProcessState(pid), 0);
}

TEST_F(InstallTest, StartProgramWaitGivesUpAfterTenSecondsAndLeavesItRunning) {
  fs::path pidFile = dir_ / "pid";
  // The exec keeps the pid in the file equal to the pid of the sleeping process.
  std::string program = Script("long.sh", "echo $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"\n"
                                          "exec sleep 60\n");
  EXPECT_EQ(StartProgram(program, pidFile, true), -1);
  pid_t pid = ReadPid(pidFile);
  EXPECT_EQ(ProcessState(pid), 'S');  // still running (sleeping in "sleep")
  // StartProgram left the program running, so the test kills and reaps it itself.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
}

}  // namespace
}  // namespace dialora
