#pragma once
// The code lines of one module as the code window shows them, UTF-8, in one buffer.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class CodeText {
 public:
  void AddLine(std::string_view line) { NewLine().append(line); }
  /// Starts a line and gives the buffer to append its text to (UTF-8, no line end), up
  /// to the next NewLine or AddLine.
  std::string& NewLine() {
    starts_.push_back(static_cast<std::uint32_t>(text_.size()));
    return text_;
  }
  int LineCount() const { return static_cast<int>(starts_.size()); }
  /// 1 to LineCount.
  std::string_view Line(int line) const {
    const size_t i = static_cast<size_t>(line - 1);
    const size_t end = i + 1 < starts_.size() ? starts_[i + 1] : text_.size();
    return std::string_view(text_).substr(starts_[i], end - starts_[i]);
  }
  size_t ByteSize() const { return text_.size(); }
  void Reserve(size_t bytes, size_t lines) {
    text_.reserve(bytes);
    starts_.reserve(lines);
  }
  /// Gives back room reserved beyond a sixteenth of the text (a copy of the text).
  void Trim() {
    if (text_.capacity() - text_.size() > text_.size() / 16) text_.shrink_to_fit();
    starts_.shrink_to_fit();
  }

 private:
  std::string text_;
  std::vector<std::uint32_t> starts_;
};

}  // namespace host
