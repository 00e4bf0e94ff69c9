/*
 * Runs a registrar script against the registry, either writing its keys and values or removing
 * them. RunRegistrarScript first replaces %NAME% markers, then Parser tokenizes the result with
 * Next and builds a tree of ScriptRoot, ScriptKey and ScriptValue; only when the whole script
 * parses do Write or Remove walk each root's keys, recursing into children. Parsing is
 * all-or-nothing, but the registry walk stops at the first failing key and leaves in place
 * whatever was already written or removed. ForceRemove keys are deleted with their whole subtree;
 * NoRemove keys stay and lose only their listed values.
 */
#include "platform/com/registrar.h"

#include <cctype>
#include <memory>
#include <vector>

#include "platform/registry/registry.h"

namespace dialora::com {
namespace {

namespace reg = dialora::registry;

// Checked against the script before substitution, so replacements may make the parsed text longer
// than this.
constexpr std::size_t kMaxScriptBytes = 1 << 20;  // far more than any script of ours
// A root's own block is depth 1, so the 65th nested block fails; this also bounds the recursion of
// Write and Remove.
constexpr int kMaxDepth = 64;                      // nesting of key blocks

// On removal a kPlain key is deleted only when no subkeys remain after its own children are
// removed.
enum class Mark { kPlain, kNoRemove, kForceRemove };

// data is the raw bytes handed to SetValue: a string with its terminating zero, or the four bytes
// of a number in host byte order.
struct ScriptValue {
  std::string name;
  std::uint32_t type = reg::kRegSz;
  std::string data;  // the exact bytes stored
};

// hasDefault tells a key without a default apart from one whose default is the empty string.
struct ScriptKey {
  std::string name;
  Mark mark = Mark::kPlain;
  bool hasDefault = false;
  std::string defaultValue;
  std::vector<ScriptValue> values;
  std::vector<ScriptKey> keys;
};

struct ScriptRoot {
  reg::RootKey root;
  std::vector<ScriptKey> keys;
};

// kEnd marks the end of the text; line is the line the token starts on, which Fail reports.
struct Token {
  enum Kind { kWord, kQuoted, kOpen, kClose, kEquals, kEnd } kind = kEnd;
  std::string text;
  int line = 1;
};

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Next primes token_ before the loop; an empty script yields no roots and succeeds.
  bool Parse(std::vector<ScriptRoot>& roots, std::string& error) {
    if (!Next(error)) return false;
    while (token_.kind != Token::kEnd) {
      ScriptRoot root;
      if (token_.kind != Token::kWord || !RootOf(token_.text, root.root))
        return Fail("a root key (HKCR, HKLM, HKCU) expected", error);
      if (!Next(error)) return false;
      if (token_.kind != Token::kOpen) return Fail("'{' expected", error);
      if (!Next(error) || !ParseBlock(root.keys, nullptr, 1, error)) return false;
      roots.push_back(std::move(root));
    }
    return true;
  }

 private:
  static bool RootOf(const std::string& word, reg::RootKey& root) {
    return reg::ParseRootName(word, root);
  }

  // ASCII case-insensitive comparison, so keywords such as val, NoRemove and s match in any letter
  // case.
  static bool Same(const std::string& a, const char* b) {
    std::string_view w(b);
    if (a.size() != w.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) !=
          std::tolower(static_cast<unsigned char>(w[i])))
        return false;
    return true;
  }

  // Reads entries up to the closing '}' (consumed). `values` is null at the root's level.
  bool ParseBlock(std::vector<ScriptKey>& keys, std::vector<ScriptValue>* values, int depth,
                  std::string& error) {
    if (depth > kMaxDepth) return Fail("keys nested too deep", error);
    while (token_.kind != Token::kClose) {
      if (token_.kind == Token::kEnd) return Fail("'}' missing", error);
      // Keywords are recognised only as unquoted words, so a key named val, NoRemove or
      // ForceRemove must be written quoted.
      if (token_.kind == Token::kWord && Same(token_.text, "val")) {
        // At the root level no key is open, so there is nowhere to store a value.
        if (values == nullptr) return Fail("a value directly under a root", error);
        if (!ParseValue(*values, error)) return false;
        continue;
      }
      ScriptKey key;
      if (token_.kind == Token::kWord && Same(token_.text, "NoRemove")) {
        key.mark = Mark::kNoRemove;
        if (!Next(error)) return false;
      } else if (token_.kind == Token::kWord && Same(token_.text, "ForceRemove")) {
        key.mark = Mark::kForceRemove;
        if (!Next(error)) return false;
      }
      if (token_.kind != Token::kWord && token_.kind != Token::kQuoted)
        return Fail("a key name expected", error);
      key.name = token_.text;
      if (key.name.empty()) return Fail("an empty key name", error);
      if (!Next(error)) return false;
      // The form name = s 'text' sets the key's default value.
      if (token_.kind == Token::kEquals) {
        if (!Next(error)) return false;
        if (token_.kind != Token::kWord || !Same(token_.text, "s"))
          return Fail("only a string (s) default value is allowed", error);
        if (!Next(error)) return false;
        if (token_.kind != Token::kQuoted) return Fail("a quoted value expected", error);
        key.hasDefault = true;
        key.defaultValue = token_.text;
        if (!Next(error)) return false;
      }
      // The block is optional: a key written without one gets no values or subkeys.
      if (token_.kind == Token::kOpen) {
        if (!Next(error) || !ParseBlock(key.keys, &key.values, depth + 1, error)) return false;
      }
      keys.push_back(std::move(key));
    }
    return Next(error);  // past the '}'
  }

  bool ParseValue(std::vector<ScriptValue>& values, std::string& error) {
    ScriptValue value;
    if (!Next(error)) return false;
    if (token_.kind != Token::kWord && token_.kind != Token::kQuoted)
      return Fail("a value name expected", error);
    value.name = token_.text;
    if (!Next(error)) return false;
    if (token_.kind != Token::kEquals) return Fail("'=' expected", error);
    if (!Next(error)) return false;
    if (token_.kind != Token::kWord) return Fail("a value type (s, d) expected", error);
    std::string type = token_.text;
    if (!Next(error)) return false;
    if (token_.kind != Token::kQuoted) return Fail("a quoted value expected", error);
    // The type word is compared only after the quoted data has been read, so a missing quote is
    // reported before an unknown type.
    if (Same(type, "s")) {
      value.type = reg::kRegSz;
      value.data = token_.text;
      value.data.push_back('\0');  // stored with its terminating zero, as the registry does
    } else if (Same(type, "d")) {
      std::uint32_t number = 0;
      if (!ParseDword(token_.text, number)) return Fail("not a 32-bit number", error);
      value.type = reg::kRegDword;
      value.data.assign(reinterpret_cast<const char*>(&number), sizeof number);
    } else {
      return Fail("only string (s) and number (d) values are allowed", error);
    }
    values.push_back(std::move(value));
    return Next(error);
  }

  // Decimal, or hexadecimal with 0x.
  static bool ParseDword(const std::string& text, std::uint32_t& number) {
    std::uint64_t v = 0;
    // Requiring more than two characters means a bare 0x is read as decimal and fails on the x.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::size_t start = hex ? 2 : 0;
    // Ten decimal digits can exceed 32 bits, for example 4294967296, which the check after the
    // loop rejects; the 64-bit accumulator cannot overflow at these lengths.
    if (text.size() <= start || text.size() - start > (hex ? 8u : 10u)) return false;
    for (std::size_t i = start; i < text.size(); ++i) {
      int c = static_cast<unsigned char>(text[i]);
      int digit;
      if (std::isdigit(c)) digit = c - '0';
      else if (hex && std::isxdigit(c)) digit = std::tolower(c) - 'a' + 10;
      else return false;
      v = v * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    }
    if (v > 0xFFFFFFFFu) return false;
    number = static_cast<std::uint32_t>(v);
    return true;
  }

  bool Next(std::string& error) {
    // Skips whitespace, counting line breaks so later tokens carry the right line number.
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) {
      if (text_[at_] == '\n') ++line_;
      ++at_;
    }
    token_ = Token{};
    token_.line = line_;
    // At the end of the text the token stays kEnd.
    if (at_ >= text_.size()) return true;
    char c = text_[at_];
    if (c == '{' || c == '}' || c == '=') {
      token_.kind = c == '{' ? Token::kOpen : c == '}' ? Token::kClose : Token::kEquals;
      ++at_;
      return true;
    }
    // Quoted text runs to the next lone quote; a doubled quote stands for one, so 'it''s' gives
    // it's.
    if (c == '\'') {
      token_.kind = Token::kQuoted;
      ++at_;
      while (true) {
        if (at_ >= text_.size()) return Fail("a quoted text is not closed", error);
        char q = text_[at_++];
        if (q == '\'') {
          if (at_ < text_.size() && text_[at_] == '\'') {
            token_.text.push_back('\'');
            ++at_;
            continue;
          }
          return true;
        }
        if (q == '\n') return Fail("a line break inside a quoted text", error);
        token_.text.push_back(q);
      }
    }
    // A word runs up to whitespace, a brace, an equals sign or a quote, so a=b gives three tokens;
    // a word always has at least one character.
    token_.kind = Token::kWord;
    while (at_ < text_.size()) {
      char w = text_[at_];
      if (std::isspace(static_cast<unsigned char>(w)) || w == '{' || w == '}' || w == '=' ||
          w == '\'')
        break;
      token_.text.push_back(w);
      ++at_;
    }
    return true;
  }

  // Reports the line of the current token, which is the one that broke the rule.
  bool Fail(const std::string& why, std::string& error) {
    error = "line " + std::to_string(token_.line) + ": " + why;
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  int line_ = 1;
  Token token_;
};

// Replaces %NAME% by its replacement and %% by %. False for an unknown or unclosed name.
bool Substitute(std::string_view script, const std::map<std::string, std::string>& replacements,
                std::string& out, std::string& error) {
  out.clear();
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] != '%') {
      out.push_back(script[i]);
      continue;
    }
    // Substitution runs on the raw text before tokenizing, so a % inside quoted text also needs
    // %%, and a quote or brace in a replacement takes part in the parse.
    std::size_t end = script.find('%', i + 1);
    if (end == std::string_view::npos) {
      error = "a '%' without its closing '%'";
      return false;
    }
    std::string name(script.substr(i + 1, end - i - 1));
    // An empty name comes from %%, which yields one %.
    if (name.empty()) {
      out.push_back('%');
    } else {
      // Names are matched exactly, letter case included.
      auto found = replacements.find(name);
      if (found == replacements.end()) {
        error = "no replacement for %" + name + "%";
        return false;
      }
      out += found->second;
    }
    i = end;
  }
  return true;
}

// Only access denied gets its own result; every other registry failure becomes E_FAIL.
HRESULT ResultOf(reg::Status status) {
  return status == reg::Status::kAccessDenied ? E_ACCESSDENIED : E_FAIL;
}

// At the root level the parent is empty, so the path is the key's name alone; deeper levels are
// joined with a backslash.
std::string Join(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "\\" + name;
}

HRESULT Write(reg::RootKey root, const std::string& parent, const ScriptKey& key) {
  std::string path = Join(parent, key.name);
  // Deleting first drops old values and subkeys, so the key ends up holding only what the script
  // lists; a key that is not there is fine.
  if (key.mark == Mark::kForceRemove) {
    reg::Status s = reg::DeleteKeyTree(root, path);
    if (s != reg::Status::kOk && s != reg::Status::kNotFound) return ResultOf(s);
  }
  reg::Key k;
  reg::Status s = reg::Key::Create(root, path, reg::kAllAccess, k);
  if (s != reg::Status::kOk) return ResultOf(s);
  // Stored like an s value, with its terminating zero.
  if (key.hasDefault) {
    std::string data = key.defaultValue;
    data.push_back('\0');
    s = k.SetValue("", reg::kRegSz, data.data(), static_cast<std::uint32_t>(data.size()));
    if (s != reg::Status::kOk) return ResultOf(s);
  }
  for (const ScriptValue& v : key.values) {
    s = k.SetValue(v.name, v.type, v.data.data(), static_cast<std::uint32_t>(v.data.size()));
    if (s != reg::Status::kOk) return ResultOf(s);
  }
  // Children are written after the key's own values; the first failure stops the walk.
  for (const ScriptKey& child : key.keys)
    if (HRESULT hr = Write(root, path, child); Failed(hr)) return hr;
  return S_OK;
}

HRESULT Remove(reg::RootKey root, const std::string& parent, const ScriptKey& key) {
  std::string path = Join(parent, key.name);
  reg::Key k;
  reg::Status s = reg::Key::Open(root, path, reg::kAllAccess, k);
  // A key already gone counts as removed, so removing twice succeeds.
  if (s == reg::Status::kNotFound) return S_OK;  // nothing of it left to remove
  if (s != reg::Status::kOk) return ResultOf(s);
  // The subtree goes whole, without visiting the children the script lists.
  if (key.mark == Mark::kForceRemove) {
    s = reg::DeleteKeyTree(root, path);
    return s == reg::Status::kOk || s == reg::Status::kNotFound ? S_OK : ResultOf(s);
  }
  // Children go first, so the emptiness check below sees the key after our own subkeys are gone.
  for (const ScriptKey& child : key.keys)
    if (HRESULT hr = Remove(root, path, child); Failed(hr)) return hr;
  // The key and its default value stay; only the named values go, and a value already missing is
  // fine.
  if (key.mark == Mark::kNoRemove) {
    for (const ScriptValue& v : key.values) {
      s = k.DeleteValue(v.name);
      if (s != reg::Status::kOk && s != reg::Status::kNotFound) return ResultOf(s);
    }
    return S_OK;
  }
  // A key something else still uses (a subkey not ours) stays.
  std::vector<std::string> below;
  s = k.EnumSubKeys(below);
  if (s != reg::Status::kOk) return ResultOf(s);
  if (!below.empty()) return S_OK;
  s = reg::DeleteKeyTree(root, path);
  return s == reg::Status::kOk || s == reg::Status::kNotFound ? S_OK : ResultOf(s);
}

}  // namespace

HRESULT RunRegistrarScript(std::string_view script,
                           const std::map<std::string, std::string>& replacements,
                           RegistrarAction action, std::string* error) {
  std::string why;
  std::string text;
  std::vector<ScriptRoot> roots;
  // The size check short-circuits before substitution; its message is set on the next line because
  // why is still empty then.
  bool parsed = script.size() <= kMaxScriptBytes && Substitute(script, replacements, text, why) &&
                Parser(text).Parse(roots, why);
  if (script.size() > kMaxScriptBytes) why = "the script is too long";
  if (!parsed) {
    if (error) *error = why;
    // Any substitution or parse error returns here before the registry is touched.
    return E_INVALIDARG;
  }
  // Roots and their keys are handled in script order, and the first failing key's result is
  // returned at once.
  for (const ScriptRoot& root : roots)
    for (const ScriptKey& key : root.keys) {
      HRESULT hr = action == RegistrarAction::kRegister ? Write(root.root, "", key)
                                                        : Remove(root.root, "", key);
      if (Failed(hr)) return hr;
    }
  return S_OK;
}

}  // namespace dialora::com
