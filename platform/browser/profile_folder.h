// Fresh Chromium profile folders under a temporary folder, and the sweeping of those whose owner
// has gone without removing its own (a killed host).
#pragma once

#include <string>

namespace dialora {

// A profile folder "<parent>/dialora-chromium-XXXXXX" of this user's, whose owner lock
// ("owner.lock" inside it, holding the owner's pid) is held for as long as the folder is in use:
// by the owning process and by the browser it starts (which inherits the lock, see
// ChromiumProcess). A kill ends both and the kernel releases the lock, so a held lock means a live
// owner, whatever process ids have been reused since.
class ProfileFolder {
 public:
  // Sweeps the stale folders under `parent` (see sweepStaleProfileFolders), then makes a fresh
  // one and takes its owner lock. On failure returns an empty folder and sets *error.
  static ProfileFolder create(const std::string& parent, std::string* error);

  ProfileFolder() = default;
  ProfileFolder(ProfileFolder&& other) noexcept;
  ProfileFolder& operator=(ProfileFolder&& other) noexcept;
  ProfileFolder(const ProfileFolder&) = delete;
  ProfileFolder& operator=(const ProfileFolder&) = delete;
  // Removes the folder with everything in it, then lets the lock go.
  ~ProfileFolder();

  bool empty() const { return path_.empty(); }
  const std::string& path() const { return path_; }
  // The open owner lock (close-on-exec), for a child to inherit; -1 when empty.
  int lockFd() const { return lockFd_; }

 private:
  std::string path_;
  int lockFd_ = -1;
};

// Removes the profile folders under `parent` that are ours (our name, a directory owned by this
// user) and whose owner lock nobody holds. Runs under an exclusive lock on
// "<parent>/dialora-chromium.lock", which folder creation takes too, so a folder is never seen
// between its making and the taking of its lock. A folder without an owner lock is kept: nothing
// proves its owner gone. Returns how many folders were removed.
int sweepStaleProfileFolders(const std::string& parent);

}  // namespace dialora
