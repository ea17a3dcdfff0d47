#pragma once
// Reading files, and asking what is at a path, through the system's own calls: on
// Windows the wide ones, which reach paths longer than the classic 260 characters and
// names beyond the ANSI code page.
//
// Paths are UTF-8. Messages name the file by `path` as the caller gave it.
// Threads: any number at once. A failure changes nothing on the disk.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

/// What reading a whole file found, for a caller that words the outcome itself.
struct FileContent {
  enum class Status {
    kRead,           ///< `bytes` hold the file
    kMissing,        ///< nothing at the path, or a part of it is no folder
    kInvalidName,    ///< Windows: the system refuses the name's form
    kDeviceName,     ///< Windows: a name the system opens as a device (NamesADevice)
    kTooLong,        ///< Windows: the path is too long for the system
    kLinkLoop,       ///< POSIX: a loop of symbolic links
    kNotAFile,       ///< `what` is at the path: "a folder", "a device", "a named pipe (FIFO)", ...
    kTooLarge,       ///< the file has `size` bytes, more than allowed
    kCannotExamine,  ///< what is at the path cannot be told
    kCannotOpen,
    kCannotRead,
  };
  Status status = Status::kRead;
  std::string what;    ///< for kNotAFile
  std::string reason;  ///< the system's words for every failure but kMissing, kNotAFile, kTooLarge
  std::uint64_t size = 0;
};

/// Reads the whole regular file at `path`, of at most maxBytes, into `bytes` (emptied
/// first); what is at the path is examined before it is opened, so a named pipe is never
/// waited on. A file that grows or shrinks while it is read gives at most the bytes of
/// the size it had when it was examined.
FileContent ReadFileContent(const std::string& path, std::size_t maxBytes, std::string& bytes);

/// Reads the whole regular file at `path`, of at most maxBytes, into `bytes`; false with
/// "<path>: <what>" in `error` otherwise: "file not found", "not a regular file" (a folder,
/// a device, a pipe), "the name of a device, not a file" (Windows: see NamesADevice),
/// "a loop of symbolic links", "file too large (N bytes; at most M)", "cannot open: ...",
/// "cannot read: ...". A file that shrinks while it is read gives the bytes that were there.
bool ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string& bytes,
                   std::string& error);

/// Whether anything (a file, a folder, a device) is at `path`; false when it cannot be told.
bool Exists(const std::string& path);

/// Whether the system opens `path` as a device wherever it stands, whatever is on the
/// disk: on Windows a last name that is a device name (CON, NUL, COM1, ...; see
/// win32::IsDeviceName) and every path in the device namespace ("\\.\..." or "//./...");
/// never on POSIX, where a device is a file like any other.
bool NamesADevice(const std::string& path);

}  // namespace platform
