// Starting programs on Linux: posix_spawn with an argument vector.
#include "platform/process/start_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

extern char** environ;

namespace dialora::process {
namespace {

// Programs started without waiting (or still running after the wait) are children of this
// process; each is reaped once it has ended, at the next StartProcess, so none stays a zombie.
std::mutex unreapedMutex;
std::vector<pid_t> unreaped;  // guarded by unreapedMutex

void ReapEnded() {
  std::lock_guard lock(unreapedMutex);
  std::erase_if(unreaped, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

void ReapLater(pid_t pid) {
  std::lock_guard lock(unreapedMutex);
  unreaped.push_back(pid);
}

// Waits until `pid` has ended or `limit` has passed; true when it has ended.
bool WaitForEnd(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // A descriptor that becomes readable when the process ends (Linux 5.3 and later).
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    pollfd p = {fd, POLLIN, 0};
    int n;
    do {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      n = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n > 0;
  }
  // No process descriptors (old kernel): look every few milliseconds.
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      return true;  // not our child any more: nothing to wait for
    }
    if (info.si_pid == pid) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Starts the program; its pid, or -1 when it could not be started.
pid_t Spawn(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return -1;
  std::vector<std::string> copies = arguments;  // posix_spawn takes non-const strings
  std::vector<char*> argv;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // No open file of this process reaches the program except standard input and output, and it
  // starts with no blocked signals and default signal actions.
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  pid_t pid = 0;
  int result = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (result == 0) result = posix_spawnattr_setsigmask(&attributes, &none);
  if (result == 0) result = posix_spawnattr_setsigdefault(&attributes, &all);
  if (result == 0) {
    result = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  if (result == 0) {
    result = posix_spawn(&pid, copies[0].c_str(), &actions, &attributes, argv.data(), environ);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return result == 0 ? pid : -1;
}

}  // namespace

Started StartProcess(const std::vector<std::string>& arguments, std::chrono::milliseconds wait) {
  ReapEnded();
  const pid_t pid = Spawn(arguments);
  if (pid < 0) return Started::kFailed;

  if (wait <= std::chrono::milliseconds::zero()) {
    ReapLater(pid);
    return Started::kRunning;
  }
  if (!WaitForEnd(pid, wait)) {
    ReapLater(pid);  // still running, and it keeps running
    return Started::kStillRunning;
  }
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // The exit status does not change the result.
  return waited == pid ? Started::kEnded : Started::kFailed;
}

std::optional<int> RunToEnd(const std::vector<std::string>& arguments) {
  ReapEnded();
  const pid_t pid = Spawn(arguments);
  if (pid < 0) return std::nullopt;
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != pid || !WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

}  // namespace dialora::process
