#include "host/word_index.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>

#include <pthread.h>

#include "host/plain_find.h"
#include "host/text_chars.h"

namespace host {

namespace {

constexpr std::uint32_t kNone = UINT32_MAX;
/// A slot holds the word's id + 1 in its low half and the high half of the word's hash.
constexpr std::uint64_t kSlotHashBits = 0xFFFFFFFF00000000ull;

// A word is kept as its folded bytes in chunks of eight, the last one padded with zero
// bytes (no word holds a zero byte), and hashed chunk by chunk; the end mixes the low
// bits that pick the slot.
inline std::uint64_t HashStep(std::uint64_t h, std::uint64_t chunk) {
  h = (h ^ chunk) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}
inline std::uint64_t HashFinish(std::uint64_t h) {
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 32);
}

std::uint64_t HashChunks(const std::uint64_t* chunks, size_t count) {
  std::uint64_t h = count;
  for (size_t i = 0; i < count; ++i) h = HashStep(h, chunks[i]);
  return HashFinish(h);
}

/// The chunks of a folded word.
void WordChunks(std::string_view key, std::vector<std::uint64_t>& chunks) {
  chunks.assign((key.size() + 7) / 8, 0);
  std::memcpy(chunks.data(), key.data(), key.size());
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHigh = 0x8080808080808080ull;

/// 0x80 in each byte of `x` below 0x80 that lies in [lo, hi].
constexpr std::uint64_t AsciiBytesIn(std::uint64_t x, unsigned lo, unsigned hi) {
  const std::uint64_t low7 = x & ~kHigh;
  return (low7 + kOnes * (0x80 - lo)) & ~(low7 + kOnes * (0x7F - hi)) & ~x & kHigh;
}
/// 0x80 in each byte of `x` that is an ASCII letter or digit, the word characters of ASCII.
constexpr std::uint64_t AsciiWordBytes(std::uint64_t x) {
  return AsciiBytesIn(x, '0', '9') | AsciiBytesIn(x, 'A', 'Z') | AsciiBytesIn(x, 'a', 'z');
}
constexpr std::uint64_t AsciiUpperBytes(std::uint64_t x) { return AsciiBytesIn(x, 'A', 'Z'); }

/// The word characters of ASCII and their folded forms, as IsWordChar and FoldCase give them.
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
const AsciiTables kBytes;

/// Words of up to this many chunks are folded without a buffer on the heap.
constexpr size_t kShortChunks = 8;

}  // namespace

WordIndex::WordIndex(const CodeText& text) : text_(text) {
  static std::atomic<std::uint64_t> serials{0};
  serial_ = ++serials;
  const int lines = text.LineCount();
  lineStart_.reserve(static_cast<size_t>(lines) + 1);
  lineMarks_.reserve(static_cast<size_t>(lines));
  wordStart_.push_back(0);
  slots_.assign(1024, 0);

  std::vector<std::uint32_t> ids;
  std::vector<std::uint32_t> offsets;
  ids.reserve(text.ByteSize() / 6 + 16);
  offsets.reserve(text.ByteSize() / 6 + 16);

  std::uint64_t shortKey[kShortChunks];
  std::string key;
  std::vector<std::uint64_t> keyChunks;
  std::uint64_t offset = 0;
  for (int line = 1; line <= lines; ++line) {
    lineStart_.push_back(static_cast<std::uint32_t>(offset));
    const std::string_view s = text.Line(line);
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t size = s.size();
    // What the search for uses asks of the line, found on the way (see LineMarks).
    bool ascii = true;
    bool quotes = false;
    bool dim = false;
    bool isPrivate = false;
    std::uint64_t rem = 0;         // column of the first "Rem" between blanks or line ends
    std::uint64_t apostrophe = 0;  // column of the first apostrophe
    // A word from byte `from` to `to` at 0-based column `at`: a keyword between blanks?
    auto keyword = [&](size_t from, size_t to, std::uint64_t at) {
      const size_t n = to - from;
      if ((n != 3 && n != 7) || (from > 0 && p[from - 1] != ' ')) return;
      const bool blankAfter = to < size && p[to] == ' ';
      if (n == 7) {
        isPrivate = isPrivate || (blankAfter && std::memcmp(p + from, "Private", 7) == 0);
      } else if (std::memcmp(p + from, "Rem", 3) == 0) {
        if (rem == 0 && (blankAfter || to == size)) rem = at + 1;
      } else {
        dim = dim || (blankAfter && std::memcmp(p + from, "Dim", 3) == 0);
      }
    };
    // Eight bytes from `at`, zero past the line's end.
    auto load = [&](size_t at) {
      std::uint64_t x = 0;
      if (at + 8 <= size) {
        std::memcpy(&x, p + at, 8);
      } else {
        for (size_t i = at; i < size; ++i) x |= std::uint64_t{p[i]} << (8 * (i - at));
      }
      return x;
    };
    size_t pos = 0;
    std::uint64_t column = 0;
    while (pos < size) {
      // Up to the next word character or non-ASCII byte, eight bytes at a time.
      const std::uint64_t x = load(pos);
      const std::uint64_t interesting =
          AsciiWordBytes(x) | (x & kHigh) | AsciiBytesIn(x, '"', '"') | AsciiBytesIn(x, '\'', '\'');
      if (interesting == 0) {
        const size_t step = std::min<size_t>(8, size - pos);
        pos += step;
        column += step;
        continue;
      }
      const size_t skip = static_cast<size_t>(std::countr_zero(interesting)) / 8;
      pos += skip;
      column += skip;
      if (pos >= size) break;
      if (p[pos] == '"' || p[pos] == '\'') {
        if (p[pos] == '"') {
          quotes = true;
        } else if (apostrophe == 0) {
          apostrophe = column + 1;
        }
        ++pos;
        ++column;
        continue;
      }
      const std::uint64_t wordColumn = column;
      const size_t wordPos = pos;

      if (p[pos] < 0x80) {
        // An ASCII run of word characters: folded into chunks, in registers.
        size_t count = 0;
        size_t length = 0;
        for (;;) {
          const std::uint64_t y = load(pos);
          const std::uint64_t word = AsciiWordBytes(y);
          const std::uint64_t stop = ~word & kHigh;
          const size_t n = stop == 0 ? 8 : static_cast<size_t>(std::countr_zero(stop)) / 8;
          if (n == 0) break;
          std::uint64_t folded = y + ((word & AsciiUpperBytes(y)) >> 2);
          if (n < 8) folded &= (std::uint64_t{1} << (8 * n)) - 1;
          if (count < kShortChunks) shortKey[count] = folded;
          ++count;
          pos += n;
          length += n;
          if (n < 8) break;
        }
        // The word ends here unless a non-ASCII word character goes on with it.
        bool ends = count <= kShortChunks;
        if (ends && pos < size && p[pos] >= 0x80) {
          size_t next = pos;
          ends = !IsWordChar(DecodeUtf8(s, next));
        }
        if (ends) {
          ids.push_back(Intern(shortKey, count, HashChunks(shortKey, count)));
          offsets.push_back(static_cast<std::uint32_t>(offset + wordColumn));
          keyword(wordPos, pos, wordColumn);
          column += length;
          continue;
        }
        pos = wordPos;
      } else {
        ascii = false;
        size_t next = pos;
        if (!IsWordChar(DecodeUtf8(s, next))) {
          pos = next;
          ++column;
          continue;
        }
      }
      // A word with letters beyond ASCII, or a very long one: character by character.
      key.clear();
      while (pos < size) {
        if (p[pos] < 0x80) {
          if (!kBytes.word[p[pos]]) break;
          key.push_back(kBytes.lower[p[pos]]);
          ++pos;
        } else {
          ascii = false;
          size_t next = pos;
          const char32_t cp = DecodeUtf8(s, next);
          if (!IsWordChar(cp)) break;
          AppendUtf8(key, FoldCase(cp));
          pos = next;
        }
        ++column;
      }
      WordChunks(key, keyChunks);
      ids.push_back(Intern(keyChunks.data(), keyChunks.size(), HashChunks(keyChunks.data(), keyChunks.size())));
      offsets.push_back(static_cast<std::uint32_t>(offset + wordColumn));
      keyword(wordPos, pos, wordColumn);
    }
    {
      std::uint64_t comment = rem;
      if (apostrophe != 0 && (comment == 0 || apostrophe < comment)) comment = apostrophe;
      std::uint32_t marks = (ascii ? kAscii : 0) | (quotes ? kQuotes : 0) | (dim ? kDim : 0) |
                            (isPrivate ? kPrivate : 0);
      if (comment <= kCommentMask) {
        marks |= static_cast<std::uint32_t>(comment);
      } else {
        marks |= kUnknown;
      }
      lineMarks_.push_back(marks);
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
  auto place = [&](auto& postings) {
    using Offset = typename std::remove_reference_t<decltype(postings)>::value_type;
    postings.resize(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) postings[cursor[ids[i]]++] = static_cast<Offset>(offsets[i]);
  };
  if (lineStart_.back() <= kShortOffsets) {
    place(shortPostings_);
  } else {
    place(postings_);
  }
  words_.shrink_to_fit();
  wordStart_.shrink_to_fit();
  // The table for lookups keeps the words where the building left them, without their
  // hash bits: a lookup probes the same places and compares the words themselves.
  auto keep = [&](auto& table) {
    using Slot = typename std::remove_reference_t<decltype(table)>::value_type;
    table.resize(slots_.size());
    for (size_t i = 0; i < slots_.size(); ++i) table[i] = static_cast<Slot>(slots_[i]);
  };
  if (words <= UINT16_MAX) {
    keep(shortTable_);
  } else {
    keep(table_);
  }
  std::vector<std::uint64_t>().swap(slots_);
}

std::string_view WordIndex::Word(size_t id) const {
  const std::uint32_t begin = wordStart_[id];
  const std::uint32_t count = wordStart_[id + 1] - begin;
  if (count == 0) return {};
  const char* bytes = reinterpret_cast<const char*>(words_.data() + begin);
  // The last chunk is padded with zero bytes, which no word holds.
  const std::uint64_t last = words_[begin + count - 1];
  const size_t tail = 8 - static_cast<size_t>(std::countl_zero(last)) / 8;
  return std::string_view(bytes, 8 * (static_cast<size_t>(count) - 1) + tail);
}

WordIndex::LineMarks WordIndex::MarksOf(int line) const {
  const std::uint32_t marks = lineMarks_[static_cast<size_t>(line - 1)];
  LineMarks m;
  m.known = (marks & kUnknown) == 0;
  m.commentStart = marks & kCommentMask;
  m.ascii = (marks & kAscii) != 0;
  m.quotes = (marks & kQuotes) != 0;
  m.dim = (marks & kDim) != 0;
  m.isPrivate = (marks & kPrivate) != 0;
  return m;
}

bool WordIndex::SameWord(std::uint32_t id, const std::uint64_t* chunks, size_t count) const {
  const std::uint32_t begin = wordStart_[id];
  if (wordStart_[id + 1] - begin != count) return false;
  for (size_t i = 0; i < count; ++i) {
    if (words_[begin + i] != chunks[i]) return false;
  }
  return true;
}

std::uint32_t WordIndex::Intern(const std::uint64_t* chunks, size_t count, std::uint64_t hash) {
  const std::uint64_t high = hash & kSlotHashBits;
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) {
      const auto id = static_cast<std::uint32_t>(WordCount());
      words_.insert(words_.end(), chunks, chunks + count);
      wordStart_.push_back(static_cast<std::uint32_t>(words_.size()));
      slots_[i] = high | (id + 1);
      if (2 * (static_cast<size_t>(id) + 1) > slots_.size()) Grow();
      return id;
    }
    const auto id = static_cast<std::uint32_t>(slot) - 1;
    if ((slot & kSlotHashBits) == high && SameWord(id, chunks, count)) return id;
  }
}

std::uint32_t WordIndex::Lookup(const std::uint64_t* chunks, size_t count,
                                std::uint64_t hash) const {
  return table_.empty() ? LookupIn(shortTable_, chunks, count, hash)
                        : LookupIn(table_, chunks, count, hash);
}

template <typename Slot>
std::uint32_t WordIndex::LookupIn(const std::vector<Slot>& table, const std::uint64_t* chunks,
                                  size_t count, std::uint64_t hash) const {
  const size_t mask = table.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint32_t slot = table[i];
    if (slot == 0) return kNone;
    if (SameWord(slot - 1, chunks, count)) return slot - 1;
  }
}

void WordIndex::Grow() {
  std::vector<std::uint64_t> bigger(slots_.size() * 2, 0);
  const size_t mask = bigger.size() - 1;
  for (const std::uint64_t slot : slots_) {
    if (slot == 0) continue;
    const auto id = static_cast<std::uint32_t>(slot) - 1;
    const std::uint32_t begin = wordStart_[id];
    size_t i = HashChunks(words_.data() + begin, wordStart_[id + 1] - begin) & mask;
    while (bigger[i] != 0) i = (i + 1) & mask;
    bigger[i] = slot;
  }
  slots_.swap(bigger);
}

size_t WordIndex::LineOf(std::uint32_t offset, size_t from) const {
  // Galloping forward from `from`: the occurrences of a search come in ascending order,
  // mostly a few lines on.
  const size_t lines = lineStart_.size() - 1;
  size_t lo = from;  // lineStart_[lo] <= offset
  size_t step = 1;
  size_t hi = lo + 1;
  while (hi < lines && lineStart_[hi] <= offset) {
    lo = hi;
    step *= 2;
    hi = lo + step;
  }
  if (hi > lines) hi = lines;
  return static_cast<size_t>(std::upper_bound(lineStart_.begin() + static_cast<std::ptrdiff_t>(lo) + 1,
                                              lineStart_.begin() + static_cast<std::ptrdiff_t>(hi), offset) -
                             lineStart_.begin()) - 1;
}

std::uint32_t WordIndex::OffsetOf(int line, int column) const {
  // column is 1-based and may lie beyond the line; it is held to the line's separator.
  const std::uint32_t start = lineStart_[static_cast<size_t>(line - 1)];
  const std::uint32_t length = lineStart_[static_cast<size_t>(line)] - start - 1;
  const std::uint64_t within = column < 1 ? 0 : static_cast<std::uint64_t>(column - 1);
  return start + static_cast<std::uint32_t>(std::min<std::uint64_t>(within, length));
}

namespace {

/// This thread's object of type T, made on its first use and deleted when the thread ends.
/// Held by a POSIX thread key (glibc, and winpthreads under MinGW-w64) rather than by a
/// thread_local object with a destructor: with the threads of MinGW-w64 such a destructor
/// runs after the thread's own storage is gone and corrupts the heap. The key's destructor
/// gets the object itself and touches no thread-local storage. The key is deleted with the
/// library (at exit, or when a loaded add-in is unloaded), so that no thread ending later
/// calls into code that is gone; the objects of threads still alive then are left to the
/// process.
template <class T>
class PerThread {
 public:
  PerThread() { made_ = pthread_key_create(&key_, [](void* object) { delete static_cast<T*>(object); }) == 0; }
  ~PerThread() {
    if (made_) pthread_key_delete(key_);
  }
  PerThread(const PerThread&) = delete;
  PerThread& operator=(const PerThread&) = delete;

  T& Get() {
    if (!made_) throw std::runtime_error("no thread key for the word index's search state");
    if (void* object = pthread_getspecific(key_)) return *static_cast<T*>(object);
    auto object = std::make_unique<T>();
    if (pthread_setspecific(key_, object.get()) != 0) throw std::bad_alloc();
    return *object.release();
  }

 private:
  pthread_key_t key_{};
  bool made_ = false;
};

template <class T>
T& ForThisThread() {
  static PerThread<T> perThread;
  return perThread.Get();
}

}  // namespace

const WordIndex::TargetWords& WordIndex::TakeApart(std::string_view target) {
  TargetWords& w = ForThisThread<TargetWords>();
  if (!w.text.empty() && w.text == target) return w;
  w.text.assign(target);
  w.wanted.clear();
  w.folded.clear();
  for (size_t pos = 0; pos < target.size();) {
    const auto byte = static_cast<unsigned char>(target[pos]);
    const char32_t c = byte < 0x80 ? (++pos, char32_t{byte}) : DecodeUtf8(target, pos);
    w.wanted.push_back(c);
    w.folded.push_back(byte < 0x80 ? static_cast<char32_t>(kBytes.lower[byte]) : FoldCase(c));
  }
  const size_t m = w.wanted.size();
  w.words.clear();
  w.chunks.clear();
  w.singleWord = false;
  std::string& key = w.scratch;
  for (size_t i = 0; i < m;) {
    if (!IsWordChar(w.folded[i])) {
      ++i;
      continue;
    }
    const size_t begin = i;
    key.clear();
    for (; i < m && IsWordChar(w.folded[i]); ++i) AppendUtf8(key, w.folded[i]);
    const size_t start = w.chunks.size();
    const size_t count = (key.size() + 7) / 8;
    w.chunks.resize(start + count, 0);
    std::memcpy(w.chunks.data() + start, key.data(), key.size());
    w.words.push_back(TargetWords::Word{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(start),
                                        static_cast<std::uint32_t>(count),
                                        HashChunks(w.chunks.data() + start, count)});
    w.singleWord = begin == 0 && i == m;
  }
  return w;
}

const WordIndex::Target& WordIndex::Prepare(std::string_view target) const {
  // The target searched last on this thread, and the index it was searched in.
  Target& t = ForThisThread<Target>();
  if (t.searchedIn == serial_ && t.text == target) return t;
  const TargetWords& words = TakeApart(target);
  t.text = words.text;
  t.length = words.wanted.size();
  t.singleWord = words.singleWord;
  // Every word of the target is a whole word of the line in a match: inside the target
  // non-word characters bound it, at its edges the whole-word rule does. The rarest one
  // is the anchor.
  t.anchor = Anchor{kNone, 0};
  t.ok = true;
  size_t anchorCount = SIZE_MAX;
  for (const TargetWords::Word& word : words.words) {
    const std::uint32_t id = Lookup(words.chunks.data() + word.chunkStart, word.chunkCount, word.hash);
    if (id == kNone) {
      t.ok = false;
      break;
    }
    const size_t count = postingStart_[id + 1] - postingStart_[id];
    if (count < anchorCount) {
      anchorCount = count;
      t.anchor = Anchor{id, word.begin};
    }
  }
  t.searchedIn = serial_;
  return t;
}

const WordIndex::Target& WordIndex::PrepareWord(std::uint32_t word, std::string_view target) const {
  Target& t = ForThisThread<Target>();
  if (t.searchedIn == serial_ && t.text == target) return t;
  t.text.assign(target);
  t.length = CountChars(target);
  t.singleWord = true;
  t.anchor = Anchor{word, 0};
  t.ok = true;
  t.searchedIn = serial_;
  return t;
}

bool WordIndex::FindWord(std::uint32_t word, std::string_view target, int& startLine, int& startColumn,
                         int& endLine, int& endColumn) const {
  if (target.empty() || word >= WordCount()) return false;
  return FindPrepared(PrepareWord(word, target), target, startLine, startColumn, endLine, endColumn, false);
}

bool WordIndex::FindWholeWord(std::string_view target, int& startLine, int& startColumn,
                              int& endLine, int& endColumn, bool matchCase) const {
  if (target.empty()) return false;
  return FindPrepared(Prepare(target), target, startLine, startColumn, endLine, endColumn, matchCase);
}

bool WordIndex::FindPrepared(const Target& t, std::string_view target, int& startLine, int& startColumn,
                             int& endLine, int& endColumn, bool matchCase) const {
  SearchRange range;
  if (!NormalizeRange(text_, startLine, startColumn, endLine, endColumn, range)) return false;
  if (!t.ok) return false;
  const Anchor anchor = t.anchor;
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

  if (!shortPostings_.empty()) {
    return FindFrom(shortPostings_, target, t, range, from, to, startLine, startColumn, endLine,
                    endColumn, matchCase);
  }
  return FindFrom(postings_, target, t, range, from, to, startLine, startColumn, endLine,
                  endColumn, matchCase);
}

template <typename Offset>
bool WordIndex::FindFrom(const std::vector<Offset>& postings, std::string_view target,
                         const Target& t, const SearchRange& range, std::uint64_t from,
                         std::uint64_t to, int& startLine, int& startColumn, int& endLine,
                         int& endColumn, bool matchCase) const {
  const Anchor anchor = t.anchor;
  const size_t m = t.length;
  // The characters are compared only where the word index does not settle a match.
  const TargetWords* w = !t.singleWord || matchCase ? &TakeApart(target) : nullptr;
  const auto first = postings.begin() + postingStart_[anchor.word];
  const auto last = postings.begin() + postingStart_[anchor.word + 1];
  auto it = std::lower_bound(first, last, from + anchor.offsetInTarget);

  size_t hint = static_cast<size_t>(range.firstLine - 1);
  size_t cachedLine = SIZE_MAX;
  std::vector<char32_t> chars;
  for (; it != last; ++it) {
    if (*it < anchor.offsetInTarget) continue;
    const std::uint64_t begin = *it - anchor.offsetInTarget;
    const std::uint64_t end = begin + m;
    if (end > to) return false;
    const size_t line = LineOf(*it, hint);
    hint = line;
    const std::uint64_t lineBegin = lineStart_[line];
    const std::uint64_t lineEnd = lineStart_[line + 1] - 1;
    if (begin < lineBegin || end > lineEnd) continue;
    const size_t column = static_cast<size_t>(begin - lineBegin);
    if (w != nullptr) {
      bool same = true;
      bool joined;
      if ((lineMarks_[line] & kAscii) != 0) {
        // One byte per column: no decoding.
        const std::string_view s = text_.Line(static_cast<int>(line) + 1);
        const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + column;
        for (size_t i = 0; i < m && same; ++i) {
          same = matchCase ? char32_t{p[i]} == w->wanted[i]
                           : static_cast<char32_t>(kBytes.lower[p[i]]) == w->folded[i];
        }
        joined = (column > 0 && kBytes.word[p[-1]]) ||
                 (column + m < s.size() && kBytes.word[p[m]]);
      } else {
        if (line != cachedLine) {
          chars = DecodeAll(text_.Line(static_cast<int>(line) + 1));
          cachedLine = line;
        }
        for (size_t i = 0; i < m && same; ++i) {
          const char32_t c = chars[column + i];
          same = matchCase ? c == w->wanted[i] : FoldCase(c) == w->folded[i];
        }
        joined = (column > 0 && IsWordChar(chars[column - 1])) ||
                 (column + m < chars.size() && IsWordChar(chars[column + m]));
      }
      if (!same || joined) continue;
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
  return bytes(lineStart_) + bytes(words_) + bytes(wordStart_) + bytes(table_) +
         bytes(shortTable_) + bytes(postingStart_) + bytes(postings_) + bytes(shortPostings_) +
         bytes(lineMarks_);
}

}  // namespace host
