#include "analysis/reference_tree.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "analysis/parallel.h"
#include "vbide/vbide.h"

namespace plixo {
namespace {

/// A byte of a node text as the collation sees it: ASCII capitals as their small letters,
/// and the capitals of U+00C0 to U+00DE (but U+00D7) as theirs, whose UTF-8 form differs
/// only in the second byte. `previous` is the byte before it in the text (0 at the start);
/// no byte folds to 0xC3, so where two texts agree so far they agree on `previous` too.
unsigned Folded(unsigned char byte, unsigned char previous) {
  if (byte >= 'A' && byte <= 'Z') return byte + ('a' - 'A');
  if (previous == 0xC3 && byte >= 0x80 && byte <= 0x9E && byte != 0x97) return byte + 0x20;
  return byte;
}

}  // namespace

bool TextBefore(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  unsigned char previous = 0;
  for (size_t i = 0; i < common; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) {
      const unsigned fa = Folded(ca, previous);
      const unsigned fb = Folded(cb, previous);
      if (fa != fb) return fa < fb;
    }
    previous = ca;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  // Equal but for letter case: byte order (std::string_view compares unsigned bytes).
  return a < b;
}

TreeText TextArena::Store(std::string_view text) {
  if (text.size() <= TreeText::kInline) return TreeText::Inline(text);
  if (text.size() > kChunkSize / 4) {
    // Long texts go into chunks of their own, before the current one.
    auto own = std::make_unique<char[]>(text.size());
    std::memcpy(own.get(), text.data(), text.size());
    const std::string_view stored(own.get(), text.size());
    chunks_.insert(chunks_.empty() ? chunks_.end() : chunks_.end() - 1, std::move(own));
    return stored;
  }
  if (kChunkSize - used_ < text.size()) {
    chunks_.push_back(std::make_unique<char[]>(kChunkSize));
    used_ = 0;
  }
  char* at = chunks_.back().get() + used_;
  std::memcpy(at, text.data(), text.size());
  used_ += text.size();
  return std::string_view(at, text.size());
}

TreeText ReferenceTree::Store(std::string_view text) { return texts_.Store(text); }

void ReferenceTree::Adopt(TextArena& arena) {
  // Before the tree's own chunk being filled, which stays the last.
  const auto at = texts_.chunks_.empty() ? texts_.chunks_.end() : texts_.chunks_.end() - 1;
  texts_.chunks_.insert(at, std::make_move_iterator(arena.chunks_.begin()),
                        std::make_move_iterator(arena.chunks_.end()));
  arena.chunks_.clear();
  arena.used_ = TextArena::kChunkSize;
}

NodeIndex ReferenceTree::AddBlank(NodeIndex parent, std::int32_t count,
                                  std::vector<std::pair<Node*, std::int32_t>>& runs) {
  if (count <= 0) return count_ + 1;
  if (parent < 1 || parent > count_) {
    throw vbide::HostError(vbide::kErrInvalidArgument, "The blank nodes' parent is no node");
  }
  if (count > std::numeric_limits<NodeIndex>::max() - count_) {
    throw vbide::HostError(vbide::kErrInvalidArgument, "The tree cannot hold so many nodes");
  }
  const NodeIndex first = count_ + 1;
  // What may fail first (the blocks, the room for the runs), then what cannot: a failure
  // adds no node.
  const std::size_t lastBlock = (static_cast<std::size_t>(count_) + static_cast<std::size_t>(count) - 1) >> kBlockBits;
  while (blocks_.size() <= lastBlock) AddBlock();
  runs.reserve(runs.size() + lastBlock - (static_cast<std::size_t>(count_) >> kBlockBits) + 1);
  for (std::int32_t done = 0; done < count;) {
    const auto i = static_cast<std::size_t>(count_);
    const auto room = static_cast<std::int32_t>(kBlockSize - (i & (kBlockSize - 1)));
    const std::int32_t run = std::min(room, count - done);
    runs.emplace_back(&blocks_[i >> kBlockBits][i & (kBlockSize - 1)], run);
    count_ += run;
    done += run;
  }
  Mutable(parent).children += count;
  ordered_ = false;
  return first;
}

void ReferenceTree::NoteKey(std::string_view key) {
  unsigned family, whole;
  std::uint64_t number;
  if (!ReadNumber(key, family, whole, number)) return;
  if ((numberSeen_[family] >> whole & 1) == 0 || number > numberMax_[family][whole]) {
    numberMax_[family][whole] = number;
  }
  numberSeen_[family] |= std::uint64_t{1} << whole;
}

void ReferenceTree::Clear() {
  blocks_.clear();
  owned_.clear();
  reservedBlocks_ = 0;
  pieceBlocks_ = 0;
  texts_ = TextArena();
  count_ = 0;
  // The key table keeps its size: the next analysis of the same project may need it again.
  if (tabled_ > 0) std::fill(slots_.begin(), slots_.end(), KeySlot{});
  tabled_ = 0;
  missSlot_ = SIZE_MAX;
  for (auto& family : numberMax_) std::fill(std::begin(family), std::end(family), 0);
  numberSeen_[0] = numberSeen_[1] = 0;
  lastParent_ = 0;
  std::fill(std::begin(lastAtDepth_), std::end(lastAtDepth_), 0);
  ordered_ = true;
}

std::uint64_t ReferenceTree::Hash(std::string_view key) {
  // Eight bytes at a time, then a final mix so that the low bits depend on every byte.
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
  size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, key.data() + i, 8);
    h = (h ^ chunk) * 0xbf58476d1ce4e5b9ull;
    h ^= h >> 31;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, key.data() + i, key.size() - i);
  h = (h ^ tail) * 0x94d049bb133111ebull;
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 32;
  return h;
}

std::size_t ReferenceTree::Slot(std::string_view key, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const std::uint32_t tag = static_cast<std::uint32_t>(hash);
  for (std::size_t i = static_cast<std::size_t>(tag) & mask;; i = (i + 1) & mask) {
    const KeySlot& slot = slots_[i];
    if (slot.index == 0) return i;
    if (slot.hash == tag && At(slot.index).key == key) return i;
  }
}

void ReferenceTree::GrowSlots() const {
  missSlot_ = SIZE_MAX;
  std::vector<KeySlot> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, KeySlot{});
  const std::size_t mask = slots_.size() - 1;
  for (const KeySlot& slot : old) {
    if (slot.index == 0) continue;
    std::size_t i = static_cast<std::size_t>(slot.hash) & mask;
    while (slots_[i].index != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

void ReferenceTree::FillTable() const {
  if (tabled_ == count_) return;
  missSlot_ = SIZE_MAX;
  while (static_cast<std::size_t>(count_) * 2 > slots_.size()) GrowSlots();
  const std::size_t mask = slots_.size() - 1;
  for (NodeIndex n = tabled_ + 1; n <= count_; ++n) {
    const auto tag = static_cast<std::uint32_t>(Hash(At(n).key));
    std::size_t i = static_cast<std::size_t>(tag) & mask;
    while (slots_[i].index != 0) i = (i + 1) & mask;
    slots_[i] = KeySlot{n, tag};
  }
  tabled_ = count_;
}

void ReferenceTree::Reserve(std::size_t nodes) {
  const std::size_t blocks = (nodes + kBlockSize - 1) / kBlockSize;
  blocks_.reserve(blocks);
  // The room as one piece, whose pages the system makes only as nodes are put there.
  const std::size_t more = blocks > blocks_.size() ? blocks - blocks_.size() : 0;
  if (more > 1 && more > reservedBlocks_) {
    owned_.push_back(NewNodes(more * kBlockSize));
    reservedBlocks_ = pieceBlocks_ = more;
  }
}

std::pair<void*, std::size_t> ReferenceTree::ReservedRoom(NodeIndex first, NodeIndex last) const {
  if (reservedBlocks_ == 0 || pieceBlocks_ < 2 || first > last || first <= count_) return {nullptr, 0};
  // The last piece's blocks, from its first: blocks_[start] on.
  const std::size_t start = blocks_.size() - (pieceBlocks_ - reservedBlocks_);
  const auto block = [](NodeIndex n) { return static_cast<std::size_t>(n - 1) >> kBlockBits; };
  const std::size_t from = std::max(block(first), blocks_.size());
  const std::size_t to = std::min(block(last) + 1, start + pieceBlocks_);
  if (from >= to) return {nullptr, 0};
  Node* piece = owned_.back().get();
  return {piece + (from - start) * kBlockSize, (to - from) * kBlockSize * sizeof(Node)};
}

void ReferenceTree::AddBlock() {
  if (reservedBlocks_ == 0) {
    owned_.push_back(NewNodes(kBlockSize));
    reservedBlocks_ = pieceBlocks_ = 1;
  }
  // The last piece's blocks are handed out first to last.
  Node* piece = owned_.back().get();
  blocks_.push_back(piece + (pieceBlocks_ - reservedBlocks_) * kBlockSize);
  --reservedBlocks_;
}

bool ReferenceTree::ReadNumber(std::string_view key, unsigned& family, unsigned& whole,
                               std::uint64_t& number) {
  // "X" and 1 or 2 digits, then nothing, or "." and 1 to 17 digits (family 0; the digits
  // as a fraction of 17 places), or ".0#" and 1 to 19 digits (family 1, the form of the
  // keys that the analysis makes beyond the counters' limits; the digits as a number).
  const size_t n = key.size();
  if (n < 2 || key[0] != 'X') return false;
  size_t i = 1;
  whole = 0;
  for (; i < n && i < 3 && key[i] >= '0' && key[i] <= '9'; ++i) whole = whole * 10 + static_cast<unsigned>(key[i] - '0');
  if (i == 1 || whole >= kWholeParts) return false;
  family = 0;
  number = 0;
  if (i == n) return true;
  if (key[i] != '.') return false;
  ++i;
  size_t limit = 17;
  if (n - i >= 2 && key[i] == '0' && key[i + 1] == '#') {
    family = 1;
    limit = 19;
    i += 2;
  }
  if (n - i < 1 || n - i > limit) return false;
  size_t places = 0;
  for (; i < n; ++i, ++places) {
    if (key[i] < '0' || key[i] > '9') return false;
    number = number * 10 + static_cast<std::uint64_t>(key[i] - '0');
  }
  if (family == 0) {
    for (; places < 17; ++places) number *= 10;
  }
  return true;
}

bool ReferenceTree::FreshByNumber(std::string_view key) const {
  // Equal keys read as equal numbers: a number beyond every number read so far in its
  // family with its whole part belongs to no key of the tree.
  unsigned family, whole;
  std::uint64_t number;
  if (!ReadNumber(key, family, whole, number)) return false;
  return (numberSeen_[family] >> whole & 1) == 0 || number > numberMax_[family][whole];
}

NodeIndex ReferenceTree::Find(std::string_view key) const {
  if (count_ == 0) return 0;
  FillTable();
  const std::uint64_t hash = Hash(key);
  const std::size_t slot = Slot(key, hash);
  if (slots_[slot].index == 0) {
    missKey_.assign(key);
    missSlot_ = slot;
  }
  return slots_[slot].index;
}

bool ReferenceTree::HasKey(std::string_view key) const {
  if (count_ == 0 || FreshByNumber(key)) return false;
  return Find(key) != 0;
}

NodeIndex ReferenceTree::ParentOf(std::string_view parentKey) const {
  if (lastParent_ != 0 && At(lastParent_).key == parentKey) return lastParent_;
  for (const NodeIndex recent : lastAtDepth_) {
    if (recent != 0 && At(recent).key == parentKey) return recent;
  }
  return Find(parentKey);
}

NodeIndex ReferenceTree::Add(std::string_view parentKey, std::string_view key, std::string_view text) {
  return AddNode(parentKey, key, text, false);
}

NodeIndex ReferenceTree::TryAdd(std::string_view parentKey, std::string_view key, std::string_view text) {
  return AddNode(parentKey, key, text, true);
}

namespace {

/// A key or text must fit a TreeText's 31-bit length.
void CheckLength(std::string_view text, const char* what) {
  if (text.size() > TreeText::kMaxSize) {
    throw vbide::HostError(vbide::kErrInvalidArgument, std::string("The node's ") + what + " is too long");
  }
}

}  // namespace

NodeIndex ReferenceTree::AddNode(std::string_view parentKey, std::string_view key, std::string_view text,
                                 bool takenAnswersZero) {
  CheckLength(key, "key");
  CheckLength(text, "text");
  NodeIndex parent = 0;
  if (parentKey.empty()) {
    if (count_ != 0) {
      throw vbide::HostError(vbide::kErrInvalidArgument,
                             "The tree has a root already; a node needs a parent key");
    }
  } else {
    parent = ParentOf(parentKey);
    if (parent == 0) {
      throw vbide::HostError(vbide::kErrInvalidArgument,
                             "No node has the parent key \"" + std::string(parentKey) + "\"");
    }
    lastParent_ = parent;
  }
  // A key is checked against the table unless its number shows it unused (or the tree
  // is empty); a key checked so goes into the table at once if the table is complete.
  std::size_t slot = SIZE_MAX;
  std::uint32_t tag = 0;
  unsigned family = 0, whole = 0;
  std::uint64_t number = 0;
  const bool numeric = ReadNumber(key, family, whole, number);
  const bool fresh = numeric && ((numberSeen_[family] >> whole & 1) == 0 || number > numberMax_[family][whole]);
  if (count_ != 0 && !fresh) {
    FillTable();
    if ((static_cast<std::size_t>(count_) + 1) * 2 > slots_.size()) GrowSlots();
    const std::uint64_t hash = Hash(key);
    tag = static_cast<std::uint32_t>(hash);
    // The free slot that the last Find of this very key ended on is still its slot, unless
    // a key came in or the table grew since (both of which forget it).
    slot = missSlot_ < slots_.size() && key == missKey_ ? missSlot_ : Slot(key, hash);
    missSlot_ = SIZE_MAX;
    if (slots_[slot].index != 0) {
      if (takenAnswersZero) return 0;
      throw vbide::HostError(vbide::kErrInvalidArgument,
                             "The key \"" + std::string(key) + "\" is used by another node");
    }
  }

  const NodeIndex index = count_ + 1;
  const auto i = static_cast<std::size_t>(count_);
  if ((i >> kBlockBits) == blocks_.size()) AddBlock();
  count_ = index;
  Node& node = *new (&At(index)) Node();
  node.key = Store(key);
  node.text = Store(text);
  node.parent = parent;
  if (numeric) {
    if (fresh) numberMax_[family][whole] = number;
    numberSeen_[family] |= std::uint64_t{1} << whole;
  }
  if (slot != SIZE_MAX && tabled_ == index - 1) {
    slots_[slot] = KeySlot{index, tag};
    tabled_ = index;
  }
  if (parent != 0) {
    Node& p = Mutable(parent);
    node.level = p.level + 1;
    ++p.children;
  }
  if (node.level < kRecentDepths) lastAtDepth_[node.level] = index;
  ordered_ = false;
  return index;
}

void ReferenceTree::SetText(NodeIndex index, std::string_view text) {
  CheckLength(text, "text");
  Node& node = Mutable(index);
  node.text = Store(text);
  if (node.parent != 0 && At(node.parent).sorted) ordered_ = false;
}

void ReferenceTree::SetSorted(NodeIndex index, bool sorted) {
  Node& node = Mutable(index);
  if (node.sorted != sorted) {
    node.sorted = sorted;
    if (node.children > 1) ordered_ = false;
  }
}

namespace {

/// The first sixteen bytes of a text as TextBefore folds them, for comparing two texts
/// without reading them where these differ: a smaller prefix means an earlier text
/// (a text that ends early reads as zero bytes, and only a text holding a zero byte
/// there could tie with it, which the full comparison then settles).
}  // namespace

struct ReferenceTree::SortEntry {
  std::uint64_t high;
  std::uint64_t low;
  NodeIndex index;
};

namespace {

using SortEntry = ReferenceTree::SortEntry;

void FoldedPrefixSlowly(std::string_view text, SortEntry& entry) {
  std::uint64_t part[2] = {0, 0};
  unsigned char previous = 0;
  const size_t n = std::min<size_t>(text.size(), 16);
  for (size_t i = 0; i < 16; ++i) {
    unsigned folded = 0;
    if (i < n) {
      const auto byte = static_cast<unsigned char>(text[i]);
      folded = Folded(byte, previous);
      previous = byte;
    }
    part[i / 8] = part[i / 8] << 8 | folded;
  }
  entry.high = part[0];
  entry.low = part[1];
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHigh = 0x8080808080808080ull;

/// Eight bytes with their ASCII capitals made small.
inline std::uint64_t FoldAsciiCapitals(std::uint64_t x) {
  const std::uint64_t low7 = x & ~kHigh;
  const std::uint64_t capitals =
      (low7 + kOnes * (0x80 - 'A')) & ~(low7 + kOnes * (0x7F - 'Z')) & ~x & kHigh;
  return x + (capitals >> 2);
}

/// Whether a byte of x is 0xC3, after which Latin-1 capitals fold.
inline bool HasLatin1Lead(std::uint64_t x) {
  const std::uint64_t y = x ^ (kOnes * 0xC3);
  return ((y - kOnes) & ~y & kHigh) != 0;
}

void FoldedPrefix(std::string_view text, SortEntry& entry) {
  std::uint64_t part[2] = {0, 0};
  std::memcpy(part, text.data(), std::min<size_t>(text.size(), 16));
  if (HasLatin1Lead(part[0]) || HasLatin1Lead(part[1])) {
    FoldedPrefixSlowly(text, entry);
    return;
  }
  entry.high = __builtin_bswap64(FoldAsciiCapitals(part[0]));
  entry.low = __builtin_bswap64(FoldAsciiCapitals(part[1]));
}

}  // namespace

void ReferenceTree::Order(int threads) const {
  // Each node's children are ordered apart from all others': ranges of parents on
  // several threads write disjoint fields.
  constexpr NodeIndex kRange = 16384;
  // First the insertion order: each node's children linked through child and next in
  // the order of their indexes. A parent comes before its children, so putting every
  // node in front of its parent's list, last node first, leaves each list ascending
  // (and needs nothing beside the nodes).
  for (NodeIndex n = 1; n <= count_; ++n) At(n).child = 0;
  for (NodeIndex n = count_; n >= 1; --n) {
    Node& node = At(n);
    const NodeIndex p = node.parent;
    if (p == 0) {
      node.next = 0;
      continue;
    }
    Node& parent = At(p);
    node.next = parent.child;
    parent.child = n;
  }
  if (threads <= 1 || count_ <= kRange) {
    std::vector<SortEntry> siblings;
    OrderRange(1, count_, siblings);
  } else {
    const auto ranges = static_cast<std::size_t>((count_ + kRange - 1) / kRange);
    ParallelFor(ranges, threads, [this](std::size_t r) {
      std::vector<SortEntry> siblings;
      const NodeIndex first = static_cast<NodeIndex>(r) * kRange + 1;
      OrderRange(first, std::min(count_, first + kRange - 1), siblings);
    });
  }
  ordered_ = true;
}

void ReferenceTree::OrderRange(NodeIndex first, NodeIndex last, std::vector<SortEntry>& siblings) const {
  for (NodeIndex n = first; n <= last; ++n) {
    Node& node = At(n);
    if (node.children < 2 || !node.sorted) continue;  // insertion order stands
    siblings.clear();
    for (NodeIndex c = node.child; c != 0; c = At(c).next) {
      SortEntry entry{0, 0, c};
      FoldedPrefix(At(c).text, entry);
      siblings.push_back(entry);
    }
    {
      const auto before = [this](const SortEntry& a, const SortEntry& b) {
        if (a.high != b.high) return a.high < b.high;
        if (a.low != b.low) return a.low < b.low;
        return TextBefore(At(a.index).text, At(b.index).text);
      };
      if (siblings.size() <= 32) {
        // Insertion sort, stable, without the merge sort's buffer.
        for (size_t i = 1; i < siblings.size(); ++i) {
          const SortEntry entry = siblings[i];
          size_t j = i;
          for (; j > 0 && before(entry, siblings[j - 1]); --j) siblings[j] = siblings[j - 1];
          siblings[j] = entry;
        }
      } else if (!std::is_sorted(siblings.begin(), siblings.end(), before)) {
        std::stable_sort(siblings.begin(), siblings.end(), before);
      }
    }
    node.child = siblings.front().index;
    for (size_t i = 0; i < siblings.size(); ++i) {
      At(siblings[i].index).next = i + 1 < siblings.size() ? siblings[i + 1].index : 0;
    }
  }
}

NodeIndex ReferenceTree::Child(NodeIndex index) const {
  Settle();
  return (*this)[index].child;
}

NodeIndex ReferenceTree::Next(NodeIndex index) const {
  Settle();
  return (*this)[index].next;
}

NodeIndex ReferenceTree::FirstSibling(NodeIndex index) const {
  const NodeIndex parent = (*this)[index].parent;
  return parent == 0 ? index : Child(parent);
}

NodeIndex ReferenceTree::NextBelow(NodeIndex index, NodeIndex top) const {
  NodeIndex next = Child(index);
  for (NodeIndex up = index; next == 0 && up != top && up != 0; up = At(up).parent) next = Next(up);
  return next;
}

void ReferenceTree::EnsureVisible(NodeIndex index) {
  for (NodeIndex p = (*this)[index].parent; p != 0; p = (*this)[p].parent) {
    Mutable(p).expanded = true;
  }
}

}  // namespace plixo
