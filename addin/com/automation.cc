/*
 * Carries values, calls and errors between C++ and automation. Dispatch's Get, Put and Call gather
 * plain VARIANTs from owned ones and pass them to Invoke, which looks up the member's identifier,
 * turns the arguments round, makes the call and throws a HostError if it fails. The As functions
 * read results back and report a value that does not fit as the same kind of error. For errors
 * going out, ResultOfError, FillExcepInfo and SetError pack a number and text so that ErrorNumber
 * can recover the number on the other side.
 */
#include "addin/com/automation.h"

#include <new>

#include "platform/win32/wide.h"

namespace plixo::com {
namespace {

constexpr int kErrTypeMismatch = 13;
constexpr int kErrObjectNotSet = 91;
constexpr const char* kSource = "Plixo";

/// A VARIANT with references followed.
const VARIANT& Deref(const VARIANT& value) {
  // Follows one level, and only a reference to a whole VARIANT. Other by-reference types pass
  // through unchanged: VariantChangeType reads through them itself, and AsObject has cases for
  // them.
  if ((value.vt & VT_BYREF) != 0 && value.vt == (VT_VARIANT | VT_BYREF) && value.pvarVal != nullptr) {
    return *value.pvarVal;
  }
  return value;
}

Variant Converted(const VARIANT& value, VARTYPE type) {
  Variant out;
  // The cast is needed because the API takes a non-const source, which it does not change. Any
  // failure counts as a type mismatch, including a number too large for the target, such as
  // 3000000000 asked for as VT_I4.
  const HRESULT hr = VariantChangeType(out.Out(), const_cast<VARIANT*>(&Deref(value)), 0, type);
  if (FAILED(hr)) throw vbide::HostError(kErrTypeMismatch, "Type mismatch");
  return out;
}

}  // namespace

std::wstring Wide(const std::string& utf8) { return platform::win32::Widen(utf8); }

std::string Narrow(const wchar_t* utf16, size_t length) {
  if (utf16 == nullptr) return std::string();
  return platform::win32::Narrow(std::wstring_view(utf16, length));
}

std::string Narrow(const std::wstring& utf16) { return platform::win32::Narrow(utf16); }

std::string FromBstr(BSTR text) {
  // Takes the stored length instead of looking for a terminator, so text with embedded null
  // characters keeps its full length.
  return text == nullptr ? std::string() : Narrow(text, SysStringLen(text));
}

BSTR ToBstr(const std::string& utf8) {
  const std::wstring wide = Wide(utf8);
  BSTR out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (out == nullptr) throw std::bad_alloc();
  return out;
}

Variant::Variant(const Variant& other) {
  // VariantCopy first clears its destination, so the type field must be valid before the call.
  VariantInit(&v_);
  if (FAILED(VariantCopy(&v_, const_cast<VARIANT*>(&other.v_)))) throw std::bad_alloc();
}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other && FAILED(VariantCopy(&v_, const_cast<VARIANT*>(&other.v_)))) throw std::bad_alloc();
  return *this;
}

Variant Variant::Int(long value) {
  Variant v;
  v.v_.vt = VT_I4;
  v.v_.lVal = value;
  return v;
}

Variant Variant::Bool(bool value) {
  Variant v;
  v.v_.vt = VT_BOOL;
  // VARIANT_TRUE is -1 with all bits set, not 1, so a C++ bool must not be stored directly.
  v.v_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

Variant Variant::Text(const std::string& utf8) {
  Variant v;
  // The string is set before the type. If ToBstr throws, the VARIANT is still empty and its
  // destructor frees nothing; the other way round it would free an unset pointer.
  v.v_.bstrVal = ToBstr(utf8);
  v.v_.vt = VT_BSTR;
  return v;
}

Variant Variant::Object(IDispatch* object) {
  Variant v;
  // A null object still gets the object type, which stands for Nothing; AsObject turns it back
  // into a null Ref.
  v.v_.vt = VT_DISPATCH;
  v.v_.pdispVal = object;
  if (object != nullptr) object->AddRef();
  return v;
}

long AsLong(const VARIANT& value) { return Converted(value, VT_I4).get().lVal; }

bool AsBool(const VARIANT& value) { return Converted(value, VT_BOOL).get().boolVal != VARIANT_FALSE; }

// The converted VARIANT lives until the end of the statement, so the text is copied out before its
// BSTR is freed.
std::string AsText(const VARIANT& value) { return FromBstr(Converted(value, VT_BSTR).get().bstrVal); }

Ref<IDispatch> AsObject(const VARIANT& value) {
  const VARIANT& v = Deref(value);
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return {};
    case VT_DISPATCH:
      return Ref<IDispatch>::Share(v.pdispVal);
    case VT_DISPATCH | VT_BYREF:
      return Ref<IDispatch>::Share(v.ppdispVal != nullptr ? *v.ppdispVal : nullptr);
    case VT_UNKNOWN:
    case VT_UNKNOWN | VT_BYREF: {
      IUnknown* unknown = v.vt == VT_UNKNOWN ? v.punkVal : (v.ppunkVal ? *v.ppunkVal : nullptr);
      if (unknown == nullptr) return {};
      Ref<IDispatch> object;
      // QueryInterface returns a reference that already belongs to the caller, so it goes straight
      // into the Ref; sharing it as in the cases above would leak one.
      if (FAILED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(object.Out())))) {
        throw vbide::HostError(kErrTypeMismatch, "Type mismatch");
      }
      return object;
    }
    default:
      throw vbide::HostError(kErrTypeMismatch, "Type mismatch");
  }
}

int ErrorNumber(HRESULT result, const EXCEPINFO* info) {
  if (info != nullptr) {
    // A filled wCode wins over scode, and with both zero the call's own result decides.
    if (info->wCode != 0) return info->wCode;
    if (info->scode != 0) result = info->scode;
  }
  // Takes the environment's number out of the result: 0x800A005B gives 91. Results of other
  // facilities come back whole, as negative numbers.
  if (HRESULT_FACILITY(result) == FACILITY_CONTROL) return HRESULT_CODE(result);
  return static_cast<int>(result);
}

HRESULT ResultOfError(int number) {
  // 13 becomes 0x800A000D, which ErrorNumber turns back into 13. Zero and numbers above 65535 end
  // in E_FAIL, because passed on as they are they would read as success.
  if (number > 0 && number <= 0xFFFF) {
    return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, static_cast<unsigned>(number));
  }
  if (number < 0) return static_cast<HRESULT>(number);
  return E_FAIL;
}

void FillExcepInfo(EXCEPINFO* info, int number, const std::string& description) {
  if (info == nullptr) return;
  *info = EXCEPINFO{};
  // Only scode is filled and wCode stays 0, as EXCEPINFO expects one of the two. The strings set
  // below pass to the receiver, which frees them.
  info->scode = ResultOfError(number);
  try {
    info->bstrSource = ToBstr(kSource);
    info->bstrDescription = ToBstr(description);
  } catch (...) {
    // Out of memory: the number alone goes back.
  }
}

// Called from catch handlers at the COM boundary, so nothing may escape. When a step fails, the
// description is lost and the result code alone reaches the caller.
void SetError(int number, const std::string& description) noexcept {
  (void)number;  // travels in the result code
  try {
    Ref<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(create.Out()))) return;
    const std::wstring source = Wide(kSource);
    const std::wstring text = Wide(description);
    create->SetSource(const_cast<LPOLESTR>(source.c_str()));
    create->SetDescription(const_cast<LPOLESTR>(text.c_str()));
    Ref<IErrorInfo> error;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(error.Out())))) {
      SetErrorInfo(0, error.get());
    }
  } catch (...) {
  }
}

DISPID Dispatch::IdOf(const wchar_t* name) const {
  // A linear search over the names used so far on this object. Only successful lookups are kept,
  // so an unknown name is asked for again each time.
  for (const auto& [known, id] : ids_) {
    if (known == name) return id;
  }
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  const HRESULT hr = object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) {
    throw vbide::HostError(438, "Object doesn't support this property or method: " +
                                    Narrow(std::wstring(name)));
  }
  ids_.emplace_back(name, id);
  return id;
}

Variant Dispatch::Invoke(const wchar_t* name, WORD flags, std::vector<VARIANT>& args) const {
  if (!object_) throw vbide::HostError(kErrObjectNotSet, "Object variable not set");
  const DISPID id = IdOf(name);
  // DISPPARAMS holds the arguments last first.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  // The reversed VARIANTs are bitwise copies that own nothing; the caller's originals must stay
  // alive through the call and are the ones cleared. For arguments 1, 2 the first slot holds 2.
  DISPPARAMS params{};
  params.cArgs = static_cast<UINT>(reversed.size());
  params.rgvarg = reversed.empty() ? nullptr : reversed.data();
  // A property put must name its new value with this identifier. The value was written last, so
  // after the reversal it is in the first slot, where named arguments belong.
  DISPID named = DISPID_PROPERTYPUT;
  if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0) {
    params.cNamedArgs = 1;
    params.rgdispidNamedArgs = &named;
  }
  Variant result;
  EXCEPINFO info{};
  UINT badArgument = 0;
  const HRESULT hr = object_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                     (flags & DISPATCH_PROPERTYPUT) != 0 ? nullptr : result.Out(),
                                     &info, &badArgument);
  if (FAILED(hr)) {
    // An object may put off filling in the details until they are wanted, so this has to run
    // before number and description are read.
    if (hr == DISP_E_EXCEPTION && info.pfnDeferredFillIn != nullptr) info.pfnDeferredFillIn(&info);
    const int number = ErrorNumber(hr, hr == DISP_E_EXCEPTION ? &info : nullptr);
    std::string description = hr == DISP_E_EXCEPTION ? FromBstr(info.bstrDescription) : std::string();
    // The caller of Invoke owns these strings, so they are freed once the description has been
    // copied; SysFreeString accepts null.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    if (description.empty()) {
      description = "Automation error calling " + Narrow(std::wstring(name));
    }
    throw vbide::HostError(number, description);
  }
  return result;
}

Variant Dispatch::Get(const wchar_t* name, std::vector<Variant> args) const {
  std::vector<VARIANT> raw;
  // Shallow copies: `args` keeps ownership and outlives the call.
  for (Variant& a : args) raw.push_back(a.get());
  return Invoke(name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, raw);
}

void Dispatch::Put(const wchar_t* name, const Variant& value) const {
  std::vector<VARIANT> raw{value.get()};
  Invoke(name, DISPATCH_PROPERTYPUT, raw);
}

Variant Dispatch::Call(const wchar_t* name, std::vector<Variant> args) const {
  std::vector<VARIANT> raw;
  for (Variant& a : args) raw.push_back(a.get());
  return Invoke(name, DISPATCH_METHOD, raw);
}

Dispatch Dispatch::Object(const wchar_t* name, std::vector<Variant> args) const {
  // AsObject adds its own reference, so the object survives the temporary VARIANT that Get
  // returned.
  Ref<IDispatch> object = AsObject(Get(name, std::move(args)).get());
  if (!object) throw vbide::HostError(kErrObjectNotSet, "Object variable not set");
  return Dispatch(std::move(object));
}

}  // namespace plixo::com
