// The class object of one class: creates its objects, never aggregated. The module keeps it for
// its lifetime; references from outside hold the module locked.
#pragma once

#include "addon/module/class_table.h"
#include "addon/module/served_object.h"

namespace dialora::hook {

class CClassObject final : public com::IClassFactory {
 public:
  explicit CClassObject(CreateFunction create) : create_(create) {}
  CClassObject(const CClassObject&) = delete;
  CClassObject& operator=(const CClassObject&) = delete;

  com::HRESULT QueryInterface(const com::IID& iid, void** object) override;
  // The first outside reference locks the module, the last one unlocks it; the module's own
  // hold is not counted, so the object outlives every outside reference.
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;

  com::HRESULT CreateInstance(com::IUnknown* outer, const com::IID& iid, void** object) override;
  com::HRESULT LockServer(bool lock) override;

 private:
  CreateFunction create_;
  RefCount outside_;
};

// Makes a T and answers `iid` of it; the object goes when it has no such interface.
template <class T>
com::HRESULT CreateServedObject(const com::IID& iid, void** object) {
  if (object == nullptr) return com::E_POINTER;
  *object = nullptr;
  T* created = new (std::nothrow) T();
  if (created == nullptr) return com::E_OUTOFMEMORY;
  created->AddRef();
  com::HRESULT hr = created->QueryInterface(iid, object);
  created->Release();  // destroys it when the query failed
  return hr;
}

}  // namespace dialora::hook
