// The escaping of text values and the fields of the XML archive texts (the settings file and
// the broker request).
#pragma once

#include <string>
#include <string_view>

namespace dialora {

// Appends `value` to `out` with the double quote, ampersand, apostrophe, less-than and
// greater-than signs written as "&quot;", "&amp;", "&apos;", "&lt;" and "&gt;"; every other byte
// as it is.
void AppendXmlEscaped(std::string& out, std::string_view value);

// Appends one field of a record as the archive writes it: `lineEnd`, a tab, then
// "<name>escapedValue</name>".
void AppendArchiveElement(std::string& out, std::string_view lineEnd, std::string_view name,
                          std::string_view escapedValue);
// The same for a text field, escaped with AppendXmlEscaped.
void AppendArchiveText(std::string& out, std::string_view lineEnd, std::string_view name,
                       std::string_view value);

}  // namespace dialora
