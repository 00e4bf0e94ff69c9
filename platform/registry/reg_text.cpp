/*
 * Reads and writes registry text in the REGEDIT4 form, both as .reg import text and as hive file
 * contents. ParseRegText splits the text into lines and joins continued hex lines. It turns each
 * [key] line and value line into RegTextSection and RegTextValue records, and stops at the first
 * bad line with an error naming that line. The mode decides whether the deleting forms [-key] and
 * "name"=- are allowed. FormatRegText writes sections back, choosing for each value the quoted,
 * dword or hex form that reads back to the same type and bytes, while SplitKeyPath, ValidValueName
 * and FoldName hold the name rules and are visible outside this file.
 */
#include "platform/registry/reg_text.h"

#include <cstdio>

#include "text/ascii.h"
#include "text/hex.h"

namespace dialora::registry {
namespace {

constexpr std::string_view kHeader = "REGEDIT4";
// Longest key name component and longest value name, in bytes.
constexpr std::size_t kMaxKeyComponent = 255;
constexpr std::size_t kMaxValueName = 16383;
constexpr std::size_t kWrapColumn = 76;  // hex data continues on a new line past this column

// Line feeds are not spaces here because the text is split on them first; CR counts as space so
// CRLF text parses.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Parses 1 to 8 hex digits (all of `s`).
bool ParseHex32(std::string_view s, std::uint32_t& out) {
  // More than 8 digits would overflow 32 bits, so they are refused rather than wrapped; 7b gives
  // 123.
  if (s.empty() || s.size() > 8) return false;
  std::uint32_t v = 0;
  for (char c : s) {
    int d = text::HexDigitValue(c);
    if (d < 0) return false;
    v = v << 4 | static_cast<std::uint32_t>(d);
  }
  out = v;
  return true;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  // Only the start of s is folded, so prefix must be lower case, as it is at each call here.
  return s.size() >= prefix.size() && FoldName(s.substr(0, prefix.size())) == prefix;
}

bool ValidKeyComponent(std::string_view c) {
  if (c.empty() || c.size() > kMaxKeyComponent) return false;
  // The explicit length keeps the NUL in the set, since a plain C string literal would end before
  // it.
  return c.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Reads a quoted text starting at s[0] == '"'; only \\ and \" are escapes. Returns the position
// after the closing quote, or npos.
std::size_t ParseQuoted(std::string_view s, std::string& out) {
  // For "a\"b"=1, out gets a"b and the result points at the '='; a missing closing quote gives
  // npos.
  out.clear();
  std::size_t i = 1;
  while (i < s.size()) {
    std::size_t stop = s.find_first_of("\\\"", i);
    if (stop == std::string_view::npos) break;
    out.append(s.substr(i, stop - i));
    if (s[stop] == '"') return stop + 1;
    if (stop + 1 >= s.size() || (s[stop + 1] != '\\' && s[stop + 1] != '"')) break;
    out += s[stop + 1];
    i = stop + 2;
  }
  return std::string_view::npos;
}

// The inverse of ParseQuoted: only backslash and quote get a backslash in front.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// Comma-separated hex bytes of one or two digits, spaces allowed around them, empty allowed,
// one trailing comma tolerated.
bool ParseHexBytes(std::string_view s, std::string& out) {
  out.clear();
  s = TrimLeft(TrimRight(s));
  if (s.empty()) return true;
  // One trailing comma is dropped, so 61,62, reads as two bytes, while 61,,62 still fails on the
  // empty item.
  if (s.back() == ',') s.remove_suffix(1);
  out.reserve(s.size() / 3 + 1);
  std::size_t i = 0;
  while (true) {
    while (i < s.size() && IsSpace(s[i])) ++i;
    int value = 0;
    int digits = 0;
    for (int d; i < s.size() && (d = text::HexDigitValue(s[i])) >= 0; ++i, ++digits) {
      if (digits == 2) return false;  // a byte has at most two digits; stop before overflowing
      value = value * 16 + d;
    }
    if (digits == 0) return false;
    out += static_cast<char>(value);
    while (i < s.size() && IsSpace(s[i])) ++i;
    if (i == s.size()) return true;
    // After a byte only a comma may follow; 61 62 fails here at the second 6.
    if (s[i++] != ',') return false;
  }
}

bool ValidUtf8(std::string_view s) {
  // The smallest code point each sequence length may carry, so an overlong form such as C0 80 is
  // refused, as are surrogates and values past 10FFFF.
  static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = c;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      n = 1, cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      n = 2, cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // All n continuation bytes must lie inside s.
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = cp << 6 | (cc & 0x3f);
    }
    if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += n + 1;
  }
  return true;
}

// A REG_SZ can be written in quotes when reading the quotes back gives the same bytes: exactly
// one zero byte, at the end, and printable text without line breaks.
bool FitsQuotedForm(const std::string& data) {
  // Data with no final zero, such as the bytes 61 62, goes to hex, so the missing zero survives a
  // round trip.
  if (data.empty() || data.back() != '\0') return false;
  std::string_view text(data.data(), data.size() - 1);
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Control characters other than tab, and DEL, send the data to hex; this also catches a zero
    // byte inside the text and a CR or LF that would break the line.
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return ValidUtf8(text);
}

// The empty name is the key's default value, written as @.
std::string ValueNameText(const std::string& name) { return name.empty() ? "@" : Quote(name); }

bool ParseSectionLine(std::string_view line, RegTextMode mode, RegTextSection& section,
                      std::string& why) {
  // A lone [ is refused; inner is the text between the brackets.
  if (line.size() < 2 || line.back() != ']') {
    why = "a key line must end with ']'";
    return false;
  }
  std::string_view inner = line.substr(1, line.size() - 2);
  section = RegTextSection{};
  // A leading minus marks a key to delete, allowed only in import mode.
  if (!inner.empty() && inner.front() == '-') {
    if (mode != RegTextMode::kImport) {
      why = "a hive file cannot delete keys";
      return false;
    }
    section.remove = true;
    inner.remove_prefix(1);
  }
  std::size_t slash = inner.find('\\');
  std::string_view rootName = inner.substr(0, slash);
  // Without a backslash the whole inner text is the root name and the path is empty, meaning the
  // root itself.
  std::string_view path = slash == std::string_view::npos ? std::string_view() : inner.substr(slash + 1);
  // .reg text names roots by their long names only (HKEY_...), as the registry editor does.
  if (!StartsWithNoCase(rootName, "hkey_") || !ParseRootName(rootName, section.root)) {
    why = "unknown root key '" + std::string(rootName) + "'";
    return false;
  }
  std::vector<std::string> parts;
  // A root followed by a bare backslash is refused here, as SplitKeyPath would accept the empty
  // path as the root.
  if (slash != std::string_view::npos && path.empty()) {
    why = "empty key name";
    return false;
  }
  if (!SplitKeyPath(path, parts)) {
    why = "bad key name";
    return false;
  }
  if (section.remove && parts.empty()) {
    why = "a root key cannot be deleted";
    return false;
  }
  // The path is kept as written; parts only served to check it.
  section.path = std::string(path);
  return true;
}

bool ParseValueLine(std::string_view line, RegTextMode mode, RegTextValue& out, std::string& why) {
  out = RegTextValue{};
  std::size_t pos = 0;
  // Only non-empty lines arrive here; @ stands for the empty default value name.
  if (line.front() == '@') {
    pos = 1;
  } else if (line.front() == '"') {
    pos = ParseQuoted(line, out.value.name);
    if (pos == std::string_view::npos) {
      why = "bad quoted value name";
      return false;
    }
    if (!ValidValueName(out.value.name)) {
      why = "bad value name";
      return false;
    }
  } else {
    why = "expected [key], \"name\"=data or @=data";
    return false;
  }
  std::string_view rest = TrimLeft(line.substr(pos));
  if (rest.empty() || rest.front() != '=') {
    why = "expected '=' after the value name";
    return false;
  }
  rest = TrimLeft(rest.substr(1));
  if (!rest.empty() && rest.front() == '"') {
    std::string text;
    std::size_t end = ParseQuoted(rest, text);
    // Anything but spaces after the closing quote is refused, as in "a" x.
    if (end == std::string_view::npos || !TrimLeft(rest.substr(end)).empty()) {
      why = "bad quoted text";
      return false;
    }
    out.value.type = kRegSz;
    out.value.data = text;
    // The stored REG_SZ gets one final zero byte, which FitsQuotedForm looks for when writing it
    // back.
    out.value.data += '\0';
    return true;
  }
  if (rest == "-") {
    if (mode != RegTextMode::kImport) {
      why = "a hive file cannot delete values";
      return false;
    }
    out.remove = true;
    return true;
  }
  if (StartsWithNoCase(rest, "dword:")) {
    std::uint32_t v = 0;
    if (!ParseHex32(TrimRight(rest.substr(6)), v)) {
      why = "dword: needs 1 to 8 hex digits";
      return false;
    }
    out.value.type = kRegDword;
    out.value.data.assign(4, '\0');
    // Stored little-endian: dword:0000007b becomes the bytes 7b 00 00 00.
    for (int i = 0; i < 4; ++i) out.value.data[i] = static_cast<char>(v >> (8 * i));
    return true;
  }
  if (StartsWithNoCase(rest, "hex:")) {
    out.value.type = kRegBinary;
    rest.remove_prefix(4);
  } else if (StartsWithNoCase(rest, "hex(")) {
    std::size_t close = rest.find("):");
    // The type number is hex too, so hex(7) and hex(0007) both give type 7.
    if (close == std::string_view::npos || !ParseHex32(rest.substr(4, close - 4), out.value.type)) {
      why = "hex(type): needs a hex type number";
      return false;
    }
    rest.remove_prefix(close + 2);
  } else {
    why = "unknown data form";
    return false;
  }
  if (!ParseHexBytes(rest, out.value.data)) {
    why = "bad hex bytes";
    return false;
  }
  return true;
}

}  // namespace

// Folding is ASCII only, through text::LowerAscii.
std::string FoldName(std::string_view name) { return text::LowerAscii(name); }

bool SplitKeyPath(std::string_view path, std::vector<std::string>& parts) {
  parts.clear();
  // An empty path is the root and gives no parts.
  if (path.empty()) return true;
  while (true) {
    std::size_t slash = path.find('\\');
    std::string_view part = path.substr(0, slash);
    // Empty components, from a leading, trailing or doubled backslash, fail here.
    if (!ValidKeyComponent(part)) {
      parts.clear();
      return false;
    }
    parts.emplace_back(part);
    // Depth is checked as parts are added, so an over-deep path stops early; after any failure
    // parts is empty.
    if (parts.size() > kMaxKeyDepth) {
      parts.clear();
      return false;
    }
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

bool ValidValueName(std::string_view name) {
  // The empty name passes: it is the default value.
  return name.size() <= kMaxValueName &&
         name.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool ParseRegText(std::string_view text, RegTextMode mode, std::vector<RegTextSection>& sections,
                  std::string& error) {
  sections.clear();
  error.clear();
  // A three-byte prefix before the header is skipped.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    // Each line stops before its line feed; text ending in a line feed yields no empty last line.
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  // The header may carry trailing spaces or a CR, but nothing may come before it.
  if (lines.empty() || TrimRight(lines[0]) != kHeader) {
    error = "line 1: the text must start with REGEDIT4";
    return false;
  }
  RegTextSection* current = nullptr;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::size_t lineNo = i + 1;
    std::string line(TrimLeft(TrimRight(lines[i])));
    // Hex data of a value continues on the next line after a trailing backslash.
    while (!line.empty() && line.back() == '\\' && (line.front() == '"' || line.front() == '@') &&
           i + 1 < lines.size()) {
      line.pop_back();
      line += TrimLeft(TrimRight(lines[++i]));
    }
    // Blank lines and lines starting with ; are skipped.
    if (line.empty() || line.front() == ';') continue;
    std::string why;
    if (line.front() == '[') {
      RegTextSection section;
      if (!ParseSectionLine(line, mode, section, why)) {
        error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
      }
      sections.push_back(std::move(section));
      // current is taken again after each push_back, since adding a section may move the vector's
      // storage.
      current = &sections.back();
      continue;
    }
    // A value before any key, or under a [-key] line, is an error.
    if (current == nullptr || current->remove) {
      error = "line " + std::to_string(lineNo) + ": a value must follow a [key] line";
      return false;
    }
    RegTextValue value;
    if (!ParseValueLine(line, mode, value, why)) {
      error = "line " + std::to_string(lineNo) + ": " + why;
      return false;
    }
    current->values.push_back(std::move(value));
  }
  return true;
}

std::string FormatValueLine(const Value& value) {
  std::string line = ValueNameText(value.name) + "=";
  // Quoted only when reading it back gives the same bytes; other REG_SZ data falls through to
  // hex(type).
  if (value.type == kRegSz && FitsQuotedForm(value.data)) {
    return line + Quote(std::string_view(value.data.data(), value.data.size() - 1)) + "\n";
  }
  char buf[32];
  // A dword whose data is not 4 bytes falls through to hex(type), so its bytes are kept.
  if (value.type == kRegDword && value.data.size() == 4) {
    std::uint32_t v = 0;
    // Bytes are read from last to first to rebuild the little-endian number.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(value.data[i]);
    std::snprintf(buf, sizeof buf, "dword:%08x\n", v);
    return line + buf;
  }
  if (value.type == kRegBinary) {
    line += "hex:";
  } else {
    // The type is printed in hex, the way ParseValueLine reads it back.
    std::snprintf(buf, sizeof buf, "hex(%x):", value.type);
    line += buf;
  }
  std::string out;
  out.reserve(value.data.size() * 3 + value.data.size() / 8 + 16);
  for (std::size_t i = 0; i < value.data.size(); ++i) {
    text::AppendHexByte(line, static_cast<unsigned char>(value.data[i]));
    if (i + 1 < value.data.size()) {
      line += ',';
      // Wrapping only after a comma keeps each byte whole; the backslash marks the line as
      // continued, and the next one starts with two spaces.
      if (line.size() > kWrapColumn) {
        out += line + "\\\n";
        line = "  ";
      }
    }
  }
  return out + line + "\n";
}

std::string FormatRegText(const std::vector<RegTextSection>& sections) {
  // The output starts with the header and a blank line, and each section, even one without values,
  // ends with a blank line.
  std::string out = std::string(kHeader) + "\n\n";
  for (const RegTextSection& s : sections) {
    out += s.remove ? "[-" : "[";
    out += RootName(s.root);
    // An empty path writes the bare root, as [root].
    if (!s.path.empty()) out += "\\" + s.path;
    out += "]\n";
    for (const RegTextValue& v : s.values) {
      // Deleted values are written as name=-, which ParseValueLine accepts only in import mode.
      out += v.remove ? ValueNameText(v.value.name) + "=-\n" : FormatValueLine(v.value);
    }
    out += "\n";
  }
  return out;
}

}  // namespace dialora::registry
