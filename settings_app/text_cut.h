// Byte limits on UTF-8 text that never split a character.
#pragma once

#include <cstddef>
#include <string>

namespace dialora {

// `text` cut to at most `maxBytes` bytes; a character that would not fit whole is dropped.
std::string CutUtf8(const std::string& text, std::size_t maxBytes);

}  // namespace dialora
