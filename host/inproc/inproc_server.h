// Objects made from their registration, as the browser makes its add-on's objects: the class's
// InprocServer32 entry names the library, which is loaded and asked for its class object.
#pragma once

#include <memory>
#include <string>

#include "platform/com/com.h"
#include "platform/com/com_ptr.h"
#include "platform/shared_library/shared_library.h"

namespace dialora {

// One loaded server library. Keep it while any object it made lives.
class InprocServer {
 public:
  // Loads the library registered for `clsid` (HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32).
  // Null, with `error` saying why, when the class is not registered or the library is missing,
  // refuses to load or is no server library.
  static std::unique_ptr<InprocServer> Load(const com::CLSID& clsid, std::string* error);

  // The class object's CreateInstance for `clsid`, no aggregation.
  com::HRESULT CreateInstance(const com::CLSID& clsid, const com::IID& iid, void** object);
  // Whether the library could be unloaded now (its DllCanUnloadNow answers S_OK).
  bool CanUnloadNow() const;
  const std::string& path() const { return path_; }

 private:
  InprocServer() = default;
  SharedLibrary library_;
  std::string path_;
  com::DllGetClassObjectFunction getClassObject_ = nullptr;
  com::DllCanUnloadNowFunction canUnloadNow_ = nullptr;
};

// Reads a string value (default value: empty name) of HKEY_CLASSES_ROOT or HKEY_LOCAL_MACHINE
// key `path`; empty when it is missing.
std::string ReadClassesString(const std::string& path, const std::string& name);
std::string ReadMachineString(const std::string& path, const std::string& name);

}  // namespace dialora
