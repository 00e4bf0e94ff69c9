// A fresh folder of its own in the system's temporary folder (TMPDIR where it is set), removed
// with everything in it when the object goes.
#pragma once

#include <string>

namespace dialora::testing {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Empty when no folder could be made.
  const std::string& path() const { return path_; }
  // Writes `content` to `name` (a path below the folder, whose folders must exist); returns the
  // whole path, or "" when the file could not be written.
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

}  // namespace dialora::testing
