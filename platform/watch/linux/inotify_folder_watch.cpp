// Folder changes on Linux: inotify on the folder itself (inotify never reports what happens
// inside subfolders) and an eventfd as this object's own stop signal, waited on together by poll.
#include "platform/watch/folder_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace dialora::watch {
namespace {

// A file written (each write, and its close), created, or moved in from elsewhere: the settings
// file is saved as a new file renamed over the old one, which only IN_MOVED_TO reports.
constexpr std::uint32_t kChangeEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO;

// Takes every queued event; sets `woken` from them. False when reading failed.
bool DrainEvents(int fd, Woken& woken) {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN;
    }
    if (n == 0) return false;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->mask & IN_Q_OVERFLOW) {
        woken.changed = true;  // events were lost: something changed
      } else if (event->mask & IN_IGNORED) {
        woken.failed = true;   // the folder was removed (or its file system unmounted)
      } else if ((event->mask & kChangeEvents) && !(event->mask & IN_ISDIR)) {
        woken.changed = true;  // a file of the folder; a subfolder appearing is no change
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

}  // namespace

struct FolderWatch::Handles {
  int stopFd = -1;    // eventfd: readable once the stop is raised (it is never read back)
  int notifyFd = -1;  // inotify instance
  bool watching = false;

  ~Handles() {
    if (stopFd >= 0) ::close(stopFd);
    if (notifyFd >= 0) ::close(notifyFd);
  }
};

FolderWatch::FolderWatch() : handles_(std::make_unique<Handles>()) {
  handles_->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

FolderWatch::~FolderWatch() = default;

bool FolderWatch::ok() const { return handles_->stopFd >= 0; }

bool FolderWatch::Watch(const std::string& folder) {
  if (handles_->watching || folder.empty()) return false;
  int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return false;
  // IN_ONLYDIR: a file at the folder's path is not a folder to watch.
  if (::inotify_add_watch(fd, folder.c_str(), kChangeEvents | IN_ONLYDIR) < 0) {
    ::close(fd);
    return false;
  }
  handles_->notifyFd = fd;
  handles_->watching = true;
  return true;
}

Woken FolderWatch::Wait() {
  Woken woken;
  const int watchFd = handles_->watching ? handles_->notifyFd : -1;  // poll skips a negative fd
  for (;;) {
    pollfd fds[2] = {{handles_->stopFd, POLLIN, 0}, {watchFd, POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      woken.failed = true;
      return woken;
    }
    if (fds[0].revents & POLLIN) woken.stop = true;
    if (fds[0].revents & (POLLERR | POLLNVAL)) woken.failed = true;
    if (fds[1].revents & POLLIN) {
      if (!DrainEvents(watchFd, woken)) woken.failed = true;
    }
    if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) woken.failed = true;
    // Events that are no change (a subfolder made) wake poll but are not reported: wait again.
    if (woken.changed || woken.stop || woken.failed) return woken;
  }
}

void FolderWatch::RaiseStop() {
  const std::uint64_t one = 1;
  // Only fails when the counter would overflow, i.e. when it is raised already.
  (void)!::write(handles_->stopFd, &one, sizeof one);
}

}  // namespace dialora::watch
