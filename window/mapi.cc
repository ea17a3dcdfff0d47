#include "window/mapi.h"

#include <string>

#ifndef PLIXO_MAIL_ADDRESS
#error "PLIXO_MAIL_ADDRESS must be defined by the build"
#endif

namespace mAPI {

const char* const MailAddress = PLIXO_MAIL_ADDRESS;

void SendMail(plixo::WindowHandle owner, plixo::WindowServices& services) {
  (void)owner;  // the desktop's handler opens a window of its own
  services.OpenUrl(std::string("mailto:") + MailAddress);
}

}  // namespace mAPI
