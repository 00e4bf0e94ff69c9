// The escaping of text values in the XML archive texts (the settings file and the broker request).
#pragma once

#include <string>
#include <string_view>

namespace dialora {

// Appends `value` to `out` with the double quote, ampersand, apostrophe, less-than and
// greater-than signs written as "&quot;", "&amp;", "&apos;", "&lt;" and "&gt;"; every other byte
// as it is.
void AppendXmlEscaped(std::string& out, std::string_view value);

}  // namespace dialora
