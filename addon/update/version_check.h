// Deciding whether the version an update feed names is the one installed, and the texts that
// decision uses. Pure functions: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dialora {

// Reads "%d.%d.%d" as C's sscanf does (white space before each number skipped, reading stops at
// the first mismatch) and gives first * 100 + second * 10 + third, in unsigned 32-bit arithmetic.
// Numbers not read count as 0; a number beyond the range of int stops at its limit.
// "1.2.3" gives 123, "2.0.10" gives 210, "1.2" gives 120, "x" gives 0.
std::uint32_t ParseVersionNumber(const std::string& text);

// The date stamp of a released text "%d-%d-%d" (numbers not read count as 0): "%02d.%02d.%02d"
// of the third number mod 100, the second and the first, at most 19 characters.
// "21-05-2008" gives "08.05.21".
std::string ReleaseDateStamp(const std::string& released);

// What the registry says about the installed add-on.
struct InstalledVersion {
  std::optional<std::uint32_t> currentVersion;    // CurrentVersion, e.g. 123 for 1.2.3
  std::optional<std::string> currentBuildNumber;  // CurrentBuildNumber, e.g. "08.05.21 rc"
};

// "1.0.0" without a CurrentVersion; otherwise "%d.%d.%d %s" of the version's three digits and the
// build text (empty when unreadable), at most 99 characters. 123 with "beta2" gives "1.2.3 beta2".
std::string InstalledVersionText(const InstalledVersion& installed);

struct VersionVerdict {
  bool installed = false;      // the feed names the installed version: nothing to offer
  std::string messageVersion;  // the feed's version as the offer shows it
};

// Compares the feed's version and released texts with the installed version. A version text of
// 10 characters or more is compared whole with InstalledVersionText; a shorter one by its number
// (not above CurrentVersion) and its release date stamp (the first 8 characters of the build
// text), and the offer then shows it followed by a blank and the stamp.
VersionVerdict JudgeFeedVersion(const std::string& feedVersion, const std::string& released,
                                const InstalledVersion& installed);

}  // namespace dialora
