// The per-user application-data folder on Linux: the XDG configuration folder.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "config/settings/settings_data.h"

namespace dialora {
namespace {

// Creates `folder` and its missing parents with mode 0700; true when it is a folder afterwards.
bool MakeFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat info;
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

}  // namespace

int GetAppDataFolder(std::string& folder) {
  folder.clear();
  std::string candidate;
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome != nullptr && configHome[0] == '/') {
    candidate = configHome;  // a relative value is to be ignored
  } else {
    std::string home = HomeFolder();
    if (home.empty()) return -1;
    candidate = home + (home.back() == '/' ? ".config" : "/.config");
  }
  while (candidate.size() > 1 && candidate.back() == '/') candidate.pop_back();
  if (!MakeFolders(candidate)) return -1;
  folder = candidate;
  return 0;
}

}  // namespace dialora
