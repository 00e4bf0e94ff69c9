#include "platform/registry/hive.h"

namespace dialora::registry {

Value* HiveKey::FindValue(std::string_view name) {
  std::string folded = FoldName(name);
  for (Value& v : values) {
    if (FoldName(v.name) == folded) return &v;
  }
  return nullptr;
}

bool HiveKey::SetValue(const Value& value) {
  if (Value* old = FindValue(value.name)) {
    if (old->type == value.type && old->data == value.data) return false;
    old->type = value.type;
    old->data = value.data;
    return true;
  }
  values.push_back(value);
  return true;
}

bool HiveKey::DeleteValue(std::string_view name) {
  std::string folded = FoldName(name);
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (FoldName(it->name) == folded) {
      values.erase(it);
      return true;
    }
  }
  return false;
}

RootKey MapToHive(RootKey root, std::vector<std::string>& parts) {
  if (root != RootKey::ClassesRoot) return root;
  parts.insert(parts.begin(), {"Software", "Classes"});
  return RootKey::LocalMachine;
}

HiveKey* Hive::FindKey(const std::vector<std::string>& parts) {
  HiveKey* key = &top_;
  for (const std::string& part : parts) {
    auto it = key->children.find(FoldName(part));
    if (it == key->children.end()) return nullptr;
    key = it->second.get();
  }
  return key;
}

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

bool Hive::DeleteKey(const std::vector<std::string>& parts) {
  if (parts.empty()) return false;
  std::vector<std::string> parentParts(parts.begin(), parts.end() - 1);
  HiveKey* parent = FindKey(parentParts);
  return parent != nullptr && parent->children.erase(FoldName(parts.back())) > 0;
}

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
    for (const RegTextValue& v : section.values) {
      if (v.remove) {
        key->DeleteValue(v.value.name);
      } else {
        key->SetValue(v.value);
      }
    }
  }
  return true;
}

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
