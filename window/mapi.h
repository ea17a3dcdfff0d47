#pragma once
// Calls on the desktop shell: the mail link.

#include "window/window_services.h"

namespace mAPI {

/// The maker's address, from the build setting PLIXO_MAIL_ADDRESS.
extern const char* const MailAddress;

/// Hands the one link "mailto:" + MailAddress, with no subject or body, to the desktop's
/// handler for `owner`. Whether anything took it is not reported.
void SendMail(plixo::WindowHandle owner, plixo::WindowServices& services);

}  // namespace mAPI
