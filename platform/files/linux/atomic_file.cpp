#include "platform/files/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <vector>

#include "platform/files/linux/errno_status.h"

namespace dialora::files {
namespace {

constexpr std::size_t kTemporarySuffixLength = 6;  // ".<name>.XXXXXX", as mkstemp names them

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TemporaryPrefix(const std::string& name) { return "." + name + "."; }

// A failure while writing: a missing file or folder at that point is an I/O error, not "absent".
FileStatus WriteStatus(int err) {
  FileStatus s = StatusOfErrno(err);
  return s == FileStatus::kNotFound ? FileStatus::kIoError : s;
}

bool WriteAll(int fd, std::string_view text) {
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

// Creates a new temporary file for `name` in the folder; gives its descriptor and name.
int CreateTemporary(int folderFd, const std::string& name, std::string& temporary) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::minstd_rand random(seed());
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = TemporaryPrefix(name);
    for (std::size_t i = 0; i < kTemporarySuffixLength; ++i) temporary += kLetters[pick(random)];
    int fd = ::openat(folderFd, temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Removes temporary files that a writer killed in the middle of a change left behind: only the
// names this writer gives its own temporaries for `name`.
// REQUIRES: the folder lock is held, so no writer of this file is running.
void RemoveStaleTemporaries(int folderFd, const std::string& name) {
  const std::string prefix = TemporaryPrefix(name);
  int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> stale;
  while (dirent* entry = ::readdir(dir)) {
    std::string entryName = entry->d_name;
    if (entryName.size() == prefix.size() + kTemporarySuffixLength &&
        entryName.compare(0, prefix.size(), prefix) == 0) {
      stale.push_back(entryName);
    }
  }
  ::closedir(dir);
  for (const std::string& entryName : stale) ::unlinkat(folderFd, entryName.c_str(), 0);
}

}  // namespace

struct ReplaceableFile::Held {
  int folderFd = -1;
  bool viaLink = false;  // the path is a symbolic link ...
  uid_t linkOwner = 0;   // ... owned by this user

  ~Held() {
    if (folderFd >= 0) ::close(folderFd);  // the lock goes with the descriptor
  }
};

ReplaceableFile::ReplaceableFile(std::string path)
    : path_(std::move(path)), held_(std::make_unique<Held>()) {}

ReplaceableFile::~ReplaceableFile() = default;

FileStatus ReplaceableFile::Resolve() {
  if (resolved_) return FileStatus::kOk;
  target_ = path_;
  struct stat link{};
  if (::lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    held_->viaLink = true;
    held_->linkOwner = link.st_uid;
    char resolved[PATH_MAX];
    if (::realpath(path_.c_str(), resolved) != nullptr) {
      target_ = resolved;
    } else if (errno == ENOENT) {
      // A link to a file that does not exist yet: the file is created where the link points.
      std::vector<char> named(PATH_MAX + 1);
      ssize_t n = ::readlink(path_.c_str(), named.data(), named.size() - 1);
      if (n <= 0) return FileStatus::kIoError;
      std::string pointed(named.data(), static_cast<std::size_t>(n));
      target_ = pointed.front() == '/' ? pointed : FolderOf(path_) + "/" + pointed;
    } else {
      return StatusOfErrno(errno) == FileStatus::kNotFound ? FileStatus::kIoError
                                                           : StatusOfErrno(errno);
    }
  }
  folder_ = FolderOf(target_);
  name_ = BaseOf(target_);
  resolved_ = true;
  return FileStatus::kOk;
}

FileStatus ReplaceableFile::Lock() {
  if (FileStatus s = Resolve(); s != FileStatus::kOk) return s;
  if (held_->folderFd >= 0) return FileStatus::kOk;
  int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? FileStatus::kNotFound : WriteStatus(errno);
  held_->folderFd = fd;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return FileStatus::kIoError;
  }
  if (held_->viaLink) {
    // Checked on the folder actually opened, so a path swapped after Resolve changes nothing.
    struct stat entry{};
    if (::fstatat(fd, name_.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(entry.st_mode) || entry.st_uid != held_->linkOwner) return FileStatus::kRefused;
    } else if (errno != ENOENT) {
      return FileStatus::kIoError;
    } else if (::fstat(fd, &entry) != 0 || entry.st_uid != held_->linkOwner) {
      return FileStatus::kRefused;
    }
  }
  return FileStatus::kOk;
}

FileStatus ReplaceableFile::Replace(std::string_view text, const FileMode& mode) {
  const int folderFd = held_->folderFd;
  if (folderFd < 0) return FileStatus::kIoError;
  RemoveStaleTemporaries(folderFd, name_);
  struct stat old{};
  const bool keep =
      mode.keepReplaced && ::fstatat(folderFd, name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  std::string temporary;
  int fd = CreateTemporary(folderFd, name_, temporary);
  if (fd < 0) return WriteStatus(errno);
  // The replaced file keeps its owner, so root changing a user's file does not lock the user out
  // (for anyone else this is a no-op or fails harmlessly).
  if (keep) (void)!::fchown(fd, old.st_uid, old.st_gid);
  int err = 0;
  if (::fchmod(fd, keep ? (old.st_mode & 07777) : mode.mode) != 0 || !WriteAll(fd, text) ||
      ::fsync(fd) != 0) {
    err = errno;
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::renameat(folderFd, temporary.c_str(), folderFd, name_.c_str()) != 0) {
    err = errno;
  }
  if (err != 0) {
    ::unlinkat(folderFd, temporary.c_str(), 0);
    return WriteStatus(err);
  }
  // Makes the rename itself durable; the new file is in place already, so failing here is no
  // reason to report failure.
  ::fsync(folderFd);
  return FileStatus::kOk;
}

FileStatus ReplaceFileAtomically(const std::string& path, std::string_view text,
                                 const FileMode& mode) {
  ReplaceableFile file(path);
  FileStatus s = file.Lock();
  return s == FileStatus::kOk ? file.Replace(text, mode) : s;
}

}  // namespace dialora::files
