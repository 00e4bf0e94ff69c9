/*
 * Drives the update check end to end against a local HTTP server that serves a feed, with both
 * registry hives and the runtime folder held in temporary folders and the user's answers given by
 * AnswerStandIn. The fixture saves XDG_RUNTIME_DIR before pointing it at a folder of its own,
 * restores it in TearDown, and writes the installation values each check reads. The tests cover
 * the outcome for each kind of feed, that only checks which fetch and parse the feed record
 * UpdateTimestamp, when a check is due, the start on a thread of its own, and, through separate
 * probe processes, that only one check runs at a time.
 */
#include "addon/update/update_checker.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/registry/registry_store.h"
#include "testing/http_server.h"
#include "testing/temp_folder.h"
#include "testing/temp_hives.h"

// Passed to posix_spawn so each probe inherits this process's environment, including the runtime
// folder the fixture set, and so shares the same lock.
extern char** environ;

namespace dialora {
namespace {

using namespace std::chrono_literals;

// Long enough for anything on a loaded machine; only reached when something never happens.
constexpr auto kPatience = 30s;

const char kFeedPath[] = "/updates/download.xml";

// `released` is turned into a day stamp, so "21-05-2008" shows up as "08.05.21" in the expected
// questions, and "1-1-2020" as "20.01.01".
std::string Entry(const std::string& version, const std::string& released,
                  const std::string& page = "https://kovra.example/download") {
  return "<product code='dialoraiemodule'><name>Dialora</name><version>" + version +
         "</version><released>" + released + "</released><downloadpage>" + page +
         "</downloadpage><downloadlink>https://kovra.example/dialora.tar.gz</downloadlink>"
         "</product>";
}

std::string Feed(const std::string& products) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<products>\n" + products + "\n</products>\n";
}

// Answers with `answer` and records what it was asked and what it opened.
class AnswerStandIn : public UpdateOfferSurface {
 public:
  explicit AnswerStandIn(bool answer) : answer_(answer) {}
  bool AskYesNo(const std::string& caption, const std::string& text) override {
    std::lock_guard lock(mutex_);
    captions.push_back(caption);
    questions.push_back(text);
    return answer_;
  }
  void OpenPage(const std::string& address) override {
    std::lock_guard lock(mutex_);
    opened.push_back(address);
  }
  // Public so the test can read them after the check; the pushes are made under mutex_ because a
  // check started by StartUpdateCheckIfDue calls in from a thread of its own.
  std::vector<std::string> captions, questions, opened;

 private:
  bool answer_;
  std::mutex mutex_;
};

// Both hives and a private runtime folder (for the single-instance lock) in temporary folders,
// and the installation values a check and the broker read.
class UpdateCheckTest : public ::testing::Test {
 protected:
  // Keep must run before UseRuntimeFolder, so that the value saved is the one from before the test
  // changed it.
  void SetUp() override {
    Keep("XDG_RUNTIME_DIR");
    UseRuntimeFolder(runtime_);
    WriteInstallation();
  }
  // A runtime folder of the test's own, closed to others as the user's runtime folder must be,
  // so that its locks and broker are apart from any other test's.
  static void UseRuntimeFolder(const testing::TempFolder& folder) {
    // owner_all with replace leaves the folder at mode 0700, with no access for group or others.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
  }
  // The programs of the build are the installation (the broker among them).
  static void WriteInstallation() {
    // PROGRAM_FOLDER comes from the build, so the check finds the built programs as if they were
    // installed there.
    WriteRegString(RegRoot::LocalMachine, kProductKey, "InstallPath", PROGRAM_FOLDER);
    WriteRegString(RegRoot::LocalMachine, kProductKey, "AppHelper", "DialoraAppHelper");
  }
  void TearDown() override {
    // Empties the setup that StartUpdateCheckIfDue uses, so the server address and surface of one
    // test do not carry over into the next.
    SetUpdateCheckSetup({});
    // A variable that was unset before the test is unset again, rather than being set to an empty
    // value.
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1); else unsetenv(name.c_str());
    }
  }
  void Keep(const std::string& name) {
    const char* value = getenv(name.c_str());
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }

  // Each value is written only when it is given, so std::nullopt leaves that value absent from the
  // fresh hives.
  void SetInstalled(std::optional<std::uint32_t> version, std::optional<std::string> build) {
    if (version) WriteRegDword(RegRoot::LocalMachine, kProductKey, "CurrentVersion", *version);
    if (build) WriteRegString(RegRoot::LocalMachine, kProductKey, "CurrentBuildNumber", *build);
  }

  static std::optional<std::uint32_t> StoredTimestamp() {
    std::uint32_t seconds = 0;
    // A nonzero result means no readable value, which is reported as absent.
    if (GetUpdateTimestamp(seconds) != 0) return std::nullopt;
    return seconds;
  }

  // The recorded time, once it is there (the broker may write it a moment after the check).
  static std::optional<std::uint32_t> RecordedTimestamp() {
    // Polls every 10 ms until kPatience runs out, then reads once more, so a time that never
    // appears shows up as nullopt and fails the ASSERT.
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!StoredTimestamp() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    return StoredTimestamp();
  }

  // Created before SetUp runs and kept for the whole test, so the registry writes of SetUp and of
  // the test body all land in the temporary hives.
  testing::TempHives hives_;
  testing::TempFolder runtime_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(UpdateCheckTest, OutcomesOfAFetchedFeed) {
  // Each row gives the feed, the installed CurrentVersion and CurrentBuildNumber, the answer, and
  // what is expected. For example, "1.2.3" released "21-05-2008" becomes "1.2.3 08.05.21"; 123 is
  // not below 123 and "08.05.21 rc" begins with the stamp, so it is current, while build
  // "08.05.20" is offered. A version of ten or more characters is compared whole: 123 with "beta2"
  // gives "1.2.3 beta2", which is current, but with no CurrentVersion the installed text is
  // "1.0.0", so it is offered.
  const struct {
    const char* what;
    std::string feed;
    std::optional<std::uint32_t> version;
    std::optional<std::string> build;
    bool answer;
    UpdateCheckOutcome outcome;
    const char* question;  // null: not asked
    const char* opened;    // null: nothing opened
  } cases[] = {
      {"current by number and date", Feed(Entry("1.2.3", "21-05-2008")), 123u, "08.05.21 rc",
       true, UpdateCheckOutcome::kInstalledIsCurrent, nullptr, nullptr},
      {"other build date, answered Yes", Feed(Entry("1.2.3", "21-05-2008")), 123u, "08.05.20",
       true, UpdateCheckOutcome::kOffered,
       "Version 1.2.3 08.05.21 is available. Would you like to learn more?",
       "https://kovra.example/download"},
      {"installed number higher, other date, answered No", Feed(Entry("1.2.3", "21-05-2008")),
       124u, "07.01.01", false, UpdateCheckOutcome::kOffered,
       "Version 1.2.3 08.05.21 is available. Would you like to learn more?", nullptr},
      {"long version equal to the installed text", Feed(Entry("1.2.3 beta2", "")), 123u, "beta2",
       true, UpdateCheckOutcome::kInstalledIsCurrent, nullptr, nullptr},
      {"long version, no CurrentVersion", Feed(Entry("1.2.3 beta2", "")), std::nullopt, "beta2",
       true, UpdateCheckOutcome::kOffered,
       "Version 1.2.3 beta2 is available. Would you like to learn more?",
       "https://kovra.example/download"},
      {"download page is a local program", Feed(Entry("2.0.0", "1-1-2020", "file:///bin/sh")),
       123u, "08.05.21", true, UpdateCheckOutcome::kOffered,
       "Version 2.0.0 20.01.01 is available. Would you like to learn more?", nullptr},
      {"download page of another scheme", Feed(Entry("2.0.0", "1-1-2020", "javascript:alert(1)")),
       123u, "08.05.21", true, UpdateCheckOutcome::kOffered,
       "Version 2.0.0 20.01.01 is available. Would you like to learn more?", nullptr},
      {"no entry for the add-on", Feed("<product code='other'/>"), 123u, "x", true,
       UpdateCheckOutcome::kEntryIncomplete, nullptr, nullptr},
      {"no released element",
       Feed("<product code='dialoraiemodule'><name>D</name><version>2.0.0</version></product>"),
       123u, "x", true, UpdateCheckOutcome::kEntryIncomplete, nullptr, nullptr},
      {"no download link",
       Feed("<product code='dialoraiemodule'><name>D</name><version>2.0.0</version>"
            "<released>1-1-2020</released><downloadpage>https://k.example/</downloadpage>"
            "</product>"),
       123u, "x", true, UpdateCheckOutcome::kEntryIncomplete, nullptr, nullptr},
  };
  // The two download pages that fail IsWebAddress still get the question, but nothing is opened; a
  // No answer opens nothing either.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh hives for each case, and a fresh runtime folder, so that a broker started by an
    // earlier case (it serves for a few seconds, with that case's hives) is not the one asked.
    testing::TempHives hives;
    testing::TempFolder runtime;
    UseRuntimeFolder(runtime);
    WriteInstallation();
    SetInstalled(c.version, c.build);
    // A new server for each case, so Requests counts only this case's fetch.
    testing::TestHttpServer server;
    server.add(kFeedPath, c.feed, "text/xml");
    AnswerStandIn standIn(c.answer);
    // Read before the check runs, so the recorded time must be at or after it.
    const std::uint32_t before = CurrentTimeSeconds();

    EXPECT_EQ(RunUpdateCheck({server.url(kFeedPath), &standIn}), c.outcome);

    // Exactly one fetch per check, whatever the outcome, incomplete entries included.
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(standIn.questions,
              c.question ? std::vector<std::string>{c.question} : std::vector<std::string>{});
    if (c.question) {
      // The caption is only checked when a question was actually asked.
      EXPECT_EQ(standIn.captions, std::vector<std::string>{"Kovra Dialora Browser Module"});
    }
    EXPECT_EQ(standIn.opened,
              c.opened ? std::vector<std::string>{c.opened} : std::vector<std::string>{});
    // The time is recorded for every case here, including incomplete entries and No answers; the
    // next test shows that failed fetches and parses record nothing.
    std::optional<std::uint32_t> recorded = RecordedTimestamp();
    ASSERT_TRUE(recorded);
    EXPECT_GE(*recorded, before);
  }
}

TEST_F(UpdateCheckTest, FailedFetchOrParseIsNotRecorded) {
  // A feed whose product element is never closed, so the fetch succeeds but parsing fails.
  testing::TestHttpServer server;
  server.add(kFeedPath, "<products><product code='dialoraiemodule'>", "text/xml");
  AnswerStandIn standIn(true);
  const struct {
    const char* what;
    std::string url;
    UpdateCheckOutcome outcome;
  } cases[] = {
      {"server unreachable", "http://127.0.0.1:" + std::to_string(testing::ClosedPort()) + kFeedPath,
       UpdateCheckOutcome::kFeedNotFetched},
      {"not an address", "kovra", UpdateCheckOutcome::kFeedNotFetched},
      {"broken feed", server.url(kFeedPath), UpdateCheckOutcome::kFeedNotLoaded},
      {"error page", server.url("/missing.xml"), UpdateCheckOutcome::kFeedNotLoaded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each failure ends the check before any question is asked, and no time is stored.
    EXPECT_EQ(RunUpdateCheck({c.url, &standIn}), c.outcome);
    EXPECT_FALSE(StoredTimestamp());
  }
  EXPECT_TRUE(standIn.questions.empty());

  // The next check, once the feed is right, runs in full.
  testing::TestHttpServer good;
  good.add(kFeedPath, Feed(Entry("1.0.0", "")), "text/xml");
  // SetUp writes no CurrentVersion, so nothing can count as installed, and "1.0.0" with an empty
  // release date (stamp "00.00.00") is offered; the shared standIn answers Yes.
  EXPECT_EQ(RunUpdateCheck({good.url(kFeedPath), &standIn}), UpdateCheckOutcome::kOffered);
  // The earlier failures left nothing behind, so this check records its time as usual.
  EXPECT_TRUE(RecordedTimestamp());
}

TEST_F(UpdateCheckTest, DueWhenDaysHavePassedSinceTheStoredTime) {
  // A fixed `now` keeps the cases independent of the clock. The check is due once `days` times
  // 86400 seconds have passed: 3 * day - 1 = 259199 seconds is one short and not due, while 259200
  // is due. A stored time in the future counts as due, and so does having no stored time at all.
  const std::uint32_t now = 1'700'000'000;
  const std::uint32_t day = 86400;
  const struct {
    const char* what;
    std::optional<std::uint32_t> stored;
    std::uint32_t days;
    bool due;
  } cases[] = {
      {"no stored time", std::nullopt, 3, true},
      {"2 days ago, every 3 days", now - 2 * day, 3, false},
      {"just under 3 days ago", now - 3 * day + 1, 3, false},
      {"3 days ago", now - 3 * day, 3, true},
      {"a week ago", now - 7 * day, 3, true},
      {"a time in the future", now + 60, 3, true},
      {"checked this second, every day", now, 1, false},
      {"a very large number of days", now - 7 * day, 100000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.stored) {
      // The stored time is written or deleted before each case, so no case depends on the one
      // before it.
      WriteRegDword(RegRoot::CurrentUser, kProductKey, "UpdateTimestamp", *c.stored);
    } else {
      DeleteRegValue(RegRoot::CurrentUser, kProductKey, "UpdateTimestamp");
    }
    EXPECT_EQ(UpdateCheckDue(c.days, now), c.due);
  }
}

TEST_F(UpdateCheckTest, ADueTriggerChecksOnAThreadOfItsOwn) {
  // Installed 123 with build "08.05.21" matches the feed's "1.2.3 08.05.21", so the background
  // check finds it current and asks nothing.
  SetInstalled(123u, "08.05.21");
  testing::TestHttpServer server;
  server.add(kFeedPath, Feed(Entry("1.2.3", "21-05-2008")), "text/xml");
  AnswerStandIn standIn(true);
  // The trigger takes its feed address and surface from this setup, which TearDown clears.
  SetUpdateCheckSetup({server.url(kFeedPath), &standIn});
  // 0 means the check was started; the fresh hives hold no stored time, so it is due.
  EXPECT_EQ(StartUpdateCheckIfDue(3), 0);
  EXPECT_TRUE(RecordedTimestamp());
  // The check has released its lock once the time is written; wait for its thread to leave.
  for (int i = 0; i < 3000 && RunUpdateCheck({"kovra", &standIn}) ==
                                  UpdateCheckOutcome::kAnotherCheckRunning; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_TRUE(standIn.questions.empty());
}

TEST(UpdateFeedUrl, TheBuildsAddressOverHttps) {
  EXPECT_EQ(UpdateFeedUrl(), BUILT_IN_FEED_URL);
  EXPECT_EQ(UpdateFeedUrl().rfind("https://", 0), 0u);
}

TEST(IsWebAddress, OnlyHttpAndHttpsAddresses) {
  const struct {
    const char* address;
    bool web;
  } cases[] = {
      {"https://kovra.example/download", true}, {"HTTP://kovra.example/", true},
      {"file:///bin/sh", false},                {"/bin/sh", false},
      {"javascript:alert(1)", false},           {"http:/kovra.example", false},
      {"", false},                              {"https://kovra.example/a b", false},
      {"https://kovra.example/\n--x", false},   {"mailto:a@kovra.example", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWebAddress(c.address), c.web) << c.address;
}

// Runs the probe program (one check in a process of its own) and gives its pid.
pid_t StartProbe(const std::string& feedUrl) {
  // Copied into a string of its own because argv needs char* and not const char*.
  std::string program = UPDATE_CHECK_PROBE;
  std::vector<char*> argv = {program.data(), const_cast<char*>(feedUrl.c_str()), nullptr};
  pid_t pid = -1;
  // A failed spawn gives -1, which the callers' ASSERT_GT rejects.
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// The probe's exit code, or -1 when it did not exit normally.
int WaitForProbe(pid_t pid) {
  int status = 0;
  // A probe killed by a signal did not exit normally (WIFEXITED is false), so it gives -1.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The feed server holds its answer until the test lets it go, so the first check is still running
// when the second starts.
TEST_F(UpdateCheckTest, OneCheckAtATimeAcrossProcessesAndACrashBlocksNothing) {
  // The installed version matches the feed, so a probe that completes its check exits with
  // kInstalledIsCurrent; the probe's exit code is the outcome as an int.
  SetInstalled(123u, "08.05.21");
  std::mutex mutex;
  std::condition_variable changed;
  int arrived = 0;
  bool release = false;
  const std::string feed = Feed(Entry("1.2.3", "21-05-2008"));
  // Each request bumps `arrived`, wakes the waiting test, then blocks until `release` is set; the
  // wait gives up the mutex while blocked, so the test can still read the count.
  testing::TestHttpServer server([&](const testing::ReceivedRequest&) -> std::optional<std::string> {
    std::unique_lock lock(mutex);
    ++arrived;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    return testing::FormatResponse({200, "OK", {{"Content-Type", "text/xml"}}, feed});
  });
  ASSERT_TRUE(server.ok());
  const std::string url = server.url(kFeedPath);

  auto waitForRequests = [&](int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kPatience, [&] { return arrived >= n; });
  };
  auto releaseAnswers = [&] {
    std::lock_guard lock(mutex);
    release = true;
    changed.notify_all();
  };

  pid_t first = StartProbe(url);
  ASSERT_GT(first, 0);
  // The second probe starts only after the first one's request has arrived, that is, while the
  // first check is running.
  ASSERT_TRUE(waitForRequests(1));
  pid_t second = StartProbe(url);
  ASSERT_GT(second, 0);
  // The second probe is refused without fetching, which is why `arrived` is still 1 afterwards.
  EXPECT_EQ(WaitForProbe(second), static_cast<int>(UpdateCheckOutcome::kAnotherCheckRunning));
  releaseAnswers();
  EXPECT_EQ(WaitForProbe(first), static_cast<int>(UpdateCheckOutcome::kInstalledIsCurrent));
  EXPECT_EQ(arrived, 1);

  // A check killed while it holds the lock leaves nothing behind that blocks the next one.
  {
    // Reset under the mutex because the request handlers read `release` under it.
    std::lock_guard lock(mutex);
    release = false;
  }
  pid_t killed = StartProbe(url);
  ASSERT_GT(killed, 0);
  // The killed probe's request is the second to arrive, so it is stopped in the middle of its
  // check.
  ASSERT_TRUE(waitForRequests(2));
  kill(killed, SIGKILL);
  EXPECT_EQ(WaitForProbe(killed), -1);
  // Frees the handler that was still blocked on the killed probe's request; from here on, the next
  // probe's request is answered at once.
  releaseAnswers();
  // The last probe reaching its outcome shows that the killed process left no lock behind.
  EXPECT_EQ(WaitForProbe(StartProbe(url)),
            static_cast<int>(UpdateCheckOutcome::kInstalledIsCurrent));
}

}  // namespace
}  // namespace dialora
