// Folders of the user and making folders.
#pragma once

#include <string>

#include "platform/files/file_status.h"

namespace dialora::files {

// Creates `folder` and its missing parents, each new one with permission bits `mode`. kOk when
// `folder` is a folder afterwards (existing folders are left as they are).
FileStatus MakeFolders(const std::string& folder, unsigned mode);

// The per-user application-data folder: $XDG_CONFIG_HOME when it is an absolute path, otherwise
// the configuration folder in the user's home, without a trailing slash. It and its missing
// parents are created with mode 0700. False, with `folder` empty, when there is no home or the
// folder cannot be made.
bool AppDataFolder(std::string& folder);

}  // namespace dialora::files
