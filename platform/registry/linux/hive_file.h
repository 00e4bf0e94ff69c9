// Hive files on Linux: where they are, reading one, and changing one safely.
//
// A change goes through the one atomic writer of platform/files: it takes an exclusive lock on the
// hive's folder (the folder, not the file, because the file is replaced by rename and a lock on a
// replaced inode would guard nothing), reads the file, applies the change in memory, writes a
// temporary file beside it, fsyncs it and renames it over the hive. Readers take no lock: they see
// the old file or the new one, never half of one, and a crash in the middle leaves the old file.
// A hive path that is a symbolic link is changed where it points, unless the file there has
// another owner than the link.
#pragma once

#include <functional>
#include <string>

#include "platform/registry/hive.h"
#include "platform/registry/registry.h"

namespace dialora::registry {

struct HiveFile {
  std::string path;             // full file path
  RootKey root;                 // LocalMachine or CurrentUser
  unsigned fileMode = 0600;     // for a new file; a replaced file keeps its mode
  unsigned folderMode = 0700;   // for missing folders
};

// The machine hive: $DIALORA_MACHINE_HIVE, else <localstatedir>/lib/dialora/machine.reg of the
// installation prefix. The user hive: $DIALORA_USER_HIVE, else $XDG_CONFIG_HOME/dialora/user.reg
// (~/.config when unset), outside the settings folder "DialoraHook" that a watcher observes.
HiveFile LocateHive(RootKey hiveRoot);

// Reads and parses the file into `hive`. kNotFound when the file does not exist (the hive is then
// empty), kDamaged when it does not parse, kIoError when it cannot be read.
Status ReadHive(const HiveFile& file, Hive& hive);

// Called with the current hive under the lock; sets `changed` when the file must be rewritten.
// It may be called twice (once before a missing folder is created), so it must only touch `hive`
// and values it fully overwrites.
using HiveChange = std::function<Status(Hive& hive, bool& changed)>;

// Applies `change` atomically as described above. A damaged hive gives kDamaged and the file is
// not touched; a missing file and its folders are created only when the change changes something.
Status ChangeHive(const HiveFile& file, const HiveChange& change);

// Whether this process may replace the hive file (its folder, or the nearest existing folder
// above it, is writable).
bool HiveWritable(const HiveFile& file);

}  // namespace dialora::registry
