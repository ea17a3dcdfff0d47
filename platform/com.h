#pragma once
// The little of the platform's component model that an in-process component library and
// its loader need: identifiers, result codes, reference-counted interfaces and the class
// factory. Plain C++; no registry or marshalling.

#include <cstdint>
#include <cstring>
#include <string>

#ifdef _WIN32
// On Windows the system's own types and result codes (macros of <windows.h>, so never
// written platform::NAME); interfaces use the system's calling convention.
#include "platform/win32/system.h"
#include <unknwn.h>

#define PLIXO_COM_CALL __stdcall

namespace platform {
using ::GUID;
using ::HRESULT;
using ::ULONG;
}  // namespace platform
#else
#define PLIXO_COM_CALL

namespace platform {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);

struct GUID {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
  bool operator==(const GUID& other) const { return std::memcmp(this, &other, sizeof(GUID)) == 0; }
};

}  // namespace platform
#endif

namespace platform {

inline bool Succeeded(HRESULT hr) { return hr >= 0; }

/// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string GuidToString(const GUID& guid);
/// Parses the braced form (any letter case); false when malformed.
bool GuidFromString(const std::string& text, GUID& guid);

#ifdef _WIN32
using ::IClassFactory;
using ::IUnknown;
/// The type of IClassFactory::LockServer's argument.
using LockFlag = ::BOOL;
#else
using LockFlag = bool;

class IUnknown {
 public:
  virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
 public:
  virtual HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** object) = 0;
  virtual HRESULT LockServer(LockFlag lock) = 0;

 protected:
  ~IClassFactory() = default;
};
#endif

// {00000000-0000-0000-C000-000000000046}
inline constexpr GUID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {00000001-0000-0000-C000-000000000046}
inline constexpr GUID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

/// The description of this thread's error object: a component library sets it before it
/// returns a failure from an entry point, and its caller takes it to say why, as the
/// platform's SetErrorInfo and GetErrorInfo carry an IErrorInfo's description. There is one
/// per thread of the process, shared by the program and every library it loaded, when the
/// program exports it (regsvr does); else each image has its own.
void SetErrorDescription(const std::string& text);
/// The description set last on this thread, which is then cleared; "" when none is set.
std::string TakeErrorDescription();

// The entry points of an in-process component library, exported with C linkage.
using DllGetClassObjectFn = HRESULT(PLIXO_COM_CALL*)(const GUID* clsid, const GUID* iid,
                                                     void** object);
using DllCanUnloadNowFn = HRESULT(PLIXO_COM_CALL*)();
using DllRegisterServerFn = HRESULT(PLIXO_COM_CALL*)();
using DllUnregisterServerFn = HRESULT(PLIXO_COM_CALL*)();

}  // namespace platform
