// The folder of the user's own for sockets and lock files.
#pragma once

#include <string>

namespace dialora::files {

// $XDG_RUNTIME_DIR when it is an absolute path of a folder that passes the checks below;
// otherwise "/tmp/dialora-<uid>", made with mode 0700 when it is missing. The folder is taken only
// when it is a real folder (not a symbolic link), owned by this user and closed to everyone else
// (no group or other rights), so no other user can place, replace or reach what is kept in it.
// False, with `folder` empty, when neither passes.
bool UserRuntimeFolder(std::string& folder);

}  // namespace dialora::files
