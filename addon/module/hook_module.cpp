/*
 * Supplies the module's fixed identifiers and the one process-wide module object, a function-local
 * static built on first call.
 */
#include "addon/module/hook_module.h"

#include "addon/module/hook_ids.h"

namespace dialora::hook {

const com::GUID& CDialoraHookModule::libraryId() const { return LIBID_DialoraHookLib; }
const com::GUID& CDialoraHookModule::applicationId() const { return APPID_DialoraHook; }

CDialoraHookModule& HookModule() {
  static CDialoraHookModule module;
  return module;
}

}  // namespace dialora::hook
