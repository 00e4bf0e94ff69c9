/*
 * Holds the six type descriptions that served objects give out through IDispatch, and registers or
 * removes the type library key by filling in one registrar script. Register and unregister both go
 * through Run with the same four replacements, so both act on the same keys.
 */
#include "addon/module/type_library.h"

#include <map>

#include "addon/module/hook_ids.h"
#include "platform/com/registrar.h"

namespace dialora::hook {
namespace {

// FindTypeInfo searches this table in order; DispatchImpl finds each dual interface's entry here
// by its interface identifier.
const com::TypeInfo kTypes[] = {
    {"PhoneParserCOM", "PhoneParserCOM Class", CLSID_PhoneParserCOM},
    {"IPhoneParserCOM", "IPhoneParserCOM Module", IID_IPhoneParserCOM},
    {"PPMenuHelper", "PPMenuHelper Class", CLSID_PPMenuHelper},
    {"IPPMenuHelper", "IPPMenuHelper Module", IID_IPPMenuHelper},
    {"PPAboutMenuHelper", "PPAboutMenuHelper Class", CLSID_PPAboutMenuHelper},
    {"IPPAboutMenuHelper", "IPPAboutMenuHelper Module", IID_IPPAboutMenuHelper},
};

// The type library of a 32-bit Windows library is registered under "win32"; the file named
// there is this library, which holds it.
constexpr char kScript[] = R"(HKCR
{
  NoRemove TypeLib
  {
    '%LIBID%'
    {
      '1.0' = s '%HELPTEXT%'
      {
        '0'
        {
          win32 = s '%MODULE%'
        }
        FLAGS = s '0'
        HELPDIR = s '%MODULE_FOLDER%'
      }
    }
  }
}
)";

com::HRESULT Run(const std::string& modulePath, com::RegistrarAction action) {
  // The folder is everything before the last slash: "/opt/a/lib.so" gives "/opt/a", and a path
  // with no slash gives an empty folder.
  std::string folder = modulePath.substr(0, modulePath.rfind('/') == std::string::npos
                                                ? 0
                                                : modulePath.rfind('/'));
  // Each %NAME% in kScript is replaced by the value given here for NAME.
  std::map<std::string, std::string> replacements = {
      {"LIBID", com::GuidText(LIBID_DialoraHookLib)},
      {"HELPTEXT", kTypeLibraryHelpText},
      {"MODULE", modulePath},
      {"MODULE_FOLDER", folder},
  };
  // Because of NoRemove, unregistration keeps the TypeLib key itself and removes only this
  // library's key below it.
  return com::RunRegistrarScript(kScript, replacements, action);
}

}  // namespace

std::span<const com::TypeInfo> TypeLibraryTypes() { return kTypes; }

// Returns a pointer into kTypes, which lives as long as the program, or null when no type has that
// identifier.
const com::TypeInfo* FindTypeInfo(const com::GUID& guid) {
  for (const com::TypeInfo& t : kTypes)
    if (t.guid == guid) return &t;
  return nullptr;
}

com::HRESULT RegisterTypeLibrary(const std::string& modulePath) {
  return Run(modulePath, com::RegistrarAction::kRegister);
}

com::HRESULT UnregisterTypeLibrary(const std::string& modulePath) {
  return Run(modulePath, com::RegistrarAction::kUnregister);
}

}  // namespace dialora::hook
