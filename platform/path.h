#pragma once
// Paths are UTF-8 strings inside the core. std::filesystem::path takes and gives a plain
// std::string in the ANSI code page on Windows (UTF-16 is its native form there), so
// conversions go through these two, which are exact on both systems. Cheap: one copy.

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

/// The path of UTF-8 text; on Windows a byte that is no valid UTF-8 becomes U+FFFD (such
/// a name cannot be on the disk there). Never throws for the text's sake.
std::filesystem::path PathFromUtf8(std::string_view utf8);

std::string Utf8FromPath(const std::filesystem::path& path);

}  // namespace platform
