// The settings watcher of a browser process: one thread that waits for changes in the settings
// folder (the application-data folder plus "/DialoraHook", not its subfolders) and then calls
// every subscriber's OnSettingsChanged, in order of subscription, on that thread.
//
// Threads: Start, Stop, Subscribe and Unsubscribe may be called from any thread (the browser's tab
// threads). The watcher does not own its subscribers. After Unsubscribe returns, the subscriber is
// never called again and no call to it is still running, so its owner may destroy it then.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "addon/watcher/file_notifier.h"

namespace dialora {

class SettingsWatcher {
 public:
  // The process's watcher, made on first use and stopped at process exit.
  static SettingsWatcher& Instance();

  // A watcher of its own; the add-on uses Instance(), tests make their own.
  SettingsWatcher();
  // Stops the thread as Stop(true) does.
  ~SettingsWatcher();
  SettingsWatcher(const SettingsWatcher&) = delete;
  SettingsWatcher& operator=(const SettingsWatcher&) = delete;

  // Starts the watcher thread; 0 at once when started already (also when the thread has ended on
  // its own because the folder could not be watched: then nothing happens until a Stop). -1 when
  // the stop signal or the thread cannot be made. A folder missing at Start is not watched, even
  // once it is made later.
  int Start();
  // Stops the thread when started and either nobody is subscribed or `force` is set; otherwise
  // does nothing. Waits at most 2000 ms for the thread to end. Always 0.
  int Stop(bool force);
  // Appends `subscriber` unless it is in the list already; returns the number subscribed.
  unsigned Subscribe(FileNotifier* subscriber);
  // Removes `subscriber` if it is in the list; returns the number subscribed. When the watcher
  // thread is calling it at that moment, waits until that call has returned (unless called from
  // within that very call).
  unsigned Unsubscribe(FileNotifier* subscriber);

  struct Subscribers;  // the list, shared with the thread (defined in the source)
  struct Run;          // one started thread's stop signal and end mark

 private:
  std::mutex controlMutex_;                  // serialises Start and Stop
  bool started_ = false;                     // guarded by controlMutex_
  std::thread thread_;                       // guarded by controlMutex_
  std::shared_ptr<Run> run_;                 // guarded by controlMutex_
  std::shared_ptr<Subscribers> subscribers_;  // set once; has its own lock
};

}  // namespace dialora
