#include "platform/registry/linux/hive_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace dialora::registry {
namespace {

// Closes a file descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

std::string EnvPath(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

std::string HomeFolder() {
  std::string home = EnvPath("HOME");
  if (!home.empty()) return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return "/";
}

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

// A hive path that is a symbolic link is changed where it points, so the link stays.
std::string ResolvedPath(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf) != nullptr) return buf;
  }
  return path;
}

Status ErrnoStatus(int err) {
  if (err == ENOENT || err == ENOTDIR) return Status::kNotFound;
  if (err == EACCES || err == EPERM || err == EROFS) return Status::kAccessDenied;
  return Status::kIoError;
}

bool MakeFolders(const std::string& folder, unsigned mode) {
  if (folder.empty() || folder == "/" || folder == ".") return true;
  struct stat st{};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (!MakeFolders(FolderOf(folder), mode)) return false;
  return ::mkdir(folder.c_str(), mode) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes `text` to a temporary file in the hive's folder and renames it over the hive.
// REQUIRES: the folder lock is held.
Status ReplaceFile(int folderFd, const std::string& path, const std::string& text, unsigned newMode) {
  struct stat st{};
  const bool replacing = ::stat(path.c_str(), &st) == 0;
  unsigned mode = replacing ? (st.st_mode & 07777) : newMode;
  std::string temp = FolderOf(path) + "/." + BaseOf(path) + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  Fd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) return ErrnoStatus(errno) == Status::kNotFound ? Status::kIoError : ErrnoStatus(errno);
  // The replaced file keeps its owner, so root changing a user's hive does not lock the user out
  // (for anyone else this is a no-op or fails harmlessly).
  if (replacing) (void)!::fchown(fd.get(), st.st_uid, st.st_gid);
  int err = 0;
  if (::fchmod(fd.get(), mode) != 0 || !WriteAll(fd.get(), text) || ::fsync(fd.get()) != 0) {
    err = errno;
  }
  fd.reset(-1);
  if (err == 0 && ::rename(name.data(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(name.data());
    return ErrnoStatus(err) == Status::kNotFound ? Status::kIoError : ErrnoStatus(err);
  }
  ::fsync(folderFd);  // makes the rename itself durable
  return Status::kOk;
}

// Removes temporary files that a writer killed in the middle of a change left behind.
// REQUIRES: the folder lock is held, so no writer of this hive is running.
void RemoveStaleTemporaries(int folderFd, const std::string& path) {
  const std::string prefix = "." + BaseOf(path) + ".";
  int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> stale;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) {
      stale.push_back(name);
    }
  }
  ::closedir(dir);
  for (const std::string& name : stale) ::unlinkat(folderFd, name.c_str(), 0);
}

}  // namespace

HiveFile LocateHive(RootKey hiveRoot) {
  HiveFile file;
  if (hiveRoot == RootKey::CurrentUser) {
    file.root = RootKey::CurrentUser;
    file.fileMode = 0600;
    file.folderMode = 0700;
    file.path = EnvPath("DIALORA_USER_HIVE");
    if (file.path.empty()) {
      std::string config = EnvPath("XDG_CONFIG_HOME");
      if (config.empty() || config.front() != '/') config = HomeFolder() + "/.config";
      file.path = config + "/dialora/user.reg";
    }
  } else {
    file.root = RootKey::LocalMachine;
    file.fileMode = 0644;
    file.folderMode = 0755;
    file.path = EnvPath("DIALORA_MACHINE_HIVE");
    if (file.path.empty()) file.path = DIALORA_DEFAULT_MACHINE_HIVE;
  }
  return file;
}

Status ReadHive(const HiveFile& file, Hive& hive) {
  std::string ignored;
  hive.Load("", ignored);
  Fd fd(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return ErrnoStatus(errno) == Status::kNotFound ? Status::kNotFound : Status::kIoError;
  std::string text;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::kIoError;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  std::string error;
  return hive.Load(text, error) ? Status::kOk : Status::kDamaged;
}

Status ChangeHive(const HiveFile& file, const HiveChange& change) {
  const std::string path = ResolvedPath(file.path);
  const std::string folder = FolderOf(path);
  Fd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.get() < 0) {
    if (errno != ENOENT) return ErrnoStatus(errno) == Status::kNotFound ? Status::kIoError : ErrnoStatus(errno);
    // No folder, so no hive yet: create the folder only for a change that changes something.
    Hive empty(file.root);
    bool changed = false;
    Status s = change(empty, changed);
    if (s != Status::kOk || !changed) return s;
    if (!MakeFolders(folder, file.folderMode)) return ErrnoStatus(errno);
    folderFd.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0) return Status::kIoError;
  }
  while (::flock(folderFd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return Status::kIoError;
  }
  // The lock goes with the descriptor when folderFd closes.
  Hive hive(file.root);
  Status s = ReadHive(HiveFile{path, file.root, file.fileMode, file.folderMode}, hive);
  if (s != Status::kOk && s != Status::kNotFound) return s;
  bool changed = false;
  s = change(hive, changed);
  if (s != Status::kOk || !changed) return s;
  RemoveStaleTemporaries(folderFd.get(), path);
  return ReplaceFile(folderFd.get(), path, hive.Text(), file.fileMode);
}

bool HiveWritable(const HiveFile& file) {
  std::string folder = FolderOf(ResolvedPath(file.path));
  while (true) {
    if (::access(folder.c_str(), F_OK) == 0) return ::access(folder.c_str(), W_OK) == 0;
    if (folder == "/" || folder == ".") return false;
    folder = FolderOf(folder);
  }
}

}  // namespace dialora::registry
