// The classes the library serves, with their class objects, and the four server functions as
// the exported ones run them.
#pragma once

#include <span>
#include <string>

#include "platform/com/com.h"

namespace dialora::hook {

// Makes one object and answers interface `iid` of it.
using CreateFunction = com::HRESULT (*)(const com::IID& iid, void** object);

struct ClassEntry {
  const char* name;          // as in the type library
  const com::CLSID* clsid;
  int scriptId;              // its registration script ("REGISTRY" resource)
  CreateFunction create;
};

// In registration order: PhoneParserCOM, PPAboutMenuHelper, PPMenuHelper.
std::span<const ClassEntry> ClassTable();

// The library-wide registration script's number.
inline constexpr int kLibraryScriptId = 101;

// DllGetClassObject: the class object of `clsid` (made on first use and kept) answering `iid`.
com::HRESULT GetClassObject(const com::CLSID& clsid, const com::IID& iid, void** object);
// DllCanUnloadNow: S_OK when the module's lock count is 0, else S_FALSE.
com::HRESULT CanUnloadNow();
// DllRegisterServer for the library at `modulePath`: script 101, each class's script, then the
// type library; stops at the first failure.
com::HRESULT RegisterServer(const std::string& modulePath);
// DllUnregisterServer: each class's entries, the type library, then script 101's entries.
com::HRESULT UnregisterServer(const std::string& modulePath);

}  // namespace dialora::hook
