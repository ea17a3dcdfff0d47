// The Windows side of platform/console.h: _setmode, CommandLineToArgvW, GetConsoleMode.

#include "platform/console.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/win32/system.h"
#include "platform/win32/wide.h"

#include <shellapi.h>

namespace platform {
namespace {

std::FILE* FileOf(StandardStream stream) {
  return stream == StandardStream::kInput ? stdin : stream == StandardStream::kOutput ? stdout : stderr;
}

}  // namespace

// In text mode the C runtime would turn \n into \r\n on output, and on input drop the \r of \r\n
// and take Ctrl+Z for the end.
void SetBinaryMode(StandardStream stream) { ::_setmode(::_fileno(FileOf(stream)), _O_BINARY); }

// Splits the process's wide command line anew, since argv in a narrow code page can have lost
// characters; argv serves, unconverted, only when the split fails.
std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  int count = 0;
  if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) arguments.push_back(win32::Narrow(wide[i]));
    ::LocalFree(wide);
    return arguments;
  }
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

bool IsTerminal(StandardStream stream) {
  const DWORD which = stream == StandardStream::kInput    ? STD_INPUT_HANDLE
                      : stream == StandardStream::kOutput ? STD_OUTPUT_HANDLE
                                                          : STD_ERROR_HANDLE;
  const HANDLE console = ::GetStdHandle(which);
  DWORD mode = 0;
  // GetConsoleMode fails for a file or a pipe, so a redirected stream ends here.
  if (console == INVALID_HANDLE_VALUE || !::GetConsoleMode(console, &mode)) return false;
  if (stream == StandardStream::kInput) return true;
  // For output, true also means that escape sequences work: the mode is switched on here and stays
  // on, and a console that refuses it counts as no terminal.
  return ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace platform
