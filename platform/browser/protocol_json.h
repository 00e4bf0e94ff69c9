// Reading and writing the JSON messages of the DevTools protocol.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace dialora {

// Parses one protocol message. Chromium writes page text as \uXXXX escapes, and a page may hold
// a lone UTF-16 surrogate that the strict JSON reader rejects; such an escape is read as U+FFFD,
// the replacement character, so the rest of the message (and the call it answers) is kept.
// Returns nothing when the text is not JSON.
std::optional<nlohmann::json> parseProtocolMessage(std::string_view text);

// Replaces every \uXXXX escape of a lone surrogate in `text` by \uFFFD, in place (same length).
void replaceLoneSurrogateEscapes(std::string& text);

// Serialises a message for the pipe. Text that is not valid UTF-8 is written with U+FFFD in
// place of the bad bytes instead of failing the call.
std::string serializeProtocolMessage(const nlohmann::json& message);

}  // namespace dialora
