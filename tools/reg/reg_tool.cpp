/*
 * Runs the dialora-reg command line against the registry hives. RunRegTool folds the first
 * argument into a command, Parse splits the rest into positional arguments and options, and the
 * matching handler checks them with Expect, splits the key with ParseKey and then works through
 * reg::Key or the reg text import and export. Any UsageError thrown on the way is caught once in
 * RunRegTool and reported as invalid syntax. Registry failures go through Fail. Both paths return
 * 1. The add, delete and export commands ask on `in` before changing anything unless /f or /y is
 * given.
 */
#include "tools/reg/reg_tool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <map>
#include <ostream>
#include <sstream>

#include "platform/registry/reg_text.h"
#include "platform/registry/registry.h"
#include "text/hex.h"

namespace dialora {
namespace {

namespace reg = registry;

// Printed on stdout when /?, /h or --help is given with any command word.
constexpr char kUsage[] =
    "Usage:\n"
    "  dialora-reg query KEY [/v NAME | /ve] [/s]\n"
    "  dialora-reg add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
    "  dialora-reg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "  dialora-reg import FILE\n"
    "  dialora-reg export KEY FILE [/y]\n"
    "\n"
    "  KEY   ROOT\\SubKey, ROOT one of HKLM, HKCU, HKCR, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER,\n"
    "        HKEY_CLASSES_ROOT\n"
    "  /v    the value NAME          /ve  the default value (no name)\n"
    "  /va   every value of the key  /s   query: also every key below;\n"
    "                                     add: separator of REG_MULTI_SZ items (default \\0)\n"
    "  /t    REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_BINARY\n"
    "  /d    the data: text; a number (decimal or 0x hex) for REG_DWORD; hex digits for\n"
    "        REG_BINARY\n"
    "  /f    change without asking   /y   export: overwrite FILE without asking\n"
    "\n"
    "The hives are the files named by DIALORA_MACHINE_HIVE and DIALORA_USER_HIVE.\n";

// Printed after every successful add, delete, import or export; query prints only its listing.
constexpr char kDone[] = "The operation completed successfully.\n";

// The parsed command line: positional arguments and options (lower case, with their argument).
struct CommandLine {
  // Holds the command word as well, so "query HKLM\Software" gives two positional arguments, which
  // is what Expect counts.
  std::vector<std::string> positional;
  // Keyed by the folded name without its leading / or -; a flag maps to an empty string.
  std::map<std::string, std::string> options;
  bool Has(const std::string& option) const { return options.count(option) != 0; }
};

// Options and whether each takes an argument. Anything else is positional, so a file path such
// as /tmp/x.reg is never taken for an option.
const std::map<std::string, bool>& KnownOptions() {
  // The "-help" entry matches "--help", because Parse strips only the first character. The entry
  // for s says it takes no argument; Parse gives it one only for add, where it is the REG_MULTI_SZ
  // separator rather than query's recursion flag.
  static const std::map<std::string, bool> options = {
      {"v", true}, {"ve", false}, {"va", false}, {"t", true}, {"s", false},
      {"d", true}, {"f", false},  {"y", false},  {"?", false}, {"h", false}, {"-help", false}};
  return options;
}

// Thrown from any parsing or checking step and caught only in RunRegTool, which turns it into the
// "Invalid syntax" message.
class UsageError {
 public:
  explicit UsageError(std::string why) : why(std::move(why)) {}
  std::string why;
};

// An argument becomes an option only if it has at least two characters, starts with / or -, and
// its folded rest is a known name. A bare "/" or "-" and a path such as /tmp/x.reg stay
// positional. For example, "add HKLM\X /v N /t REG_MULTI_SZ /s , /d a,b" gives options v=N,
// t=REG_MULTI_SZ, s=",", d="a,b".
CommandLine Parse(const std::vector<std::string>& args, bool separatorTakesArgument) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() >= 2 && (arg[0] == '/' || arg[0] == '-')) {
      std::string name = reg::FoldName(arg.substr(1));
      auto known = KnownOptions().find(name);
      if (known != KnownOptions().end()) {
        bool takesArgument = known->second || (name == "s" && separatorTakesArgument);
        if (line.Has(name)) throw UsageError("the option " + arg + " is given twice");
        if (takesArgument) {
          if (i + 1 >= args.size()) throw UsageError("the option " + arg + " needs an argument");
          // The next argument is taken whatever it looks like, so "/d /f" stores "/f" as the data.
          line.options[name] = args[++i];
        } else {
          line.options[name] = "";
        }
        continue;
      }
    }
    line.positional.push_back(arg);
  }
  return line;
}

// Splits "HKLM\Software\Kovra" into its root and path; trailing backslashes are dropped.
void ParseKey(std::string key, reg::RootKey& root, std::string& path) {
  while (key.size() > 1 && key.back() == '\\') key.pop_back();
  // With no backslash, npos makes substr take the whole text as the root, so "HKLM\" (trimmed to
  // "HKLM") gives an empty path.
  std::size_t slash = key.find('\\');
  if (!reg::ParseRootName(key.substr(0, slash), root)) {
    throw UsageError("'" + key + "' does not start with HKLM, HKCU or HKCR");
  }
  path = slash == std::string::npos ? "" : key.substr(slash + 1);
  std::vector<std::string> parts;
  // Only the validity check matters here; the split parts are discarded.
  if (!reg::SplitKeyPath(path, parts)) throw UsageError("'" + key + "' is not a valid key name");
}

// An empty path names the root alone, as in "HKLM".
std::string KeyName(reg::RootKey root, const std::string& path) {
  return path.empty() ? reg::RootName(root) : std::string(reg::RootName(root)) + "\\" + path;
}

// Returns nullptr for codes it does not know; PrintValue then shows them as REG_0x followed by the
// hex code.
const char* TypeName(std::uint32_t type) {
  switch (type) {
    case reg::kRegNone:
      return "REG_NONE";
    case reg::kRegSz:
      return "REG_SZ";
    case reg::kRegExpandSz:
      return "REG_EXPAND_SZ";
    case reg::kRegBinary:
      return "REG_BINARY";
    case reg::kRegDword:
      return "REG_DWORD";
    case reg::kRegMultiSz:
      return "REG_MULTI_SZ";
    case reg::kRegQword:
      return "REG_QWORD";
    default:
      return nullptr;
  }
}

// Strings stop at their first zero byte. REG_MULTI_SZ drops its trailing zeros and shows inner
// ones as \0, so "a\0b\0\0" prints as a\0b. DWORD and QWORD data are read little-endian only when
// exactly 4 or 8 bytes long. Any other data, such as binary, unknown types or wrongly sized
// numbers, prints as upper-case hex.
std::string DataText(const reg::Value& value) {
  const std::string& d = value.data;
  char buf[32];
  switch (value.type) {
    case reg::kRegSz:
    case reg::kRegExpandSz:
      return d.substr(0, d.find('\0'));
    case reg::kRegMultiSz: {
      std::string items = d;
      while (!items.empty() && items.back() == '\0') items.pop_back();
      std::string out;
      for (char c : items) out += c == '\0' ? std::string("\\0") : std::string(1, c);
      return out;
    }
    case reg::kRegDword:
    case reg::kRegQword:
      if (d.size() == (value.type == reg::kRegDword ? 4u : 8u)) {
        unsigned long long v = 0;
        // Walks from the last byte down, so bytes 01 02 00 00 become 0x201.
        for (std::size_t i = d.size(); i-- > 0;) v = v << 8 | static_cast<unsigned char>(d[i]);
        std::snprintf(buf, sizeof buf, "0x%llx", v);
        return buf;
      }
      break;
    default:
      break;
  }
  std::string out;
  for (char c : d) text::AppendHexByte(out, static_cast<unsigned char>(c), text::HexCase::kUpper);
  return out;
}

// The four-space layout is what the install test matches, as in "InstallPath    REG_SZ
// <prefix>".
void PrintValue(std::ostream& out, const reg::Value& value) {
  char unknown[32];
  const char* type = TypeName(value.type);
  if (type == nullptr) {
    std::snprintf(unknown, sizeof unknown, "REG_0x%x", value.type);
    type = unknown;
  }
  out << "    " << (value.name.empty() ? "(Default)" : value.name) << "    " << type << "    "
      << DataText(value) << "\n";
}

// Returns 1 so each handler can end with "return Fail(...)".
int Fail(std::ostream& err, const std::string& why) {
  err << "ERROR: " << why << "\n";
  return 1;
}

int Fail(std::ostream& err, reg::Status status) { return Fail(err, reg::StatusText(status)); }

// Asks a yes/no question; only an answer starting with y or Y agrees.
bool Confirm(std::istream& in, std::ostream& out, const std::string& question) {
  out << question << " (Yes/No)? " << std::flush;
  std::string answer;
  // At end of input the prompt line is closed with a newline and the answer counts as no.
  if (!std::getline(in, answer)) {
    out << "\n";
    return false;
  }
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

// Also exits with 1, although nothing failed.
int Cancelled(std::ostream& out) {
  out << "The operation was cancelled by the user.\n";
  return 1;
}

// The value name chosen by /v or /ve; false when neither is given.
bool ValueName(const CommandLine& line, std::string& name) {
  if (line.Has("v") && line.Has("ve")) throw UsageError("/v and /ve cannot be given together");
  if (line.Has("ve")) {
    name.clear();
    return true;
  }
  if (line.Has("v")) {
    name = line.options.at("v");
    if (!reg::ValidValueName(name)) throw UsageError("the value name cannot hold a line break");
    return true;
  }
  return false;
}

// Rejects any option outside `allowed`, for example /y given to query, as well as a wrong
// positional count.
void Expect(const CommandLine& line, std::size_t positional, std::initializer_list<const char*> allowed) {
  if (line.positional.size() != positional) throw UsageError("wrong number of arguments");
  for (const auto& [name, argument] : line.options) {
    bool ok = false;
    for (const char* a : allowed) ok = ok || name == a;
    if (!ok) throw UsageError("the option /" + name + " does not apply here");
  }
}

// Prints the key's name and values. Without recursion it then lists the full names of its direct
// subkeys after a blank line. With recursion it calls itself for each subkey instead and stops at
// the first failure.
int QueryKey(reg::RootKey root, const std::string& path, bool recurse, std::ostream& out,
             std::ostream& err) {
  reg::Key key;
  reg::Status s = reg::Key::Open(root, path, reg::kRead, key);
  if (s != reg::Status::kOk) return Fail(err, s);
  std::vector<reg::Value> values;
  std::vector<std::string> subkeys;
  // The assignments inside the condition leave in s the status of whichever enumeration failed.
  if ((s = key.EnumValues(values)) != reg::Status::kOk || (s = key.EnumSubKeys(subkeys)) != reg::Status::kOk) {
    return Fail(err, s);
  }
  out << "\n" << KeyName(root, path) << "\n";
  for (const reg::Value& v : values) PrintValue(out, v);
  if (!recurse) {
    if (!subkeys.empty()) out << "\n";
    for (const std::string& sub : subkeys) out << KeyName(root, path.empty() ? sub : path + "\\" + sub) << "\n";
    return 0;
  }
  for (const std::string& sub : subkeys) {
    if (QueryKey(root, path.empty() ? sub : path + "\\" + sub, true, out, err) != 0) return 1;
  }
  return 0;
}

// /s is allowed with /v or /ve but has no effect there, because only the named value is shown.
int Query(const CommandLine& line, std::ostream& out, std::ostream& err) {
  Expect(line, 2, {"v", "ve", "s"});
  reg::RootKey root;
  std::string path;
  ParseKey(line.positional[1], root, path);
  std::string name;
  if (ValueName(line, name)) {
    reg::Key key;
    reg::Status s = reg::Key::Open(root, path, reg::kRead, key);
    if (s != reg::Status::kOk) return Fail(err, s);
    std::vector<reg::Value> values;
    if ((s = key.EnumValues(values)) != reg::Status::kOk) return Fail(err, s);
    for (const reg::Value& v : values) {
      // Names are compared folded, so /v installpath finds InstallPath.
      if (reg::FoldName(v.name) == reg::FoldName(name)) {
        out << "\n" << KeyName(root, path) << "\n";
        PrintValue(out, v);
        out << "\n";
        return 0;
      }
    }
    // Reached when the key opens but holds no value of that name.
    return Fail(err, reg::Status::kNotFound);
  }
  int result = QueryKey(root, path, line.Has("s"), out, err);
  // The closing blank line is written only when the whole listing succeeded.
  if (result == 0) out << "\n";
  return result;
}

// The bytes stored for /t TYPE and /d DATA.
void EncodeData(const std::string& type, const std::string& data, const std::string& separator,
                std::uint32_t& code, std::string& bytes) {
  std::string t = reg::FoldName(type);
  if (t == "reg_sz" || t == "reg_expand_sz") {
    code = t == "reg_sz" ? reg::kRegSz : reg::kRegExpandSz;
    if (data.find('\0') != std::string::npos) throw UsageError("the data cannot hold a zero byte");
    // Strings are stored with their terminating zero byte.
    bytes = data + std::string(1, '\0');
  } else if (t == "reg_multi_sz") {
    code = reg::kRegMultiSz;
    if (separator.empty()) throw UsageError("the separator cannot be empty");
    bytes.clear();
    std::size_t start = 0;
    // Each item is followed by a zero and the list by one more, so "a,b" with separator ","
    // becomes "a\0b\0\0". Empty data gives a single zero. By default the separator is the
    // two-character text \0, not a zero byte.
    while (!data.empty()) {
      std::size_t at = data.find(separator, start);
      bytes += data.substr(start, at - start);
      bytes += '\0';
      if (at == std::string::npos) break;
      start = at + separator.size();
    }
    bytes += '\0';
  } else if (t == "reg_dword") {
    code = reg::kRegDword;
    std::uint32_t v = 0;
    if (!data.empty()) {
      errno = 0;
      char* end = nullptr;
      // "0x" alone is not taken as hex, so the digit check then fails on the x.
      bool hex = data.size() > 2 && data[0] == '0' && (data[1] == 'x' || data[1] == 'X');
      unsigned long long parsed = std::strtoull(data.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
      bool digitsOnly = data.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789",
                                               hex ? 2 : 0) == std::string::npos;
      // The digit check rejects signs and spaces that strtoull would otherwise accept; parsed >
      // 0xffffffff catches values such as 4294967296.
      if (!digitsOnly || errno != 0 || *end != '\0' || parsed > 0xffffffffULL) {
        throw UsageError("'" + data + "' is not a number from 0 to 4294967295 (or 0x0 to 0xffffffff)");
      }
      v = static_cast<std::uint32_t>(parsed);
    }
    bytes.assign(4, '\0');
    // Stored little-endian, so 258 becomes 02 01 00 00. Empty data stores 0.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(v >> (8 * i));
  } else if (t == "reg_binary") {
    code = reg::kRegBinary;
    if (data.size() % 2 != 0 || data.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      throw UsageError("REG_BINARY data must be pairs of hex digits");
    }
    bytes.clear();
    // Two digits per byte, so "0aff" gives 0x0a 0xff; empty data stores no bytes.
    for (std::size_t i = 0; i < data.size(); i += 2) {
      bytes += static_cast<char>(std::stoi(data.substr(i, 2), nullptr, 16));
    }
  } else {
    throw UsageError("unknown type '" + type + "'");
  }
}

int Add(const CommandLine& line, std::istream& in, std::ostream& out, std::ostream& err) {
  Expect(line, 2, {"v", "ve", "t", "s", "d", "f"});
  reg::RootKey root;
  std::string path;
  ParseKey(line.positional[1], root, path);
  std::string name;
  bool hasValue = ValueName(line, name);
  // Without /v or /ve, add only creates the key.
  if (!hasValue && (line.Has("t") || line.Has("d") || line.Has("s"))) {
    throw UsageError("/t, /d and /s need /v or /ve");
  }
  std::uint32_t type = reg::kRegSz;
  std::string bytes;
  if (hasValue) {
    std::string separator = line.Has("s") ? line.options.at("s") : std::string("\\0");
    // /s must come with an explicit /t REG_MULTI_SZ, in any letter case.
    if (line.Has("s") && reg::FoldName(line.Has("t") ? line.options.at("t") : "") != "reg_multi_sz") {
      throw UsageError("/s applies to REG_MULTI_SZ only");
    }
    // Encoding happens before Create, so bad data never leaves a newly created key behind.
    EncodeData(line.Has("t") ? line.options.at("t") : "REG_SZ",
               line.Has("d") ? line.options.at("d") : "", separator, type, bytes);
  }
  reg::Key key;
  reg::Status s = reg::Key::Create(root, path, reg::kAllAccess, key);
  if (s != reg::Status::kOk) return Fail(err, s);
  if (hasValue) {
    std::uint32_t size = 0;
    // The size query serves only to learn whether the value exists; the prompt appears only then,
    // and only without /f.
    if (!line.Has("f") && key.QueryValue(name, nullptr, nullptr, &size) == reg::Status::kOk &&
        !Confirm(in, out, "Value " + (name.empty() ? std::string("(Default)") : name) +
                              " exists, overwrite")) {
      return Cancelled(out);
    }
    s = key.SetValue(name, type, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (s != reg::Status::kOk) return Fail(err, s);
  }
  out << kDone;
  return 0;
}

int Delete(const CommandLine& line, std::istream& in, std::ostream& out, std::ostream& err) {
  Expect(line, 2, {"v", "ve", "va", "f"});
  reg::RootKey root;
  std::string path;
  ParseKey(line.positional[1], root, path);
  std::string name;
  bool oneValue = ValueName(line, name);
  if (oneValue && line.Has("va")) throw UsageError("/va cannot be given with /v or /ve");
  reg::Key key;
  reg::Status s = reg::Key::Open(root, path, reg::kAllAccess, key);
  if (s != reg::Status::kOk) return Fail(err, s);
  if (oneValue || line.Has("va")) {
    std::vector<reg::Value> values;
    if (oneValue) {
      std::uint32_t size = 0;
      // A missing value fails before any prompt. The pushed entry carries only the name that
      // DeleteValue needs.
      if ((s = key.QueryValue(name, nullptr, nullptr, &size)) != reg::Status::kOk) return Fail(err, s);
      values.push_back({name, 0, ""});
    } else if ((s = key.EnumValues(values)) != reg::Status::kOk) {
      return Fail(err, s);
    }
    std::string what = oneValue ? "the registry value " + (name.empty() ? std::string("(Default)") : name)
                                : "all values under the registry key " + KeyName(root, path);
    if (!line.Has("f") && !Confirm(in, out, "Delete " + what)) return Cancelled(out);
    for (const reg::Value& v : values) {
      if ((s = key.DeleteValue(v.name)) != reg::Status::kOk) return Fail(err, s);
    }
  } else {
    // A bare root such as "HKLM" gives an empty path and is refused here.
    if (path.empty()) return Fail(err, "a root key cannot be deleted");
    if (!line.Has("f") && !Confirm(in, out, "Permanently delete the registry key " + KeyName(root, path))) {
      return Cancelled(out);
    }
    if ((s = reg::DeleteKeyTree(root, path)) != reg::Status::kOk) return Fail(err, s);
  }
  out << kDone;
  return 0;
}

int Import(const CommandLine& line, std::ostream& out, std::ostream& err) {
  Expect(line, 2, {});
  const std::string& file = line.positional[1];
  std::ifstream input(file, std::ios::binary);
  // Import takes no options; the file is read whole, in binary mode.
  if (!input) return Fail(err, "cannot open " + file);
  std::ostringstream text;
  text << input.rdbuf();
  if (input.bad()) return Fail(err, "cannot read " + file);
  std::string why;
  reg::Status s = reg::ImportRegText(text.str(), why);
  // The parser's own explanation is preferred over the generic status text.
  if (s != reg::Status::kOk) return Fail(err, file + ": " + (why.empty() ? reg::StatusText(s) : why));
  out << kDone;
  return 0;
}

// Compares device and inode, so another path to the same file, such as a relative one, still
// matches. It returns false when either file cannot be stat'ed.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa{}, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Writes `text` to `file` through a temporary file and a rename, so a failed export leaves
// whatever was there.
bool WriteWhole(const std::string& file, const std::string& text) {
  // The process id keeps two runs exporting to the same file from sharing one temporary file.
  std::string temp = file + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream output(temp, std::ios::binary | std::ios::trunc);
    output << text;
    // Flushing before the check makes a failed write show up in the stream state.
    output.flush();
    if (!output) {
      std::remove(temp.c_str());
      return false;
    }
  }
  // rename replaces an existing file in one step, so readers see either the old or the new
  // content.
  if (std::rename(temp.c_str(), file.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

int Export(const CommandLine& line, std::istream& in, std::ostream& out, std::ostream& err) {
  Expect(line, 3, {"y"});
  reg::RootKey root;
  std::string path;
  ParseKey(line.positional[1], root, path);
  const std::string& file = line.positional[2];
  // Checked before anything is read, so exporting over a hive fails without changing it.
  for (reg::RootKey hive : {reg::RootKey::LocalMachine, reg::RootKey::CurrentUser}) {
    if (SameFile(file, reg::HivePath(hive))) {
      return Fail(err, file + " is a hive file; exporting into it would replace the hive");
    }
  }
  std::string text;
  reg::Status s = reg::ExportRegText(root, path, text);
  if (s != reg::Status::kOk) return Fail(err, s);
  struct stat st{};
  // The text is built first, so an export failure never prompts. The prompt appears only when the
  // file exists and /y is absent.
  if (!line.Has("y") && ::stat(file.c_str(), &st) == 0 &&
      !Confirm(in, out, "File " + file + " already exists. Overwrite")) {
    return Cancelled(out);
  }
  if (!WriteWhole(file, text)) return Fail(err, "cannot write " + file);
  out << kDone;
  return 0;
}

}  // namespace

int RunRegTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
               std::ostream& err) {
  try {
    std::string command = args.empty() ? "" : reg::FoldName(args[0]);
    // Parse runs before the empty check. It returns an empty line for no arguments, and "no
    // command" is then thrown.
    CommandLine line = Parse(args, command == "add");
    if (args.empty()) throw UsageError("no command");
    // Help wins over the command, so even "bogus /?" prints usage and returns 0.
    if (line.Has("?") || line.Has("h") || line.Has("-help")) {
      out << kUsage;
      return 0;
    }
    if (command == "query") return Query(line, out, err);
    if (command == "add") return Add(line, in, out, err);
    if (command == "delete") return Delete(line, in, out, err);
    if (command == "import") return Import(line, out, err);
    if (command == "export") return Export(line, in, out, err);
    // The message quotes the command as typed, not folded.
    throw UsageError("unknown command '" + args[0] + "'");
  } catch (const UsageError& e) {
    err << "ERROR: Invalid syntax: " << e.why << ".\nType \"dialora-reg /?\" for usage.\n";
    return 1;
  }
}

}  // namespace dialora
