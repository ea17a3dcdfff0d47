#include "window/win32/mapi.h"

#include <string>

#include "window/mapi.h"
#include "window/win32/system_calls.h"
#include "window/win32/text.h"

namespace mAPI {
namespace {

/// The folder of the file this code was loaded from (the DLL, or the program), in the
/// ANSI code page.
std::string ModuleFolder() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ModuleFolder), &module);
  wchar_t path[MAX_PATH * 4] = {};
  const DWORD n = GetModuleFileNameW(module, path, static_cast<DWORD>(std::size(path)));
  std::wstring folder(path, n);
  const size_t slash = folder.find_last_of(L"\\/");
  folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
  return plixo::win32::Ansi(plixo::win32::Narrow(folder));
}

}  // namespace

void SendMail(HWND owner) {
  const std::string link = plixo::win32::Ansi(std::string("mailto:") + MailAddress);
  const std::string folder = ModuleFolder();
  plixo::win32::System().shellExecute(owner, nullptr, link.c_str(), nullptr, folder.c_str(), SW_SHOWNORMAL);
}

}  // namespace mAPI
