// Processes for tests: a child program the test owns, a function run as another user, and
// environment variables set for a test's life.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dialora::testing {

// A program started with `arguments` (arguments[0] is its path). The destructor kills it when it
// still runs and collects it.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& arguments);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // True once the program has ended (collected at most once); `exitCode` is its exit status, or
  // -1 when a signal ended it.
  bool Ended(int* exitCode = nullptr);
  // Waits at most `limit` for the end; true when it has ended.
  bool WaitForEnd(std::chrono::milliseconds limit, int* exitCode = nullptr);

 private:
  int pid_ = -1;
  std::optional<int> exitCode_;
};

// What a program a test ran gave: its exit code (-1 when it did not exit normally) and the text
// it wrote to its output and error streams.
struct ProgramResult {
  int code = -1;
  std::string out;
  std::string err;
};

// Starts `program` with `args` (not counting the program itself), reading the file `input`
// (/dev/null when empty) and writing its two streams into the files `out` and `err`. Returns the
// process id, or -1 when it could not be started.
int StartProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& input, const std::string& out, const std::string& err);
// Waits for the program `pid` started by StartProgram and reads what it wrote.
ProgramResult FinishProgram(int pid, const std::string& out, const std::string& err);
// Runs `program` to its end with no input, its streams caught in files below `folder`.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& folder);

// True when the test runs as root (and may run children as other users).
bool RunningAsRoot();

// Runs `body` in a child process that has become user and group `uid` with no supplementary
// groups, and gives its result (0 to 124) as the exit code. 125 when the child could not become
// that user, -1 when it could not be started.
int RunAsUser(unsigned uid, const std::function<int()>& body);

// Sets (or, with nullopt, removes) an environment variable until the object goes.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::optional<std::string>& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace dialora::testing
