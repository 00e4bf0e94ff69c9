// Starting another program as a new process.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace dialora::process {

enum class Started {
  kFailed,        // the program could not be started (or, rarely, its end not collected)
  kRunning,       // started without waiting; it is reaped once it ends
  kEnded,         // started and ended within the wait (whatever its exit status)
  kStillRunning,  // started, still running when the wait ran out; it keeps running
};

// Starts the program at `arguments[0]` (no search of PATH, no shell) with `arguments` as its
// argument vector. The program gets the caller's environment and folder, standard input and
// output, no other open files, no blocked signals and default signal actions. With a `wait`
// above zero, waits at most that long for it to end. Any thread may call this.
Started StartProcess(const std::vector<std::string>& arguments, std::chrono::milliseconds wait);

// Starts the program as StartProcess does and waits, without time limit, until it ends. Its exit
// code; nothing when it could not be started or was ended by a signal. Blocks only the caller.
std::optional<int> RunToEnd(const std::vector<std::string>& arguments);

}  // namespace dialora::process
