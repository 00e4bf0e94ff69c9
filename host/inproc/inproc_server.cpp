/*
 * Loads an in-process server library from its registration and makes objects with it. Load reads
 * the default value of the class's InprocServer32 key under HKEY_CLASSES_ROOT, opens that library
 * and resolves DllGetClassObject and DllCanUnloadNow; CreateInstance then gets the class factory
 * and has it make the object. The returned InprocServer owns the open library, so it must outlive
 * every object it made. The read helpers turn any registry failure into an empty string.
 */
#include "host/inproc/inproc_server.h"

#include "config/registry/registry_store.h"

namespace dialora {

std::string ReadClassesString(const std::string& path, const std::string& name) {
  std::string text;
  // Any non-zero result, a missing key or a missing value alike, leaves the text empty, so callers
  // test only for emptiness.
  if (ReadRegString(RegRoot::ClassesRoot, path, name, text) != 0) text.clear();
  return text;
}

std::string ReadMachineString(const std::string& path, const std::string& name) {
  std::string text;
  if (ReadRegString(RegRoot::LocalMachine, path, name, text) != 0) text.clear();
  return text;
}

std::unique_ptr<InprocServer> InprocServer::Load(const com::CLSID& clsid, std::string* error) {
  std::string clsidText = com::GuidText(clsid);
  // The empty name reads the key's default value, which holds the library's path.
  std::string path = ReadClassesString("CLSID\\" + clsidText + "\\InprocServer32", "");
  if (path.empty()) {
    *error = "class " + clsidText + " is not registered";
    return nullptr;
  }
  // The constructor is private, so the object is made with new here rather than make_unique.
  std::unique_ptr<InprocServer> server(new InprocServer());
  server->path_ = path;
  // On failure the unique_ptr frees the half-built server before returning null.
  if (server->library_.Open(path) != 0) {
    *error = "the library " + path + " registered for " + clsidText + " cannot be loaded";
    return nullptr;
  }
  server->getClassObject_ =
      reinterpret_cast<com::DllGetClassObjectFunction>(server->library_.Symbol("DllGetClassObject"));
  server->canUnloadNow_ =
      reinterpret_cast<com::DllCanUnloadNowFunction>(server->library_.Symbol("DllCanUnloadNow"));
  // A library that loads but lacks either export is rejected.
  if (server->getClassObject_ == nullptr || server->canUnloadNow_ == nullptr) {
    *error = "the library " + path + " registered for " + clsidText + " is not a server library";
    return nullptr;
  }
  return server;
}

com::HRESULT InprocServer::CreateInstance(const com::CLSID& clsid, const com::IID& iid,
                                          void** object) {
  if (object == nullptr) return com::E_POINTER;
  *object = nullptr;
  com::ComPtr<com::IClassFactory> factory;
  com::HRESULT hr = getClassObject_(clsid, com::IClassFactory::iid, factory.Out());
  if (com::Failed(hr)) return hr;
  // A success code with no factory is turned into E_UNEXPECTED instead of being dereferenced.
  if (!factory) return com::E_UNEXPECTED;
  return factory->CreateInstance(nullptr, iid, object);
}

// Only S_OK counts; S_FALSE or any other code means the library must stay loaded.
bool InprocServer::CanUnloadNow() const { return canUnloadNow_() == com::S_OK; }

}  // namespace dialora
