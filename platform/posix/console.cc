// The POSIX side of platform/console.h: nothing to set; isatty.

#include "platform/console.h"

#include <unistd.h>

namespace platform {

void SetBinaryMode(StandardStream /*stream*/) {}

// The arguments are copied byte for byte with no conversion, so one that is not valid UTF-8 passes
// through unchanged.
std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

bool IsTerminal(StandardStream stream) {
  const int fd = stream == StandardStream::kInput    ? STDIN_FILENO
                 : stream == StandardStream::kOutput ? STDOUT_FILENO
                                                     : STDERR_FILENO;
  // isatty also returns 0 on an error, so a closed stream counts as no terminal.
  return ::isatty(fd) == 1;
}

}  // namespace platform
