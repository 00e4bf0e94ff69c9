/*
 * Implements the in-memory keys and hives. A HiveKey keeps its values in a vector in the order
 * they were first stored, plus index_, which maps each folded name to a position in that vector.
 * Every change keeps the two in step; deletions mark positions and go through Compact, which moves
 * survivors down and renumbers their entries. Hive walks the children maps by folded name. Load
 * and Apply build the tree from parsed sections, and Text and Export turn the tree back into
 * sections, with children in the order of their folded names.
 */
#include "platform/registry/hive.h"

namespace dialora::registry {

// The returned pointer points into values, so any later SetValue that appends, or any deletion
// that compacts, can invalidate it.
Value* HiveKey::FindValue(std::string_view name) {
  auto it = index_.find(FoldName(name));
  return it == index_.end() ? nullptr : &values[it->second];
}

bool HiveKey::SetValue(const Value& value) {
  // try_emplace adds an index entry only for a new name, and that entry's position, values.size(),
  // is the slot push_back fills next. With three values, a new name gets position 3. For an
  // existing name the stored name keeps its first casing, and only type and data are replaced.
  auto [it, added] = index_.try_emplace(FoldName(value.name), values.size());
  if (added) {
    values.push_back(value);
    return true;
  }
  Value& old = values[it->second];
  if (old.type == value.type && old.data == value.data) return false;
  old.type = value.type;
  old.data = value.data;
  return true;
}

// A single delete marks one position and compacts, shifting every later value down one slot while
// keeping their order.
bool HiveKey::DeleteValue(std::string_view name) {
  auto it = index_.find(FoldName(name));
  if (it == index_.end()) return false;
  std::vector<bool> gone(values.size());
  gone[it->second] = true;
  index_.erase(it);
  Compact(gone);
  return true;
}

// A removal drops the index entry at once, so later changes in the same batch no longer see that
// name, and a set of the same name appends it anew. With values [A, B] and changes "remove A, set
// A", A is marked at 0 and then appended at 2, and compaction gives [B, A]. gone grows after each
// set so it keeps one mark per value, with new marks false.
void HiveKey::ApplyValues(const std::vector<RegTextValue>& changes) {
  // Deleted values are only marked here and dropped together at the end, keeping the order
  // the one-by-one calls would give.
  std::vector<bool> gone(values.size());
  bool anyGone = false;
  for (const RegTextValue& change : changes) {
    if (change.remove) {
      auto it = index_.find(FoldName(change.value.name));
      if (it == index_.end()) continue;
      gone[it->second] = true;
      anyGone = true;
      index_.erase(it);
    } else {
      SetValue(change.value);
      gone.resize(values.size());
    }
  }
  if (anyGone) Compact(gone);
}

// Precondition: gone has one entry per value, and the names of marked values have already been
// erased from index_ by the caller. Only moved values get their index entry rewritten.
void HiveKey::Compact(const std::vector<bool>& gone) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (gone[i]) continue;
    if (kept != i) {
      values[kept] = std::move(values[i]);
      index_[FoldName(values[kept].name)] = kept;
    }
    ++kept;
  }
  values.resize(kept);
}

// Example: ClassesRoot with parts [txtfile] becomes LocalMachine with [Software, Classes,
// txtfile]. Every other root passes through with parts unchanged.
RootKey MapToHive(RootKey root, std::vector<std::string>& parts) {
  if (root != RootKey::ClassesRoot) return root;
  parts.insert(parts.begin(), {"Software", "Classes"});
  return RootKey::LocalMachine;
}

// Empty parts give the top key. A missing component at any level gives null.
HiveKey* Hive::FindKey(const std::vector<std::string>& parts) {
  HiveKey* key = &top_;
  for (const std::string& part : parts) {
    auto it = key->children.find(FoldName(part));
    if (it == key->children.end()) return nullptr;
    key = it->second.get();
  }
  return key;
}

// operator[] inserts an empty pointer for a missing name, which is filled at once. Once one
// component is new, every one after it is new too, so created ends true exactly when the last key
// is new. A new key keeps the spelling given here.
HiveKey* Hive::CreateKey(const std::vector<std::string>& parts, bool& created) {
  created = false;
  HiveKey* key = &top_;
  for (const std::string& part : parts) {
    std::unique_ptr<HiveKey>& child = key->children[FoldName(part)];
    if (!child) {
      child = std::make_unique<HiveKey>();
      child->name = part;
      created = true;
    }
    key = child.get();
  }
  return key;
}

// Finds the parent through all components but the last. Erasing the child's unique_ptr frees the
// whole subtree.
bool Hive::DeleteKey(const std::vector<std::string>& parts) {
  if (parts.empty()) return false;
  std::vector<std::string> parentParts(parts.begin(), parts.end() - 1);
  HiveKey* parent = FindKey(parentParts);
  return parent != nullptr && parent->children.erase(FoldName(parts.back())) > 0;
}

// Stops at the first section that does not split, maps to another hive or lies too deep; the
// sections before it stay applied. Removing a missing key is not an error. A section that is not a
// removal creates its key even when it has no values.
bool Hive::Apply(const std::vector<RegTextSection>& sections, std::string& error) {
  for (const RegTextSection& section : sections) {
    std::vector<std::string> parts;
    if (!SplitKeyPath(section.path, parts) || MapToHive(section.root, parts) != root_ ||
        parts.size() > kMaxKeyDepth) {
      error = std::string("the key ") + RootName(section.root) + "\\" + section.path +
              " does not belong to this hive or lies too deep";
      return false;
    }
    if (section.remove) {
      if (parts.empty()) {
        error = "a root key cannot be deleted";
        return false;
      }
      DeleteKey(parts);
      continue;
    }
    bool created = false;
    HiveKey* key = CreateKey(parts, created);
    key->ApplyValues(section.values);
  }
  return true;
}

// top_ is reset before parsing, so a parse failure leaves an empty hive, and a failed Apply resets
// it again to drop the half-applied sections.
bool Hive::Load(std::string_view text, std::string& error) {
  top_ = HiveKey{};
  // An empty file holds nothing that could be lost: it reads as an empty hive.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return true;
  std::vector<RegTextSection> sections;
  if (!ParseRegText(text, RegTextMode::kHive, sections, error)) return false;
  if (!Apply(sections, error)) {
    top_ = HiveKey{};
    return false;
  }
  return true;
}

// A key with an empty shown path, the top of an export, gets a section only when it has values;
// every other key gets one even when empty. Child paths join with a backslash, so "Software" under
// the top and then "Classes" give "Software\Classes".
void Hive::Export(const HiveKey& key, RootKey shownRoot, const std::string& shownPath,
                  std::vector<RegTextSection>& out) const {
  if (!shownPath.empty() || !key.values.empty()) {
    RegTextSection section;
    section.root = shownRoot;
    section.path = shownPath;
    for (const Value& v : key.values) section.values.push_back(RegTextValue{v, false});
    out.push_back(std::move(section));
  }
  for (const auto& [folded, child] : key.children) {
    Export(*child, shownRoot, shownPath.empty() ? child->name : shownPath + "\\" + child->name, out);
  }
}

std::string Hive::Text() const {
  std::vector<RegTextSection> sections;
  Export(top_, root_, "", sections);
  return FormatRegText(sections);
}

}  // namespace dialora::registry
