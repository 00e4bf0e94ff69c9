// The registrar: applies a registration script in the registrar's syntax to the registry, or
// removes what it wrote.
//
//   HKCR
//   {
//     NoRemove CLSID
//     {
//       ForceRemove '%CLSID%' = s 'Description'
//       {
//         InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Apartment' }
//       }
//     }
//   }
//
// Roots: HKCR, HKLM, HKCU (or their long names). A key is a bare word or a quoted name, with an
// optional default string value (= s '...') and an optional block of subkeys and values
// (val Name = s '...' | d 'number'). %NAME% is replaced by the replacement of that name (%% is
// one %); '' inside quotes is one quote. Keys marked NoRemove are kept on removal (their listed
// values go); keys marked ForceRemove are deleted with all their contents before they are
// written, and on removal; other keys are written, and removed once the subkeys the script
// lists have gone, unless something else still lies below them.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/com/com.h"

namespace dialora::com {

enum class RegistrarAction { kRegister, kUnregister };

// Runs `script`. A script that does not parse changes nothing and gives E_INVALIDARG with
// `error` set; a registry step that fails stops the run (what was written stays) and gives
// E_ACCESSDENIED or E_FAIL. `replacements` maps names (without the percent signs) to texts.
HRESULT RunRegistrarScript(std::string_view script,
                           const std::map<std::string, std::string>& replacements,
                           RegistrarAction action, std::string* error = nullptr);

}  // namespace dialora::com
