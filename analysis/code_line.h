#pragma once
// What the reference search needs to know about one line of code, worked out once per
// line, so that every use of a name on the line costs a constant or logarithmic time
// however many uses the line holds: where its string literals lie, where its comment
// starts, which declaration keywords it holds, and where each character starts.
//
// A CodeLine views the line it was read from: the text must stay alive and unchanged
// while the CodeLine answers for it. Reading another line reuses the buffers. Columns
// are characters (code points of the UTF-8 text), 1-based.

#include <cstdint>
#include <string_view>
#include <vector>

#include "vbide/vbide.h"

namespace plixo {

class CodeLine {
 public:
  /// Linear in the line's length.
  void Read(std::string_view line);
  /// The same, told the line's facts (which must be the line's own): only a line beyond
  /// ASCII or with quotes is read.
  void Read(std::string_view line, const vbide::LineFacts& facts);

  std::string_view Text() const { return line_; }
  /// True when the occurrence from startColumn to just before endColumn is real code: not
  /// joined to an underscore, not inside a string literal, not after the comment start.
  /// Columns outside the line are answered without reading outside it.
  bool IsCodeOccurrence(int startColumn, int endColumn) const;
  /// Whether the four characters before column `column` are " As "; missing ones before
  /// column 1 read as blanks.
  bool PrecededByAs(int column) const;
  /// Whether " " + line contains " Dim " / " Private ".
  bool HasDim() const { return hasDim_; }
  bool HasPrivate() const { return hasPrivate_; }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  /// The byte offset of the first byte of character `column`, kNone beyond the line.
  std::size_t CharStart(int column) const;
  bool InsideString(std::size_t byte) const;
  void ReadChars(bool ascii);
  void ReadStrings();
  int Length() const;  // in characters

  std::string_view line_;
  bool ascii_ = true;
  bool hasDim_ = false;
  bool hasPrivate_ = false;
  int commentStart_ = 0;  // as a column; the line's length in characters when none
  std::vector<std::uint32_t> charStarts_;  // lines beyond ASCII: the byte of each character
  // The string literals: the bytes of their opening and closing quotes, in order; an
  // unclosed literal ends at kClosedNever.
  static constexpr std::uint32_t kClosedNever = UINT32_MAX;
  std::vector<std::uint32_t> opens_;
  std::vector<std::uint32_t> closes_;
};

}  // namespace plixo
