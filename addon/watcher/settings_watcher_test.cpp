#include "addon/watcher/settings_watcher.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/settings/settings_data.h"
#include "testing/files.h"
#include "testing/temp_folder.h"

namespace dialora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long enough for any notification on a loaded machine; only reached when one never comes.
constexpr auto kNoticeLimit = 20s;

// Records its notifications in a log shared by all subscribers of a test; runs `onChange` first.
class Recorder : public FileNotifier {
 public:
  Recorder(int id, std::mutex& mutex, std::condition_variable& signal, std::vector<int>& log)
      : id_(id), mutex_(mutex), signal_(signal), log_(log) {}

  void OnSettingsChanged(std::int32_t a, std::int32_t b) override {
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    if (onChange) onChange();
    std::lock_guard lock(mutex_);
    log_.push_back(id_);
    signal_.notify_all();
  }

  std::function<void()> onChange;

 private:
  int id_;
  std::mutex& mutex_;
  std::condition_variable& signal_;
  std::vector<int>& log_;
};

// A settings folder "DialoraHook" below XDG_CONFIG_HOME in a temporary folder, a watcher of the
// test's own and subscribers that log their notifications.
class SettingsWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = getenv("XDG_CONFIG_HOME")) saved_ = old;
    setenv("XDG_CONFIG_HOME", temp_.path().c_str(), 1);
    folder_ = fs::path(temp_.path()) / "DialoraHook";
  }

  void TearDown() override {
    watcher_.reset();  // stops the thread before the subscribers go
    if (saved_) setenv("XDG_CONFIG_HOME", saved_->c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
  }

  Recorder& Add(int id) {
    recorders_.push_back(std::make_unique<Recorder>(id, mutex_, signal_, log_));
    return *recorders_.back();
  }

  // Waits until the log holds at least `n` entries; false when none came in time.
  bool WaitForLog(std::size_t n) {
    std::unique_lock lock(mutex_);
    return signal_.wait_for(lock, kNoticeLimit, [&] { return log_.size() >= n; });
  }

  std::vector<int> Log() {
    std::lock_guard lock(mutex_);
    return log_;
  }

  std::size_t LogSize() { return Log().size(); }

  void SaveSettings(const std::string& host) {
    SettingsData data;
    data.SetHost(host);
    ASSERT_EQ(data.Save((folder_ / "settings.xml").string()), 0);
  }

  testing::TempFolder temp_;
  fs::path folder_;
  std::unique_ptr<SettingsWatcher> watcher_ = std::make_unique<SettingsWatcher>();
  std::mutex mutex_;
  std::condition_variable signal_;
  std::vector<int> log_;  // guarded by mutex_
  std::vector<std::unique_ptr<Recorder>> recorders_;
  std::optional<std::string> saved_;
};

TEST_F(SettingsWatcherTest, SaveAndOtherFilesNotifyEverySubscriberInOrder) {
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      // The save replaces the file by renaming a new one over it.
      {"settings saved", [&] { SaveSettings("http://second"); }},
      {"another file written", [&] { testing::WriteFile(folder_ / "other.txt", "any file"); }},
  };
  fs::create_directory(folder_);
  SaveSettings("http://first");  // a file to replace, as every later save does
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(watcher_->Start(), 0);
    EXPECT_EQ(watcher_->Subscribe(&Add(1)), 1u);
    EXPECT_EQ(watcher_->Subscribe(&Add(2)), 2u);
    c.change();
    ASSERT_TRUE(WaitForLog(2));
    EXPECT_EQ(watcher_->Stop(true), 0);
    std::vector<int> log = Log();
    EXPECT_EQ(log[0], 1);
    EXPECT_EQ(log[1], 2);
    EXPECT_EQ(log.size() % 2, 0u);  // every notification reaches both
    for (auto& r : recorders_) watcher_->Unsubscribe(r.get());
    std::lock_guard lock(mutex_);
    log_.clear();
  }
}

// A change the watcher counts that is queued when Stop comes is still delivered before the
// thread leaves, so a notification that never came after Stop means the change was not counted.
TEST_F(SettingsWatcherTest, SubfolderChangeNotifiesNobody) {
  fs::create_directories(folder_ / "sub");
  ASSERT_EQ(watcher_->Start(), 0);
  watcher_->Subscribe(&Add(1));
  testing::WriteFile(folder_ / "sub" / "settings.xml", "changed");
  fs::create_directory(folder_ / "sub2");
  EXPECT_EQ(watcher_->Stop(true), 0);
  EXPECT_EQ(LogSize(), 0u);
}

TEST_F(SettingsWatcherTest, FolderMissingAtStartIsNeverWatched) {
  ASSERT_EQ(watcher_->Start(), 0);  // the thread ends at once
  watcher_->Subscribe(&Add(1));
  fs::create_directory(folder_);
  EXPECT_EQ(watcher_->Start(), 0);  // still started: no new thread
  SaveSettings("http://new");
  EXPECT_EQ(watcher_->Stop(true), 0);
  EXPECT_EQ(LogSize(), 0u);

  // After a Stop, a Start watches the folder that exists now.
  ASSERT_EQ(watcher_->Start(), 0);
  SaveSettings("http://newer");
  EXPECT_TRUE(WaitForLog(1));
}

TEST_F(SettingsWatcherTest, SubscribeCountsEachSubscriberOnce) {
  Recorder& a = Add(1);
  Recorder& b = Add(2);
  EXPECT_EQ(watcher_->Subscribe(&a), 1u);
  EXPECT_EQ(watcher_->Subscribe(&a), 1u);
  EXPECT_EQ(watcher_->Subscribe(&b), 2u);
  EXPECT_EQ(watcher_->Unsubscribe(&a), 1u);
  EXPECT_EQ(watcher_->Unsubscribe(&a), 1u);
  EXPECT_EQ(watcher_->Unsubscribe(&b), 0u);
}

TEST_F(SettingsWatcherTest, StopWithoutForceKeepsWatchingForASubscriber) {
  fs::create_directory(folder_);
  ASSERT_EQ(watcher_->Start(), 0);
  Recorder& a = Add(1);
  watcher_->Subscribe(&a);
  EXPECT_EQ(watcher_->Stop(false), 0);
  SaveSettings("http://after-stop");
  ASSERT_TRUE(WaitForLog(1));

  // With nobody left, Stop without force stops; a change then reaches nobody.
  watcher_->Unsubscribe(&a);
  EXPECT_EQ(watcher_->Stop(false), 0);
  watcher_->Subscribe(&a);
  const std::size_t before = LogSize();
  SaveSettings("http://stopped");
  EXPECT_EQ(watcher_->Stop(true), 0);
  EXPECT_EQ(LogSize(), before);
}

TEST_F(SettingsWatcherTest, UnsubscribeDuringNotificationIsSafe) {
  fs::create_directory(folder_);
  ASSERT_EQ(watcher_->Start(), 0);
  Recorder& first = Add(1);
  Recorder& second = Add(2);
  Recorder& third = Add(3);
  // The first removes itself and the second from within its call: the second is not called in
  // the same walk (its owner may have destroyed it), the third still is.
  first.onChange = [&] {
    watcher_->Unsubscribe(&first);
    watcher_->Unsubscribe(&second);
  };
  watcher_->Subscribe(&first);
  watcher_->Subscribe(&second);
  watcher_->Subscribe(&third);
  SaveSettings("http://x");
  ASSERT_TRUE(WaitForLog(2));
  std::vector<int> log = Log();
  EXPECT_EQ(log[0], 1);
  EXPECT_EQ(log[1], 3);
  EXPECT_EQ(std::count(log.begin(), log.end(), 2), 0);
}

// Unsubscribe from another thread while the subscriber is being called returns only after the
// call, so the subscriber can be destroyed right after it (AddressSanitizer runs see a use after
// free otherwise).
TEST_F(SettingsWatcherTest, UnsubscribeWaitsForTheRunningCall) {
  fs::create_directory(folder_);
  ASSERT_EQ(watcher_->Start(), 0);
  std::atomic<bool> entered = false, finished = false;
  auto owned = std::make_unique<Recorder>(1, mutex_, signal_, log_);
  owned->onChange = [&] {
    entered = true;
    std::this_thread::sleep_for(100ms);  // makes the overlap likely, not required
    finished = true;
  };
  watcher_->Subscribe(owned.get());
  SaveSettings("http://x");
  while (!entered) std::this_thread::sleep_for(1ms);
  watcher_->Unsubscribe(owned.get());
  EXPECT_TRUE(finished);
  owned.reset();
  SaveSettings("http://y");  // reaches nobody, and nothing freed
}

// A subscriber stuck longer than Stop's wait: Stop returns, the watcher can go, and the thread
// finishes its walk by itself afterwards, touching only what it holds.
TEST_F(SettingsWatcherTest, StopGivesUpOnAStuckCallWithoutFreeingWhatTheThreadUses) {
  fs::create_directory(folder_);
  ASSERT_EQ(watcher_->Start(), 0);
  std::mutex gateMutex;
  std::condition_variable gate;
  bool open = false, entered = false;
  Recorder& stuck = Add(1);
  Recorder& next = Add(2);
  stuck.onChange = [&] {
    std::unique_lock lock(gateMutex);
    entered = true;
    gate.notify_all();
    gate.wait(lock, [&] { return open; });
  };
  watcher_->Subscribe(&stuck);
  watcher_->Subscribe(&next);
  SaveSettings("http://x");
  {
    std::unique_lock lock(gateMutex);
    ASSERT_TRUE(gate.wait_for(lock, kNoticeLimit, [&] { return entered; }));
  }
  EXPECT_EQ(watcher_->Stop(true), 0);
  watcher_.reset();
  {
    std::lock_guard lock(gateMutex);
    open = true;
    gate.notify_all();
  }
  // The walk goes on to the next subscriber, which is still subscribed and alive.
  EXPECT_TRUE(WaitForLog(2));
}

}  // namespace
}  // namespace dialora
