#pragma once
// Small pieces for talking automation (IDispatch) from C++: owned interface pointers, owned
// VARIANTs, UTF-8 <-> UTF-16 text, late-bound calls by member name, and the error dialects
// at the boundary (an exception from a failed Invoke, EXCEPINFO and DISP_E_EXCEPTION for a
// vbide::HostError going back).
//
// Thread rules: objects here belong to the apartment that made them; nothing is shared.

#include <string>
#include <vector>

#include "vbide/vbide.h"

#include "platform/win32/system.h"
#include <oleauto.h>

namespace plixo::com {

/// UTF-8 <-> UTF-16 (lone surrogates and bad bytes become U+FFFD).
std::wstring Wide(const std::string& utf8);
std::string Narrow(const wchar_t* utf16, size_t length);
std::string Narrow(const std::wstring& utf16);
/// A BSTR's text; "" for a null BSTR.
std::string FromBstr(BSTR text);
/// A new BSTR (caller frees it with SysFreeString); throws std::bad_alloc when out of memory.
BSTR ToBstr(const std::string& utf8);

/// An owned interface pointer (AddRef on copy, Release on destruction).
template <typename T>
class Ref {
 public:
  Ref() = default;
  /// Takes over one reference that the caller already holds.
  static Ref Adopt(T* pointer) {
    Ref ref;
    ref.p_ = pointer;
    return ref;
  }
  /// Adds a reference of its own.
  static Ref Share(T* pointer) {
    if (pointer != nullptr) pointer->AddRef();
    return Adopt(pointer);
  }
  Ref(const Ref& other) : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  Ref& operator=(Ref other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() {
    if (p_ != nullptr) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  /// For out-parameters: releases what is held and hands out the slot.
  T** Out() {
    *this = Ref();
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

/// An owned VARIANT, cleared on destruction.
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  Variant(const Variant& other);
  Variant& operator=(const Variant& other);
  ~Variant() { VariantClear(&v_); }
  static Variant Int(long value);
  static Variant Bool(bool value);
  static Variant Text(const std::string& utf8);
  /// Shares the object (AddRef).
  static Variant Object(IDispatch* object);

  VARIANT& get() { return v_; }
  const VARIANT& get() const { return v_; }
  VARIANT* Out() {
    VariantClear(&v_);
    return &v_;
  }

 private:
  VARIANT v_;
};

/// The value of a VARIANT as the object model uses it; each throws HostError (type
/// mismatch, 13) when the value does not convert. References (VT_BYREF) are followed.
long AsLong(const VARIANT& value);
bool AsBool(const VARIANT& value);
std::string AsText(const VARIANT& value);
/// The object, shared; null for Nothing (VT_EMPTY, VT_NULL, a null object).
Ref<IDispatch> AsObject(const VARIANT& value);

/// Error number of the environment's style for a failed call: the code of EXCEPINFO, or
/// the low word of a result in the control facility, or the result itself.
int ErrorNumber(HRESULT result, const EXCEPINFO* info);
/// The result code a HostError with this number travels as: 0x800A0000 + number for the
/// environment's own numbers (1 to 65535), the number itself when it already is a failure.
HRESULT ResultOfError(int number);
/// Fills `info` (when given) for DISP_E_EXCEPTION from a HostError; source "Plixo".
void FillExcepInfo(EXCEPINFO* info, int number, const std::string& description);

/// An automation object called late-bound by member name. The identifiers of the names are
/// asked for once per object and kept. Every failure throws vbide::HostError with the
/// environment's number and description.
class Dispatch {
 public:
  Dispatch() = default;
  explicit Dispatch(Ref<IDispatch> object) : object_(std::move(object)) {}

  IDispatch* get() const { return object_.get(); }
  explicit operator bool() const { return static_cast<bool>(object_); }

  /// A property's value (DISPATCH_PROPERTYGET, also allowed as a method call).
  Variant Get(const wchar_t* name, std::vector<Variant> args = {}) const;
  /// Sets a property (DISPATCH_PROPERTYPUT).
  void Put(const wchar_t* name, const Variant& value) const;
  /// Calls a method; args in the order written, by value unless a VARIANT is VT_BYREF.
  Variant Call(const wchar_t* name, std::vector<Variant> args = {}) const;
  /// As Call, with each argument passed as given (by-reference VARIANTs stay so).
  Variant Invoke(const wchar_t* name, WORD flags, std::vector<VARIANT>& args) const;

  /// Get that must give an object; HostError 91 when it gives Nothing.
  Dispatch Object(const wchar_t* name, std::vector<Variant> args = {}) const;

 private:
  DISPID IdOf(const wchar_t* name) const;

  Ref<IDispatch> object_;
  mutable std::vector<std::pair<std::wstring, DISPID>> ids_;
};

/// Runs `body`, turning every exception into a result code for a COM boundary: a HostError
/// becomes ResultOfError(number) with the error described for the caller (SetErrorInfo),
/// std::bad_alloc E_OUTOFMEMORY, anything else E_UNEXPECTED with its text.
template <typename F>
HRESULT Guarded(F&& body) noexcept;

/// The same for IDispatch::Invoke: a failure is DISP_E_EXCEPTION with `info` filled.
template <typename F>
HRESULT GuardedInvoke(EXCEPINFO* info, F&& body) noexcept;

void SetError(int number, const std::string& description) noexcept;

template <typename F>
HRESULT Guarded(F&& body) noexcept {
  try {
    return body();
  } catch (const vbide::HostError& e) {
    SetError(e.Number(), e.Description());
    return ResultOfError(e.Number());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    SetError(51, e.what());  // internal error
    return E_UNEXPECTED;
  } catch (...) {
    SetError(51, "Internal error");
    return E_UNEXPECTED;
  }
}

template <typename F>
HRESULT GuardedInvoke(EXCEPINFO* info, F&& body) noexcept {
  try {
    return body();
  } catch (const vbide::HostError& e) {
    FillExcepInfo(info, e.Number(), e.Description());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    FillExcepInfo(info, 51, e.what());
  } catch (...) {
    FillExcepInfo(info, 51, "Internal error");
  }
  return DISP_E_EXCEPTION;
}

}  // namespace plixo::com
