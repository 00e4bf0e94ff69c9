// Replacing a whole file so that no reader and no crash ever sees it half written: the one writer
// behind the settings file and the registry hives.
//
// A change locks the file's folder (the folder, not the file, because the file is replaced by
// rename and a lock on a replaced file would guard nothing), writes a temporary file beside the
// file, flushes it to the disk and renames it over the file. Readers take no lock: they see the old
// file or the new one. Temporary files that a writer killed in the middle left behind are removed
// by the next writer of the same file, under the lock.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/files/file_status.h"

namespace dialora::files {

struct FileMode {
  unsigned mode = 0600;       // permission bits of a new file
  bool keepReplaced = false;  // a replaced file keeps its own mode and owner instead
};

// One file changed only by whole replacement. A symbolic link at its path stays a link: the file
// it names is replaced, provided that file (or, for a link to a missing file, the folder it would
// be in) has the owner of the link; a link to anyone else's file is refused, so a link cannot
// steer a writer (root, say) into replacing a file its owner did not choose.
class ReplaceableFile {
 public:
  explicit ReplaceableFile(std::string path);
  ~ReplaceableFile();
  ReplaceableFile(const ReplaceableFile&) = delete;
  ReplaceableFile& operator=(const ReplaceableFile&) = delete;

  // Works out which file a change replaces. kRefused for a link the rule above refuses.
  FileStatus Resolve();
  // The file that is replaced and its folder; valid after Resolve.
  const std::string& Path() const { return target_; }
  const std::string& Folder() const { return folder_; }

  // Resolves, opens the folder and waits for its exclusive lock, held until this object goes.
  // kNotFound when the folder does not exist.
  FileStatus Lock();

  // Writes `text` to a new temporary file in the folder (created and renamed relative to the open
  // folder, not by path), flushes it and renames it over the file. On failure the old file stays
  // as it was and no temporary is left. REQUIRES: Lock gave kOk.
  FileStatus Replace(std::string_view text, const FileMode& mode);

 private:
  struct Held;  // what the system needs while the folder is open and locked
  std::string path_;
  std::string target_;
  std::string folder_;
  std::string name_;
  bool resolved_ = false;
  std::unique_ptr<Held> held_;
};

// Lock and Replace in one step, for a file whose folder must already exist.
FileStatus ReplaceFileAtomically(const std::string& path, std::string_view text,
                                 const FileMode& mode);

}  // namespace dialora::files
