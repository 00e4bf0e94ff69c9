// dialora-native-host: the native side of the Dialora toolbar extension. The browser starts it
// with the caller's origin and exchanges native messages with it; each message runs one of the
// add-on's browser commands through its command object.
//
//   dialora-native-host chrome-extension://<id>/ [...]
//   dialora-native-host --install [CHROMIUM_USER_DATA_FOLDER]
//   dialora-native-host --uninstall [CHROMIUM_USER_DATA_FOLDER]
//
// --install writes the host's manifest (naming this program where it lies now) where Chromium
// looks for it, by default the user's own Chromium folder; --uninstall removes it.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/extension/toolbar_extension.h"
#include "host/native_host/browser_commands.h"
#include "host/native_host/native_frames.h"
#include "platform/system/program_path.h"

namespace {

// The one extension allowed to talk to us (its manifest's key gives this id).
constexpr const char* kOurOrigin = dialora::kExtensionOrigin;

int InstallOrRemove(bool install, const char* folderArgument) {
  std::string folder = folderArgument ? folderArgument : dialora::UserChromiumFolder();
  if (folder.empty()) {
    std::fputs("dialora-native-host: no configuration folder for the user\n", stderr);
    return 1;
  }
  int result = install ? dialora::InstallNativeHostManifest(folder, dialora::system_info::ProgramPath())
                       : dialora::RemoveNativeHostManifest(folder);
  if (result != 0) {
    std::fprintf(stderr, "dialora-native-host: cannot %s the manifest in %s\n",
                 install ? "write" : "remove", folder.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool install = argc >= 2 && std::strcmp(argv[1], "--install") == 0;
  if (install || (argc >= 2 && std::strcmp(argv[1], "--uninstall") == 0))
    return InstallOrRemove(install, argc >= 3 ? argv[2] : nullptr);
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
