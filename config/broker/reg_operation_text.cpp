// The request text as the client writes it.
#include <string>

#include "config/broker/reg_operation.h"
#include "config/settings/archive_escape.h"

namespace dialora {
namespace {

constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
    "<!DOCTYPE boost_serialization>\n"
    "<boost_serialization signature=\"serialization::archive\" version=\"4\">\n"
    "<op class_id=\"0\" tracking_level=\"0\" version=\"0\">";

void AppendElement(std::string& out, std::string_view name, std::string_view escapedValue) {
  out += "\n\t<";
  out += name;
  out += '>';
  out += escapedValue;
  out += "</";
  out += name;
  out += '>';
}

void AppendText(std::string& out, std::string_view name, std::string_view value) {
  std::string escaped;
  AppendXmlEscaped(escaped, value);
  AppendElement(out, name, escaped);
}

}  // namespace

std::string WriteRequestText(const CAppVistaRegOperation& request) {
  std::string out(kHeader);
  AppendElement(out, "dwOperationType", std::to_string(request.dwOperationType));
  AppendElement(out, "dwRegOperationType", std::to_string(request.dwRegOperationType));
  AppendElement(out, "hKey", std::to_string(request.hKey));
  AppendText(out, "sKeyPath", request.sKeyPath);
  AppendText(out, "sValueName", request.sValueName);
  AppendElement(out, "dwValueValue", std::to_string(request.dwValueValue));
  AppendText(out, "sValueValue", request.sValueValue);
  out += "\n</op>\n";  // the root end tag is not part of a request
  return out;
}

}  // namespace dialora
