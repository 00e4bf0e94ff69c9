// A minimal COM-like layer: GUIDs, result codes, reference-counted interfaces found by
// QueryInterface, class objects and the interfaces the browser and the add-on talk through.
// Plain portable C++; the identifiers and numbers are the platform's own, so code written
// against COM keeps its shape.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dialora::com {

using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
inline constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
// A library whose entry point refused the process (ERROR_DLL_INIT_FAILED as a result).
inline constexpr HRESULT E_DLL_INIT_FAILED = static_cast<HRESULT>(0x8007045Au);

inline bool Succeeded(HRESULT hr) { return hr >= 0; }
inline bool Failed(HRESULT hr) { return hr < 0; }

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];

  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return false;
    return true;
  }
};
using IID = GUID;
using CLSID = GUID;

// The registry's form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex digits.
std::string GuidText(const GUID& guid);
// Parses the registry's form (braces required, either letter case). Nothing for any other text.
std::optional<GUID> ParseGuid(std::string_view text);

// The root of every interface. Objects are destroyed by their last Release, never by delete.
struct IUnknown {
  static constexpr IID iid{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

// Makes objects of one class.
struct IClassFactory : IUnknown {
  static constexpr IID iid{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  // `outer` non-null asks for aggregation.
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) = 0;
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// One type of a type library, as the dispatch implementation hands it out.
struct TypeInfo {
  const char* name;
  const char* helpText;
  GUID guid;
};

// Late-bound calls by name. Our dual interfaces have no members of their own, so arguments and
// results are not carried; the type information comes from the library's type library.
struct IDispatch : IUnknown {
  static constexpr IID iid{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT GetTypeInfoCount(std::uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(std::uint32_t index, const TypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(const char* const* names, std::uint32_t count,
                                std::int32_t* dispIds) = 0;
  virtual HRESULT Invoke(std::int32_t dispId, std::uint16_t flags) = 0;

 protected:
  ~IDispatch() = default;
};

// An object that the container gives its site.
struct IObjectWithSite : IUnknown {
  static constexpr IID iid{0xFC4801A3, 0x2BA9, 0x11CF, {0xA2, 0x29, 0x00, 0xAA, 0x00, 0x3D, 0x73, 0x52}};
  virtual HRESULT SetSite(IUnknown* site) = 0;
  virtual HRESULT GetSite(const IID& iid, void** site) = 0;

 protected:
  ~IObjectWithSite() = default;
};

struct OLECMD {
  std::uint32_t cmdID;
  std::uint32_t cmdf;
};
inline constexpr std::uint32_t OLECMDF_SUPPORTED = 1;
inline constexpr std::uint32_t OLECMDF_ENABLED = 2;
struct OLECMDTEXT;  // command texts are never examined here
struct VARIANT;     // nor the commands' input and output

// A command target: the browser asks for the commands' state and runs them.
struct IOleCommandTarget : IUnknown {
  static constexpr IID iid{0xB722BCCB, 0x4E68, 0x101B, {0xA2, 0xBC, 0x00, 0xAA, 0x00, 0x40, 0x47, 0x70}};
  virtual HRESULT QueryStatus(const GUID* group, std::uint32_t count, OLECMD* commands,
                              OLECMDTEXT* text) = 0;
  virtual HRESULT Exec(const GUID* group, std::uint32_t commandId, std::uint32_t options,
                       VARIANT* in, VARIANT* out) = 0;

 protected:
  ~IOleCommandTarget() = default;
};

// The four functions an in-process server library exports, with C linkage.
using DllGetClassObjectFunction = HRESULT (*)(const CLSID& clsid, const IID& iid, void** object);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();
using DllUnregisterServerFunction = HRESULT (*)();

// Queries `unknown` for interface T; null when it has none.
template <class T>
T* QueryAs(IUnknown* unknown) {
  void* out = nullptr;
  if (unknown == nullptr || Failed(unknown->QueryInterface(T::iid, &out))) return nullptr;
  return static_cast<T*>(out);
}

}  // namespace dialora::com
