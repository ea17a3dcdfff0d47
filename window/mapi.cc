#include "window/mapi.h"

#include <QString>
#include <QUrl>

#include "window/window_services.h"

#ifndef PLIXO_MAIL_ADDRESS
#error "PLIXO_MAIL_ADDRESS must be defined by the build"
#endif

namespace mAPI {

const char* const MailAddress = PLIXO_MAIL_ADDRESS;

void SendMail(QWidget* owner, plixo::WindowServices& services) {
  (void)owner;  // the desktop's handler opens a window of its own
  services.OpenUrl(QUrl(QStringLiteral("mailto:") + QString::fromUtf8(MailAddress)));
}

}  // namespace mAPI
