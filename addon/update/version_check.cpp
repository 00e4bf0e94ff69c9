#include "addon/update/version_check.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <string_view>

namespace dialora {
namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One "%d" of sscanf at `at`: white space skipped, an optional sign, at least one digit. A number
// beyond the range of int stops at its limit (sscanf's own result is undefined there). Advances
// `at` past the number; false, with `at` unchanged, when no number is there.
bool ScanInt(std::string_view text, std::size_t& at, int& value) {
  std::size_t i = at;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  long long magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (magnitude <= static_cast<long long>(INT_MAX) + 1) magnitude = magnitude * 10 + (text[i] - '0');
  }
  long long signedValue = negative ? -magnitude : magnitude;
  if (signedValue > INT_MAX) signedValue = INT_MAX;
  if (signedValue < INT_MIN) signedValue = INT_MIN;
  value = static_cast<int>(signedValue);
  at = i;
  return true;
}

// sscanf(text, "%d<sep>%d<sep>%d", ...): fills as many of the three as it reads.
void ScanThree(std::string_view text, char separator, int (&numbers)[3]) {
  std::size_t at = 0;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      if (at >= text.size() || text[at] != separator) return;
      ++at;
    }
    if (!ScanInt(text, at, numbers[k])) return;
  }
}

}  // namespace

std::uint32_t ParseVersionNumber(const std::string& text) {
  int n[3] = {0, 0, 0};
  ScanThree(text, '.', n);
  return static_cast<std::uint32_t>(n[0]) * 100u + static_cast<std::uint32_t>(n[1]) * 10u +
         static_cast<std::uint32_t>(n[2]);
}

std::string ReleaseDateStamp(const std::string& released) {
  int n[3] = {0, 0, 0};
  ScanThree(released, '-', n);
  char stamp[20];
  std::snprintf(stamp, sizeof stamp, "%02d.%02d.%02d", n[2] % 100, n[1], n[0]);
  return stamp;
}

std::string InstalledVersionText(const InstalledVersion& installed) {
  if (!installed.currentVersion) return "1.0.0";
  const std::uint32_t v = *installed.currentVersion;
  const std::string build = installed.currentBuildNumber.value_or("");
  char text[100];
  std::snprintf(text, sizeof text, "%d.%d.%d %s", static_cast<int>(v / 100),
                static_cast<int>((v / 10) % 10), static_cast<int>(v % 10), build.c_str());
  return text;
}

VersionVerdict JudgeFeedVersion(const std::string& feedVersion, const std::string& released,
                                const InstalledVersion& installed) {
  VersionVerdict verdict;
  if (feedVersion.size() >= 10) {
    verdict.messageVersion = feedVersion;
    verdict.installed = feedVersion == InstalledVersionText(installed);
    return verdict;
  }
  const std::uint32_t feedNumber = ParseVersionNumber(feedVersion);
  const std::string stamp = ReleaseDateStamp(released);
  verdict.messageVersion = feedVersion + " " + stamp;
  const std::string* build =
      installed.currentBuildNumber ? &*installed.currentBuildNumber : nullptr;
  verdict.installed = installed.currentVersion && feedNumber <= *installed.currentVersion &&
                      build != nullptr && build->size() >= 8 && build->compare(0, 8, stamp) == 0;
  return verdict;
}

}  // namespace dialora
