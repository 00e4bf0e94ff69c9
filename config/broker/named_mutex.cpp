/*
 * Backs NamedMutex with a LockFile named after the lock in the user's runtime folder. Lock and
 * Unlock do nothing when it could not be opened.
 */
#include "config/broker/named_mutex.h"

#include <chrono>

#include "platform/files/lock_file.h"
#include "platform/files/user_runtime_folder.h"

namespace dialora {

NamedMutex::NamedMutex(const std::string& name) {
  std::string folder;
  // A name containing '/' is refused so the lock file stays directly in the runtime folder; any
  // failure leaves lock_ null, so IsValid is false.
  if (name.empty() || name.find('/') != std::string::npos || !files::UserRuntimeFolder(folder)) {
    return;
  }
  lock_ = std::make_unique<files::LockFile>(folder + "/" + name + ".lock");
  if (!lock_->IsOpen()) lock_.reset();
}

NamedMutex::~NamedMutex() = default;  // the lock file object gives the lock up

bool NamedMutex::IsValid() const { return lock_ != nullptr; }

bool NamedMutex::Lock(unsigned milliseconds) {
  return lock_ != nullptr && lock_->Lock(std::chrono::milliseconds(milliseconds));
}

void NamedMutex::Unlock() {
  if (lock_ != nullptr) lock_->Unlock();
}

void NamedMutex::Close() { lock_.reset(); }

}  // namespace dialora
