// Runs the dialora-browser program as a user would, on a file and on a page served here.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/browser/test_browser.h"
#include "testing/addon_install.h"
#include "testing/files.h"

extern char** environ;

namespace dialora {
namespace {

using testing::TempFolder;
using testing::TestHttpServer;

struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string (&readFile)(const std::filesystem::path&) = testing::ReadFile;

// The add-on's surroundings, made once for every run of the program.
const testing::AddonInstall& addonInstall() {
  static testing::AddonInstall* install = [] {
    auto* made = new testing::AddonInstall();
    made->writeSettings("http://127.0.0.1:9", "john");
    return made;
  }();
  return *install;
}

// Starts the program with HOME and TMPDIR inside `folder`, output into files there.
pid_t startProgram(const TempFolder& folder, const std::vector<std::string>& args,
                   const std::vector<std::string>& extraEnv = {}) {
  std::vector<std::string> argvStore = {DIALORA_BROWSER_PROGRAM};
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The extra variables come first, so they win over the defaults that follow.
  std::vector<std::string> envStore = extraEnv;
  // The add-on's installation values and a settings file that lets it scan.
  for (const std::string& v : addonInstall().environment()) envStore.push_back(v);
  envStore.push_back("HOME=" + folder.path());
  envStore.push_back("TMPDIR=" + folder.path());
  envStore.push_back("PATH=/usr/bin:/bin");
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string outPath = folder.path() + "/out.txt";
  std::string errPath = folder.path() + "/err.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for the program to end and collects what it wrote.
ProgramRun finishProgram(const TempFolder& folder, pid_t pid) {
  ProgramRun run;
  if (pid > 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (WIFSIGNALED(status)) run.err += "killed by signal " + std::to_string(WTERMSIG(status));
  }
  run.out = readFile(folder.path() + "/out.txt");
  run.err = readFile(folder.path() + "/err.txt") + run.err;
  return run;
}

ProgramRun runProgram(const TempFolder& folder, const std::vector<std::string>& args,
                      const std::vector<std::string>& extraEnv = {}) {
  return finishProgram(folder, startProgram(folder, args, extraEnv));
}

// Whether a process still runs whose command line mentions `text` (the browser of a run has
// its profile folder, under the run's TMPDIR, on its command line).
bool processMentions(const std::string& text) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = readFile(entry.path().string() + "/cmdline");
    std::string status = readFile(entry.path().string() + "/stat");
    if (cmdline.find(text) != std::string::npos && status.find(") Z ") == std::string::npos)
      return true;
  }
  return false;
}

TEST(DialoraBrowser, ScansTheGivenPagesAndExits) {
  TempFolder folder;
  TestHttpServer server;
  server.add("/page.html", "<html><body><p>Call 555-1234 today</p>"
                           "<iframe src=\"/frame.html\"></iframe></body></html>");
  server.add("/frame.html", "<html><body><p>Fax 416-555-0142</p></body></html>");
  std::string file = folder.path() + "/plain page.html";
  std::ofstream(file) << "<html><body><p>No numbers here.</p></body></html>";

  ProgramRun run = runProgram(folder, {"--headless", "--exit-after-load", file, server.url("/page.html")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // One line per page, in the order given: the address, a tab, the count (top document and
  // frame each count 1 when they hold a number).
  EXPECT_EQ(run.out, "file://" + folder.path() + "/plain%20page.html\t0\n" +
                         server.url("/page.html") + "\t2\n");
  EXPECT_FALSE(processMentions(folder.path()));
}

// Nobody can answer a dialog of a headless browser: the host dismisses each one, so pages that
// ask on load, or ask again and again, still load and get scanned.
TEST(DialoraBrowser, HeadlessDismissesThePagesDialogs) {
  TempFolder folder;
  TestHttpServer server;
  server.add("/alert.html",
             "<html><body onload=\"alert('Welcome')\"><p>Call 555-1234</p></body></html>");
  server.add("/again.html",
             "<html><body><p id=\"p\">Call 555-1234</p><script>"
             "for (let i = 0; i < 3; ++i) alert(i);"
             "if (!confirm('Sure?') && prompt('Name?') === null)"
             " document.getElementById('p').append(' or 555-9876');"
             "</script></body></html>");
  ProgramRun run = runProgram(folder, {"--headless", "--exit-after-load", server.url("/alert.html"),
                                       server.url("/again.html")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, server.url("/alert.html") + "\t1\n" + server.url("/again.html") + "\t1\n");
}

TEST(DialoraBrowser, ATerminationRequestClosesTheBrowserProperly) {
  TempFolder folder;
  pid_t pid = startProgram(folder, {"--headless", "data:text/html,<p>Call 555-1234</p>"});
  ASSERT_GT(pid, 0);
  // Without --exit-after-load it keeps running; wait for the page's line, then ask it to stop.
  // (A program that ended early is reported below with what it wrote.)
  bool ended = false;
  while (readFile(folder.path() + "/out.txt").empty() && !ended) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    siginfo_t info{};
    ended = waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
  }
  ASSERT_FALSE(ended) << finishProgram(folder, pid).err;
  kill(pid, SIGTERM);
  ProgramRun run = finishProgram(folder, pid);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "data:text/html,<p>Call 555-1234</p>\t1\n");
  EXPECT_FALSE(processMentions(folder.path()));
  // The profile made for the browser is gone.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    EXPECT_EQ(entry.path().filename().string().rfind("dialora-chromium-", 0), std::string::npos)
        << entry.path();
}

// Waits until the running program has written its first line; false when it ended before.
bool waitForOutput(const TempFolder& folder, pid_t pid) {
  while (readFile(folder.path() + "/out.txt").empty()) {
    siginfo_t info{};
    if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The browser profile folders under `temp`.
std::vector<std::string> profileFolders(const TempFolder& temp) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
    if (entry.path().filename().string().rfind("dialora-chromium-", 0) == 0)
      found.push_back(entry.path());
  return found;
}

// A host killed outright cannot remove its browser's profile; the next start does, and leaves the
// profile of a host that still runs alone.
TEST(DialoraBrowser, TheNextStartSweepsTheProfileOfAKilledHostOnly) {
  TempFolder temp;  // the TMPDIR of all three hosts
  const std::vector<std::string> env = {"TMPDIR=" + temp.path()};
  const std::string page = "data:text/html,<p>Call 555-1234</p>";
  TempFolder killedRun;
  pid_t killed = startProgram(killedRun, {"--headless", page}, env);
  ASSERT_GT(killed, 0);
  ASSERT_TRUE(waitForOutput(killedRun, killed)) << finishProgram(killedRun, killed).err;
  std::vector<std::string> left = profileFolders(temp);
  ASSERT_EQ(left.size(), 1u);
  kill(killed, SIGKILL);
  finishProgram(killedRun, killed);
  // Its browser ends too, once it finds its pipe closed.
  while (processMentions(left[0])) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(std::filesystem::exists(left[0]));

  TempFolder liveRun;
  pid_t live = startProgram(liveRun, {"--headless", page}, env);
  ASSERT_GT(live, 0);
  ASSERT_TRUE(waitForOutput(liveRun, live)) << finishProgram(liveRun, live).err;
  std::vector<std::string> both = profileFolders(temp);
  ASSERT_EQ(both.size(), 1u);  // the killed host's folder is gone already
  EXPECT_NE(both[0], left[0]);

  TempFolder nextRun;
  ProgramRun next = runProgram(nextRun, {"--headless", "--exit-after-load", page}, env);
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(profileFolders(temp), both);  // the live host's folder is kept

  kill(live, SIGTERM);
  EXPECT_EQ(finishProgram(liveRun, live).exitCode, 0);
  EXPECT_TRUE(profileFolders(temp).empty());
}

// A virtual X display (Xvfb) on a display number it picks itself; ended on destruction.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("/usr/bin/Xvfb"), const_cast<char*>("-displayfd"),
                    const_cast<char*>("3"), const_cast<char*>("-nolisten"),
                    const_cast<char*>("tcp"), nullptr};
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // Xvfb writes its display number and a line end once it accepts clients.
    char c;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number_.push_back(c);
    close(fds[0]);
  }
  ~VirtualDisplay() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);  // it removes its lock and socket files as it ends
    waitpid(pid_, nullptr, 0);
  }
  // ":N", or "" when no display could be started.
  std::string name() const { return number_.empty() ? std::string() : ":" + number_; }

 private:
  pid_t pid_ = -1;
  std::string number_;
};

TEST(DialoraBrowser, OpensAWindowWhereThereIsADisplay) {
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty());
  TempFolder folder;
  ProgramRun run = runProgram(folder, {"--exit-after-load", "data:text/html,<p>555-1234</p>"},
                              {"DISPLAY=" + display.name()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "data:text/html,<p>555-1234</p>\t1\n");
  EXPECT_FALSE(processMentions(folder.path()));
}

TEST(DialoraBrowser, RefusesWhatItCannotOpen) {
  TempFolder folder;
  ProgramRun missing = runProgram(folder, {"--headless", "--exit-after-load", folder.path() + "/none.html"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("none.html: no such file"), std::string::npos) << missing.err;
  ProgramRun usage = runProgram(folder, {"--headless"});
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_NE(usage.err.find("usage:"), std::string::npos);
  ProgramRun noBrowser = runProgram(folder, {"--headless", "--chromium", folder.path() + "/nothing",
                                      "about:blank"});
  EXPECT_EQ(noBrowser.exitCode, 1);
  EXPECT_NE(noBrowser.err.find("cannot start"), std::string::npos) << noBrowser.err;
}

}  // namespace
}  // namespace dialora
