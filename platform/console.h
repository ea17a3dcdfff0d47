#pragma once
// A command-line program's standard streams and arguments, the same on both systems:
// bytes as they are, arguments in UTF-8, and whether a stream is a terminal.
// Call these at the start of main, before anything is read or written; not thread-safe.

#include <string>
#include <vector>

namespace platform {

enum class StandardStream { kInput, kOutput, kError };

/// The stream's bytes pass as they are. (On Windows text mode would write LF as CR LF and
/// CR LF as CR CR LF, and drop CRs on reading; POSIX streams are always so.)
void SetBinaryMode(StandardStream stream);

/// The program's arguments in UTF-8, the program's name first: on Windows from the wide
/// command line (the narrow one is in the ANSI code page and loses what it lacks), else
/// argv as it is. When the wide command line cannot be read, argv as it is.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

/// Whether the stream goes to a terminal that shows control sequences ("\r", "\033[K"):
/// on POSIX isatty; on Windows a console only (the C library's isatty also says yes for
/// NUL), whose handling of the sequences is then switched on.
bool IsTerminal(StandardStream stream);

}  // namespace platform
