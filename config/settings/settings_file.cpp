/*
 * Builds and parses the settings file text as one fixed XML archive layout. The writer joins the
 * declaration, doctype, root and settings start tag, each field in stored order, and the closing
 * tags. The reader walks the same layout with a forward-only Reader cursor. It checks each literal
 * and element in turn and decodes element contents with DecodeText, DecodeNumber or DecodeBoolean.
 * Reading fills a local record and copies it out only after the whole text has matched, so the
 * field order in WriteSettingsText and ReadSettingsText must stay the same.
 */
#include "config/settings/settings_file.h"

#include <array>
#include <charconv>

#include "config/settings/archive_escape.h"

namespace dialora {
namespace {

constexpr std::string_view kXmlDeclaration =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>)";
constexpr std::string_view kDoctype = "<!DOCTYPE boost_serialization>";
constexpr std::string_view kRootStart =
    R"(<boost_serialization signature="serialization::archive" version="4">)";
constexpr std::string_view kRootEnd = "</boost_serialization>";
constexpr std::string_view kSettingsEnd = "</settings>";
constexpr std::string_view kLineEnd = "\r\n";

// How many fields each record version holds: 0 → six, 1 → seven, 2 → eight.
constexpr std::array<int, kSettingsRecordVersion + 1> kFieldsInVersion = {6, 7, 8};

// A cursor over the file text; every step either consumes what it expects or reports false.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  void SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  }
  bool AtEnd() const { return pos_ == text_.size(); }

  // White space, then exactly `literal`.
  bool Expect(std::string_view literal) {
    // White space before the literal is skipped here, so callers pass literals without any.
    SkipSpace();
    if (text_.substr(pos_, literal.size()) != literal) return false;
    pos_ += literal.size();
    return true;
  }

  // `<settings` with its four attributes in any order, then `>`; gives the record version.
  bool SettingsStart(unsigned& version) {
    // Each attribute is accepted once, with its one allowed value; a repeat or any other value
    // fails. Example: `version="1" class_id="0" object_id="_0" tracking_level="1"` passes with
    // version 1. version="3" fails because '3' is beyond '0' + 2, and version="10" fails the
    // one-character check.
    if (!Expect("<settings")) return false;
    bool classId = false, tracking = false, objectId = false, haveVersion = false;
    for (;;) {
      std::size_t before = pos_;
      SkipSpace();
      // The '>' may follow the last attribute with no space, but reaching it before all four
      // attributes are seen fails.
      if (pos_ < text_.size() && text_[pos_] == '>') {
        ++pos_;
        return classId && tracking && objectId && haveVersion;
      }
      if (pos_ == before) return false;  // attributes are separated by white space
      std::string_view name, value;
      if (!Attribute(name, value)) return false;
      if (name == "class_id" && !classId && value == "0") {
        classId = true;
      } else if (name == "tracking_level" && !tracking && value == "1") {
        tracking = true;
      } else if (name == "object_id" && !objectId && value == "_0") {
        objectId = true;
      } else if (name == "version" && !haveVersion && value.size() == 1 && value[0] >= '0' &&
                 value[0] <= '0' + static_cast<int>(kSettingsRecordVersion)) {
        version = static_cast<unsigned>(value[0] - '0');
        haveVersion = true;
      } else {
        return false;
      }
    }
  }

  // `<name>` raw content `</name>`; the content is everything up to the next "<".
  bool Element(std::string_view name, std::string_view& content) {
    SkipSpace();
    if (!Tag("<", name)) return false;
    // Content runs to the next '<', so a raw '<' inside a value ends it early and the end-tag
    // check then fails; entity-encoded text never holds one.
    std::size_t end = text_.find('<', pos_);
    if (end == std::string_view::npos) return false;
    content = text_.substr(pos_, end - pos_);
    pos_ = end;
    return Tag("</", name);
  }

 private:
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  bool Tag(std::string_view open, std::string_view name) {
    // Example: open "</" and name "Host" give length 7 for "</Host>". Bounds are checked first so
    // the '>' index stays inside the text.
    std::size_t length = open.size() + name.size() + 1;
    if (pos_ + length > text_.size() || text_.substr(pos_, open.size()) != open ||
        text_.substr(pos_ + open.size(), name.size()) != name ||
        text_[pos_ + open.size() + name.size()] != '>') {
      return false;
    }
    pos_ += length;
    return true;
  }

  // name="value"
  bool Attribute(std::string_view& name, std::string_view& value) {
    // The name is everything before the next '=', and the value ends at the next '"', so a value
    // can hold no quote.
    std::size_t equals = text_.find('=', pos_);
    if (equals == std::string_view::npos || equals == pos_) return false;
    name = text_.substr(pos_, equals - pos_);
    if (equals + 1 >= text_.size() || text_[equals + 1] != '"') return false;
    std::size_t close = text_.find('"', equals + 2);
    if (close == std::string_view::npos) return false;
    value = text_.substr(equals + 2, close - equals - 2);
    pos_ = close + 1;
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Turns the five entities back into their characters; any other "&" makes the text damaged.
bool DecodeText(std::string_view content, std::string& out) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
  out.clear();
  // One pass, left to right: "&amp;lt;" becomes "&lt;" and is not decoded again. A numeric
  // reference such as "&#38;" is not in the table and fails.
  for (std::size_t i = 0; i < content.size();) {
    if (content[i] != '&') {
      out += content[i++];
      continue;
    }
    bool known = false;
    for (const auto& [entity, character] : kEntities) {
      if (content.substr(i, entity.size()) == entity) {
        out += character;
        i += entity.size();
        known = true;
        break;
      }
    }
    if (!known) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n";
  std::size_t first = s.find_first_not_of(kSpace);
  // All-blank input trims to empty, which both DecodeNumber and DecodeBoolean reject.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// Decimal digits only (white space around them allowed), within 32 bits.
bool DecodeNumber(std::string_view content, std::uint32_t& out) {
  std::string_view digits = Trim(content);
  // Only plain digits pass, so "+5" or "-1" fail here. from_chars then fails with out of range for
  // "4294967296", one above the 32-bit maximum.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return error == std::errc() && end == digits.data() + digits.size();
}

bool DecodeBoolean(std::string_view content, bool& out) {
  std::string_view digit = Trim(content);
  // Only "0" or "1" after trimming; "true" or "yes" fail.
  if (digit != "0" && digit != "1") return false;
  out = digit == "1";
  return true;
}

bool ReadText(Reader& reader, std::string_view name, std::string& out) {
  std::string_view content;
  return reader.Element(name, content) && DecodeText(content, out);
}

bool ReadNumber(Reader& reader, std::string_view name, std::uint32_t& out) {
  std::string_view content;
  return reader.Element(name, content) && DecodeNumber(content, out);
}

}  // namespace

std::string WriteSettingsText(const SettingsFields& fields) {
  std::string out;
  out.reserve(512);
  out += kXmlDeclaration;
  out += kLineEnd;
  out += kDoctype;
  out += kLineEnd;
  out += kRootStart;
  out += kLineEnd;
  // The version attribute comes from kSettingsRecordVersion, so the reader, checking it against
  // the same constant and kFieldsInVersion, expects exactly the fields written below.
  out += R"(<settings class_id="0" tracking_level="1" version=")";
  out += std::to_string(kSettingsRecordVersion);
  out += R"(" object_id="_0">)";
  // This order is the order ReadSettingsText demands; reordering only one side makes every written
  // file unreadable.
  AppendArchiveText(out, kLineEnd, "Host", fields.host);
  AppendArchiveText(out, kLineEnd, "Username", fields.username);
  AppendArchiveText(out, kLineEnd, "AuthData", fields.authData);
  AppendArchiveText(out, kLineEnd, "Caller", fields.caller);
  AppendArchiveElement(out, kLineEnd, "Seconds", std::to_string(fields.seconds));
  AppendArchiveText(out, kLineEnd, "ExtensionNumber", fields.extensionNumber);
  AppendArchiveElement(out, kLineEnd, "Enabled", fields.enabled ? "1" : "0");
  AppendArchiveElement(out, kLineEnd, "CheckForUpdates", std::to_string(fields.checkForUpdates));
  // Nothing follows kRootEnd, so the last line has no line end.
  out += kLineEnd;
  out += kSettingsEnd;
  out += kLineEnd;
  out += kRootEnd;
  return out;
}

bool ReadSettingsText(std::string_view text, SettingsFields& fields) {
  Reader reader(text);
  unsigned version = 0;
  // Each Expect skips white space first, so blank lines or indentation between these parts are
  // accepted.
  if (!reader.Expect(kXmlDeclaration) || !reader.Expect(kDoctype) ||
      !reader.Expect(kRootStart) || !reader.SettingsStart(version)) {
    return false;
  }
  SettingsFields read;  // a fresh record: fields an older version lacks keep their defaults
  // Example: version 1 gives count 7, so Enabled is read and CheckForUpdates keeps its default 3.
  int count = kFieldsInVersion[version];
  if (!ReadText(reader, "Host", read.host) || !ReadText(reader, "Username", read.username) ||
      !ReadText(reader, "AuthData", read.authData) || !ReadText(reader, "Caller", read.caller) ||
      !ReadNumber(reader, "Seconds", read.seconds) ||
      !ReadText(reader, "ExtensionNumber", read.extensionNumber)) {
    return false;
  }
  std::string_view content;
  if (count >= 7 && !(reader.Element("Enabled", content) && DecodeBoolean(content, read.enabled))) {
    return false;
  }
  if (count >= 8 && !ReadNumber(reader, "CheckForUpdates", read.checkForUpdates)) return false;
  // The settings end tag must follow the last field the version holds, so a version 1 record that
  // still carries CheckForUpdates fails.
  if (!reader.Expect(kSettingsEnd) || !reader.Expect(kRootEnd)) return false;
  reader.SkipSpace();
  // Only white space may follow the root end; any other trailing text rejects the file.
  if (!reader.AtEnd()) return false;
  // Moving the local record in last leaves `fields` unchanged on every earlier false return.
  fields = std::move(read);
  return true;
}

}  // namespace dialora
