#include "platform/files/user_runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace dialora::files {
namespace {

// A folder of this user's alone: lstat, so a symbolic link is never followed.
bool IsPrivateFolder(const std::string& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

bool UserRuntimeFolder(std::string& folder) {
  folder.clear();
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && IsPrivateFolder(runtime)) {
    folder = runtime;
    return true;
  }
  // /tmp is sticky: once the folder is this user's, nobody else can rename or remove it, so the
  // check below stays true after it is made.
  std::string fallback = "/tmp/dialora-" + std::to_string(::geteuid());
  if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return false;
  if (!IsPrivateFolder(fallback)) return false;
  folder = fallback;
  return true;
}

}  // namespace dialora::files
