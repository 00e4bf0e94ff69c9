// A local channel that carries frames from processes of one user to one listener: the stand-in
// for a window message that carries a block of bytes (kind, length, exactly those bytes).
//
// A frame is the kind (4 bytes), the byte length (4 bytes), both little-endian, then the bytes.
// After handling a frame the listener sends one byte back and closes: that byte says only that
// the frame was taken and handled, as the return of a synchronous send does; it carries no result.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace dialora::channel {

// A frame announcing more bytes than this is refused before any of its bytes are read.
inline constexpr std::size_t kMaxFrameBytes = 64 * 1024;

// The sending side: one connection, one frame.
class FrameSender {
 public:
  FrameSender() = default;
  ~FrameSender();
  FrameSender(const FrameSender&) = delete;
  FrameSender& operator=(const FrameSender&) = delete;

  // Connects to the listener at `path`; false when nobody listens there.
  bool Connect(const std::string& path);
  // Sends one frame and waits at most `timeout` for the listener to take and handle it. False
  // when that fails or times out. The connection is closed afterwards either way.
  bool Send(std::uint32_t kind, std::string_view bytes, std::chrono::milliseconds timeout);
  // Sends raw bytes as they are and closes, without waiting: for tests of damaged frames.
  bool SendRaw(std::string_view bytes);

 private:
  void Close();
  int fd_ = -1;
};

// The listening side. Only processes of this user reach it: the socket file has mode 0600 in a
// folder of the user's own, and every connection's peer is checked to run as this user.
// Owner thread: the one that made it.
class FrameListener {
 public:
  using Handler = std::function<void(std::uint32_t kind, std::string_view bytes)>;

  FrameListener() = default;
  ~FrameListener() { Close(); }
  FrameListener(const FrameListener&) = delete;
  FrameListener& operator=(const FrameListener&) = delete;

  // Listens at `path`. A socket file left there by a listener that is gone is replaced, so the
  // caller must make sure no other listener for `path` runs (hold the single-instance lock).
  // Anything else at `path` is left alone and the result is false.
  bool Listen(const std::string& path);
  // Serves connections one at a time until `deadline`: reads each frame (waiting at most 1 s
  // for its bytes, and never past `deadline`), calls `handler` with it, then acknowledges it.
  // Connections from other users, frames above kMaxFrameBytes and incomplete frames are closed
  // without calling `handler`; serving goes on.
  void Serve(std::chrono::steady_clock::time_point deadline, const Handler& handler);
  // Stops listening and removes the socket file, unless another listener has replaced it.
  void Close();

 private:
  int fd_ = -1;
  std::string path_;
  unsigned long long device_ = 0, inode_ = 0;  // the socket file this listener made
};

}  // namespace dialora::channel
