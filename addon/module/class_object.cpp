/*
 * Implements the class factory: only IUnknown and IClassFactory are answered, outside references
 * are counted in outside_ and lock the module while any exist, and instances come from create_.
 */
#include "addon/module/class_object.h"

namespace dialora::hook {

com::HRESULT CClassObject::QueryInterface(const com::IID& iid, void** object) {
  if (object == nullptr) return com::E_POINTER;
  *object = nullptr;
  if (!(iid == com::IUnknown::iid || iid == com::IClassFactory::iid)) return com::E_NOINTERFACE;
  *object = static_cast<com::IClassFactory*>(this);
  AddRef();
  return com::S_OK;
}

std::uint32_t CClassObject::AddRef() {
  std::uint32_t n = outside_.Add();
  if (n == 1) HookModule().Lock();
  // The count excludes the module's hold, so the first AddRef returns 2.
  return n + 1;  // with the module's own hold
}

std::uint32_t CClassObject::Release() {
  std::uint32_t n = outside_.Drop();
  if (n == 0) HookModule().Unlock();
  // The last Release returns 1 and never deletes; the module owns the object.
  return n + 1;
}

com::HRESULT CClassObject::CreateInstance(com::IUnknown* outer, const com::IID& iid,
                                          void** object) {
  if (object == nullptr) return com::E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return com::CLASS_E_NOAGGREGATION;
  return create_(iid, object);
}

com::HRESULT CClassObject::LockServer(bool lock) {
  if (lock)
    HookModule().Lock();
  else
    HookModule().Unlock();
  return com::S_OK;
}

}  // namespace dialora::hook
