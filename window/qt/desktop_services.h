#pragma once
// The Qt desktop's window services: QMessageBox, QFileDialog, QClipboard, QDesktopServices.
// Window handles given to it are QWidget pointers (a dialog to run modally a QDialog).

#include "window/window_services.h"

namespace plixo {

/// A single instance that lives as long as the program.
WindowServices& DesktopServices();

}  // namespace plixo
