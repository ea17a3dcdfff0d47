/*
 * Builds an index from the folded word parts of registered names to the components whose code
 * holds them, so that a name is looked up without reading code again. AddName fills two
 * open-addressing tables, one of names and one of words. ScanCode, or Count or CountWord followed
 * by Merge, then appends component ordinals and counts to each word's lists. The lookups intersect
 * those lists and keep the result in the name's entry. The order is therefore names, scan,
 * lookups: a name of several words keeps the candidates worked out at its first lookup.
 */
#include "analysis/name_presence.h"

#include <algorithm>

#include "analysis/parallel.h"

namespace plixo {
namespace {

// Start value and multiplier of the byte hash. Hash and CountWords both run this loop and must
// agree, or words in the code would miss their table entries.
constexpr std::uint64_t kOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kPrime = 0x100000001b3ull;
constexpr std::uint32_t kNoWord = UINT32_MAX;

constexpr bool IsAsciiWordChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr char FoldAscii(unsigned char c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// Spreads the hash over all 64 bits, because separate parts of it are used: the low bits pick a
// table slot, bits 32 to 41 a filter element and the top six a bit in it.
inline std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 32;
  return h;
}

}  // namespace

// Case counts here: words are folded before hashing, names are not, so "Form1" and "form1" are two
// names that share one word.
std::uint64_t NamePresence::Hash(std::string_view text) {
  std::uint64_t h = kOffset;
  for (unsigned char c : text) h = (h ^ c) * kPrime;
  return Mix(h);
}

void NamePresence::Clear() {
  wordText_.clear();
  // One leading 0 must remain: AddWord appends only the end of each word, and word id runs from
  // wordStart_[id] to wordStart_[id + 1].
  wordStart_.assign(1, 0);
  wordHash_.clear();
  wordFilter_.fill(0);
  wordSlots_.clear();
  words_.clear();
  pending_.clear();
  touched_.clear();
  names_.clear();
  nameSlots_.clear();
  longestWord_ = 0;
  occurrences_ = 0;
}

// "Form1.Command1_Click" gives form1, command1, click. On false, parts may still hold the parts
// read before a non-ASCII byte, so the caller must not use them.
bool NamePresence::Split(std::string_view name, std::vector<std::string>& parts) {
  parts.clear();
  std::string current;
  for (unsigned char c : name) {
    if (c >= 0x80) return false;
    if (IsAsciiWordChar(c)) {
      current += FoldAscii(c);
    } else if (!current.empty()) {
      parts.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return !parts.empty();
}

// Doubles the table from 1024 slots, which keeps the size a power of two as the masks require. The
// stored hashes are enough to place the ids again, and no comparison is needed since the words are
// distinct.
void NamePresence::GrowWords() {
  std::vector<std::uint32_t> slots(wordSlots_.empty() ? 1024 : wordSlots_.size() * 2, 0);
  const std::size_t mask = slots.size() - 1;
  for (std::uint32_t id = 0; id < words_.size(); ++id) {
    std::size_t i = static_cast<std::size_t>(wordHash_[id]) & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = id + 1;
  }
  wordSlots_.swap(slots);
}

// Linear probing that ends at the first free slot; AddWord keeps at least half the slots free, so
// there is one to reach.
std::uint32_t NamePresence::FindWord(std::string_view folded, std::uint64_t hash) const {
  if (wordSlots_.empty()) return kNoWord;
  const std::size_t mask = wordSlots_.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
    const std::uint32_t slot = wordSlots_[i];
    if (slot == 0) return kNoWord;
    const std::uint32_t id = slot - 1;
    if (wordHash_[id] == hash &&
        std::string_view(wordText_).substr(wordStart_[id], wordStart_[id + 1] - wordStart_[id]) == folded) {
      return id;
    }
  }
}

std::uint32_t NamePresence::AddWord(const std::string& folded) {
  const std::uint64_t hash = Hash(folded);
  const std::uint32_t found = FindWord(folded, hash);
  if (found != kNoWord) return found;
  // Grows before the table would be more than half full: with 1024 slots, the 513th word makes
  // 1026 > 1024 and doubles it. This must precede the appends below, as GrowWords places just the
  // words already complete.
  if ((words_.size() + 1) * 2 > wordSlots_.size()) GrowWords();
  const auto id = static_cast<std::uint32_t>(words_.size());
  wordText_ += folded;
  wordStart_.push_back(static_cast<std::uint32_t>(wordText_.size()));
  wordHash_.push_back(hash);
  // CountWord and CountWords test this same bit, so a word without it set would never be found.
  wordFilter_[(hash >> 32) & kFilterMask] |= std::uint64_t{1} << (hash >> 58);
  words_.emplace_back();
  pending_.push_back(0);
  const std::size_t mask = wordSlots_.size() - 1;
  std::size_t i = static_cast<std::size_t>(hash) & mask;
  while (wordSlots_[i] != 0) i = (i + 1) & mask;
  wordSlots_[i] = id + 1;
  longestWord_ = std::max(longestWord_, folded.size());
  return id;
}

void NamePresence::GrowNames() {
  std::vector<std::uint32_t> slots(nameSlots_.empty() ? 1024 : nameSlots_.size() * 2, 0);
  const std::size_t mask = slots.size() - 1;
  for (std::uint32_t n = 0; n < names_.size(); ++n) {
    std::size_t i = static_cast<std::size_t>(names_[n].hash) & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = n + 1;
  }
  nameSlots_.swap(slots);
}

// The index into names_, or -1 when the name is not registered. The name is compared exactly, case
// included.
std::int64_t NamePresence::NameSlot(std::string_view name, std::uint64_t hash) const {
  if (nameSlots_.empty()) return -1;
  const std::size_t mask = nameSlots_.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
    const std::uint32_t slot = nameSlots_[i];
    if (slot == 0) return -1;
    if (names_[slot - 1].hash == hash && names_[slot - 1].name == name) return slot - 1;
  }
}

void NamePresence::AddName(std::string_view name) {
  const std::uint64_t hash = Hash(name);
  if (NameSlot(name, hash) >= 0) return;
  std::vector<std::string> parts;
  // A name that Split refuses is stored too, with no words; Settled takes the empty list as not
  // indexed.
  Name entry{std::string(name), hash, {}, false, false, {}};
  if (Split(name, parts)) {
    for (const std::string& part : parts) entry.words.push_back(AddWord(part));
    // "Form1" is single; "Form1." also has one part, but 5 characters against 6, so it gets
    // candidates and no occurrence counts.
    entry.single = parts.size() == 1 && parts[0].size() == name.size();
  }
  if ((names_.size() + 1) * 2 > nameSlots_.size()) GrowNames();
  const std::uint32_t index = static_cast<std::uint32_t>(names_.size());
  names_.push_back(std::move(entry));
  const std::size_t mask = nameSlots_.size() - 1;
  std::size_t i = static_cast<std::size_t>(hash) & mask;
  while (nameSlots_[i] != 0) i = (i + 1) & mask;
  nameSlots_[i] = index + 1;
}

namespace {

/// Per byte: the folded ASCII word character, 0 for a separator, 1 for a byte that may
/// start U+0130 or U+212A.
struct FoldTable {
  char fold[256] = {};
  constexpr FoldTable() {
    // Bytes from 128 up stay 0 and separate words, apart from the two lead bytes marked below. The
    // mark 1 cannot be mistaken for a folded character, as those start at '0'.
    for (int c = 0; c < 128; ++c) {
      if (IsAsciiWordChar(static_cast<unsigned char>(c))) fold[c] = FoldAscii(static_cast<unsigned char>(c));
    }
    fold[0xC4] = 1;
    fold[0xE2] = 1;
  }
};
constexpr FoldTable kFold;

/// The folded word character at code[i] and its length in bytes; 0 when code[i] starts
/// no word character.
inline size_t WordCharAt(std::string_view code, size_t i, char& folded) {
  const unsigned char c = static_cast<unsigned char>(code[i]);
  const char f = kFold.fold[c];
  if (f == 0) return 0;
  if (f != 1) {
    folded = f;
    return 1;
  }
  // The lead byte alone decides nothing: other characters begin with it too, and those are
  // separators.
  if (c == 0xC4 && i + 1 < code.size() && static_cast<unsigned char>(code[i + 1]) == 0xB0) {
    folded = 'i';  // U+0130
    return 2;
  }
  if (c == 0xE2 && i + 2 < code.size() && static_cast<unsigned char>(code[i + 1]) == 0x84 &&
      static_cast<unsigned char>(code[i + 2]) == 0xAA) {
    folded = 'k';  // U+212A
    return 3;
  }
  return 0;
}

}  // namespace

void NamePresence::ScanCode(int component, std::string_view code) {
  // Without words the slot table is empty, and the mask in CountWords would wrap round.
  if (words_.empty()) return;
  CountWords(code, pending_, touched_, scratch_);
  // The counts of this component, into the words' lists.
  for (const std::uint32_t id : touched_) {
    Word& word = words_[id];
    // Looking at the last entry is enough because components arrive in ascending order; that order
    // also keeps the lists sorted for the intersection in Settle.
    if (word.components.empty() || word.components.back() != component) {
      word.components.push_back(component);
      word.counts.push_back(0);
      word.numbers.push_back(kNoNumber);
    }
    word.counts.back() += static_cast<int>(pending_[id]);
    occurrences_ += pending_[id];
    // Back to zero for the next component: CountWords takes a zero count as the sign that a word
    // is met for the first time.
    pending_[id] = 0;
  }
  touched_.clear();
}

void NamePresence::Count(std::string_view code, Counts& counts, Scratch& scratch) const {
  if (words_.empty()) return;
  std::vector<std::uint32_t>& pending = scratch.pending;
  // A scratch kept from one call to the next grows here to the present number of words. Only the
  // caller's objects are written, so threads with their own Counts and Scratch do not disturb each
  // other.
  if (pending.size() < words_.size()) pending.resize(words_.size(), 0);
  scratch.touched.clear();
  CountWords(code, pending, scratch.touched, scratch.folded);
  // Appends, so a component counted in several pieces may list an id more than once; Merge adds
  // such entries up.
  for (const std::uint32_t id : scratch.touched) {
    counts.ids.push_back(id);
    counts.counts.push_back(pending[id]);
    pending[id] = 0;
  }
}

void NamePresence::MergeAll(const std::vector<Counts>& counts) {
  // Each word's lists take their final size at once.
  std::vector<std::uint32_t> entries(words_.size(), 0);
  for (const Counts& c : counts) {
    for (const std::uint32_t id : c.ids) ++entries[id];
  }
  for (size_t id = 0; id < words_.size(); ++id) {
    words_[id].components.reserve(words_[id].components.size() + entries[id]);
    words_[id].counts.reserve(words_[id].counts.size() + entries[id]);
    words_[id].numbers.reserve(words_[id].numbers.size() + entries[id]);
  }
  // The position in the vector is the ordinal, so a component without words still needs its empty
  // Counts.
  for (size_t i = 0; i < counts.size(); ++i) Merge(static_cast<int>(i), counts[i]);
}

void NamePresence::CountWord(std::string_view folded, std::uint32_t occurrences, std::uint32_t number,
                             Counts& counts) const {
  // Zero occurrences must not get through, since Merge would make the component a candidate for a
  // word it does not hold.
  if (folded.size() > longestWord_ || occurrences == 0) return;
  const std::uint64_t hash = Hash(folded);
  // A clear bit proves the word is not registered; a set bit may come from another word, so
  // FindWord decides.
  if ((wordFilter_[(hash >> 32) & kFilterMask] >> (hash >> 58) & 1) == 0) return;
  const std::uint32_t id = FindWord(folded, hash);
  if (id == kNoWord) return;
  counts.ids.push_back(id);
  counts.counts.push_back(occurrences);
  counts.numbers.push_back(number);
}

void NamePresence::Merge(int component, const Counts& counts) {
  for (size_t i = 0; i < counts.ids.size(); ++i) {
    Word& word = words_[counts.ids[i]];
    if (word.components.empty() || word.components.back() != component) {
      word.components.push_back(component);
      word.counts.push_back(0);
      // Counts filled by Count carry no numbers. If an id comes up again for the component, the
      // number of its first entry stays and just the count grows.
      word.numbers.push_back(i < counts.numbers.size() ? counts.numbers[i] : kNoNumber);
    }
    word.counts.back() += static_cast<int>(counts.counts[i]);
    occurrences_ += counts.counts[i];
  }
}

void NamePresence::CountWords(std::string_view code, std::vector<std::uint32_t>& pending,
                              std::vector<std::uint32_t>& touched, std::string& scratch) const {
  const std::size_t mask = wordSlots_.size() - 1;
  const char* data = code.data();
  const size_t n = code.size();
  size_t i = 0;
  char folded = 0;
  while (i < n) {
    // The table test skips plain separators cheaply; WordCharAt then rejects a marked lead byte
    // that starts some other character. Past this point at least one character is read, so the
    // loop moves on.
    if (kFold.fold[static_cast<unsigned char>(data[i])] == 0 || WordCharAt(code, i, folded) == 0) {
      ++i;
      continue;
    }
    // One word, folded and hashed as it is read; its folded form is built only when it
    // holds one of the two characters that fold into ASCII.
    const size_t start = i;
    std::uint64_t h = kOffset;
    size_t length = 0;
    bool plain = true;
    while (i < n) {
      const char f = kFold.fold[static_cast<unsigned char>(data[i])];
      if (f > 1) {
        folded = f;
        ++i;
      } else if (f == 1) {
        const size_t bytes = WordCharAt(code, i, folded);
        // The word ends before this byte, and the outer loop then steps over it as a separator.
        if (bytes == 0) break;
        i += bytes;
        plain = false;
      } else {
        break;
      }
      h = (h ^ static_cast<unsigned char>(folded)) * kPrime;
      ++length;
    }
    // The whole word has been read by now, so the scan goes on behind it and not in its middle.
    if (length > longestWord_) continue;
    // With U+0130 or U+212A in it, the word has more bytes than folded characters: U+212A followed
    // by "ey" is 5 bytes but "key" is 3. Bytes then no longer line up with wordText_, hence the
    // folded copy.
    if (!plain) {
      scratch.clear();
      for (size_t k = start; k < i;) {
        k += WordCharAt(code, k, folded);
        scratch += folded;
      }
    }
    const std::uint64_t hash = Mix(h);
    const std::uint64_t bit = hash >> 58;
    if ((wordFilter_[(hash >> 32) & kFilterMask] >> bit & 1) == 0) continue;
    for (std::size_t s = static_cast<std::size_t>(hash) & mask;; s = (s + 1) & mask) {
      const std::uint32_t slot = wordSlots_[s];
      if (slot == 0) break;
      const std::uint32_t id = slot - 1;
      const std::uint32_t begin = wordStart_[id];
      // length counts folded characters, as the registered text does, not bytes of the code.
      if (wordHash_[id] != hash || wordStart_[id + 1] - begin != length) continue;
      bool same;
      if (plain) {
        same = true;
        for (size_t k = 0; k < length && same; ++k) {
          same = kFold.fold[static_cast<unsigned char>(data[start + k])] == wordText_[begin + k];
        }
      } else {
        same = scratch.compare(0, length, wordText_, begin, length) == 0;
      }
      if (same) {
        // The id goes into touched at its first occurrence only, so callers visit each word once.
        if (pending[id]++ == 0) touched.push_back(id);
        break;
      }
    }
  }
}

void NamePresence::Settle(Name& entry) const {
  entry.settled = true;
  // A name of one word part has that word's components (CandidatesOf): nothing to copy.
  if (entry.words.size() == 1) return;
  // Needs at least one word, which both callers check. With form1 in components 0, 2, 5 and click
  // in 2, 3, 5, the candidates are 2 and 5.
  entry.candidates = words_[entry.words[0]].components;
  for (size_t w = 1; w < entry.words.size() && !entry.candidates.empty(); ++w) {
    const std::vector<int>& other = words_[entry.words[w]].components;
    std::vector<int> both;
    std::set_intersection(entry.candidates.begin(), entry.candidates.end(), other.begin(),
                          other.end(), std::back_inserter(both));
    entry.candidates.swap(both);
  }
}

const std::vector<int>& NamePresence::CandidatesOf(const Name& entry) const {
  return entry.words.size() == 1 ? words_[entry.words[0]].components : entry.candidates;
}

void NamePresence::SettleAll(int threads) {
  constexpr size_t kRange = 1024;
  // The count is rounded up: 2500 names make 3 ranges, the last from 2048 to 2499. Each name lies
  // in one range and Settle writes to its own entry alone, so the threads share words_ for reading
  // only.
  ParallelFor((names_.size() + kRange - 1) / kRange, threads, [this](size_t r) {
    for (size_t n = r * kRange; n < std::min(names_.size(), (r + 1) * kRange); ++n) {
      Name& entry = names_[n];
      if (!entry.words.empty() && !entry.settled) Settle(entry);
    }
  });
}

NamePresence::Name* NamePresence::Settled(std::string_view name) {
  const std::int64_t at = NameSlot(name, Hash(name));
  if (at < 0) return nullptr;
  Name& entry = names_[static_cast<size_t>(at)];
  if (entry.words.empty()) return nullptr;
  if (!entry.settled) Settle(entry);
  return &entry;
}

const std::vector<int>* NamePresence::Candidates(std::string_view name) {
  Name* entry = Settled(name);
  // An empty list and nullptr differ: empty means that no scanned component can hold the name,
  // nullptr that nothing is known about it.
  return entry ? &CandidatesOf(*entry) : nullptr;
}

bool NamePresence::Lookup(std::string_view name, const std::vector<int>*& candidates,
                          const std::vector<int>*& occurrences, const std::vector<std::uint32_t>*& numbers) {
  Name* entry = Settled(name);
  candidates = entry ? &CandidatesOf(*entry) : nullptr;
  // The counts are parallel to the candidates because, for a single name, both are lists of the
  // same word.
  occurrences = entry && entry->single ? &words_[entry->words[0]].counts : nullptr;
  numbers = entry && entry->single ? &words_[entry->words[0]].numbers : nullptr;
  return entry != nullptr;
}

bool NamePresence::Lookup(std::string_view name, const std::vector<int>*& candidates,
                          const std::vector<int>*& occurrences) {
  const std::vector<std::uint32_t>* numbers = nullptr;
  return Lookup(name, candidates, occurrences, numbers);
}

const std::vector<int>* NamePresence::Occurrences(std::string_view name) {
  Name* entry = Settled(name);
  return entry && entry->single ? &words_[entry->words[0]].counts : nullptr;
}

}  // namespace plixo
