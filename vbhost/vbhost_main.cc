// vbhost: the development environment stand-in that loads add-ins.

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

#include "vbhost/main_window.h"
#include "vbhost/prompts.h"
#include "vbhost/startup.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  vbhost::StartOptions options;
  std::string message;
  switch (vbhost::ParseArguments(args, options, message)) {
    case vbhost::ParseOutcome::kExit: std::fputs(message.c_str(), stdout); return 0;
    case vbhost::ParseOutcome::kError: std::fputs(message.c_str(), stderr); return 2;
    case vbhost::ParseOutcome::kRun: break;
  }
  // Tested before QApplication is built, because Qt aborts the process when it finds no usable
  // platform.
  if (!vbhost::HaveDisplay()) {
    std::fputs("vbhost: no display: neither DISPLAY nor WAYLAND_DISPLAY is set. Run it on a desktop, "
               "under xvfb-run -a, or with QT_QPA_PLATFORM=offscreen.\n",
               stderr);
    return 3;
  }

  // Qt is shown only the program name, so it does not interpret vbhost's options. QApplication
  // keeps a reference to this variable, which must therefore outlive it.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  QApplication::setApplicationName("vbhost");
  // Only MainWindow's Exited signal ends the loop, not the closing of the last window.
  app.setQuitOnLastWindowClosed(false);

  // With --grab nobody is at the screen: messages go to stderr instead of boxes.
  vbhost::MessageBoxPrompts boxes(nullptr);
  vbhost::StderrPrompts console;
  vbhost::Prompts& prompts = options.grabFile.empty() ? static_cast<vbhost::Prompts&>(boxes) : console;
  vbhost::MainWindow window(prompts);
  // The window needs its prompts when constructed, so the boxes get their parent afterwards. Both
  // prompt objects are declared before the window and so outlive it.
  boxes.SetParent(&window);
  QObject::connect(&window, &vbhost::MainWindow::Exited, &app, &QApplication::quit);
  window.show();

  int status = 0;
  // Runs once the event loop has started; a quit requested before exec() would have no effect.
  QTimer::singleShot(0, &window, [&] {
    vbhost::Start(window, options);
    if (!options.grabFile.empty()) {
      // Lets pending layout and painting finish before the picture is taken.
      QApplication::processEvents();
      if (!window.grab().save(QString::fromStdString(options.grabFile), "PNG")) {
        std::fprintf(stderr, "vbhost: cannot write %s\n", options.grabFile.c_str());
        status = 1;
      }
      window.Exit();
    }
  });
  const int loop = app.exec();
  // Windows that add-ins left open close before the application goes.
  QApplication::closeAllWindows();
  QApplication::processEvents();
  // A picture that could not be saved outweighs the loop's own exit code.
  return status != 0 ? status : loop;
}
