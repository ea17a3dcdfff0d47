#pragma once
// Paths are UTF-8 strings inside the core. std::filesystem::path takes and gives a plain
// std::string in the ANSI code page on Windows (UTF-16 is its native form there), so
// conversions go through these two, which are exact on both systems. Cheap: one copy.
// Beside them the few rules of paths that differ between the systems.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// The path of UTF-8 text; on Windows a byte that is no valid UTF-8 becomes U+FFFD (such
/// a name cannot be on the disk there). Never throws for the text's sake.
std::filesystem::path PathFromUtf8(std::string_view utf8);

std::string Utf8FromPath(const std::filesystem::path& path);

/// The path in normal form, as lexically_normal() makes it; but on Windows a path in the
/// long form ("\\?\C:\...", "\\?\UNC\server\share\...") or in the device namespace
/// ("\\.\...") keeps its prefix, which lexically_normal() would cut to "\?\" and "\.\".
std::filesystem::path NormalPath(const std::filesystem::path& path);

/// How many leading names of a path split at '\' and '/' (as project files write paths)
/// make a root of their own, with that root, ending in the separator, in `root`. On
/// Windows: a drive ("C:" gives "C:\"), a share ("", "", "server", "share" gives
/// "\\server\share\"), and their long forms ("", "", "?", "C:" gives "\\?\C:\"; "", "",
/// "?", "UNC", "server", "share" gives "\\?\UNC\server\share\"; "", "", "?", "Volume{...}"
/// gives "\\?\Volume{...}\"). On other systems 0: such a path names nothing there.
std::size_t RootOfSplitPath(const std::vector<std::string>& parts, std::string& root);

/// Whether file names compare without regard to letter case (Windows).
bool FileNamesIgnoreCase();

/// The characters after which a path's last name begins: "/" on POSIX, "\/:" on Windows.
std::string_view PathSeparators();

/// The text of a path with the system's own separator written '/': on Windows '\' becomes
/// '/'; elsewhere the text stays as it is ('\' is a character of a name there).
std::string WithForwardSlashes(std::string text);

}  // namespace platform
