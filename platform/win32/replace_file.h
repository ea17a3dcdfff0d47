#pragma once
// Windows only: a file's contents replaced in one step. The one place of the system calls
// for it; the registry file and the report go through it.

#include <string>
#include <string_view>

namespace platform::win32 {

enum class ReplaceStep { kDone, kCreate, kWrite, kReplace };

/// Writes bytes to a new file beside path (UTF-8), flushes it to the disk
/// (FlushFileBuffers) and puts it in path's place: ReplaceFileW when path exists, which
/// keeps its attributes and security, else MoveFileExW(REPLACE_EXISTING | WRITE_THROUGH).
/// Path is always the old or the new file; on failure the new one is removed and reason
/// holds the system's message. A read-only path is refused.
ReplaceStep ReplaceFileContents(const std::string& path, std::string_view bytes,
                                std::string& reason);

}  // namespace platform::win32
