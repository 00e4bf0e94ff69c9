// Reading a small file that someone else may have replaced with anything.
#pragma once

#include <cstddef>
#include <string>

#include "platform/files/file_status.h"

namespace dialora::files {

// Reads the whole plain file at `path` into `text`. The file is opened without waiting (a pipe or
// device never blocks the caller) and must be a plain file once open (kNotRegular otherwise), no
// longer than `maxBytes` (kTooLarge otherwise: nothing beyond the bound is read). `text` is
// replaced only on kOk.
FileStatus ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string& text);

}  // namespace dialora::files
