#pragma once
// Writing a component file back with new code lines: the header, every attribute line
// (at its place) and the line ends and code page of the file as it was read.

#include <string>
#include <string_view>

#include "host/code_text.h"
#include "host/source_file.h"

namespace vbhost {

/// The bytes of `base` with its code lines replaced by `code` (UTF-8). The header stays as
/// it was. Each attribute line stays after the code line it followed, wherever that line
/// went (a line that was only edited counts as still there); when that line is gone, after
/// the nearest earlier line that is still there, else before the first code line. Lines
/// that did not change keep their bytes and line ends; new and changed lines are written
/// in the file's code page with the file's line-end style; whether the file ends with a
/// line break stays as it was. The result is checked by reading it back: false, with
/// "<file>: code line N: <what>", when a line cannot be written in the code page or would not
/// read back as the same code line (a line that looks like an attribute, say).
bool ComposeSource(const host::SourceFile& base, const host::CodeText& code, std::string& bytes,
                   std::string& error);

}  // namespace vbhost
