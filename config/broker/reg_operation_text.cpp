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
constexpr std::string_view kLineEnd = "\n";  // a request's lines end in LF alone

}  // namespace

std::string WriteRequestText(const CAppVistaRegOperation& request) {
  std::string out(kHeader);
  AppendArchiveElement(out, kLineEnd, "dwOperationType", std::to_string(request.dwOperationType));
  AppendArchiveElement(out, kLineEnd, "dwRegOperationType",
                       std::to_string(request.dwRegOperationType));
  AppendArchiveElement(out, kLineEnd, "hKey", std::to_string(request.hKey));
  AppendArchiveText(out, kLineEnd, "sKeyPath", request.sKeyPath);
  AppendArchiveText(out, kLineEnd, "sValueName", request.sValueName);
  AppendArchiveElement(out, kLineEnd, "dwValueValue", std::to_string(request.dwValueValue));
  AppendArchiveText(out, kLineEnd, "sValueValue", request.sValueValue);
  out += "\n</op>\n";  // the root end tag is not part of a request
  return out;
}

}  // namespace dialora
