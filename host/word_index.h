#pragma once
// Index of the words of a module, for whole-word Find without scanning the lines.
//
// A word is a maximal run of word characters (IsWordChar); it is stored once, folded,
// with the sorted character offsets of its occurrences. Every line occupies its
// characters plus one separator in that offset space, so an offset names a line (by
// binary search over the line starts) and a column at once. Memory: 8 bytes per line,
// 2 bytes per word occurrence in a module of at most 64 K characters (4 in a larger one),
// plus each distinct word once and its place in the lookup table.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/code_text.h"

namespace host {

struct SearchRange;

class WordIndex {
  // Words are compared and hashed as 64-bit chunks of their bytes.
  static_assert(std::endian::native == std::endian::little);

 public:
  /// Reads `text`, which must stay alive and unchanged as long as the index is used.
  /// Throws std::length_error for a text of more than 4 G characters.
  explicit WordIndex(const CodeText& text);

  /// Find with whole word, semantics as in plain_find.h. A target that holds at least one
  /// word character is answered from the index; one without (such as "=") by PlainFind.
  /// What a target comes to (its characters, its rarest word) is kept per thread for the
  /// next call with the same target on the same index; any number of threads may search
  /// one index at once.
  bool FindWholeWord(std::string_view target, int& startLine, int& startColumn, int& endLine,
                     int& endColumn, bool matchCase) const;
  /// The same without match case for a target of one word that folds to the word with this
  /// id (as ForEachWord numbers them), which is then not looked up.
  bool FindWord(std::uint32_t word, std::string_view target, int& startLine, int& startColumn, int& endLine,
                int& endColumn) const;

  size_t WordCount() const { return wordStart_.size() - 1; }
  /// Calls onWord(folded, count, id) for every distinct word, in the order first met: the
  /// word folded (UTF-8), how often it stands, and its id (0, 1, 2, ...).
  template <class OnWord>
  void ForEachWord(OnWord&& onWord) const {
    for (size_t id = 0; id < WordCount(); ++id) {
      onWord(Word(id), postingStart_[id + 1] - postingStart_[id], static_cast<std::uint32_t>(id));
    }
  }
  /// The folded word with this id (0 to WordCount() - 1).
  std::string_view Word(size_t id) const;

  /// What a search for uses asks of a line, found while its words were read.
  struct LineMarks {
    bool known = false;             ///< false for a line too long to keep its comment start
    std::uint32_t commentStart = 0;  ///< column of the first "Rem" between blanks or line
                                     ///< ends, or of an earlier apostrophe; 0 for none
    bool ascii = false;              ///< only ASCII bytes
    bool quotes = false;             ///< holds a double quote
    bool dim = false;                ///< " " + line holds " Dim "
    bool isPrivate = false;          ///< " " + line holds " Private "
  };
  /// Line 1 to the text's LineCount.
  LineMarks MarksOf(int line) const;
  size_t OccurrenceCount() const { return postings_.size() + shortPostings_.size(); }
  /// Bytes held by the index (not counting the text).
  size_t MemoryBytes() const;

 private:
  struct Anchor {
    std::uint32_t word;
    std::uint32_t offsetInTarget;  // characters before the word in the target
  };

  /// `chunks`: the folded word in pieces of eight bytes (see WordChunks).
  std::uint32_t Intern(const std::uint64_t* chunks, size_t count, std::uint64_t hash);
  void Grow();
  bool SameWord(std::uint32_t id, const std::uint64_t* chunks, size_t count) const;
  /// The words of a target, as the index looks words up: its characters, and for each
  /// word its first character, its folded chunks and their hash. The same for every
  /// module, so the one taken apart last is kept per thread.
  struct TargetWords {
    std::string text;
    std::vector<char32_t> wanted;
    std::vector<char32_t> folded;
    struct Word {
      std::uint32_t begin;       // characters before the word in the target
      std::uint32_t chunkStart;  // in chunks
      std::uint32_t chunkCount;
      std::uint64_t hash;
    };
    std::vector<Word> words;
    std::vector<std::uint64_t> chunks;
    bool singleWord = false;  // one word, the whole target
    std::string scratch;      // a folded word on its way to chunks
  };
  static const TargetWords& TakeApart(std::string_view target);
  /// A target in this module; `ok` false when some word of it is not in the module
  /// (nothing can match), `anchor.word` kNone when it holds no word character.
  struct Target {
    std::string text;
    size_t length = 0;  // in characters
    Anchor anchor{};
    bool singleWord = false;
    bool ok = false;
    std::uint64_t searchedIn = 0;  // the index it was prepared for (its serial_; 0 none)
  };
  const Target& Prepare(std::string_view target) const;
  const Target& PrepareWord(std::uint32_t word, std::string_view target) const;
  bool FindPrepared(const Target& t, std::string_view target, int& startLine, int& startColumn, int& endLine,
                    int& endColumn, bool matchCase) const;
  /// The word's id, or UINT32_MAX when the module does not hold it.
  std::uint32_t Lookup(const std::uint64_t* chunks, size_t count, std::uint64_t hash) const;
  template <typename Slot>
  std::uint32_t LookupIn(const std::vector<Slot>& table, const std::uint64_t* chunks, size_t count,
                         std::uint64_t hash) const;
  /// The search from `from` on, over the anchor's occurrences in `postings`.
  template <typename Offset>
  bool FindFrom(const std::vector<Offset>& postings, std::string_view target, const Target& t,
                const SearchRange& range, std::uint64_t from, std::uint64_t to, int& startLine,
                int& startColumn, int& endLine, int& endColumn, bool matchCase) const;
  /// Line (0-based) holding the offset, looked for from line `from` on, whose start must
  /// not lie after the offset.
  size_t LineOf(std::uint32_t offset, size_t from) const;
  std::uint32_t OffsetOf(int line, int column) const;

  const CodeText& text_;
  std::vector<std::uint32_t> lineStart_;    // per line, then the end of the last one
  std::vector<std::uint64_t> words_;        // the folded words back to back, in chunks
  std::vector<std::uint32_t> wordStart_;    // per word its first chunk, then the end
  // Open addressing, while the index is built: hash bits | word + 1; 0 free.
  std::vector<std::uint64_t> slots_;
  // The same places afterwards, for lookups: word + 1; 0 free. In 16 bits when every
  // word + 1 fits (shortTable_; the other one is empty), else in 32.
  std::vector<std::uint32_t> table_;
  std::vector<std::uint16_t> shortTable_;
  std::vector<std::uint32_t> postingStart_; // per word, then the end of the last one
  // Offsets, ascending per word: in 16 bits when every offset fits (shortPostings_; the
  // other one is empty), else in 32.
  static constexpr std::uint32_t kShortOffsets = 0x10000;
  std::vector<std::uint32_t> postings_;
  std::vector<std::uint16_t> shortPostings_;
  // Per line: its LineMarks, the comment start in the low bits.
  static constexpr std::uint32_t kCommentMask = 0x00FFFFFF;
  static constexpr std::uint32_t kAscii = 1u << 24;
  static constexpr std::uint32_t kQuotes = 1u << 25;
  static constexpr std::uint32_t kDim = 1u << 26;
  static constexpr std::uint32_t kPrivate = 1u << 27;
  static constexpr std::uint32_t kUnknown = 1u << 28;
  std::vector<std::uint32_t> lineMarks_;
  std::uint64_t serial_;                    // tells this index from every other one
};

}  // namespace host
