// dialora-native-host: the native side of the Dialora toolbar extension. The browser starts it
// with the caller's origin and exchanges native messages with it; each message runs one of the
// add-on's browser commands through its command object.
//
//   dialora-native-host chrome-extension://<id>/ [...]
#include <cstdio>
#include <cstring>
#include <string>

#include "host/native_host/browser_commands.h"
#include "host/native_host/native_frames.h"

namespace {

// The one extension allowed to talk to us (its manifest's key gives this id).
constexpr char kOurOrigin[] = "chrome-extension://hpoggjcngohmonhdpjkloepobbjbkmne/";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], kOurOrigin) != 0) {
    dialora::WriteFrame(stdout, R"({"error":"caller not allowed"})");
    return 1;
  }
  std::string message;
  while (true) {
    switch (dialora::ReadFrame(stdin, message)) {
      case dialora::FrameRead::kEnd:
        return 0;
      case dialora::FrameRead::kTooLong:
        // The rest of the input cannot be trusted to be framed: answer and stop.
        dialora::WriteFrame(stdout, R"({"error":"message too long"})");
        return 1;
      case dialora::FrameRead::kTruncated:
        dialora::WriteFrame(stdout, R"({"error":"message cut short"})");
        return 1;
      case dialora::FrameRead::kMessage:
        if (!dialora::WriteFrame(stdout, dialora::HandleExtensionMessage(message))) return 1;
        break;
    }
  }
}
