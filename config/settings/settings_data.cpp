#include "config/settings/settings_data.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace dialora {
namespace {

constexpr std::chrono::milliseconds kLockWait{1000};

// Closes a file descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Close(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now; false when closing reported an error (for a written file: data not stored).
  bool Close() {
    if (fd_ < 0) return true;
    int result = ::close(fd_);
    fd_ = -1;
    return result == 0;
  }

 private:
  int fd_;
};

bool ReadWhole(int fd, std::string& text) {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

bool WriteWhole(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The folder part of `path` ("." when it has none).
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Writes `text` to a new file next to `path` and renames it over `path`, so that a crash or a
// full disk during the write leaves the old file whole. The new file is readable by its owner
// only (mkstemp creates it 0600).
bool ReplaceFile(const std::string& path, std::string_view text) {
  std::string folder = FolderOf(path);
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  std::string pattern = folder + "/." + name + ".XXXXXX";
  std::vector<char> tempPath(pattern.begin(), pattern.end());
  tempPath.push_back('\0');
  FileDescriptor file(::mkostemp(tempPath.data(), O_CLOEXEC));
  if (!file.valid()) return false;
  bool written = WriteWhole(file.get(), text) && ::fsync(file.get()) == 0;
  written = file.Close() && written;
  if (!written || ::rename(tempPath.data(), path.c_str()) != 0) {
    ::unlink(tempPath.data());
    return false;
  }
  // Make the rename itself durable; the file is already in place, so a failure here is ignored.
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
  return true;
}

// Creates `folder` and its missing parents with mode 0700; true when it is a folder afterwards.
bool MakeFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string part = folder.substr(0, slash);
    if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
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

SettingsData::SettingsData() = default;

int SettingsData::Load(const std::string& path) {
  std::unique_lock lock(recordLock_, kLockWait);
  if (!lock.owns_lock()) return -2;
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info;
  if (!file.valid() || ::fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode)) return -1;
  std::string text;
  SettingsFields read;
  if (!ReadWhole(file.get(), text) || !ReadSettingsText(text, read)) return 0;
  fields_ = std::move(read);
  filePath_ = path;
  return 0;
}

int SettingsData::Save(const std::string& path) {
  std::unique_lock lock(recordLock_, kLockWait);
  if (!lock.owns_lock()) return -2;
  return ReplaceFile(path, WriteSettingsText(fields_)) ? 0 : -1;
}

int SettingsData::Reload() {
  Load(GetFilePath());
  return 0;
}

std::string SettingsData::GetHost() {
  std::lock_guard lock(recordLock_);
  return fields_.host;
}
std::string SettingsData::GetUsername() {
  std::lock_guard lock(recordLock_);
  return fields_.username;
}
std::string SettingsData::GetAuthData() {
  std::lock_guard lock(recordLock_);
  return fields_.authData;
}
std::string SettingsData::GetCaller() {
  std::lock_guard lock(recordLock_);
  return fields_.caller;
}
std::uint32_t SettingsData::GetSeconds() {
  std::lock_guard lock(recordLock_);
  return fields_.seconds;
}
std::string SettingsData::GetExtensionNumber() {
  std::lock_guard lock(recordLock_);
  return fields_.extensionNumber;
}
bool SettingsData::GetEnabled() {
  std::lock_guard lock(recordLock_);
  return fields_.enabled;
}
std::uint32_t SettingsData::GetCheckForUpdates() {
  std::lock_guard lock(recordLock_);
  return fields_.checkForUpdates;
}
std::string SettingsData::GetFilePath() {
  std::lock_guard lock(recordLock_);
  return filePath_;
}

int GetAppDataFolder(std::string& folder) {
  folder.clear();
  std::string candidate;
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome != nullptr && configHome[0] == '/') {
    candidate = configHome;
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

int GetSettingsFilePath(std::string& path) {
  path.clear();
  std::string folder;
  if (GetAppDataFolder(folder) != 0) return -1;
  path = folder + (folder == "/" ? "" : "/") + "DialoraHook/settings.xml";
  return 0;
}

}  // namespace dialora
