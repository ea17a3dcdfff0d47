#include "lsp/positions.h"

#include <algorithm>

#include "host/text_chars.h"

namespace lsp {

std::string_view EncodingName(PositionEncoding encoding) {
  return encoding == PositionEncoding::kUtf8 ? "utf-8" : "utf-16";
}

int UnitsOf(char32_t c, PositionEncoding encoding) {
  if (encoding == PositionEncoding::kUtf16) return c > 0xFFFF ? 2 : 1;
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

int CharacterOfColumn(std::string_view line, int column, PositionEncoding encoding) {
  int units = 0;
  size_t pos = 0;
  for (int c = 1; c < column && pos < line.size(); ++c) {
    units += UnitsOf(host::DecodeUtf8(line, pos), encoding);
  }
  return units;
}

int ColumnOfCharacter(std::string_view line, int character, PositionEncoding encoding) {
  int column = 1;
  int units = 0;
  size_t pos = 0;
  while (pos < line.size()) {
    const int width = UnitsOf(host::DecodeUtf8(line, pos), encoding);
    if (character < units + width) return column;
    units += width;
    ++column;
  }
  return column;
}

size_t ByteOfCharacter(std::string_view line, int character, PositionEncoding encoding) {
  int units = 0;
  size_t pos = 0;
  while (pos < line.size()) {
    size_t next = pos;
    const int width = UnitsOf(host::DecodeUtf8(line, next), encoding);
    if (character < units + width) return pos;
    units += width;
    pos = next;
  }
  return line.size();
}

int UnitLength(std::string_view text, PositionEncoding encoding) {
  int units = 0;
  size_t pos = 0;
  while (pos < text.size()) units += UnitsOf(host::DecodeUtf8(text, pos), encoding);
  return units;
}

LineMap::LineMap(const host::SourceFile& source)
    : headerLines_(source.HeaderLineCount()), codeLines_(source.CodeLineCount()) {
  attributesAfter_.reserve(source.Attributes().size());
  for (const host::AttributeLine& attribute : source.Attributes()) {
    attributesAfter_.push_back(std::clamp(attribute.afterCodeLine, 0, codeLines_));
  }
  // In the file's order; kept sorted for the searches below whatever the reader gave.
  std::sort(attributesAfter_.begin(), attributesAfter_.end());
}

int LineMap::FileLineOf(int codeLine) const {
  if (codeLine < 1 || codeLine > CodeLineCount()) return -1;
  // The attribute lines that follow code lines before this one stand before it.
  const auto before = std::lower_bound(attributesAfter_.begin(), attributesAfter_.end(), codeLine);
  return headerLines_ + static_cast<int>(before - attributesAfter_.begin()) + codeLine - 1;
}

int LineMap::CodeLineOf(int fileLine) const {
  if (fileLine < headerLines_ || fileLine >= FileLineCount()) return 0;
  // The last code line that starts at or before the file line (file lines grow with code
  // lines); the file line is that code line's or an attribute line's.
  int low = 1, high = codeLines_, found = 0;
  while (low <= high) {
    const int mid = low + (high - low) / 2;
    if (FileLineOf(mid) <= fileLine) {
      found = mid;
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return found > 0 && FileLineOf(found) == fileLine ? found : 0;
}

}  // namespace lsp
