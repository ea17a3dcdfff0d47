#pragma once
// Windows only: the mail link through the shell.

#include "platform/win32/system.h"

namespace mAPI {

/// Has the shell open "mailto:" + MailAddress (ShellExecuteA, default action, no
/// parameters, the folder of the add-in's own file as working folder, shown normally) for
/// the owner window. Its result is not reported.
void SendMail(HWND owner);

}  // namespace mAPI
