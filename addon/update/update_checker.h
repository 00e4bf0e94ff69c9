// The update check: now and then the add-on fetches the maker's update feed, compares the version
// it names with the installed one and, when they differ, offers the download page. One check runs
// at a time across all of the user's processes; each runs on a thread of its own.
//
// The browser object runs its update trigger once at the end of its start-up and then on every
// expiry of its timer kUpdateTimerId: kill the timer; when the settings record's CheckForUpdates is
// not 0, StartUpdateCheckIfDue(that number); set the timer again for kUpdateTimerPeriod.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "addon/update/update_offer.h"

namespace dialora {

inline constexpr int kUpdateTimerId = 4;
inline constexpr std::chrono::milliseconds kUpdateTimerPeriod{600000};

inline constexpr char kUpdateOfferCaption[] = "Kovra Dialora Browser Module";

// How a check ended, and whether it recorded UpdateTimestamp.
enum class UpdateCheckOutcome {
  kAnotherCheckRunning,  // the single-instance lock was not free: not recorded
  kFeedNotFetched,       // not recorded: the next trigger tries again
  kFeedNotLoaded,        // not a well-formed feed: not recorded
  kEntryIncomplete,      // the entry or one of its elements missing: recorded
  kInstalledIsCurrent,   // recorded
  kOffered,              // the user was asked (either answer): recorded
};

// What a check talks to. Empty or null members take the add-on's own: the feed address of
// UpdateFeedUrl and the desktop's offer.
struct UpdateCheckSetup {
  std::string feedUrl;
  UpdateOfferSurface* surface = nullptr;  // not owned; must outlive the checks that use it
};

// Starts UpdateCheckThread on a new thread (nothing waits for it) when a check is due; 0.
int StartUpdateCheckIfDue(std::uint32_t days);

// True unless UpdateTimestamp can be read and `now` minus it, as an unsigned 32-bit number of
// seconds, is less than `days` days (a stored time in the future therefore makes a check due).
bool UpdateCheckDue(std::uint32_t days, std::uint32_t now);

// One check with the setup installed by SetUpdateCheckSetup; its outcome is not reported.
void UpdateCheckThread();

// One check on the calling thread.
UpdateCheckOutcome RunUpdateCheck(const UpdateCheckSetup& setup);

// Replaces the setup that later UpdateCheckThread runs use (tests point it at their own feed
// server and answer stand-in); a default UpdateCheckSetup restores the add-on's own.
void SetUpdateCheckSetup(const UpdateCheckSetup& setup);

// Stores the current time as UpdateTimestamp (through the broker on a modern system); 0 or -1.
int RecordUpdateCheck();

// The feed's address: built-in resource 212, or the same address built into the code when the
// resource is missing.
std::string UpdateFeedUrl();

// Seconds since 1970-01-01 00:00 UTC, as 32 bits.
std::uint32_t CurrentTimeSeconds();

}  // namespace dialora
