/*
 * Searches code text line by line for a target, comparing decoded characters rather than bytes so
 * that columns count characters. The caller's four positions are first turned into a checked
 * range, which alone steers the scan. They are both input and output, and are overwritten only
 * once an occurrence has passed every test.
 */
#include "host/plain_find.h"

#include <climits>
#include <vector>

#include "host/text_chars.h"

namespace host {

bool NormalizeRange(const CodeText& text, int startLine, int startColumn, int endLine,
                    int endColumn, SearchRange& range) {
  const int lines = text.LineCount();
  range.firstLine = startLine < 1 ? 1 : startLine;
  range.firstColumn = startColumn < 1 ? 1 : startColumn;
  if (range.firstLine > lines) return false;
  // An end line past the last one drops endColumn too, so the whole last line is searched. An
  // endLine of 0 is not caught here; the final comparison rejects it, since firstLine is at least
  // 1.
  if (endLine < 0 || endLine > lines) {
    range.lastLine = lines;
    range.lastEndColumn = INT_MAX;
  } else {
    range.lastLine = endLine;
    range.lastEndColumn = endColumn < 0 ? INT_MAX : endColumn;
  }
  return range.lastLine >= range.firstLine;
}

bool PlainFind(const CodeText& text, std::string_view target, int& startLine, int& startColumn,
               int& endLine, int& endColumn, bool wholeWord, bool matchCase) {
  SearchRange range;
  if (target.empty() ||
      !NormalizeRange(text, startLine, startColumn, endLine, endColumn, range)) {
    return false;
  }
  std::vector<char32_t> wanted = DecodeAll(target);
  if (!matchCase) {
    for (char32_t& c : wanted) c = FoldCase(c);
  }
  const size_t m = wanted.size();
  std::vector<char32_t> chars;
  std::vector<char32_t> folded;
  for (int line = range.firstLine; line <= range.lastLine; ++line) {
    const std::string_view s = text.Line(line);
    chars.clear();
    for (size_t pos = 0; pos < s.size();) chars.push_back(DecodeUtf8(s, pos));
    const std::vector<char32_t>* compare = &chars;
    if (!matchCase) {
      folded.resize(chars.size());
      for (size_t i = 0; i < chars.size(); ++i) folded[i] = FoldCase(chars[i]);
      compare = &folded;
    }
    const size_t len = chars.size();
    size_t limit = len;  // the occurrence's end (0-based, exclusive) may not pass this
    if (line == range.lastLine && range.lastEndColumn != INT_MAX) {
      // An end column of 4 gives a cap of 3, so the occurrence may cover columns 1 to 3 at most.
      const size_t cap = range.lastEndColumn < 1 ? 0 : static_cast<size_t>(range.lastEndColumn - 1);
      if (cap < limit) limit = cap;
    }
    size_t from = line == range.firstLine ? static_cast<size_t>(range.firstColumn - 1) : 0;
    for (size_t c = from; c + m <= limit; ++c) {
      bool same = true;
      for (size_t i = 0; i < m && same; ++i) same = (*compare)[c + i] == wanted[i];
      if (!same) continue;
      // Neighbours are tested against the full line, not the limit: a word character just outside
      // the range still rules the occurrence out.
      if (wholeWord && ((c > 0 && IsWordChar(chars[c - 1])) || (c + m < len && IsWordChar(chars[c + m])))) {
        continue;
      }
      startLine = line;
      endLine = line;
      startColumn = static_cast<int>(c + 1);
      endColumn = static_cast<int>(c + m + 1);
      return true;
    }
  }
  return false;
}

}  // namespace host
