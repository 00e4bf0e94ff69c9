#include "addon/module/phone_parser_object.h"

namespace dialora::hook {

// The Browser Helper Object is not part of this library yet: the class is registered and
// served, but asking its class object for an object fails.
com::HRESULT CreatePhoneParserObject(const com::IID&, void** object) {
  if (object == nullptr) return com::E_POINTER;
  *object = nullptr;
  return com::E_NOTIMPL;
}

}  // namespace dialora::hook
