/*
 * Finds the add-on classes listed under the machine hive's Browser Helper Objects key, loads an
 * in-process server for each, and later creates per-tab objects from them. Load comes first: it
 * fills classes_, pairing each class identifier with its loaded server. CreateForTab makes one
 * object per entry and gives it the site, and UnloadAll drops the servers that report they can
 * unload. A bad entry is not fatal: it adds one line to the caller's problems and is skipped.
 */
#include "host/addons/browser_helper_objects.h"

#include <cstdio>

#include "platform/registry/registry.h"

namespace dialora {
namespace {

constexpr char kBrowserHelperObjectsKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";

// Formats as "0x" plus eight upper-case hex digits: 10 characters and the terminator fill the
// 11-byte buffer, so 1 becomes 0x00000001.
std::string Hex(com::HRESULT hr) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

}  // namespace

std::unique_ptr<BrowserHelperObjects> BrowserHelperObjects::Load(std::vector<std::string>& problems) {
  auto loaded = std::unique_ptr<BrowserHelperObjects>(new BrowserHelperObjects());
  registry::Key key;
  std::vector<std::string> names;
  // A missing key or a failed enumeration counts as nothing registered: an empty set comes back
  // and no problem is recorded.
  if (registry::Key::Open(registry::RootKey::LocalMachine, kBrowserHelperObjectsKey,
                          registry::kRead, key) != registry::Status::kOk ||
      key.EnumSubKeys(names) != registry::Status::kOk)
    return loaded;  // no add-on registered
  for (const std::string& name : names) {
    std::optional<com::CLSID> clsid = com::ParseGuid(name);
    if (!clsid) {
      problems.push_back("add-on entry " + name + " is not a class identifier");
      continue;
    }
    std::string error;
    // The error text InprocServer::Load fills in is carried into the problem line.
    std::unique_ptr<InprocServer> server = InprocServer::Load(*clsid, &error);
    if (!server) {
      problems.push_back("add-on " + name + " left out: " + error);
      continue;
    }
    loaded->classes_.push_back({*clsid, std::move(server)});
  }
  return loaded;
}

std::vector<com::ComPtr<com::IObjectWithSite>> BrowserHelperObjects::CreateForTab(
    com::IUnknown* site, std::vector<std::string>& problems) {
  std::vector<com::ComPtr<com::IObjectWithSite>> objects;
  for (Loaded& c : classes_) {
    com::ComPtr<com::IObjectWithSite> object;
    com::HRESULT hr = c.server->CreateInstance(c.clsid, com::IObjectWithSite::iid, object.Out());
    // A success code that still leaves a null object also counts as a failure.
    if (com::Failed(hr) || !object) {
      problems.push_back("add-on " + com::GuidText(c.clsid) + " from " + c.server->path() +
                         " cannot be created (" + Hex(hr) + ")");
      continue;
    }
    // The result of SetSite is not checked; the object is kept either way.
    object->SetSite(site);
    objects.push_back(std::move(object));
  }
  return objects;
}

bool BrowserHelperObjects::UnloadAll() {
  bool all = true;
  // A server that still reports live objects stays loaded and makes the result false. An entry
  // whose server was already reset also counts as false.
  for (Loaded& c : classes_) {
    if (c.server && c.server->CanUnloadNow())
      c.server.reset();
    else
      all = false;
  }
  return all;
}

}  // namespace dialora
