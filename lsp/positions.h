#pragma once
// Positions of the protocol against those of the reference tree.
//
// The tree counts code lines: 1-based, without the file's header and its `Attribute`
// lines, and columns in characters (one per character of the code page, a tab one column),
// 1-based. The protocol counts lines of the whole file from 0 and characters from 0 in
// code units of the position encoding agreed at initialisation: UTF-16 (a character
// outside the Basic Multilingual Plane takes two units) or UTF-8 (one to four bytes).
//
// Everything here is a pure function of its arguments or an immutable value; safe from
// any thread.

#include <string_view>
#include <vector>

#include "host/source_file.h"

namespace lsp {

enum class PositionEncoding { kUtf16, kUtf8 };

/// "utf-16" or "utf-8", as the protocol names them.
std::string_view EncodingName(PositionEncoding encoding);

/// Code units of one character.
int UnitsOf(char32_t c, PositionEncoding encoding);

/// The protocol's character offset of 1-based column `column` of a UTF-8 line. Columns
/// below 1 give 0; columns beyond the end give the line's length.
int CharacterOfColumn(std::string_view line, int column, PositionEncoding encoding);

/// The 1-based column of the character that protocol offset `character` points at or into
/// (an offset between the two halves of a surrogate pair, or inside a UTF-8 sequence,
/// means that character). Offsets at or beyond the end give one past the last column;
/// negative offsets give column 1.
int ColumnOfCharacter(std::string_view line, int character, PositionEncoding encoding);

/// The byte offset into a UTF-8 line of protocol offset `character`, clamped to the line;
/// an offset inside a character goes to that character's start.
size_t ByteOfCharacter(std::string_view line, int character, PositionEncoding encoding);

/// The length in code units of a UTF-8 text.
int UnitLength(std::string_view text, PositionEncoding encoding);

/// Which code line each line of a component file is, and back. Built from the split file:
/// the header's lines come first, then the code lines with the attribute lines between
/// them where the file has them (also inside procedures). Keeps only where the attribute
/// lines stand (a lookup is a binary search over them), not an entry per line.
class LineMap {
 public:
  LineMap() = default;
  explicit LineMap(const host::SourceFile& source);

  /// Lines of the whole file (header, attribute and code lines).
  int FileLineCount() const { return headerLines_ + static_cast<int>(attributesAfter_.size()) + codeLines_; }
  int CodeLineCount() const { return codeLines_; }
  /// The 0-based file line of 1-based code line `codeLine`; -1 when there is no such line.
  int FileLineOf(int codeLine) const;
  /// The 1-based code line of 0-based file line `fileLine`; 0 for a header or attribute
  /// line and for a line outside the file.
  int CodeLineOf(int fileLine) const;

 private:
  int headerLines_ = 0;
  int codeLines_ = 0;
  /// For each attribute line, in the file's order, the code line it follows (0: before
  /// the first); it stands before the next code line.
  std::vector<int> attributesAfter_;
};

}  // namespace lsp
