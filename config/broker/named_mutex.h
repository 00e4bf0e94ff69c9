// A lock with a name, shared by every process of the user: the single-instance lock of the
// broker ("KovraDialoraApp"). It is a lock file in the user's runtime folder, so all of the
// user's processes can take it, whatever their rights, and nobody else can; the system gives it
// up when its holder's process ends.
#pragma once

#include <memory>
#include <string>

namespace dialora {

namespace files {
class LockFile;
}

class NamedMutex {
 public:
  // Opens the lock `name`, creating it when it does not exist yet; it is not held.
  explicit NamedMutex(const std::string& name);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // True when the lock could be opened.
  bool IsValid() const;
  // True when the lock is valid and held by this object within `milliseconds`.
  bool Lock(unsigned milliseconds);
  // Gives the lock up when it is valid.
  void Unlock();
  // Gives the lock up and closes it; it is invalid afterwards.
  void Close();

 private:
  std::unique_ptr<files::LockFile> lock_;  // none when the runtime folder is not safe
};

}  // namespace dialora
