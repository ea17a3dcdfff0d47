#pragma once
// The code-editor font that the development environment keeps in the current user's
// registry, read through the platform's registry calls.

#include <string>

namespace plixo {

struct EditorFont {
  std::string face = "Fixedsys";  // UTF-8
  double size = 9;                // points
};

inline constexpr const char* kEditorFontKey = "Software\\Microsoft\\VBA\\Microsoft Visual Basic";

/// HKEY_CURRENT_USER\Software\Microsoft\VBA\Microsoft Visual Basic, values "Fontface"
/// (text, at most 128 bytes with its zero) and "Fontheight" (4 bytes). A missing key or
/// value, or a value too long for its buffer, gives that item's default; so does a
/// "Fontface" that comes back with no bytes at all. The face comes back in code page
/// 1252 and is returned as UTF-8.
EditorFont ReadEditorFont();

}  // namespace plixo
