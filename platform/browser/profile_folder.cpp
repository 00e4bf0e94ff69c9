#include "platform/browser/profile_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

namespace dialora {
namespace {

constexpr const char* kPrefix = "dialora-chromium-";
constexpr const char* kSweepLock = "dialora-chromium.lock";
constexpr const char* kOwnerLock = "owner.lock";

// Takes the exclusive sweep lock of `parent`; returns its fd, or -1 when the lock file cannot be
// opened or is not this user's (then nothing is swept).
int takeSweepLock(const std::string& parent) {
  int fd = open((parent + "/" + kSweepLock).c_str(),
                O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

// Whether `name` under `parent` is a profile folder of ours whose owner lock nobody holds.
bool isStale(int parentFd, const char* name) {
  struct stat st {};
  if (fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  int dir = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return false;
  int lock = openat(dir, kOwnerLock, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  close(dir);
  if (lock < 0) return false;
  bool free = flock(lock, LOCK_EX | LOCK_NB) == 0;
  close(lock);  // a lock we took goes with it; the folder is removed under the sweep lock
  return free;
}

int sweepUnderLock(const std::string& parent) {
  int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return 0;
  std::vector<std::string> stale;
  if (DIR* dir = fdopendir(dup(parentFd))) {
    while (dirent* entry = readdir(dir)) {
      if (std::strncmp(entry->d_name, kPrefix, std::strlen(kPrefix)) != 0) continue;
      if (isStale(parentFd, entry->d_name)) stale.push_back(entry->d_name);
    }
    closedir(dir);
  }
  close(parentFd);
  int removed = 0;
  for (const std::string& name : stale) {
    std::error_code ignored;
    if (std::filesystem::remove_all(std::filesystem::path(parent) / name, ignored) > 0) ++removed;
  }
  return removed;
}

}  // namespace

int sweepStaleProfileFolders(const std::string& parent) {
  int lock = takeSweepLock(parent);
  if (lock < 0) return 0;
  int removed = sweepUnderLock(parent);
  close(lock);
  return removed;
}

ProfileFolder ProfileFolder::create(const std::string& parent, std::string* error) {
  auto fail = [error](const char* what) {
    *error = std::string(what) + ": " + std::strerror(errno);
    return ProfileFolder();
  };
  int sweepLock = takeSweepLock(parent);
  if (sweepLock >= 0) sweepUnderLock(parent);
  ProfileFolder folder;
  std::string pattern = parent + "/" + kPrefix + "XXXXXX";
  if (!mkdtemp(pattern.data())) {
    int saved = errno;
    if (sweepLock >= 0) close(sweepLock);
    errno = saved;
    return fail("cannot create a profile folder");
  }
  folder.path_ = pattern;
  folder.lockFd_ = open((pattern + "/" + kOwnerLock).c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (folder.lockFd_ < 0) {
    int saved = errno;
    if (sweepLock >= 0) close(sweepLock);
    errno = saved;
    return fail("cannot create the profile's owner lock");  // `folder` removes itself
  }
  flock(folder.lockFd_, LOCK_EX | LOCK_NB);  // a fresh file: nobody else can hold it
  // The pid is for a person looking; the lock alone decides, so a failed write changes nothing.
  const std::string pid = std::to_string(getpid()) + "\n";
  [[maybe_unused]] const ssize_t written = write(folder.lockFd_, pid.data(), pid.size());
  if (sweepLock >= 0) close(sweepLock);
  return folder;
}

ProfileFolder::ProfileFolder(ProfileFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), lockFd_(std::exchange(other.lockFd_, -1)) {}

ProfileFolder& ProfileFolder::operator=(ProfileFolder&& other) noexcept {
  if (this != &other) {
    ProfileFolder gone(std::move(*this));
    path_ = std::exchange(other.path_, {});
    lockFd_ = std::exchange(other.lockFd_, -1);
  }
  return *this;
}

ProfileFolder::~ProfileFolder() {
  if (!path_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  if (lockFd_ >= 0) close(lockFd_);
}

}  // namespace dialora
