// The request text as the broker reads it, with Boost's own XML archive reader.
#include <boost/archive/xml_iarchive.hpp>
#include <sstream>
#include <string>

#include "config/broker/reg_operation.h"
#include "config/broker/reg_operation_archive.h"

namespace dialora {
namespace {

constexpr std::string_view kOpEnd = "</op>";

constexpr std::string_view kRootEnd = "</boost_serialization>";

bool AllSpace(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

}  // namespace

bool ReadRequestText(std::string_view text, CAppVistaRegOperation& request) {
  // Boost 1.74's reader reads the root end tag when it is destroyed, and a failure there ends
  // the process. So the archive only ever sees a text that, once the `op` element has been read,
  // holds nothing but white space and the root end tag: the request must have exactly one
  // "</op>", followed by white space alone (or by the root end tag, which a request may carry),
  // and the root end tag and a line end are put after it. Any failure before that throws while
  // the archive is being read, and the destructor then reads nothing.
  std::size_t end = text.find(kOpEnd);
  if (end == std::string_view::npos || text.find(kOpEnd, end + 1) != std::string_view::npos) {
    return false;
  }
  std::string_view rest = text.substr(end + kOpEnd.size());
  std::size_t rootEnd = rest.find(kRootEnd);
  if (rootEnd != std::string_view::npos) {
    if (!AllSpace(rest.substr(rootEnd + kRootEnd.size()))) return false;
    rest = rest.substr(0, rootEnd);
  }
  if (!AllSpace(rest)) return false;
  std::string input(text.substr(0, end + kOpEnd.size()));
  input += "\n";
  input += kRootEnd;
  input += "\n";

  CAppVistaRegOperation read;
  try {
    std::istringstream in(input);
    boost::archive::xml_iarchive archive(in);
    // A record version above 0 is refused by the archive itself (unsupported class version).
    archive >> boost::serialization::make_nvp("op", read);
  } catch (...) {
    return false;
  }
  request = std::move(read);
  return true;
}

}  // namespace dialora
