#pragma once
// Index of the words of a module, for whole-word Find without scanning the lines.
//
// A word is a maximal run of word characters (IsWordChar); it is stored once, folded,
// with the sorted character offsets of its occurrences. Every line occupies its
// characters plus one separator in that offset space, so an offset names a line (by
// binary search over the line starts) and a column at once. Memory: 4 bytes per word
// occurrence and per line, plus each distinct word once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/code_text.h"

namespace host {

class WordIndex {
 public:
  /// Reads `text`, which must stay alive and unchanged as long as the index is used.
  /// Throws std::length_error for a text of more than 4 G characters.
  explicit WordIndex(const CodeText& text);

  /// Find with whole word, semantics as in plain_find.h. A target that holds at least one
  /// word character is answered from the index; one without (such as "=") by PlainFind.
  bool FindWholeWord(std::string_view target, int& startLine, int& startColumn, int& endLine,
                     int& endColumn, bool matchCase) const;

  size_t WordCount() const { return wordStart_.size() - 1; }
  size_t OccurrenceCount() const { return postings_.size(); }
  /// Bytes held by the index (not counting the text).
  size_t MemoryBytes() const;

 private:
  struct Anchor {
    std::uint32_t word;
    std::uint32_t offsetInTarget;  // characters before the word in the target
  };

  std::uint32_t Intern(std::string_view key, std::uint64_t hash);
  /// The word's id, or UINT32_MAX when the module does not hold it.
  std::uint32_t Lookup(std::string_view key) const;
  void Grow();
  std::string_view Word(std::uint32_t id) const {
    return std::string_view(words_).substr(wordStart_[id], wordStart_[id + 1] - wordStart_[id]);
  }
  /// Line (0-based) holding the offset.
  size_t LineOf(std::uint32_t offset) const;
  std::uint32_t OffsetOf(int line, int column) const;

  const CodeText& text_;
  std::vector<std::uint32_t> lineStart_;    // per line, then the end of the last one
  std::string words_;                       // the folded words back to back
  std::vector<std::uint32_t> wordStart_;    // per word, then the end of the last one
  std::vector<std::uint32_t> wordHash_;     // per word
  std::vector<std::uint32_t> slots_;        // open addressing: word + 1, 0 when free
  std::vector<std::uint32_t> postingStart_; // per word, then the end of the last one
  std::vector<std::uint32_t> postings_;     // offsets, ascending per word
};

}  // namespace host
