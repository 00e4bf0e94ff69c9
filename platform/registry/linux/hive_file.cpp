/*
 * Handles the Linux side of hive files. LocateHive picks each hive's path and modes from the
 * environment or built-in defaults. ReadHive loads a file's whole text into a Hive. ChangeHive
 * runs a caller's change on a freshly read hive while holding the folder lock from
 * ReplaceableFile, and writes the result back only when the change reports something changed.
 * errno values and FileStatus results are both folded into the registry's Status.
 */
#include "platform/registry/linux/hive_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/files/folders.h"

namespace dialora::registry {
namespace {

// Closes a file descriptor when it goes out of scope.
class Fd {
 public:
  // Owns one descriptor; -1 means none. Copying is disabled so the descriptor is closed once.
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// An unset variable and an empty one both give an empty string, and callers treat both as unset.
std::string EnvPath(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

// HOME wins. Without it the password entry of the real user id is used, with a 16384-byte buffer
// for its strings, and "/" is the last resort.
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

// Examples: "/a/b" gives "/a", "/a" gives "/", and "a" gives ".".
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Status ErrnoStatus(int err) {
  if (err == ENOENT || err == ENOTDIR) return Status::kNotFound;
  if (err == EACCES || err == EPERM || err == EROFS) return Status::kAccessDenied;
  return Status::kIoError;
}

Status StatusOf(files::FileStatus s) {
  switch (s) {
    case files::FileStatus::kOk: return Status::kOk;
    case files::FileStatus::kNotFound: return Status::kNotFound;
    case files::FileStatus::kAccessDenied:
    case files::FileStatus::kRefused: return Status::kAccessDenied;
    default: return Status::kIoError;
  }
}

}  // namespace

// A relative XDG_CONFIG_HOME is ignored, like an unset one. The user hive gets owner-only modes
// and the machine hive world-readable ones. The machine default comes from the build-time macro.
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
  // Emptying the hive first means every return below, error or not, leaves no earlier content in
  // it.
  hive.Load("", ignored);
  Fd fd(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC));
  // Only a missing file keeps its own status; a denied open is reported as kIoError.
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

// A kNotFound lock means the folder is missing. The change then runs on an empty hive only to
// learn whether anything would change. Only then are the folders made, the lock retried, and the
// change run a second time on a freshly read hive. That second call is why HiveChange must
// tolerate being called twice.
Status ChangeHive(const HiveFile& file, const HiveChange& change) {
  // The one atomic writer: a link at the hive path is changed where it points (if that file has
  // the link's owner), under the lock of the folder the file is in.
  files::ReplaceableFile target(file.path);
  files::FileStatus locked = target.Lock();
  if (locked == files::FileStatus::kNotFound) {
    // No folder, so no hive yet: create the folder only for a change that changes something.
    Hive empty(file.root);
    bool changed = false;
    Status s = change(empty, changed);
    if (s != Status::kOk || !changed) return s;
    if (Status made = StatusOf(files::MakeFolders(target.Folder(), file.folderMode));
        made != Status::kOk) {
      return made;
    }
    locked = target.Lock();
    // The folder was just made, so a second kNotFound is an I/O failure.
    if (locked == files::FileStatus::kNotFound) return Status::kIoError;
  }
  if (locked != files::FileStatus::kOk) {
    Status s = StatusOf(locked);
    return s == Status::kNotFound ? Status::kIoError : s;
  }
  Hive hive(file.root);
  // Reads the path the ReplaceableFile reports, so the text changed is the text Replace
  // overwrites. A missing file in an existing folder starts as an empty hive. A damaged or
  // unreadable file returns here with nothing written.
  Status s = ReadHive(HiveFile{target.Path(), file.root, file.fileMode, file.folderMode}, hive);
  if (s != Status::kOk && s != Status::kNotFound) return s;
  bool changed = false;
  s = change(hive, changed);
  if (s != Status::kOk || !changed) return s;
  // Replace's kNotFound is reported as kIoError, since the file was locked and read above.
  Status replaced = StatusOf(target.Replace(hive.Text(), files::FileMode{file.fileMode, true}));
  return replaced == Status::kNotFound ? Status::kIoError : replaced;
}

// Climbs from the file's folder to the nearest folder that exists and checks write permission
// there. Example: if ~/.config/dialora is missing but ~/.config exists, ~/.config decides. access
// checks the real user id.
bool HiveWritable(const HiveFile& file) {
  files::ReplaceableFile target(file.path);
  if (target.Resolve() != files::FileStatus::kOk) return false;
  std::string folder = target.Folder();
  while (true) {
    if (::access(folder.c_str(), F_OK) == 0) return ::access(folder.c_str(), W_OK) == 0;
    // "/" and "." have no parent that FolderOf could give, so the climb ends here.
    if (folder == "/" || folder == ".") return false;
    folder = FolderOf(folder);
  }
}

}  // namespace dialora::registry
