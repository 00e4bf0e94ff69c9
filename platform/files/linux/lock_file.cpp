// The lock file on Linux: flock on a descriptor of our own, so two objects conflict even within
// one process.
#include "platform/files/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace dialora::files {

LockFile::LockFile(const std::string& path) {
  do {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  } while (fd_ < 0 && errno == EINTR);
}

LockFile::~LockFile() { Close(); }

bool LockFile::Lock(std::chrono::milliseconds wait) {
  if (fd_ < 0) return false;
  if (held_) return true;
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // flock has no timed wait: look again every few milliseconds.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(5), deadline - now));
  }
}

void LockFile::Unlock() {
  if (fd_ >= 0 && held_) ::flock(fd_, LOCK_UN);
  held_ = false;
}

void LockFile::Close() {
  Unlock();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace dialora::files
