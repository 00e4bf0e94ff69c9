// A fixture for tests that run the built dialora-scan program as a real process, with its hives,
// HOME, XDG_CONFIG_HOME and TMPDIR in a fresh folder that goes away after the test.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/files.h"

extern char** environ;

namespace dialora {

struct ScanRun {
  int exitCode = -1;  // 128 + the signal when it was killed; -1 when it could not start
  std::string out;
  std::string err;
};

class ScanProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder goes where TMPDIR was; the program then gets TMPDIR pointed into it.
    const char* tmp = std::getenv("TMPDIR");
    savedTmp_ = tmp ? tmp : "";
    std::string templ = (savedTmp_.empty() ? std::string("/tmp") : savedTmp_) +
                        "/dialora-scan-test-XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    setenv("DIALORA_USER_HIVE", (dir_ / "user.reg").c_str(), 1);
    setenv("DIALORA_MACHINE_HIVE", (dir_ / "machine.reg").c_str(), 1);
    setenv("HOME", dir_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("TMPDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    if (savedTmp_.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", savedTmp_.c_str(), 1);
    }
  }

  std::filesystem::path writeFile(const std::string& name, const std::string& bytes) {
    const std::filesystem::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  // Runs dialora-scan with `args`, waits for it and collects its output.
  ScanRun scan(std::vector<std::string> args) {
    const std::filesystem::path outPath = dir_ / "stdout";
    const std::filesystem::path errPath = dir_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::string program = DIALORA_SCAN_PROGRAM;
    std::vector<char*> argv{program.data()};
    for (std::string& a : args) argv.push_back(a.data());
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

  static std::string readAll(const std::filesystem::path& p) { return testing::ReadFile(p); }

  std::filesystem::path dir_;

 private:
  std::string savedTmp_;
};

}  // namespace dialora
