// Runs the built dialora-scan program as a real process, with its hives in a fresh folder.
#include "config/registry/registry_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

extern char** environ;

namespace dialora {
namespace {

namespace fs = std::filesystem;

struct ScanRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class ScanNumbers : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "dialora-scan-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    // The program and this test both find the hives (and anything else per user) in dir_.
    setenv("DIALORA_USER_HIVE", (dir_ / "user.reg").c_str(), 1);
    setenv("DIALORA_MACHINE_HIVE", (dir_ / "machine.reg").c_str(), 1);
    setenv("HOME", dir_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("TMPDIR", dir_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path writeFile(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  void setCustomRegExp(const std::string& pattern) {
    ASSERT_EQ(WriteRegString(RegRoot::CurrentUser, kProductKey, "CustomRegExp", pattern), 0);
  }

  ScanRun scan(const std::vector<std::string>& args) {
    const fs::path outPath = dir_ / "stdout";
    const fs::path errPath = dir_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    std::string program = DIALORA_SCAN_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ScanRun run;
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readAll(outPath);
    run.err = readAll(errPath);
    return run;
  }

  fs::path dir_;
};

TEST_F(ScanNumbers, ListsAcceptedNumbersWithDialStrings) {
  const fs::path page = writeFile("page.html",
      "<p>Call us at (555) 123-4567 or +1 (555) 123.4567 since 1999-2008.</p>\n"
      "<td>+44 20 7946 0958</td><td>14.05.2008</td> kiosk 192.168.100.200\n"
      "<a href=\"tel:5551230000\">555-0199</a> $12.50 and 555-123\n");
  const ScanRun r = scan({"--numbers", page.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "(555) 123-4567\t5551234567\n"
            "+1 (555) 123.4567\t+15551234567\n"
            "+44 20 7946 0958\t+442079460958\n"
            "555-0199\t5550199\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(ScanNumbers, UsesTheCustomPatternOfTheUserHive) {
  const fs::path text = writeFile("text.txt", "code 555.1234. and 555-9876");
  setCustomRegExp(" \\d{3}\\.\\d{4} ");
  ScanRun r = scan({"--numbers", text.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "555.1234\t5551234\n");

  setCustomRegExp("[0-9");  // does not compile: the built-in pattern again
  r = scan({"--numbers", text.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "555-9876\t5559876\n");

  setCustomRegExp("\\d{3}\\n\\d{4}");  // a number across a line end stays on one output line
  const fs::path lines = writeFile("lines.txt", "555\n1234");
  r = scan({"--numbers", lines.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "555\\n1234\t5551234\n");
}

TEST_F(ScanNumbers, BadInputGetsAClearErrorAndExitCode) {
  const fs::path empty = writeFile("empty.txt", "");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* errContains;
  };
  const Case cases[] = {
      {{}, 1, "usage:"},
      {{"--nothing", "x"}, 1, "unknown mode --nothing"},
      {{"--numbers"}, 1, "usage:"},
      {{"--numbers", "a", "b"}, 1, "usage:"},
      {{"--numbers", (dir_ / "missing.txt").string()}, 2, "cannot read"},
      {{"--numbers", dir_.string()}, 2, "cannot read"},  // a folder
      {{"--numbers", empty.string()}, 0, ""},
  };
  for (const Case& c : cases) {
    const ScanRun r = scan(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << "args: " << ::testing::PrintToString(c.args);
    EXPECT_NE(r.err.find(c.errContains), std::string::npos) << r.err;
  }
}

TEST_F(ScanNumbers, PatternLibraryFailureIsReportedNotFatal) {
  setCustomRegExp("(\\d+\\d+)+y");
  const fs::path digits = writeFile("digits.txt", std::string(40, '1'));
  const ScanRun r = scan({"--numbers", digits.string()});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("could not be searched"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace dialora
