#pragma once
// The documents an editor has open: file URIs, and the text that incremental changes edit.
// Plain functions over values; safe from any thread.

#include <optional>
#include <string>
#include <string_view>

#include "lsp/positions.h"

namespace lsp {

/// The local path of a "file:" URI ("file:///home/a%20b/m.bas" gives "/home/a b/m.bas",
/// "file:///C:/p/m.bas" gives "C:/p/m.bas"); nothing for another scheme, a URI naming a
/// remote host, or a malformed escape.
std::optional<std::string> PathOfUri(std::string_view uri);

/// The "file:" URI of an absolute local path, every byte but the unreserved characters and
/// "/" written as a %XX escape. Backslashes become "/".
std::string UriOfPath(std::string_view path);

struct TextPosition {
  int line = 0;       ///< 0-based line of the whole text
  int character = 0;  ///< 0-based, in code units of the encoding
};

/// The byte offset of a position in a UTF-8 text whose lines end in CR LF, LF or CR. A
/// line beyond the last gives the end of the text; a character beyond the line's end gives
/// the line's end (before its line end).
size_t OffsetOf(std::string_view text, TextPosition position, PositionEncoding encoding);

/// Replaces the range from `start` to `end` of `text` by `replacement`. False, leaving
/// `text` as it was, when `end` lies before `start`.
bool ReplaceRange(std::string& text, TextPosition start, TextPosition end,
                  std::string_view replacement, PositionEncoding encoding);

}  // namespace lsp
