// The add-on's toolbar extension in Chromium: loading it into a browser, and the native
// messaging host manifest through which its clicks reach the add-on's command objects.
#pragma once

#include <string>

#include "platform/browser/chromium_process.h"

namespace dialora {

// The native messaging host's name and the one extension allowed to call it (the extension's
// manifest key gives this id).
inline constexpr char kNativeHostName[] = "com.kovra.dialora_hook";
inline constexpr char kExtensionOrigin[] = "chrome-extension://hpoggjcngohmonhdpjkloepobbjbkmne/";
// Where Chromium looks for a user's native messaging hosts, below its user data folder (the
// user's own "~/.config/chromium", or a profile folder given with --user-data-dir).
inline constexpr char kNativeHostsFolder[] = "NativeMessagingHosts";
// The user's Chromium data folder below the per-user configuration folder.
inline constexpr char kChromiumUserFolder[] = "chromium";

// The manifest text naming `hostProgram` (a full path) and allowing only our extension.
std::string NativeHostManifest(const std::string& hostProgram);
// Writes the manifest into `userDataFolder`/NativeMessagingHosts, making the folders.
// Returns 0, or -1 when it cannot be written.
int InstallNativeHostManifest(const std::string& userDataFolder, const std::string& hostProgram);
// Removes it again; 0 also when it was not there.
int RemoveNativeHostManifest(const std::string& userDataFolder);
// The user's Chromium data folder ($XDG_CONFIG_HOME or ~/.config, then "chromium"); empty when
// there is no such configuration folder.
std::string UserChromiumFolder();
// Copies the manifest installed in `fromFolder` into `toFolder` (both user data folders), so a
// browser with its own profile finds the host. 0, or -1 when there is none to copy.
int CopyNativeHostManifest(const std::string& fromFolder, const std::string& toFolder);

// Makes the browser load the unpacked extension in `extensionFolder`.
void AddToolbarExtension(ChromiumOptions& options, const std::string& extensionFolder);

}  // namespace dialora
