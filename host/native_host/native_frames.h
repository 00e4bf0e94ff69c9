// The native-messaging transport: each message is a 32-bit length in the machine's byte order
// followed by that many bytes of UTF-8 JSON, on standard input and output.
#pragma once

#include <cstdio>
#include <string>

namespace dialora {

// Longest message taken; the browser's own messages to us are a few dozen bytes.
inline constexpr std::size_t kMaxNativeMessage = 64 * 1024;

enum class FrameRead {
  kMessage,   // `message` holds the bytes
  kEnd,       // the input ended cleanly before a frame
  kTooLong,   // the length is above kMaxNativeMessage; nothing of the body was read
  kTruncated  // the input ended inside a frame
};

FrameRead ReadFrame(std::FILE* in, std::string& message);
// Writes one frame and flushes; false when the output fails.
bool WriteFrame(std::FILE* out, const std::string& message);

}  // namespace dialora
