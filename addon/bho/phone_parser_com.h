// The add-on's object for one browser tab: reacts to the tab's browser events, has the worker
// scan the page, turns the markers it finds into call links, keeps them there, and reloads its
// settings when the settings file changes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "addon/watcher/file_notifier.h"
#include "addon/worker/worker_users.h"
#include "config/settings/settings_data.h"
#include "engine/links/call_links.h"
#include "engine/scanner/sync_context.h"
#include "platform/loop/message_window.h"
#include "platform/tab/browser_tab.h"

namespace dialora {

class SettingsWatcher;

// What the object tells whoever watches it (a host printing progress), on the tab's loop.
struct ScanReport {
  std::string url;          // the page's address when the result was handled
  std::int32_t count = 0;   // the worker's count
  std::size_t links = 0;    // call links in the page and its frames after the pass
};

// Owner thread: the tab's loop. SetSite, the events, the window's messages and timers run there;
// OnSettingsChanged also runs on the settings watcher's thread. Destroy it on the tab's loop.
class CPhoneParserCOM : public FileNotifier {
 public:
  using ScanObserver = std::function<void(const ScanReport&)>;

  enum TimerId : int {
    DebounceTimer = 1,  // 200 ms after the last page event: scan
    VerifyTimer = 2,    // every 3000 ms: are the call links still there?
    RescanTimer = 3,    // 10000 ms (1000 ms while the browser is not in the foreground): rescan
    UpdateTimer = 4,    // the update schedule's (set by it on this window)
  };
  static constexpr auto kDebouncePeriod = std::chrono::milliseconds(200);
  static constexpr auto kVerifyPeriod = std::chrono::milliseconds(3000);
  static constexpr auto kRescanPeriod = std::chrono::milliseconds(10000);
  static constexpr auto kBackgroundPollPeriod = std::chrono::milliseconds(1000);

  // `module` is the process's worker share, `watcher` its settings watcher; both outlive this.
  explicit CPhoneParserCOM(WorkerModuleState& module = processWorkerState());
  CPhoneParserCOM(WorkerModuleState& module, SettingsWatcher& watcher);
  CPhoneParserCOM(const CPhoneParserCOM&) = delete;
  CPhoneParserCOM& operator=(const CPhoneParserCOM&) = delete;
  // Released without a quit: shuts down as the quit would (timers, watcher, worker share), so
  // that nothing reaches the object afterwards.
  ~CPhoneParserCOM() override;

  // The tab to work for (null: let go of the tab's events and browser). Always 0 (S_OK).
  int SetSite(std::shared_ptr<BrowserTab> site);
  // The stored site; null when none.
  std::shared_ptr<BrowserTab> GetSite() const { return site_; }

  // The event sink: the tab's browser events by their dispatch identifiers.
  void Invoke(const BrowserEvent& event);

  // The settings file changed: reloads this object's settings. Any thread.
  void OnSettingsChanged(std::int32_t, std::int32_t) override;

  // Where scan results are reported (after the call-link pass). Tab's loop.
  void SetScanObserver(ScanObserver observer) { observer_ = std::move(observer); }

  // State, for the host and tests (tab's loop).
  bool started() const { return started_; }
  bool active() const { return active_; }
  bool timerSet(int id) const;
  BackgroundThread* worker() const { return worker_; }
  const SyncContext& generation() const { return *generation_; }

 private:
  int StartUp();
  void OnPageEvent();
  void OnWindowStateChanged(std::uint32_t flags, std::uint32_t mask);
  void SetActive(bool on);
  void DispatchScan();
  void OnScanResult(const ScanResult& result);
  void ApplyConversions(std::int32_t generation);
  void ApplyToDocumentTree(Document& document, std::int32_t generation);
  void VerifyConversions();
  void ShutDown();
  void StartUpdateSchedule();

  void OnTimer(int id);
  void OnWindowMessage(WindowMessage& message);
  void KillScanTimers();  // timers 2, 1 and 3
  bool MayScan();
  bool ForegroundIsOurs() const;
  std::uint32_t CountMarkers(Document& document, std::int32_t generation, bool& changed);

  WorkerModuleState& module_;
  SettingsWatcher* watcher_;

  // Fields of the object.
  std::shared_ptr<BrowserTab> site_;
  std::uint32_t subscriptionCookie_ = 0;  // 0: none
  std::unique_ptr<MessageWindow> window_;
  std::shared_ptr<BrowserTab> browser_;
  std::int32_t subscribed_ = 0;
  std::int32_t notStarted_ = 1;
  SettingsData settings_;
  BackgroundThread* worker_ = nullptr;
  std::shared_ptr<SyncContext> generation_ = std::make_shared<SyncContext>();  // shared with jobs
  CallLinks links_{settings_};  // linkTemplate, secureLinkTemplate, applyInterrupted, convertedMarkers
  bool started_ = false;
  std::uint32_t foundMarkers_ = 0;
  std::shared_ptr<BusySemaphore> busySemaphore_;  // shared with queued jobs
  bool active_ = true;

  bool watching_ = false;  // subscribed to the settings watcher
  bool shutDown_ = false;
  ScanObserver observer_;
};

}  // namespace dialora
