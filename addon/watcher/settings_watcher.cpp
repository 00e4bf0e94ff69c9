#include "addon/watcher/settings_watcher.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <string>
#include <vector>

#include "config/settings/settings_data.h"
#include "platform/watch/folder_watch.h"

namespace dialora {

// How long Stop waits for the thread to end.
constexpr std::chrono::milliseconds kStopWait{2000};

// The subscriber list and the calls running now. Shared by the watcher and its thread (also a
// thread Stop has given up on), so nothing the thread touches is freed before it ends.
struct SettingsWatcher::Subscribers {
  struct Call {
    FileNotifier* subscriber;
    std::thread::id thread;
  };

  std::mutex mutex;
  std::condition_variable callEnded;  // signalled after each call, for Unsubscribe
  std::vector<FileNotifier*> list;    // guarded by mutex; in order of subscription, no duplicates
  std::vector<Call> calls;            // guarded by mutex; OnSettingsChanged calls in progress

  unsigned Count() {
    std::lock_guard lock(mutex);
    return static_cast<unsigned>(list.size());
  }

  // Calls every subscriber in list order, without holding the lock during a call, so that a
  // subscriber may (un)subscribe itself or others. The list is walked as a copy; each entry is
  // looked up again just before its call, so one unsubscribed meanwhile is skipped.
  void NotifyAll() {
    std::unique_lock lock(mutex);
    const std::vector<FileNotifier*> snapshot = list;
    const std::thread::id self = std::this_thread::get_id();
    for (FileNotifier* subscriber : snapshot) {
      if (std::find(list.begin(), list.end(), subscriber) == list.end()) continue;
      calls.push_back({subscriber, self});
      lock.unlock();
      try {
        subscriber->OnSettingsChanged(0, 0);
      } catch (...) {
        // A subscriber's failure is its own; the others are still told.
      }
      lock.lock();
      auto mine = std::find_if(calls.begin(), calls.end(), [&](const Call& c) {
        return c.subscriber == subscriber && c.thread == self;
      });
      calls.erase(mine);
      callEnded.notify_all();
    }
  }
};

// One started thread: the folder watch with its stop signal, and the mark that the thread ended.
struct SettingsWatcher::Run {
  watch::FolderWatch watch;
  std::mutex mutex;
  std::condition_variable stateChanged;  // armed or ended
  bool armed = false;  // guarded by mutex: the thread has tried to watch the folder
  bool ended = false;  // guarded by mutex

  void MarkArmed() {
    std::lock_guard lock(mutex);
    armed = true;
    stateChanged.notify_all();
  }

  void WaitArmed() {
    std::unique_lock lock(mutex);
    stateChanged.wait(lock, [&] { return armed; });
  }

  void MarkEnded() {
    std::lock_guard lock(mutex);
    armed = true;
    ended = true;
    stateChanged.notify_all();
  }

  bool WaitEnded(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return stateChanged.wait_for(lock, limit, [&] { return ended; });
  }
};

namespace {

// The watcher thread. It holds its own references to what it uses, so it never touches a
// watcher that has gone. Ends when the stop is raised, when the folder cannot be watched
// (missing at start) or stops being watched (removed).
void WatchSettingsFolder(std::shared_ptr<SettingsWatcher::Run> run,
                         std::shared_ptr<SettingsWatcher::Subscribers> subscribers) {
  std::string folder;
  GetAppDataFolder(folder);  // on failure the folder part stays empty, which cannot be watched
  folder += "/DialoraHook";
  const bool watching = run->watch.Watch(folder);
  run->MarkArmed();
  if (watching) {
    for (;;) {
      watch::Woken woken = run->watch.Wait();
      // A change queued before the stop is still delivered: one walk at most, then the thread
      // leaves. The thread ends only here, between notifications, so it never ends while a
      // subscriber holds its settings record's lock.
      if (woken.changed) subscribers->NotifyAll();
      if (woken.stop || woken.failed) break;
    }
  }
  run->MarkEnded();
}

}  // namespace

SettingsWatcher& SettingsWatcher::Instance() {
  static SettingsWatcher watcher;
  return watcher;
}

SettingsWatcher::SettingsWatcher() : subscribers_(std::make_shared<Subscribers>()) {}

SettingsWatcher::~SettingsWatcher() { Stop(true); }

int SettingsWatcher::Start() {
  std::lock_guard lock(controlMutex_);
  if (started_) return 0;
  auto run = std::make_shared<Run>();
  if (!run->watch.ok()) return -1;
  try {
    thread_ = std::thread(WatchSettingsFolder, run, subscribers_);
  } catch (const std::system_error&) {
    return -1;
  }
  // Returns once the folder is watched (or found missing), so a save made right after Start is
  // seen.
  run->WaitArmed();
  run_ = std::move(run);
  started_ = true;
  return 0;
}

int SettingsWatcher::Stop(bool force) {
  std::lock_guard lock(controlMutex_);
  if (!started_) return 0;
  if (!force && subscribers_->Count() != 0) return 0;
  run_->watch.RaiseStop();
  if (thread_.get_id() == std::this_thread::get_id()) {
    // Stopped by a subscriber from within its notification: the thread ends once that returns.
    thread_.detach();
  } else if (run_->WaitEnded(kStopWait)) {
    thread_.join();
  } else {
    // Still inside a subscriber's call after 2000 ms. A thread cannot be ended from outside here
    // (and ending it there could leave that subscriber's settings record lock held), so it is let
    // go: it keeps its own references to the stop signal and the subscriber list, sees the stop
    // as soon as the call returns, calls only subscribers still in the list (Unsubscribe waits
    // for a call in progress) and then ends by itself. A new Start meanwhile makes a new thread.
    thread_.detach();
  }
  run_.reset();
  started_ = false;
  return 0;
}

unsigned SettingsWatcher::Subscribe(FileNotifier* subscriber) {
  std::lock_guard lock(subscribers_->mutex);
  auto& list = subscribers_->list;
  if (subscriber != nullptr && std::find(list.begin(), list.end(), subscriber) == list.end()) {
    list.push_back(subscriber);
  }
  return static_cast<unsigned>(list.size());
}

unsigned SettingsWatcher::Unsubscribe(FileNotifier* subscriber) {
  Subscribers& s = *subscribers_;
  std::unique_lock lock(s.mutex);
  std::erase(s.list, subscriber);
  const unsigned count = static_cast<unsigned>(s.list.size());
  // The owner may destroy the subscriber once this returns: wait for a call to it on another
  // thread to finish (a call on this thread is the caller itself, which returns after this).
  const std::thread::id self = std::this_thread::get_id();
  s.callEnded.wait(lock, [&] {
    return std::none_of(s.calls.begin(), s.calls.end(), [&](const Subscribers::Call& c) {
      return c.subscriber == subscriber && c.thread != self;
    });
  });
  return count;
}

}  // namespace dialora
