#pragma once
// Find as a plain scan of the lines: the answer for the searches that the word index
// cannot give, and the baseline that the index is measured against.
//
// What Find means, here and in WordIndex (columns count characters, see text_chars.h):
// - The occurrence starts at or after (startLine, startColumn) and ends by (endLine,
//   endColumn): on endLine its end column, one past its last character, is at most
//   endColumn.
// - startLine or startColumn below 1 count as 1; a startLine beyond the last line finds
//   nothing. An endLine below 0 or beyond the last line means the end of the module; an
//   endColumn below 0 the end of endLine; an endLine of 0 or before startLine finds nothing.
// - Whole word: the characters right before and right after the occurrence are no word
//   characters (IsWordChar), or the occurrence touches the line's edge there.
// - Without match case, characters are compared after FoldCase.
// - An empty target, or one holding a line break, never matches.
// On a match the four positions bound the occurrence (startLine = endLine, the end column
// one past its last character); otherwise they are left alone.

#include <string_view>

#include "host/code_text.h"

namespace host {

/// A search range after the rules above; lastEndColumn may be beyond the line's end.
struct SearchRange {
  int firstLine = 0;
  int firstColumn = 0;
  int lastLine = 0;
  int lastEndColumn = 0;
};

/// False when the range holds nothing.
bool NormalizeRange(const CodeText& text, int startLine, int startColumn, int endLine,
                    int endColumn, SearchRange& range);

bool PlainFind(const CodeText& text, std::string_view target, int& startLine, int& startColumn,
               int& endLine, int& endColumn, bool wholeWord, bool matchCase);

}  // namespace host
