#include "platform/browser/chromium_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace dialora {
namespace {

// Moves fd to a number of at least 10 (close-on-exec), so the child's dup2 onto 3 and 4 never
// meets an fd that is already one of them.
int highFd(int fd) {
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  return moved;
}

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::vector<std::string> buildEnvironment(const ChromiumOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [key, value] : options.environment) replaced = replaced || key == name;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [key, value] : options.environment) env.push_back(key + "=" + value);
  return env;
}

std::string tempRoot(const ChromiumOptions& options) {
  for (const auto& [key, value] : options.environment)
    if (key == "TMPDIR" && !value.empty()) return value;
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

}  // namespace

std::vector<std::string> ChromiumProcess::arguments(const ChromiumOptions& options,
                                                    const std::string& profileDir) {
  std::vector<std::string> args = {
      "--remote-debugging-pipe",
      "--user-data-dir=" + profileDir,
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-breakpad",
      "--password-store=basic",
      "--noerrdialogs",
  };
  // Chromium refuses to start its sandbox as root.
  if (geteuid() == 0) args.push_back("--no-sandbox");
  if (options.headless) args.push_back("--headless");
  for (const auto& extra : options.extraArgs) args.push_back(extra);
  args.push_back(options.startUrl);
  return args;
}

std::unique_ptr<ChromiumProcess> ChromiumProcess::start(const ChromiumOptions& options,
                                                        std::string* error) {
  // Writing to the pipe of a browser that has gone must give EPIPE, not end this process.
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<ChromiumProcess> process(new ChromiumProcess());
  if (options.profileDir.empty()) {
    process->ownedProfile_ = ProfileFolder::create(tempRoot(options), error);
    if (process->ownedProfile_.empty()) return nullptr;
  } else {
    process->profileDir_ = options.profileDir;
  }

  int toBrowser[2];
  int fromBrowser[2];
  if (pipe2(toBrowser, O_CLOEXEC) != 0) {
    *error = errnoText("pipe");
    return nullptr;
  }
  if (pipe2(fromBrowser, O_CLOEXEC) != 0) {
    *error = errnoText("pipe");
    close(toBrowser[0]);
    close(toBrowser[1]);
    return nullptr;
  }
  int childRead = highFd(toBrowser[0]);
  process->commandFd_ = highFd(toBrowser[1]);
  process->messageFd_ = highFd(fromBrowser[0]);
  int childWrite = highFd(fromBrowser[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The browser holds the profile's owner lock as its fd 5 as well: a profile is in use until
  // its browser has ended too, even when this process was killed first.
  int ownerLock = -1;
  if (!process->ownedProfile_.empty()) {
    ownerLock = fcntl(process->ownedProfile_.lockFd(), F_DUPFD_CLOEXEC, 10);
    if (ownerLock >= 0) posix_spawn_file_actions_adddup2(&actions, ownerLock, 5);
  }
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, childRead, 3);
  posix_spawn_file_actions_adddup2(&actions, childWrite, 4);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigset_t noMask;
  sigemptyset(&noMask);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &noMask);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                      POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> args = arguments(options, process->profileDir());
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(options.executable.c_str()));
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = buildEnvironment(options);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The browser starts its crash handler in a session of its own (double fork), which the
  // process-group shutdown cannot reach. As a subreaper this process becomes the handler's parent,
  // so stop() can see it end and reap it instead of leaving it running after the browser.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  process->helpersBefore_ = detachedCrashHandlers();

  pid_t pid = -1;
  int rc = posix_spawn(&pid, options.executable.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(childRead);
  close(childWrite);
  if (ownerLock >= 0) close(ownerLock);
  if (rc != 0) {
    *error = "cannot start " + options.executable + ": " + std::strerror(rc);
    return nullptr;  // the destructor closes our pipe ends and removes the profile
  }
  process->pid_ = pid;
  return process;
}

ChromiumProcess::~ChromiumProcess() {
  stop(std::chrono::milliseconds(0));
  closeFds();
  // ownedProfile_ removes a folder made for this browser.
}

int ChromiumProcess::releaseMessageFd() {
  int fd = messageFd_;
  messageFd_ = -1;
  return fd;
}

void ChromiumProcess::closeFds() {
  if (commandFd_ >= 0) close(commandFd_);
  if (messageFd_ >= 0) close(messageFd_);
  commandFd_ = messageFd_ = -1;
}

bool ChromiumProcess::exited() const {
  if (pid_ <= 0 || reaped_) return true;
  siginfo_t info{};
  // WNOWAIT leaves the browser a zombie: its pid, and so its process group id, stay reserved
  // until stop() has ended the group.
  if (waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
  return info.si_pid == pid_;
}

void ChromiumProcess::killBrowser() {
  if (pid_ > 0 && !reaped_) kill(pid_, SIGKILL);
}

void ChromiumProcess::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0 || reaped_) return;
  auto deadline = std::chrono::steady_clock::now() + grace;
  while (!exited() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The group id is the browser's pid, still reserved (the browser is not reaped yet).
  kill(-pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  // Renderers and helpers are not our children; wait (bounded) until the kernel has ended them,
  // so nothing of the browser outlives this call.
  auto groupDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (processGroupAlive(pid_) && std::chrono::steady_clock::now() < groupDeadline) {
    kill(-pid_, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  waitForDetachedHelpers();
}

void ChromiumProcess::waitForDetachedHelpers() {
  // The crash handler ends by itself once its browser is gone; give it a moment, then end it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    std::vector<pid_t> ours;
    for (pid_t helper : detachedCrashHandlers()) {
      bool earlier = std::find(helpersBefore_.begin(), helpersBefore_.end(), helper) !=
                     helpersBefore_.end();
      if (!earlier && waitpid(helper, nullptr, WNOHANG) == 0) ours.push_back(helper);
    }
    if (ours.empty()) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      for (pid_t helper : ours) {
        kill(helper, SIGKILL);
        waitpid(helper, nullptr, 0);
      }
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

namespace {

// One line of /proc/PID/stat, the fields we use.
struct ProcessEntry {
  pid_t pid = 0;
  std::string comm;  // the command name, cut to 15 characters by the kernel
  char state = 0;
  long ppid = 0;
  long pgrp = 0;
};

// The processes of the machine as /proc lists them now.
std::vector<ProcessEntry> listProcesses() {
  std::vector<ProcessEntry> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid pgrp ...": the name may hold blanks and parentheses itself.
    size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    ProcessEntry e;
    e.pid = static_cast<pid_t>(pid);
    e.comm = line.substr(open + 1, close - open - 1);
    if (std::sscanf(line.c_str() + close + 1, " %c %ld %ld", &e.state, &e.ppid, &e.pgrp) != 3)
      continue;
    found.push_back(std::move(e));
  }
  closedir(proc);
  return found;
}

}  // namespace

std::vector<pid_t> detachedCrashHandlers() {
  std::vector<pid_t> found;
  const pid_t self = getpid();
  for (const ProcessEntry& e : listProcesses())
    if (e.ppid == self && e.comm.rfind("chrome_crashpad", 0) == 0) found.push_back(e.pid);
  return found;
}

bool processGroupAlive(pid_t pgid) {
  for (const ProcessEntry& e : listProcesses())
    if (e.pgrp == pgid && e.state != 'Z') return true;
  return false;
}

}  // namespace dialora
