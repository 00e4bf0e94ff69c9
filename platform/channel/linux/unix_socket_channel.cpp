// The frame channel on Linux: a Unix domain stream socket, one connection per frame.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/channel/frame_channel.h"

namespace dialora::channel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kHeaderBytes = 8;
constexpr std::chrono::milliseconds kConnectWait{1000};  // while the listener's queue is full
constexpr std::chrono::milliseconds kFrameReadLimit{1000};

bool MakeAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

// Milliseconds left until `deadline`, for poll.
int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
}

// Waits until `fd` is ready for `events` or `deadline` passes.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p = {fd, events, 0};
    int n = ::poll(&p, 1, MillisecondsLeft(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Writes all of `bytes` to the non-blocking `fd` before `deadline`.
bool WriteAll(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Reads exactly `size` bytes from the non-blocking `fd` into `out` before `deadline`.
bool ReadExactly(int fd, char* out, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    ssize_t n = ::recv(fd, out, size, 0);
    if (n > 0) {
      out += n;
      size -= static_cast<std::size_t>(n);
    } else if (n == 0) {
      return false;  // the other side closed before the end
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitFor(fd, POLLIN, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

void PutLittleEndian(std::uint32_t value, char* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

std::uint32_t GetLittleEndian(const char* in) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  }
  return value;
}

// True when the process at the other end of `fd` runs as this process's user.
bool PeerIsThisUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) {
    return false;
  }
  return peer.uid == ::geteuid();
}

}  // namespace

FrameSender::~FrameSender() { Close(); }

void FrameSender::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool FrameSender::Connect(const std::string& path) {
  Close();
  sockaddr_un address;
  if (!MakeAddress(path, address)) return false;
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return false;
  auto deadline = Clock::now() + kConnectWait;
  for (;;) {
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      return true;
    }
    if (errno == EINTR) continue;
    // A full queue: the listener is alive but busy; look again shortly.
    if (errno == EAGAIN && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    Close();
    return false;
  }
}

bool FrameSender::Send(std::uint32_t kind, std::string_view bytes,
                       std::chrono::milliseconds timeout) {
  if (fd_ < 0 || bytes.size() > UINT32_MAX) return false;
  auto deadline = Clock::now() + timeout;
  char header[kHeaderBytes];
  PutLittleEndian(kind, header);
  PutLittleEndian(static_cast<std::uint32_t>(bytes.size()), header + 4);
  char acknowledgement = 0;
  bool taken = WriteAll(fd_, std::string_view(header, sizeof header), deadline) &&
               WriteAll(fd_, bytes, deadline) &&
               ReadExactly(fd_, &acknowledgement, 1, deadline);
  Close();
  return taken;
}

bool FrameSender::SendRaw(std::string_view bytes) {
  bool sent = fd_ >= 0 && WriteAll(fd_, bytes, Clock::now() + std::chrono::seconds(10));
  Close();
  return sent;
}

void FrameListener::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  // Removes the socket file only when it is still the one made here.
  struct stat info{};
  if (::lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_) {
    ::unlink(path_.c_str());
  }
}

bool FrameListener::Listen(const std::string& path) {
  if (fd_ >= 0) return false;
  // The socket is made under a name of its own and renamed into place once it listens, so a
  // sender never finds a socket file that refuses connections because it does not listen yet.
  const std::string binding = path + ".binding";
  sockaddr_un address;
  if (!MakeAddress(binding, address)) return false;
  struct stat info{};
  if (::lstat(path.c_str(), &info) == 0 && !S_ISSOCK(info.st_mode)) return false;
  if (::lstat(binding.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) return false;
    ::unlink(binding.c_str());  // left by a listener that is gone (the caller holds the lock)
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // The folder is the user's own and closed to others, so the moment between bind and chmod
  // exposes nothing; the peer check in Serve is the second wall.
  bool listening = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (listening) {
    listening = ::chmod(binding.c_str(), 0600) == 0 && ::listen(fd, 64) == 0 &&
                ::lstat(binding.c_str(), &info) == 0 &&
                ::rename(binding.c_str(), path.c_str()) == 0;  // replaces a stale socket
    if (!listening) ::unlink(binding.c_str());
  }
  if (!listening) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  path_ = path;
  device_ = info.st_dev;
  inode_ = info.st_ino;
  return true;
}

void FrameListener::Serve(Clock::time_point deadline, const Handler& handler) {
  if (fd_ < 0) return;
  while (Clock::now() < deadline) {
    if (!WaitFor(fd_, POLLIN, deadline)) continue;
    int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) continue;
    // Same user only: a process of another user is dropped before anything is read.
    if (PeerIsThisUser(connection)) {
      auto frameDeadline = std::min(deadline, Clock::now() + kFrameReadLimit);
      char header[kHeaderBytes];
      if (ReadExactly(connection, header, sizeof header, frameDeadline)) {
        std::uint32_t kind = GetLittleEndian(header);
        std::uint32_t length = GetLittleEndian(header + 4);
        if (length <= kMaxFrameBytes) {
          std::string bytes(length, '\0');
          if (ReadExactly(connection, bytes.data(), bytes.size(), frameDeadline)) {
            handler(kind, bytes);
            const char taken = 1;
            (void)::send(connection, &taken, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
          }
        }
      }
    }
    ::close(connection);
  }
}

}  // namespace dialora::channel
