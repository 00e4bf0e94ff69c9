/*
 * Maps each served class to its registration script and creation function, and implements the four
 * server entry points on that table. GetClassObject finds the requested CLSID in kClasses and
 * builds that class's CClassObject lazily under the module's classObjectLock, keeping it at the
 * same index in classObjects. RegisterServer and UnregisterServer run the resource scripts through
 * RunScript in mirror-image order.
 */
#include "addon/module/class_table.h"

#include <map>
#include <memory>

#include "addon/module/class_object.h"
#include "addon/module/hook_ids.h"
#include "addon/module/hook_registry_scripts.h"
#include "addon/module/menu_helpers.h"
#include "addon/module/phone_parser_object.h"
#include "addon/module/type_library.h"
#include "platform/com/registrar.h"

namespace dialora::hook {
namespace {

// The order is the registration order, and each index is shared with classObjects below. The
// numbers are the resource ids of each class's registration script.
const ClassEntry kClasses[] = {
    {"PhoneParserCOM", &CLSID_PhoneParserCOM, 102, &CreatePhoneParserObject},
    {"PPAboutMenuHelper", &CLSID_PPAboutMenuHelper, 104, &CreateServedObject<CPPAboutMenuHelper>},
    {"PPMenuHelper", &CLSID_PPMenuHelper, 103, &CreateServedObject<CPPMenuHelper>},
};
constexpr std::size_t kClassCount = std::size(kClasses);

// The class objects, made on first request and kept until the library unloads.
std::unique_ptr<CClassObject> classObjects[kClassCount];  // guarded by classObjectLock()

// Loads resource script `id` and runs it with the registrar. A missing resource gives E_FAIL
// before any registry change. All three module keys receive the same path.
com::HRESULT RunScript(int id, const std::string& modulePath, com::RegistrarAction action) {
  std::string script;
  if (LoadCustomResource(dialoraHookRegistryScripts(), id, script) != 0) return com::E_FAIL;
  std::map<std::string, std::string> replacements = {
      {"Module", modulePath},
      {"Module_Raw", modulePath},
      {"MODULE", modulePath},
      {"APPID", com::GuidText(HookModule().applicationId())},
  };
  return com::RunRegistrarScript(script, replacements, action);
}

}  // namespace

std::span<const ClassEntry> ClassTable() { return kClasses; }

com::HRESULT GetClassObject(const com::CLSID& clsid, const com::IID& iid, void** object) {
  if (object == nullptr) return com::E_POINTER;
  *object = nullptr;
  // A linear search over the table. An unknown CLSID falls through to CLASS_E_CLASSNOTAVAILABLE
  // with *object already null.
  for (std::size_t i = 0; i < kClassCount; ++i) {
    if (!(*kClasses[i].clsid == clsid)) continue;
    CClassObject* classObject;
    {
      // The lock covers only the check-and-create, so two threads asking at once still get one
      // class object. QueryInterface runs outside it.
      std::lock_guard<std::mutex> lock(HookModule().classObjectLock());
      if (!classObjects[i]) {
        // A nothrow allocation turns out-of-memory into E_OUTOFMEMORY. The slot stays empty, so a
        // later call tries again.
        classObjects[i].reset(new (std::nothrow) CClassObject(kClasses[i].create));
        if (!classObjects[i]) return com::E_OUTOFMEMORY;
      }
      classObject = classObjects[i].get();
    }
    return classObject->QueryInterface(iid, object);
  }
  return com::CLASS_E_CLASSNOTAVAILABLE;
}

com::HRESULT CanUnloadNow() { return HookModule().GetLockCount() == 0 ? com::S_OK : com::S_FALSE; }

com::HRESULT RegisterServer(const std::string& modulePath) {
  if (com::HRESULT hr = RunScript(kLibraryScriptId, modulePath, com::RegistrarAction::kRegister);
      com::Failed(hr))
    return hr;
  for (const ClassEntry& c : kClasses)
    if (com::HRESULT hr = RunScript(c.scriptId, modulePath, com::RegistrarAction::kRegister);
        com::Failed(hr))
      return hr;
  return RegisterTypeLibrary(modulePath);
}

// Undoes RegisterServer in reverse: the class scripts, then the type library, then the
// library-wide script.
com::HRESULT UnregisterServer(const std::string& modulePath) {
  for (const ClassEntry& c : kClasses)
    if (com::HRESULT hr = RunScript(c.scriptId, modulePath, com::RegistrarAction::kUnregister);
        com::Failed(hr))
      return hr;
  if (com::HRESULT hr = UnregisterTypeLibrary(modulePath); com::Failed(hr)) return hr;
  return RunScript(kLibraryScriptId, modulePath, com::RegistrarAction::kUnregister);
}

}  // namespace dialora::hook
