// The registry on hive files: every call reads the hive file, every change goes through
// ChangeHive (folder lock, read, change, temporary file, fsync, rename).
#include <cstring>

#include "platform/registry/hive.h"
#include "platform/registry/linux/hive_file.h"
#include "platform/registry/registry.h"

namespace dialora::registry {
namespace {

// Where a root and path live: the hive file and the key's components in that hive.
struct Target {
  HiveFile file;
  // Components after MapToHive, so a classes-root path already starts with Software and Classes.
  std::vector<std::string> parts;
};

// The depth limit is checked after mapping, so a classes-root path counts its two added
// components.
Status Resolve(RootKey root, std::string_view path, Target& target) {
  if (!SplitKeyPath(path, target.parts)) return Status::kInvalidArgument;
  target.file = LocateHive(MapToHive(root, target.parts));
  return target.parts.size() <= kMaxKeyDepth ? Status::kOk : Status::kInvalidArgument;
}

// Reads the hive and finds the key. A missing hive still has its root key.
Status LoadKey(const Target& target, Hive& hive, HiveKey*& key) {
  // A missing file reads as an empty hive, whose root key (empty parts) is still found. Damaged
  // and unreadable files return their status.
  Status s = ReadHive(target.file, hive);
  if (s != Status::kOk && s != Status::kNotFound) return s;
  key = hive.FindKey(target.parts);
  return key != nullptr ? Status::kOk : Status::kNotFound;
}

// A key as its hive file holds it now, for the calls that only look.
struct LoadedKey {
  Target target;
  // Hive has no default constructor. LoadExistingKey assigns the hive with the target's real root
  // before loading.
  Hive hive{RootKey::LocalMachine};  // replaced by the hive of the target's file
  HiveKey* key = nullptr;
};

// Resolves `path`, reads its hive and finds the key.
Status LoadExistingKey(RootKey root, std::string_view path, LoadedKey& loaded) {
  Status s = Resolve(root, path, loaded.target);
  if (s != Status::kOk) return s;
  loaded.hive = Hive(loaded.target.file.root);
  return LoadKey(loaded.target, loaded.hive, loaded.key);
}

}  // namespace

// The key must exist now. Write rights also need a writable hive. The Key keeps only root, path
// and rights, so each later call reads the file again and sees keys deleted since it was opened.
Status Key::Open(RootKey root, std::string_view path, unsigned access, Key& out) {
  out = Key{};
  LoadedKey loaded;
  if (Status s = LoadExistingKey(root, path, loaded); s != Status::kOk) return s;
  if ((access & kWrite) != 0 && !HiveWritable(loaded.target.file)) return Status::kAccessDenied;
  out.root_ = root;
  out.path_ = std::string(path);
  out.access_ = access;
  out.open_ = true;
  return Status::kOk;
}

// An existing key goes through Open, and created stays false. Otherwise ChangeHive creates the
// key, and isNew is set again on each call of the change. If another process created the key
// between the read and the lock, isNew is false and nothing is written.
Status Key::Create(RootKey root, std::string_view path, unsigned access, Key& out, bool* created) {
  out = Key{};
  if (created != nullptr) *created = false;
  Target target;
  Status s = Resolve(root, path, target);
  if (s != Status::kOk) return s;
  // An existing key only opens, which needs write permission only for write rights.
  Hive current(target.file.root);
  HiveKey* existing = nullptr;
  s = LoadKey(target, current, existing);
  if (s == Status::kOk) return Open(root, path, access, out);
  if (s != Status::kNotFound) return s;
  if (!HiveWritable(target.file)) return Status::kAccessDenied;
  bool isNew = false;
  s = ChangeHive(target.file, [&](Hive& hive, bool& changed) {
    hive.CreateKey(target.parts, isNew);
    changed = isNew;
    return Status::kOk;
  });
  if (s != Status::kOk) return s;
  if (created != nullptr) *created = isNew;
  out.root_ = root;
  out.path_ = std::string(path);
  out.access_ = access;
  out.open_ = true;
  return Status::kOk;
}

// With size null only the type is reported. With data null the call reports the needed size. With
// a buffer too small, for example 4 bytes for a 10-byte value, it returns kMoreData and sets *size
// to 10.
Status Key::QueryValue(std::string_view name, std::uint32_t* type, void* data,
                       std::uint32_t* size) const {
  if (!open_ || (data != nullptr && size == nullptr)) return Status::kInvalidArgument;
  if ((access_ & kQueryValue) == 0) return Status::kAccessDenied;
  LoadedKey loaded;
  if (Status s = LoadExistingKey(root_, path_, loaded); s != Status::kOk) return s;
  const Value* value = loaded.key->FindValue(name);
  if (value == nullptr) return Status::kNotFound;
  if (type != nullptr) *type = value->type;
  if (size == nullptr) return Status::kOk;
  const auto needed = static_cast<std::uint32_t>(value->data.size());
  if (data != nullptr && *size < needed) {
    *size = needed;
    return Status::kMoreData;
  }
  if (data != nullptr) std::memcpy(data, value->data.data(), needed);
  *size = needed;
  return Status::kOk;
}

Status Key::SetValue(std::string_view name, std::uint32_t type, const void* data,
                     std::uint32_t size) {
  if (!open_ || !ValidValueName(name) || (data == nullptr && size != 0)) {
    return Status::kInvalidArgument;
  }
  if ((access_ & kSetValue) == 0) return Status::kAccessDenied;
  Target target;
  Status s = Resolve(root_, path_, target);
  if (s != Status::kOk) return s;
  // The value is built once, outside the change, so both possible calls of the change store the
  // same bytes. A zero size stores empty data whatever data points to.
  Value value{std::string(name), type,
              size == 0 ? std::string() : std::string(static_cast<const char*>(data), size)};
  // A key deleted since Open returns kNotFound through the change, and nothing is written.
  return ChangeHive(target.file, [&](Hive& hive, bool& changed) {
    HiveKey* key = hive.FindKey(target.parts);
    if (key == nullptr) return Status::kNotFound;
    changed = key->SetValue(value);
    return Status::kOk;
  });
}

Status Key::DeleteValue(std::string_view name) {
  if (!open_) return Status::kInvalidArgument;
  // Deleting a value needs the kSetValue right. A missing key or value gives kNotFound, and the
  // file is not rewritten.
  if ((access_ & kSetValue) == 0) return Status::kAccessDenied;
  Target target;
  Status s = Resolve(root_, path_, target);
  if (s != Status::kOk) return s;
  return ChangeHive(target.file, [&](Hive& hive, bool& changed) {
    HiveKey* key = hive.FindKey(target.parts);
    if (key == nullptr || !key->DeleteValue(name)) return Status::kNotFound;
    changed = true;
    return Status::kOk;
  });
}

Status Key::EnumSubKeys(std::vector<std::string>& names) const {
  names.clear();
  if (!open_) return Status::kInvalidArgument;
  if ((access_ & kEnumerate) == 0) return Status::kAccessDenied;
  LoadedKey loaded;
  if (Status s = LoadExistingKey(root_, path_, loaded); s != Status::kOk) return s;
  // Names come in folded-name order but keep the casing each was first stored with.
  for (const auto& [folded, child] : loaded.key->children) names.push_back(child->name);
  return Status::kOk;
}

Status Key::EnumValues(std::vector<Value>& values) const {
  values.clear();
  if (!open_) return Status::kInvalidArgument;
  if ((access_ & kQueryValue) == 0) return Status::kAccessDenied;
  LoadedKey loaded;
  if (Status s = LoadExistingKey(root_, path_, loaded); s != Status::kOk) return s;
  // A copy in stored order, taken from a read of the file made now.
  values = loaded.key->values;
  return Status::kOk;
}

Status DeleteKeyTree(RootKey root, std::string_view path) {
  // An empty path would name a hive's root, which cannot be deleted.
  if (path.empty()) return Status::kInvalidArgument;
  Target target;
  Status s = Resolve(root, path, target);
  if (s != Status::kOk) return s;
  return ChangeHive(target.file, [&](Hive& hive, bool& changed) {
    if (!hive.DeleteKey(target.parts)) return Status::kNotFound;
    changed = true;
    return Status::kOk;
  });
}

Status ImportRegText(std::string_view text, std::string& error) {
  std::vector<RegTextSection> sections;
  // Sections are grouped by the hive they map to. The whole import is first tried on each hive as
  // read, then applied to each hive again under its lock.
  if (!ParseRegText(text, RegTextMode::kImport, sections, error)) return Status::kInvalidArgument;
  struct HiveImport {
    HiveFile file;
    std::vector<RegTextSection> sections;
  };
  std::vector<HiveImport> imports;
  for (RootKey hiveRoot : {RootKey::LocalMachine, RootKey::CurrentUser}) {
    std::vector<RegTextSection> mine;
    for (const RegTextSection& section : sections) {
      std::vector<std::string> parts;
      // The hive a section goes to depends only on its root, so a path that fails to split still
      // reaches a hive, where Apply rejects it with an error.
      SplitKeyPath(section.path, parts);
      if (MapToHive(section.root, parts) == hiveRoot) mine.push_back(section);
    }
    if (!mine.empty()) imports.push_back({LocateHive(hiveRoot), std::move(mine)});
  }
  // Apply may already have written an error text, and the first error text is the one kept.
  auto fail = [&](Status s, const HiveFile& file) {
    if (error.empty()) error = std::string(StatusText(s)) + " (" + file.path + ")";
    return s;
  };
  // Every hive the import touches must take it before any is written, so that a damaged or
  // unwritable second hive fails the import with nothing changed.
  for (const HiveImport& import : imports) {
    // A throwaway read and apply that writes nothing: a missing file counts as empty, and the
    // check then requires the hive file to be writable.
    Hive hive(import.file.root);
    Status s = ReadHive(import.file, hive);
    if (s == Status::kNotFound) s = Status::kOk;
    if (s == Status::kOk && !hive.Apply(import.sections, error)) s = Status::kInvalidArgument;
    if (s == Status::kOk && !HiveWritable(import.file)) s = Status::kAccessDenied;
    if (s != Status::kOk) return fail(s, import.file);
  }
  for (const HiveImport& import : imports) {
    // Each hive is read again under its lock, and the sections are applied to what it holds at
    // that moment.
    Status s = ChangeHive(import.file, [&](Hive& hive, bool& changed) {
      std::string before = hive.Text();
      if (!hive.Apply(import.sections, error)) return Status::kInvalidArgument;
      // Comparing the text before and after lets an import that changes nothing leave the file
      // unrewritten.
      changed = hive.Text() != before;
      return Status::kOk;
    });
    if (s != Status::kOk) return fail(s, import.file);
  }
  return Status::kOk;
}

Status ExportRegText(RootKey root, std::string_view path, std::string& text) {
  text.clear();
  LoadedKey loaded;
  if (Status s = LoadExistingKey(root, path, loaded); s != Status::kOk) return s;
  std::vector<RegTextSection> sections;
  // Sections are named under the caller's root and path, not the mapped hive path, so a
  // classes-root export shows classes-root names.
  loaded.hive.Export(*loaded.key, root, std::string(path), sections);
  text = FormatRegText(sections);
  return Status::kOk;
}

std::string HivePath(RootKey root) {
  std::vector<std::string> none;
  // Empty parts are enough to find the hive; the classes root gives the machine hive's path.
  return LocateHive(MapToHive(root, none)).path;
}

}  // namespace dialora::registry
