// Root names and status texts shared by every registry implementation.
#include "platform/registry/reg_text.h"
#include "platform/registry/registry.h"

namespace dialora::registry {

// These are the long names used in REGEDIT4 section headers. The empty string after the switch is
// reached only for a value outside the three enumerators.
const char* RootName(RootKey root) {
  switch (root) {
    case RootKey::LocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case RootKey::CurrentUser:
      return "HKEY_CURRENT_USER";
    case RootKey::ClassesRoot:
      return "HKEY_CLASSES_ROOT";
  }
  return "";
}

bool ParseRootName(std::string_view name, RootKey& root) {
  // Folding first lets any letter case match, so "HkLm" and "HKEY_LOCAL_MACHINE" both give
  // LocalMachine. Only the six listed spellings are accepted, and root is left untouched on false.
  std::string folded = FoldName(name);
  if (folded == "hkey_local_machine" || folded == "hklm") {
    root = RootKey::LocalMachine;
  } else if (folded == "hkey_current_user" || folded == "hkcu") {
    root = RootKey::CurrentUser;
  } else if (folded == "hkey_classes_root" || folded == "hkcr") {
    root = RootKey::ClassesRoot;
  } else {
    return false;
  }
  return true;
}

// One fixed text per Status for tools' messages; a value outside the enumeration gives the empty
// string.
const char* StatusText(Status status) {
  switch (status) {
    case Status::kOk:
      return "The operation completed successfully.";
    case Status::kNotFound:
      return "The system was unable to find the specified registry key or value.";
    case Status::kMoreData:
      return "More data is available.";
    case Status::kAccessDenied:
      return "Access is denied.";
    case Status::kDamaged:
      return "The hive file cannot be parsed; it is left as it is.";
    case Status::kInvalidArgument:
      return "Invalid key name or value name.";
    case Status::kIoError:
      return "The hive file could not be read or written.";
  }
  return "";
}

}  // namespace dialora::registry
