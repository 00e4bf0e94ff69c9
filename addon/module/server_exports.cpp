// The library's entry point and its four exported server functions (the only names it exports;
// see exports.map).
#include "addon/module/class_table.h"
#include "addon/module/host_check.h"
#include "addon/module/hook_module.h"
#include "platform/shared_library/shared_library.h"
#include "platform/system/program_path.h"

namespace {

using dialora::com::HRESULT;

enum class Reason { kProcessAttach, kOther };

// Runs when the library is loaded: refuses a host program whose path contains "explorer.exe"
// (in any letter case); otherwise makes the module object.
bool DllMain(Reason reason) {
  if (reason != Reason::kProcessAttach) return true;
  if (!dialora::hook::HostProgramAllowed(dialora::system_info::ProgramPath())) return false;
  dialora::hook::HookModule();
  return true;
}

// The loader has no way to fail a load from here, so a refused load leaves a library that
// serves nothing: every function answers as a library that did not load.
const bool attached = DllMain(Reason::kProcessAttach);

std::string ModulePath() { return dialora::LibraryPathOf(reinterpret_cast<const void*>(&DllMain)); }

}  // namespace

extern "C" {

HRESULT DllGetClassObject(const dialora::com::CLSID& clsid, const dialora::com::IID& iid,
                          void** object) {
  if (!attached) {
    if (object != nullptr) *object = nullptr;
    return dialora::com::E_DLL_INIT_FAILED;
  }
  return dialora::hook::GetClassObject(clsid, iid, object);
}

HRESULT DllCanUnloadNow() { return attached ? dialora::hook::CanUnloadNow() : dialora::com::S_OK; }

HRESULT DllRegisterServer() {
  if (!attached) return dialora::com::E_DLL_INIT_FAILED;
  return dialora::hook::RegisterServer(ModulePath());
}

HRESULT DllUnregisterServer() {
  if (!attached) return dialora::com::E_DLL_INIT_FAILED;
  return dialora::hook::UnregisterServer(ModulePath());
}

}  // extern "C"
