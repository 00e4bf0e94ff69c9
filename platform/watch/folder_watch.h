// Waiting for changes to the files of one folder (not its subfolders), or for a stop signal that
// another thread of this process raises.
//
// Threads: one thread calls Watch and Wait; RaiseStop may be called from any thread at any time,
// also while Wait blocks. The stop signal belongs to this object, so raising it stops only the
// thread that waits on this object (never a watcher of another process).
#pragma once

#include <memory>
#include <string>

namespace dialora::watch {

// What woke a Wait. More than one flag can be set.
struct Woken {
  bool changed = false;  // a file in the folder was written, created or moved in
  bool stop = false;     // RaiseStop was called
  bool failed = false;   // the folder is no longer watched (removed, moved away) or waiting failed
};

class FolderWatch {
 public:
  // Makes the stop signal; check ok().
  FolderWatch();
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // False when the stop signal could not be made.
  bool ok() const;

  // Starts watching `folder`: a file in it that is written, created or moved in (a file replaced
  // by rename, as the settings file is saved) counts as a change; changes inside subfolders and
  // subfolders appearing do not. False when the folder does not exist or cannot be watched.
  bool Watch(const std::string& folder);

  // Blocks until the stop signal is raised or the folder changed, without time limit. All
  // changes queued at that moment are taken together: one Woken for a burst of them.
  Woken Wait();

  // Raises the stop signal. Safe from any thread.
  void RaiseStop();

 private:
  struct Handles;  // the system's descriptors
  std::unique_ptr<Handles> handles_;
};

}  // namespace dialora::watch
