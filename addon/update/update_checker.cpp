#include "addon/update/update_checker.h"

#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "addon/update/update_feed.h"
#include "addon/update/version_check.h"
#include "config/broker/broker_client.h"
#include "config/http/http_request.h"
#include "config/install/install_utils.h"
#include "config/registry/registry_store.h"
#include "engine/resources/hook_resources.h"
#include "platform/files/lock_file.h"
#include "platform/files/user_runtime_folder.h"

namespace dialora {
namespace {

constexpr int kFeedUrlResource = 212;
constexpr char kBuiltInFeedUrl[] = DIALORA_UPDATE_FEED_URL;  // the build's setting, as 212 holds it

// The single-instance lock shared by the user's processes: a lock file, which the system gives up
// when its holder ends, so a check that crashed never blocks the next one.
constexpr char kUpdaterLockName[] = "Dialora Updater Semaphore";
constexpr std::chrono::milliseconds kUpdaterLockWait{100};

std::mutex setupMutex;
UpdateCheckSetup installedSetup;  // guarded by setupMutex

std::unique_ptr<files::LockFile> TakeUpdaterLock() {
  std::string folder;
  if (!files::UserRuntimeFolder(folder)) return nullptr;
  auto lock = std::make_unique<files::LockFile>(folder + "/" + kUpdaterLockName + ".lock");
  if (!lock->IsOpen() || !lock->Lock(kUpdaterLockWait)) return nullptr;
  return lock;
}

InstalledVersion ReadInstalledVersion() {
  InstalledVersion installed;
  std::uint32_t version = 0;
  if (ReadCurrentVersion(version) == 0) installed.currentVersion = version;
  std::string build;
  if (ReadCurrentBuildNumber(build) == 0) installed.currentBuildNumber = build;
  return installed;
}

UpdateCheckOutcome Recorded(UpdateCheckOutcome outcome) {
  RecordUpdateCheck();
  return outcome;
}

}  // namespace

std::uint32_t CurrentTimeSeconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::string UpdateFeedUrl() {
  std::string url;
  if (LoadCustomResource(dialoraHookResources(), kFeedUrlResource, url) != 0) url = kBuiltInFeedUrl;
  return url;
}

bool UpdateCheckDue(std::uint32_t days, std::uint32_t now) {
  std::uint32_t stored = 0;
  if (GetUpdateTimestamp(stored) != 0) return true;
  const std::uint32_t elapsed = now - stored;  // unsigned: a time in the future is long ago
  // In 64 bits, so that a large number of days cannot wrap into a short interval.
  return elapsed >= static_cast<std::uint64_t>(days) * 86400u;
}

int StartUpdateCheckIfDue(std::uint32_t days) {
  if (!UpdateCheckDue(days, CurrentTimeSeconds())) return 0;
  try {
    std::thread(UpdateCheckThread).detach();
  } catch (const std::system_error&) {
    // No thread now: the next trigger tries again.
  }
  return 0;
}

void SetUpdateCheckSetup(const UpdateCheckSetup& setup) {
  std::lock_guard lock(setupMutex);
  installedSetup = setup;
}

void UpdateCheckThread() {
  UpdateCheckSetup setup;
  {
    std::lock_guard lock(setupMutex);
    setup = installedSetup;
  }
  RunUpdateCheck(setup);
}

int RecordUpdateCheck() { return SetUpdateTimestamp(CurrentTimeSeconds(), IsVistaOrLater()); }

UpdateCheckOutcome RunUpdateCheck(const UpdateCheckSetup& setup) {
  // Held until this function returns, on every way out.
  std::unique_ptr<files::LockFile> lock = TakeUpdaterLock();
  if (!lock) return UpdateCheckOutcome::kAnotherCheckRunning;

  HttpRequest request;
  std::unique_ptr<char[]> body;
  std::size_t length = 0;
  if (request.Perform(setup.feedUrl.empty() ? UpdateFeedUrl() : setup.feedUrl, body, length) != 0) {
    return UpdateCheckOutcome::kFeedNotFetched;
  }
  UpdateFeedEntry entry;
  if (!ReadUpdateFeed(body.get(), length, entry)) return UpdateCheckOutcome::kFeedNotLoaded;
  body.reset();

  if (!entry.found || !entry.name || !entry.version || !entry.released) {
    return Recorded(UpdateCheckOutcome::kEntryIncomplete);
  }
  const VersionVerdict verdict =
      JudgeFeedVersion(*entry.version, *entry.released, ReadInstalledVersion());
  if (verdict.installed) return Recorded(UpdateCheckOutcome::kInstalledIsCurrent);
  if (!entry.downloadPage || !entry.downloadLink) {
    return Recorded(UpdateCheckOutcome::kEntryIncomplete);
  }

  UpdateOfferSurface& surface = setup.surface != nullptr ? *setup.surface : DesktopUpdateOffer();
  const std::string text =
      "Version " + verdict.messageVersion + " is available. Would you like to learn more?";
  // The download page comes from outside: only a web address is ever opened.
  if (surface.AskYesNo(kUpdateOfferCaption, text) && IsWebAddress(*entry.downloadPage)) {
    surface.OpenPage(*entry.downloadPage);
  }
  return Recorded(UpdateCheckOutcome::kOffered);
}

}  // namespace dialora
