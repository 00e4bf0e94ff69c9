/*
 * Turns one extension message into a run of one browser command. HandleExtensionMessage parses and
 * checks the JSON, maps the command name to an Extensions entry and calls RunBrowserCommand, which
 * reads that entry's ClsidExtension from HKEY_LOCAL_MACHINE, loads the class's server, makes its
 * IOleCommandTarget, calls QueryStatus and then Exec. A set error string becomes {"error":...};
 * otherwise Exec's HRESULT is sent back as {"result":...}.
 */
#include "host/native_host/browser_commands.h"

#include <nlohmann/json.hpp>

#include "host/inproc/inproc_server.h"

namespace dialora {

namespace {
// The trailing backslash lets the entry's GUID be appended directly as the subkey name.
constexpr char kExtensionsKey[] = "SOFTWARE\\Microsoft\\Internet Explorer\\Extensions\\";
}

com::HRESULT RunBrowserCommand(const std::string& entry, std::string* error) {
  std::string clsidText = ReadMachineString(kExtensionsKey + entry, "ClsidExtension");
  // A missing value reads as empty text; when the text does not parse as a GUID the command counts
  // as unregistered.
  std::optional<com::CLSID> clsid = com::ParseGuid(clsidText);
  if (!clsid) {
    *error = "the browser command " + entry + " is not registered";
    return com::E_FAIL;
  }
  // Load writes its own message into `error` when it fails.
  std::unique_ptr<InprocServer> server = InprocServer::Load(*clsid, error);
  if (!server) return com::E_FAIL;
  com::HRESULT result;
  {
    com::ComPtr<com::IOleCommandTarget> command;
    result = server->CreateInstance(*clsid, com::IOleCommandTarget::iid, command.Out());
    if (com::Failed(result) || !command) {
      *error = "the command object of " + entry + " cannot be made";
      // A success code with no object becomes E_FAIL, so a set `error` never comes with a success
      // result.
      return com::Failed(result) ? result : com::E_FAIL;
    }
    com::OLECMD state{0, 0};
    // QueryStatus's answer is not checked; Exec runs either way.
    command->QueryStatus(nullptr, 1, &state, nullptr);
    result = command->Exec(nullptr, 0, 0, nullptr, nullptr);
  }
  return result;  // the object is gone before its library is unloaded
}

std::string HandleExtensionMessage(const std::string& message) {
  // With exceptions off, bad JSON gives a discarded value instead of throwing; arrays and scalars
  // are refused as well.
  nlohmann::json request = nlohmann::json::parse(message, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return R"({"error":"not a JSON object"})";
  auto command = request.find("command");
  // For example {"command":7} has a command, but not a string, and gets this reply.
  if (command == request.end() || !command->is_string())
    return R"({"error":"no command given"})";
  std::string entry;
  if (*command == "settings")
    entry = kButtonEntry;
  else if (*command == "about")
    entry = kAboutEntry;
  else
    return R"({"error":"unknown command"})";
  std::string error;
  com::HRESULT hr = RunBrowserCommand(entry, &error);
  nlohmann::json reply;
  // The error text decides the reply; a failing Exec with no error text is still sent as its
  // numeric result.
  if (!error.empty())
    reply["error"] = error;
  else
    reply["result"] = hr;
  return reply.dump();
}

}  // namespace dialora
