/*
 * Reads and writes native messaging frames on stdio streams. ReadFrame sorts each read into
 * message, clean end, oversized or cut-short input; WriteFrame sends length, body and flushes at
 * once.
 */
#include "host/native_host/native_frames.h"

#include <cstdint>
#include <cstring>

namespace dialora {

FrameRead ReadFrame(std::FILE* in, std::string& message) {
  unsigned char header[4];
  std::size_t got = std::fread(header, 1, sizeof header, in);
  // No bytes before a header is a clean end; one to three bytes is a cut frame.
  if (got == 0) return FrameRead::kEnd;
  if (got < sizeof header) return FrameRead::kTruncated;
  std::uint32_t length;
  std::memcpy(&length, header, sizeof length);
  // Checked before allocating, so an oversized body is never read.
  if (length > kMaxNativeMessage) return FrameRead::kTooLong;
  message.assign(length, '\0');
  // A zero length skips the read and gives an empty message.
  if (length > 0 && std::fread(message.data(), 1, length, in) != length) return FrameRead::kTruncated;
  return FrameRead::kMessage;
}

bool WriteFrame(std::FILE* out, const std::string& message) {
  std::uint32_t length = static_cast<std::uint32_t>(message.size());
  return std::fwrite(&length, sizeof length, 1, out) == 1 &&
         std::fwrite(message.data(), 1, message.size(), out) == message.size() &&
         std::fflush(out) == 0;
}

}  // namespace dialora
