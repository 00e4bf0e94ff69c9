// One hive in memory: a tree of keys with their values, read from and written as REGEDIT4 text.
// Names compare folded (FoldName) but keep the case they were first stored with.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/registry/reg_text.h"
#include "platform/registry/registry.h"

namespace dialora::registry {

struct HiveKey {
  std::string name;                                        // as first stored
  std::vector<Value> values;                               // in the order first stored; change
                                                           // only through the calls below
  std::map<std::string, std::unique_ptr<HiveKey>> children;  // by folded name

  Value* FindValue(std::string_view name);
  // Stores a value, replacing one of the same name in its place. True when something changed.
  bool SetValue(const Value& value);
  // True when the value existed.
  bool DeleteValue(std::string_view name);
  // Applies a section's value lines in order, as SetValue and DeleteValue would one by one, with
  // one pass over the values however many are deleted.
  void ApplyValues(const std::vector<RegTextValue>& changes);

 private:
  // Position in `values` by folded name, so a key with many values loads in linear time.
  std::unordered_map<std::string, std::size_t> index_;
  // Drops the values marked in `gone` and renumbers the index.
  void Compact(const std::vector<bool>& gone);
};

class Hive {
 public:
  // `root` is the hive's own root: LocalMachine or CurrentUser.
  explicit Hive(RootKey root) : root_(root) {}

  HiveKey* FindKey(const std::vector<std::string>& parts);
  // Creates the key and the missing keys above it. `created` tells whether the key was new.
  HiveKey* CreateKey(const std::vector<std::string>& parts, bool& created);
  // Deletes a key (not the root) with everything below it. True when it existed.
  bool DeleteKey(const std::vector<std::string>& parts);

  // Applies parsed sections of this hive (already mapped to it by MapToHive). False with `error`
  // on a section that cannot apply; the hive may then be half changed.
  bool Apply(const std::vector<RegTextSection>& sections, std::string& error);
  // Loads hive file text. False when it does not parse or names keys of another root.
  bool Load(std::string_view text, std::string& error);
  // The hive file text: every key as a section, the root only when it has values.
  std::string Text() const;
  // The key `parts` and everything below it as sections named under `shownRoot`\`shownPath`.
  void Export(const HiveKey& key, RootKey shownRoot, const std::string& shownPath,
              std::vector<RegTextSection>& out) const;

  RootKey root() const { return root_; }

 private:
  RootKey root_;
  HiveKey top_;
};

// Maps a root and path to the hive that holds it: the classes root lives in the machine hive
// under Software\Classes. Returns the hive's root; `parts` is extended in place.
RootKey MapToHive(RootKey root, std::vector<std::string>& parts);

}  // namespace dialora::registry
