/*
 * Makes folders and finds the per-user configuration folder. MakeFolders climbs from the path
 * toward the root until it reaches an existing entry, then makes each missing folder on the way
 * back down; AppDataFolder picks a candidate from the environment or the home folder and hands it
 * to MakeFolders.
 */
#include "platform/files/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/files/linux/errno_status.h"

namespace dialora::files {
namespace {

std::string ParentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The user's home folder: $HOME when it is an absolute path, else the password database's entry.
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

FileStatus MakeFolders(const std::string& folder, unsigned mode) {
  // Ends the climb: "a/b" recurses to "a", then to ".", which exists and stops it.
  if (folder.empty() || folder == "/" || folder == ".") return FileStatus::kOk;
  struct stat info{};
  if (::stat(folder.c_str(), &info) == 0) {
    // An existing entry that is not a folder gives kNotFound and stops every folder below it.
    return S_ISDIR(info.st_mode) ? FileStatus::kOk : FileStatus::kNotFound;
  }
  if (FileStatus s = MakeFolders(ParentOf(folder), mode); s != FileStatus::kOk) return s;
  // EEXIST is let through because the folder may appear between stat and mkdir; the stat that
  // follows decides.
  if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return StatusOfErrno(errno);
  if (::stat(folder.c_str(), &info) != 0) return StatusOfErrno(errno);
  return S_ISDIR(info.st_mode) ? FileStatus::kOk : FileStatus::kNotFound;
}

bool AppDataFolder(std::string& folder) {
  folder.clear();
  std::string candidate;
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome != nullptr && configHome[0] == '/') {
    candidate = configHome;  // a relative value is to be ignored
  } else {
    std::string home = HomeFolder();
    if (home.empty()) return false;
    // A home of "/" gives "/.config" and "/home/u" gives "/home/u/.config".
    candidate = home + (home.back() == '/' ? ".config" : "/.config");
  }
  while (candidate.size() > 1 && candidate.back() == '/') candidate.pop_back();
  if (MakeFolders(candidate, 0700) != FileStatus::kOk) return false;
  folder = candidate;
  return true;
}

}  // namespace dialora::files
