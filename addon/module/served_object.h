// What every object the library serves has in common: its reference count, the module lock it
// holds while it lives, and the dispatch implementation of a dual interface without members.
#pragma once

#include <atomic>
#include <cstdint>

#include "addon/module/hook_module.h"
#include "addon/module/type_library.h"
#include "platform/com/com.h"

namespace dialora::hook {

// Holds the module locked from construction to destruction.
class ModuleLockHolder {
 public:
  ModuleLockHolder() { HookModule().Lock(); }
  ~ModuleLockHolder() { HookModule().Unlock(); }
  ModuleLockHolder(const ModuleLockHolder&) = delete;
  ModuleLockHolder& operator=(const ModuleLockHolder&) = delete;
};

// A reference count whose last release destroys the object.
class RefCount {
 public:
  std::uint32_t Add() { return ++count_; }
  std::uint32_t Drop() { return --count_; }

 private:
  std::atomic<std::uint32_t> count_{0};
};

// The dispatch part of dual interface `Dual`: its type information from the type library; no
// names, no members.
template <class Dual>
class DispatchImpl : public Dual {
 public:
  com::HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    if (count == nullptr) return com::E_POINTER;
    *count = 1;
    return com::S_OK;
  }
  com::HRESULT GetTypeInfo(std::uint32_t index, const com::TypeInfo** info) override {
    if (info == nullptr) return com::E_POINTER;
    *info = nullptr;
    if (index != 0) return com::DISP_E_BADINDEX;
    *info = FindTypeInfo(Dual::iid);
    return *info != nullptr ? com::S_OK : com::E_FAIL;
  }
  com::HRESULT GetIDsOfNames(const char* const*, std::uint32_t count,
                             std::int32_t* dispIds) override {
    if (dispIds == nullptr && count > 0) return com::E_POINTER;
    for (std::uint32_t i = 0; i < count; ++i) dispIds[i] = -1;  // DISPID_UNKNOWN
    return count > 0 ? com::DISP_E_UNKNOWNNAME : com::S_OK;
  }
  com::HRESULT Invoke(std::int32_t, std::uint16_t) override { return com::DISP_E_MEMBERNOTFOUND; }
};

}  // namespace dialora::hook
