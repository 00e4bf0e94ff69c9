// Starting Chromium with the DevTools protocol on a pipe, and ending it with everything it started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/browser/profile_folder.h"

namespace dialora {

// How to start the browser.
struct ChromiumOptions {
  std::string executable = "/usr/bin/chromium";
  // Profile folder; empty means a fresh folder under $TMPDIR (or /tmp), removed when the
  // browser has ended. Making one first sweeps the fresh folders that killed owners left there.
  std::string profileDir;
  bool headless = true;  // needed on a machine without a display
  std::vector<std::string> extraArgs;
  // Variables set (or replaced) in the browser's environment, e.g. HOME and TMPDIR: Chromium
  // writes crash reports, dconf and pulse folders under $HOME and files under $TMPDIR.
  std::vector<std::pair<std::string, std::string>> environment;
  std::string startUrl = "about:blank";
};

// One running Chromium, started with --remote-debugging-pipe: it reads commands on its fd 3 and
// writes answers and events on its fd 4 (no TCP port is opened). The browser and every process it
// starts share one process group, so ending the group leaves nothing behind.
// Thread-compatible: one owner calls its methods.
class ChromiumProcess {
 public:
  // Starts the browser. On failure returns null and sets *error.
  static std::unique_ptr<ChromiumProcess> start(const ChromiumOptions& options, std::string* error);

  ChromiumProcess(const ChromiumProcess&) = delete;
  ChromiumProcess& operator=(const ChromiumProcess&) = delete;
  // Ends the browser if it still runs (see stop) and removes a profile folder made for it.
  ~ChromiumProcess();

  pid_t pid() const { return pid_; }
  int commandFd() const { return commandFd_; }  // we write commands here
  int messageFd() const { return messageFd_; }  // we read answers and events here
  // Gives the read end to its new owner (the client's reader); this object no longer closes it.
  int releaseMessageFd();
  const std::string& profileDir() const {
    return ownedProfile_.empty() ? profileDir_ : ownedProfile_.path();
  }

  // Whether the browser process has ended (without reaping it).
  bool exited() const;
  // Waits up to `grace` for the browser to end by itself, then kills its whole process group,
  // reaps the browser and waits (bounded) until no process of the group is left. Idempotent.
  void stop(std::chrono::milliseconds grace);
  // Kills the browser process alone with SIGKILL, as a crash would end it.
  void killBrowser();

  // The arguments the browser is started with (without the executable), for the given options.
  static std::vector<std::string> arguments(const ChromiumOptions& options,
                                            const std::string& profileDir);

 private:
  ChromiumProcess() = default;
  void closeFds();
  void waitForDetachedHelpers();


  pid_t pid_ = -1;
  bool reaped_ = false;
  int commandFd_ = -1;
  int messageFd_ = -1;
  std::string profileDir_;      // given by the caller
  ProfileFolder ownedProfile_;  // or made for this browser
  std::vector<pid_t> helpersBefore_;  // crash handlers already ours before this browser started
};

// Whether any process of process group `pgid` still exists (reads /proc).
bool processGroupAlive(pid_t pgid);

// The browser's crash handlers that have become children of this process (see start()).
std::vector<pid_t> detachedCrashHandlers();

}  // namespace dialora
