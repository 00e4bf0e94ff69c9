#include "platform/browser/protocol_json.h"

#include "text/hex.h"

namespace dialora {
namespace {

// Reads the four hex digits at text[pos..pos+4) as a UTF-16 code unit, or -1.
int hexUnit(const std::string& text, size_t pos) {
  if (pos + 4 > text.size()) return -1;
  int value = 0;
  for (size_t i = pos; i < pos + 4; ++i) {
    int digit = text::HexDigitValue(text[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool isHigh(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The code unit of a "\uXXXX" escape starting at pos, or -1 when there is none.
int escapeAt(const std::string& text, size_t pos) {
  if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return -1;
  return hexUnit(text, pos + 2);
}

}  // namespace

void replaceLoneSurrogateEscapes(std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\\') {
      ++i;
      continue;
    }
    int unit = escapeAt(text, i);
    if (unit < 0) {
      i += 2;  // another escape such as \" or \\: its second character is never a new escape
      continue;
    }
    if (isHigh(unit) && isLow(escapeAt(text, i + 6))) {
      i += 12;  // a proper pair
      continue;
    }
    if (isHigh(unit) || isLow(unit)) text.replace(i + 2, 4, "FFFD");
    i += 6;
  }
}

std::optional<nlohmann::json> parseProtocolMessage(std::string_view text) {
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_discarded()) return parsed;
  // Only a message with a \u escape can have failed for a lone surrogate; mend and retry.
  if (text.find("\\u") == std::string_view::npos) return std::nullopt;
  std::string mended(text);
  replaceLoneSurrogateEscapes(mended);
  parsed = nlohmann::json::parse(mended, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::string serializeProtocolMessage(const nlohmann::json& message) {
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace dialora
