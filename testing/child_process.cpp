/*
 * Starts and collects child processes for tests. ChildProcess forks, execs the program and keeps
 * its pid. Ended polls waitpid without blocking and caches the status, because a child can be
 * reaped only once, and the destructor kills and reaps a child never seen to end. StartProgram and
 * FinishProgram split a run into spawning with redirected streams and waiting, so a test can act
 * while the program runs; RunProgram does both. RunAsUser and ScopedEnvironment give code another
 * identity or a changed variable.
 */
#include "testing/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "testing/files.h"

extern char** environ;

namespace dialora::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return;
  // The arguments are copied so the char* pointers handed to execv point into strings this
  // function owns.
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // A failed fork stores -1, so started() is false and Ended never waits.
  pid_ = pid;
}

ChildProcess::~ChildProcess() {
  // Kills only a child whose exit was never collected; waitpid then reaps it, so no zombie is
  // left.
  if (pid_ > 0 && !exitCode_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool ChildProcess::Ended(int* exitCode) {
  if (pid_ <= 0) return false;
  if (!exitCode_) {
    int status = 0;
    pid_t waited;
    do {
      waited = ::waitpid(pid_, &status, WNOHANG);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid_) return false;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  if (exitCode != nullptr) *exitCode = *exitCode_;
  return true;
}

bool ChildProcess::WaitForEnd(std::chrono::milliseconds limit, int* exitCode) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!Ended(exitCode)) {
    // Polls every 10 ms until Ended is true or the deadline passes, so a 1000 ms limit means about
    // 100 polls.
    if (pid_ <= 0 || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool RunningAsRoot() { return ::geteuid() == 0; }

int RunAsUser(unsigned uid, const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Supplementary groups are dropped and the group is set before setuid, since afterwards the
    // process may no longer change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(125);
    ::_exit(body());
  }
  int status = 0;
  // waitpid is retried after interruption by a signal until the child is reaped.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  if (const char* old = ::getenv(name_.c_str())) saved_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  if (saved_) {
    ::setenv(name_.c_str(), saved_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

int StartProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& input, const std::string& out, const std::string& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors 0, 1 and 2 are opened in the child before exec. The output files are created or
  // truncated with mode 0600.
  posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(),
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // The child gets this process's current environment, including variables a ScopedEnvironment has
  // set.
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

ProgramResult FinishProgram(int pid, const std::string& out, const std::string& err) {
  ProgramResult r;
  int status = 0;
  // The code stays -1 when pid is invalid, the wait fails or a signal ended the program, but the
  // files are read anyway.
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    r.code = WEXITSTATUS(status);
  }
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& folder) {
  const std::string out = folder + "/run.out", err = folder + "/run.err";
  return FinishProgram(StartProgram(program, args, "", out, err), out, err);
}

}  // namespace dialora::testing
