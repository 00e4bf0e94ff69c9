// A lock held on a file: one holder at a time, across threads and processes. The system drops
// the lock when its holder's process ends, so a crashed holder never blocks the next one.
#pragma once

#include <chrono>
#include <string>

namespace dialora::files {

class LockFile {
 public:
  // Opens the file at `path`, creating it with mode 0600 when missing; a symbolic link is not
  // followed. Check IsOpen.
  explicit LockFile(const std::string& path);
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // True when this object holds the lock within `wait` (at once when it already holds it).
  bool Lock(std::chrono::milliseconds wait);
  // Gives the lock up when this object holds it.
  void Unlock();
  // Gives the lock up and closes the file.
  void Close();

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace dialora::files
