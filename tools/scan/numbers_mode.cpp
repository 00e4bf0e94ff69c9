/*
 * Lists the phone numbers that the patterns accept in a file, each followed by a tab and its dial
 * string, one line per number. The file is read whole. The patterns are loaded with the user's
 * custom expression when one can be read, and without it otherwise. Control bytes are escaped so
 * that each number stays on one line. Output is buffered, so a search that throws prints nothing.
 */
#include "tools/scan/numbers_mode.h"

#include "config/registry/registry_store.h"
#include "text/hex.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace dialora::scan {
namespace {

// Backslash is doubled so the escapes it introduces stay unambiguous. Other control bytes and DEL
// become \x plus the byte in hex, while bytes from 0x80 up pass through unchanged.
std::string escaped(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      out += "\\x";
      text::AppendHexByte(out, u);
    } else {
      out += c;
    }
  }
  return out;
}

bool readFile(const std::string& path, std::string& text) {
  // A folder opens as a stream on Linux and then reads as empty: refuse it first.
  std::error_code ec;
  // Without this check a directory would read as an empty file and list no numbers instead of
  // failing.
  if (std::filesystem::is_directory(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // Only a hard read error counts as a failure; an empty file gives empty text and an empty
  // listing.
  if (in.bad()) return false;
  text = std::move(bytes).str();
  return true;
}

}  // namespace

void listNumbers(std::string_view text, const NumberPatterns& patterns, std::ostream& out) {
  for (const PhoneMatch& m : patterns.acceptedNumbers(text)) {
    // m.begin and m.end are byte offsets into text, and end is exclusive.
    const std::string_view number = text.substr(m.begin, m.end - m.begin);
    out << escaped(number) << '\t' << escaped(dialString(number)) << '\n';
  }
}

int runNumbersMode(const std::string& path, std::ostream& out, std::ostream& err) {
  std::string text;
  if (!readFile(path, text)) {
    err << "dialora-scan: cannot read " << path << '\n';
    return 2;
  }
  std::string custom;
  // A custom expression that is missing or unreadable is not an error; loadPatterns is told it was
  // not read and uses the patterns without it.
  const bool customRead = ReadCustomRegExp(custom) == 0;
  const NumberPatterns patterns = loadPatterns(customRead, custom);
  try {
    // Lines are collected here and written only once the whole search has succeeded.
    std::ostringstream lines;  // all or nothing: a failed search prints no partial list
    listNumbers(text, patterns, lines);
    out << lines.str();
  } catch (const std::runtime_error& e) {
    err << "dialora-scan: the phone pattern could not be searched in " << path << ": " << e.what()
        << '\n';
    return 3;
  }
  return 0;
}

}  // namespace dialora::scan
