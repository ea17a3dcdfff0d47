#pragma once
// POSIX only: what a file that is not a regular one is, in the words of the messages.

#include <sys/stat.h>

namespace platform::posix {

/// "a folder", "a device", "a named pipe (FIFO)", "a socket" for a file's st_mode.
inline const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace platform::posix
