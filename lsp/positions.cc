#include "lsp/positions.h"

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

LineMap::LineMap(const host::SourceFile& source) {
  const int codeLines = source.CodeLineCount();
  const auto& attributes = source.Attributes();
  codeLineOfFile_.assign(static_cast<size_t>(source.HeaderLineCount()), 0);
  fileLineOfCode_.reserve(static_cast<size_t>(codeLines));
  codeLineOfFile_.reserve(codeLineOfFile_.size() + attributes.size() + static_cast<size_t>(codeLines));
  size_t a = 0;
  for (int k = 1; k <= codeLines + 1; ++k) {
    // The attribute lines that follow code line k - 1 stand before code line k.
    while (a < attributes.size() && attributes[a].afterCodeLine < k) {
      codeLineOfFile_.push_back(0);
      ++a;
    }
    if (k > codeLines) break;
    fileLineOfCode_.push_back(static_cast<int>(codeLineOfFile_.size()));
    codeLineOfFile_.push_back(k);
  }
  while (a < attributes.size()) {
    codeLineOfFile_.push_back(0);
    ++a;
  }
}

int LineMap::FileLineOf(int codeLine) const {
  if (codeLine < 1 || codeLine > CodeLineCount()) return -1;
  return fileLineOfCode_[static_cast<size_t>(codeLine - 1)];
}

int LineMap::CodeLineOf(int fileLine) const {
  if (fileLine < 0 || fileLine >= FileLineCount()) return 0;
  return codeLineOfFile_[static_cast<size_t>(fileLine)];
}

}  // namespace lsp
