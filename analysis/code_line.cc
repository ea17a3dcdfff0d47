#include "analysis/code_line.h"

#include <algorithm>

namespace plixo {
namespace {

constexpr std::size_t kNotFound = std::string_view::npos;

/// Whether " " + line contains the text, which starts with a blank: whether the line
/// holds the rest of it at its start or after a blank (looked for by the rest, whose
/// first letter is rarer than blanks).
bool LineContains(std::string_view line, std::string_view text) {
  const std::string_view rest = text.substr(1);
  for (std::size_t k = line.find(rest); k != kNotFound; k = line.find(rest, k + 1)) {
    if (k == 0 || line[k - 1] == ' ') return true;
  }
  return false;
}

}  // namespace

void CodeLine::ReadChars(bool ascii) {
  ascii_ = ascii;
  charStarts_.clear();
  if (!ascii_) {
    for (std::size_t i = 0; i < line_.size(); ++i) {
      if ((static_cast<unsigned char>(line_[i]) & 0xC0) != 0x80) {
        charStarts_.push_back(static_cast<std::uint32_t>(i));
      }
    }
  }
}

void CodeLine::ReadStrings() {
  // String literals: a quote opens one, the next quote closes it.
  opens_.clear();
  closes_.clear();
  for (std::size_t i = line_.find('"'); i != kNotFound;) {
    const std::size_t close = line_.find('"', i + 1);
    opens_.push_back(static_cast<std::uint32_t>(i));
    closes_.push_back(close == kNotFound ? kClosedNever : static_cast<std::uint32_t>(close));
    if (close == kNotFound) break;
    i = line_.find('"', close + 1);
  }
}

int CodeLine::Length() const {
  return ascii_ ? static_cast<int>(line_.size()) : static_cast<int>(charStarts_.size());
}

void CodeLine::Read(std::string_view line, const vbide::LineFacts& facts) {
  line_ = line;
  ReadChars(facts.ascii);
  if (facts.quotes) {
    ReadStrings();
  } else {
    opens_.clear();
    closes_.clear();
  }
  commentStart_ = facts.commentStart > 0 ? facts.commentStart : Length();
  hasDim_ = facts.dim;
  hasPrivate_ = facts.isPrivate;
}

void CodeLine::Read(std::string_view line) {
  line_ = line;
  const std::size_t size = line.size();
  bool ascii = true;
  for (char c : line) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  ReadChars(ascii);
  const auto columnOf = [&](std::size_t byte) {  // 1-based column of a character's byte
    if (ascii_) return static_cast<int>(byte) + 1;
    return static_cast<int>(std::lower_bound(charStarts_.begin(), charStarts_.end(), byte) -
                            charStarts_.begin()) + 1;
  };
  const int length = Length();
  ReadStrings();

  // The comment start: the first "Rem" between blanks (or the line's ends), else the
  // line's length; an earlier apostrophe anywhere (even inside a literal) wins.
  commentStart_ = length;
  for (std::size_t k = line.find("Rem"); k != kNotFound; k = line.find("Rem", k + 1)) {
    if ((k == 0 || line[k - 1] == ' ') && (k + 3 == size || line[k + 3] == ' ')) {
      commentStart_ = columnOf(k);
      break;
    }
  }
  const std::size_t apostrophe = line.find('\'');
  if (apostrophe != kNotFound) commentStart_ = std::min(commentStart_, columnOf(apostrophe));

  hasDim_ = LineContains(line, " Dim ");
  hasPrivate_ = LineContains(line, " Private ");
}

std::size_t CodeLine::CharStart(int column) const {
  if (column < 1) return kNone;
  const auto i = static_cast<std::size_t>(column - 1);
  if (ascii_) return i < line_.size() ? i : kNone;
  return i < charStarts_.size() ? charStarts_[i] : kNone;
}

bool CodeLine::InsideString(std::size_t byte) const {
  // The literals do not overlap: only the last one opened before the byte can hold it.
  const auto after = std::lower_bound(opens_.begin(), opens_.end(), byte);
  if (after == opens_.begin()) return false;
  const std::size_t k = static_cast<std::size_t>(after - opens_.begin()) - 1;
  return closes_[k] == kClosedNever || byte < closes_[k];
}

bool CodeLine::IsCodeOccurrence(int startColumn, int endColumn) const {
  if (startColumn < 1) return false;
  // Joined to a longer name by an underscore.
  if (startColumn > 1) {
    const std::size_t before = CharStart(startColumn - 1);
    if (before != kNone && line_[before] == '_') return false;
  }
  const std::size_t after = CharStart(endColumn);
  if (after != kNone && line_[after] == '_') return false;
  // Inside a string literal.
  const std::size_t start = CharStart(startColumn);
  if (start != kNone && InsideString(start)) return false;
  // Before the comment start.
  return commentStart_ >= startColumn;
}

bool CodeLine::PrecededByAs(int column) const {
  std::size_t start = CharStart(column);
  if (start == kNone) start = line_.size();
  // " As " is ASCII, so it stands before the character exactly when these bytes spell it.
  char before[4] = {' ', ' ', ' ', ' '};
  const std::size_t take = std::min<std::size_t>(start, 4);
  for (std::size_t i = 0; i < take; ++i) before[4 - take + i] = line_[start - take + i];
  return std::string_view(before, 4) == " As ";
}

}  // namespace plixo
