// The library's type library "DialoraHookLib" 1.0: its six types, and its registration in the
// least form this platform needs (the library's identifier and version naming the file that
// holds it).
#pragma once

#include <span>
#include <string>

#include "platform/com/com.h"

namespace dialora::hook {

inline constexpr char kTypeLibraryName[] = "DialoraHookLib";
inline constexpr char kTypeLibraryHelpText[] = "DialoraHook 1.0 Type Library";

// The three classes and their three dual interfaces.
std::span<const com::TypeInfo> TypeLibraryTypes();
// The type with identifier `guid`, or null.
const com::TypeInfo* FindTypeInfo(const com::GUID& guid);

// Writes HKEY_CLASSES_ROOT\TypeLib\{library id}\1.0: default the help text, subkeys
// 0\win32 (default `modulePath`), FLAGS ("0") and HELPDIR (the module's folder).
com::HRESULT RegisterTypeLibrary(const std::string& modulePath);
// Removes what RegisterTypeLibrary wrote; the library's key goes when no other version is left.
com::HRESULT UnregisterTypeLibrary(const std::string& modulePath);

}  // namespace dialora::hook
