#include "window/win32/mapi.h"

#include <string>

#include "platform/module_path.h"
#include "window/mapi.h"
#include "window/win32/system_calls.h"
#include "window/win32/text.h"

namespace mAPI {
namespace {

/// The folder of the file this code was loaded from (the DLL, or the program), in the
/// ANSI code page.
std::string ModuleFolder() {
  const std::string path = platform::ThisModulePath();
  const size_t slash = path.find_last_of("\\/");
  return plixo::win32::Ansi(slash == std::string::npos ? std::string() : path.substr(0, slash));
}

}  // namespace

void SendMail(HWND owner) {
  const std::string link = plixo::win32::Ansi(std::string("mailto:") + MailAddress);
  const std::string folder = ModuleFolder();
  plixo::win32::System().shellExecute(owner, nullptr, link.c_str(), nullptr, folder.c_str(), SW_SHOWNORMAL);
}

}  // namespace mAPI
