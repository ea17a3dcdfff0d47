#pragma once
// Writing a whole file so that it is always either the old file or the new one, never a
// part: the bytes go to a temporary file beside it, which is flushed to the disk and then
// renamed over the old one.
//
// What is written:
// - A symbolic link is followed to the file it names (through any number of links, as
//   editors do); the link stays a link. A link that names nothing creates its target.
// - Only a regular file is ever replaced. A folder, a device, a named pipe or a socket is
//   refused and left as it is.
// - A file the user may not write (no write permission for the user, or read-only for
//   everyone, which holds even for the superuser) is refused, as source-control tools mark
//   files not checked out.
// - The new file keeps the old one's permissions and, as far as the process may set them,
//   its owner and group; a new file gets the permissions the umask gives.
// Cost: one pass over the bytes and a flush to the disk of the file and of its folder.
// Threads: any number of threads may write different files at once.
// Signals: while a temporary file exists, SIGINT and SIGTERM remove it first and then take
// their previous course (a process that had left them at their default ends, with the
// status of the signal); signals the process ignores stay ignored.
// A failure leaves the target as it was and no temporary file behind.
// On Windows (platform/win32/files.cc): the temporary file is flushed with FlushFileBuffers
// and put in place with ReplaceFileW, which keeps the old file's attributes and security,
// or MoveFileExW(REPLACE_EXISTING | WRITE_THROUGH) for a new file; read-only means the
// read-only attribute; a device name (CON, NUL, COM1, ...) is refused in any folder; the
// console's Ctrl+C, Ctrl+Break and close events take the place of SIGINT and SIGTERM.

#include <functional>
#include <string>
#include <string_view>

#ifdef _WIN32
#include "platform/win32/system.h"  // <windows.h> without its ReplaceFile macro
#endif

namespace platform {

/// Replaces the file at `path` with `bytes`. Returns "" on success, else the reason, which
/// does not repeat `path` (the caller names the file in its own words), e.g. "it is a
/// folder, not a file" or "writing failed: No space left on device".
std::string ReplaceFile(const std::string& path, std::string_view bytes);

/// Hands each piece of the new content to the file; false when writing failed (the
/// producer should then stop).
using AppendToFile = std::function<bool(std::string_view piece)>;

/// The same with the content made piece by piece: `produce` gets the function that appends
/// a piece and returns "" or a reason of its own, which abandons the write (the target stays
/// as it was) and is returned.
std::string ReplaceFile(const std::string& path,
                        const std::function<std::string(const AppendToFile&)>& produce);

}  // namespace platform
