/*
 * Builds archive field text: AppendXmlEscaped rewrites the five XML special characters one byte at
 * a time, so bytes above 127 pass unchanged, AppendArchiveElement wraps an already escaped value
 * in a tab-indented element, and AppendArchiveText chains the two.
 */
#include "config/settings/archive_escape.h"

namespace dialora {

void AppendXmlEscaped(std::string& out, std::string_view value) {
  for (char c : value) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

void AppendArchiveElement(std::string& out, std::string_view lineEnd, std::string_view name,
                          std::string_view escapedValue) {
  out += lineEnd;
  out += '\t';
  out += '<';
  out += name;
  out += '>';
  out += escapedValue;
  out += "</";
  out += name;
  out += '>';
}

void AppendArchiveText(std::string& out, std::string_view lineEnd, std::string_view name,
                       std::string_view value) {
  std::string escaped;
  AppendXmlEscaped(escaped, value);
  // For example, name Host and value a<b append lineEnd, a tab, then <Host>a&lt;b</Host>.
  AppendArchiveElement(out, lineEnd, name, escaped);
}

}  // namespace dialora
