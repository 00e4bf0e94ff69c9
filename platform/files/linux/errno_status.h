// The FileStatus of a failed system call.
#pragma once

#include <cerrno>

#include "platform/files/file_status.h"

namespace dialora::files {

inline FileStatus StatusOfErrno(int err) {
  if (err == ENOENT || err == ENOTDIR) return FileStatus::kNotFound;
  if (err == EACCES || err == EPERM || err == EROFS) return FileStatus::kAccessDenied;
  return FileStatus::kIoError;
}

}  // namespace dialora::files
