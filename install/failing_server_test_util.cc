// For the setup program's tests: a library in place of Wendlock.dll whose registration
// fails the way Wendlock.dll's does, with its reason in the thread's error object.

#include <windows.h>

#include <oleauto.h>
#include <olectl.h>

namespace {

void SetReason(const wchar_t* text) {
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create))) return;
  create->SetDescription(const_cast<LPOLESTR>(text));
  IErrorInfo* error = nullptr;
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&error)))) {
    SetErrorInfo(0, error);
    error->Release();
  }
  create->Release();
}

}  // namespace

STDAPI DllRegisterServer() {
  SetReason(L"cannot create HKEY_CURRENT_USER\\Software\\Classes\\Plixo.dWendlock: Access denied (test library)");
  return SELFREG_E_CLASS;
}

STDAPI DllUnregisterServer() { return S_OK; }
