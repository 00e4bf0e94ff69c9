// What a file operation of the platform layer ended with.
#pragma once

namespace dialora::files {

enum class FileStatus {
  kOk,
  kNotFound,      // the file or its folder does not exist
  kAccessDenied,  // the system refused access
  kRefused,       // a symbolic link points at a file of another owner
  kNotRegular,    // a folder, device, pipe or socket where a plain file was expected
  kTooLarge,      // larger than the caller's bound
  kIoError,       // any other failure of the system
};

}  // namespace dialora::files
