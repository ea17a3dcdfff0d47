#include "host/word_index.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "host/plain_find.h"
#include "host/text_chars.h"

namespace host {

namespace {

constexpr std::uint32_t kNone = UINT32_MAX;

// FNV-1a over the bytes, so that the build can hash a word while folding it, then mixed
// for the low bits that pick the slot.
constexpr std::uint64_t kHashStart = 0xCBF29CE484222325ull;
inline std::uint64_t HashStep(std::uint64_t h, unsigned char b) { return (h ^ b) * 0x100000001B3ull; }
inline std::uint64_t HashFinish(std::uint64_t h) {
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 32);
}

std::uint64_t HashBytes(std::string_view key) {
  std::uint64_t h = kHashStart;
  for (char c : key) h = HashStep(h, static_cast<unsigned char>(c));
  return HashFinish(h);
}

struct AsciiTables {
  bool word[128];
  char lower[128];
  AsciiTables() {
    for (int c = 0; c < 128; ++c) {
      word[c] = IsWordChar(static_cast<char32_t>(c));
      lower[c] = static_cast<char>(FoldCase(static_cast<char32_t>(c)));
    }
  }
};
const AsciiTables kAscii;

}  // namespace

WordIndex::WordIndex(const CodeText& text) : text_(text) {
  const int lines = text.LineCount();
  lineStart_.reserve(static_cast<size_t>(lines) + 1);
  wordStart_.push_back(0);
  slots_.assign(1024, 0);

  std::vector<std::uint32_t> ids;
  std::vector<std::uint32_t> offsets;
  ids.reserve(text.ByteSize() / 6 + 16);
  offsets.reserve(text.ByteSize() / 6 + 16);

  std::string key;
  std::uint64_t offset = 0;
  for (int line = 1; line <= lines; ++line) {
    lineStart_.push_back(static_cast<std::uint32_t>(offset));
    const std::string_view s = text.Line(line);
    const size_t size = s.size();
    size_t pos = 0;
    std::uint64_t column = 0;
    while (pos < size) {
      const auto b = static_cast<unsigned char>(s[pos]);
      if (b < 0x80) {
        if (!kAscii.word[b]) {
          ++pos;
          ++column;
          continue;
        }
      } else {
        size_t next = pos;
        if (!IsWordChar(DecodeUtf8(s, next))) {
          pos = next;
          ++column;
          continue;
        }
      }
      const std::uint64_t wordColumn = column;
      key.clear();
      std::uint64_t hash = kHashStart;
      while (pos < size) {
        const auto c = static_cast<unsigned char>(s[pos]);
        if (c < 0x80) {
          if (!kAscii.word[c]) break;
          key.push_back(kAscii.lower[c]);
          hash = HashStep(hash, static_cast<unsigned char>(kAscii.lower[c]));
          ++pos;
        } else {
          size_t next = pos;
          const char32_t cp = DecodeUtf8(s, next);
          if (!IsWordChar(cp)) break;
          const size_t from = key.size();
          AppendUtf8(key, FoldCase(cp));
          for (size_t i = from; i < key.size(); ++i) hash = HashStep(hash, static_cast<unsigned char>(key[i]));
          pos = next;
        }
        ++column;
      }
      ids.push_back(Intern(key, HashFinish(hash)));
      offsets.push_back(static_cast<std::uint32_t>(offset + wordColumn));
    }
    offset += column + 1;
    if (offset >= UINT32_MAX) throw std::length_error("code module too large to index");
  }
  lineStart_.push_back(static_cast<std::uint32_t>(offset));

  // Counting sort by word; occurrences arrive in ascending offset order, so every
  // word's list comes out sorted.
  const size_t words = WordCount();
  postingStart_.assign(words + 1, 0);
  for (std::uint32_t id : ids) ++postingStart_[id + 1];
  for (size_t i = 0; i < words; ++i) postingStart_[i + 1] += postingStart_[i];
  std::vector<std::uint32_t> cursor(postingStart_.begin(), postingStart_.end() - 1);
  postings_.resize(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) postings_[cursor[ids[i]]++] = offsets[i];
  words_.shrink_to_fit();
  wordStart_.shrink_to_fit();
  wordHash_.shrink_to_fit();
}

std::uint32_t WordIndex::Intern(std::string_view key, std::uint64_t hash) {
  const auto h32 = static_cast<std::uint32_t>(hash);
  size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint32_t slot = slots_[i];
    if (slot == 0) {
      const auto id = static_cast<std::uint32_t>(WordCount());
      words_.append(key);
      wordStart_.push_back(static_cast<std::uint32_t>(words_.size()));
      wordHash_.push_back(h32);
      slots_[i] = id + 1;
      if (2 * (static_cast<size_t>(id) + 1) > slots_.size()) Grow();
      return id;
    }
    if (wordHash_[slot - 1] == h32 && Word(slot - 1) == key) return slot - 1;
  }
}

std::uint32_t WordIndex::Lookup(std::string_view key) const {
  const std::uint64_t hash = HashBytes(key);
  const auto h32 = static_cast<std::uint32_t>(hash);
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint32_t slot = slots_[i];
    if (slot == 0) return kNone;
    if (wordHash_[slot - 1] == h32 && Word(slot - 1) == key) return slot - 1;
  }
}

void WordIndex::Grow() {
  std::vector<std::uint32_t> bigger(slots_.size() * 2, 0);
  const size_t mask = bigger.size() - 1;
  for (std::uint32_t id = 0; id < WordCount(); ++id) {
    size_t i = HashBytes(Word(id)) & mask;
    while (bigger[i] != 0) i = (i + 1) & mask;
    bigger[i] = id + 1;
  }
  slots_.swap(bigger);
}

size_t WordIndex::LineOf(std::uint32_t offset) const {
  return static_cast<size_t>(std::upper_bound(lineStart_.begin(), lineStart_.end() - 1, offset) -
                             lineStart_.begin()) - 1;
}

std::uint32_t WordIndex::OffsetOf(int line, int column) const {
  // column is 1-based and may lie beyond the line; it is held to the line's separator.
  const std::uint32_t start = lineStart_[static_cast<size_t>(line - 1)];
  const std::uint32_t length = lineStart_[static_cast<size_t>(line)] - start - 1;
  const std::uint64_t within = column < 1 ? 0 : static_cast<std::uint64_t>(column - 1);
  return start + static_cast<std::uint32_t>(std::min<std::uint64_t>(within, length));
}

bool WordIndex::FindWholeWord(std::string_view target, int& startLine, int& startColumn,
                              int& endLine, int& endColumn, bool matchCase) const {
  SearchRange range;
  if (target.empty() ||
      !NormalizeRange(text_, startLine, startColumn, endLine, endColumn, range)) {
    return false;
  }
  const std::vector<char32_t> wanted = DecodeAll(target);
  std::vector<char32_t> folded(wanted.size());
  for (size_t i = 0; i < wanted.size(); ++i) folded[i] = FoldCase(wanted[i]);
  const size_t m = wanted.size();

  // Every word of the target is a whole word of the line in a match: inside the target
  // non-word characters bound it, at its edges the whole-word rule does. The rarest one
  // is the anchor.
  Anchor anchor{kNone, 0};
  size_t anchorCount = SIZE_MAX;
  bool singleWord = false;
  std::string key;
  for (size_t i = 0; i < m;) {
    if (!IsWordChar(folded[i])) {
      ++i;
      continue;
    }
    const size_t begin = i;
    key.clear();
    for (; i < m && IsWordChar(folded[i]); ++i) AppendUtf8(key, folded[i]);
    const std::uint32_t id = Lookup(key);
    if (id == kNone) return false;
    const size_t count = postingStart_[id + 1] - postingStart_[id];
    if (count < anchorCount) {
      anchorCount = count;
      anchor = Anchor{id, static_cast<std::uint32_t>(begin)};
    }
    singleWord = begin == 0 && i == m;
  }
  if (anchor.word == kNone) {
    return PlainFind(text_, target, startLine, startColumn, endLine, endColumn, true, matchCase);
  }

  const std::uint64_t from = OffsetOf(range.firstLine, range.firstColumn);
  std::uint64_t to = lineStart_.back();  // occurrences must end by here
  if (range.lastLine < text_.LineCount() || range.lastEndColumn != INT_MAX) {
    to = range.lastEndColumn == INT_MAX
             ? lineStart_[static_cast<size_t>(range.lastLine)] - 1
             : OffsetOf(range.lastLine, range.lastEndColumn);
  }

  const auto first = postings_.begin() + postingStart_[anchor.word];
  const auto last = postings_.begin() + postingStart_[anchor.word + 1];
  auto it = std::lower_bound(first, last, from + anchor.offsetInTarget);

  size_t cachedLine = SIZE_MAX;
  std::vector<char32_t> chars;
  for (; it != last; ++it) {
    if (*it < anchor.offsetInTarget) continue;
    const std::uint64_t begin = *it - anchor.offsetInTarget;
    const std::uint64_t end = begin + m;
    if (end > to) return false;
    const size_t line = LineOf(*it);
    const std::uint64_t lineBegin = lineStart_[line];
    const std::uint64_t lineEnd = lineStart_[line + 1] - 1;
    if (begin < lineBegin || end > lineEnd) continue;
    const size_t column = static_cast<size_t>(begin - lineBegin);
    if (!singleWord || matchCase) {
      if (line != cachedLine) {
        chars = DecodeAll(text_.Line(static_cast<int>(line) + 1));
        cachedLine = line;
      }
      bool same = true;
      for (size_t i = 0; i < m && same; ++i) {
        const char32_t c = chars[column + i];
        same = matchCase ? c == wanted[i] : FoldCase(c) == folded[i];
      }
      if (!same) continue;
      if ((column > 0 && IsWordChar(chars[column - 1])) ||
          (column + m < chars.size() && IsWordChar(chars[column + m]))) {
        continue;
      }
    }
    startLine = static_cast<int>(line) + 1;
    endLine = startLine;
    startColumn = static_cast<int>(column) + 1;
    endColumn = static_cast<int>(column + m) + 1;
    return true;
  }
  return false;
}

size_t WordIndex::MemoryBytes() const {
  auto bytes = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
  return bytes(lineStart_) + words_.capacity() + bytes(wordStart_) + bytes(wordHash_) +
         bytes(slots_) + bytes(postingStart_) + bytes(postings_);
}

}  // namespace host
