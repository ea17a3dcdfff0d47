/*
 * Keeps one flag in front of Qt's stack of override cursors, so a repeated value neither pushes
 * nor pops.
 */
#include "window/qt/screen_pointer.h"

#include <QApplication>
#include <QCursor>

namespace plixo {
namespace {
bool busy_ = false;
}

void SetScreenBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  } else {
    QApplication::restoreOverrideCursor();
  }
}

bool ScreenBusy() { return busy_; }

}  // namespace plixo
