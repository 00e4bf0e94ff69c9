// Runs the built dialora-scan program's page and count modes as real processes, with the hives
// and the pages in a fresh folder.
#include "config/registry/registry_store.h"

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

class ScanPage : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program gets TMPDIR pointed into the folder; the folder itself goes where TMPDIR was.
    const char* tmp = std::getenv("TMPDIR");
    savedTmp_ = tmp ? tmp : "";
    std::string templ = (savedTmp_.empty() ? std::string("/tmp") : savedTmp_) + "/scan-page-test-XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    setenv("DIALORA_USER_HIVE", (dir_ / "user.reg").c_str(), 1);
    setenv("DIALORA_MACHINE_HIVE", (dir_ / "machine.reg").c_str(), 1);
    setenv("HOME", dir_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("TMPDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    if (savedTmp_.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", savedTmp_.c_str(), 1);
    }
  }

  std::string write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }

  ScanRun scan(std::vector<std::string> args) {
    const fs::path outPath = dir_ / "stdout";
    const fs::path errPath = dir_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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

  fs::path dir_;
  std::string savedTmp_;
};

TEST_F(ScanPage, PrintsThePageAndItsFramesWithMarkers) {
  write("frame.html", "<body><p>Lyon: +33 4 72 10 30 30 (weekdays)</p></body>");
  const std::string page = write(
      "page.html", "<!DOCTYPE html><html><head><title>T</title></head><body>"
                   "<p>Call 555-1234 today</p><iframe src=\"frame.html\"></iframe></body></html>");
  ScanRun r = scan({page});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string frameUrl = "file://" + (dir_ / "frame.html").lexically_normal().string();
  EXPECT_EQ(r.out,
            "<!DOCTYPE html><html><head><title>T</title></head><body kovravalidsize=\"true\">"
            "<p>Call <span id=\"PhoneParser_0\">5<!-- -->55-1<!-- -->234</span> today</p>"
            "<iframe src=\"frame.html\"></iframe></body></html>\n"
            "<!-- frame: " + frameUrl + " -->\n"
            "<html><head></head><body kovravalidsize=\"true\"><p>Lyon: <span id=\"PhoneParser_0\">"
            "+<!-- -->33 4<!-- --> 72 <!-- -->10 3<!-- -->0 30<!-- --></span> (weekdays)</p>"
            "</body></html>\n");

  ScanRun count = scan({"--count", page});
  EXPECT_EQ(count.exitCode, 0);
  EXPECT_EQ(count.out, "2\n");
}

TEST_F(ScanPage, BadInputEndsWithAClearCode) {
  const std::string page = write("page.html", "<p>Call 5555555555555555555555555555555555 now</p>");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* errHolds;
  };
  const Case kCases[] = {
      {{(dir_ / "missing.html").string()}, 2, "cannot read"},
      {{"--count", dir_.string()}, 2, "cannot read"},
      {{"--count"}, 1, "usage"},
      {{page, "extra"}, 1, "usage"},
  };
  for (const Case& c : kCases) {
    ScanRun r = scan(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0];
    EXPECT_NE(r.err.find(c.errHolds), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.args[0];
  }

  // A custom pattern beyond the regex library's limits ends the scan, not the program.
  ASSERT_EQ(WriteRegString(RegRoot::CurrentUser, kProductKey, "CustomRegExp", "(\\d+\\d+)+z"), 0);
  for (const std::string& mode : {std::string(), std::string("--count")}) {
    ScanRun r = mode.empty() ? scan({page}) : scan({mode, page});
    EXPECT_EQ(r.exitCode, 3) << mode;
    EXPECT_EQ(r.out, "") << mode;
    EXPECT_NE(r.err.find("could not be searched"), std::string::npos) << r.err;
  }
}

TEST_F(ScanPage, DemoPageIsScanned) {
  ScanRun r = scan({DIALORA_DEMO_PAGE});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* wrapped : {"(<!-- -->555)<!-- --> 123<!-- -->-456<!-- -->7",
                              "PhoneParser_0", "<!-- frame: file://"}) {
    EXPECT_NE(r.out.find(wrapped), std::string::npos) << wrapped;
  }
  // Dates, the address and the invoice number stay as they are.
  for (const char* kept : {"1999-2008 renovation", "14.05.2008", "192.168.100.200",
                           "20081230", "<textarea>Notes: 555-222-3333</textarea>"}) {
    EXPECT_NE(r.out.find(kept), std::string::npos) << kept;
  }
}

}  // namespace
}  // namespace dialora
