#pragma once
// The cross-reference tree: an ordered store of nodes, built once by the analysis and
// then only read (and its view state changed) by the window and the listings.
//
// Ownership: the tree owns its nodes, their keys and texts; a Node reference and the
// views of its key and text stay valid until Clear() (nodes live in blocks of fixed size,
// keys and texts in chunks of their own, and none of them moves).
//
// Display order: children of a node whose `sorted` is true stand in ascending order of
// their text (see TextBefore), equal texts in insertion order; the children of other
// nodes stay in insertion order. Building only appends nodes, which name their parents;
// the display order is settled once, on the first display-order read after a change.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace plixo {

/// Windows colour values, 0x00BBGGRR.
using Color = std::uint32_t;

inline constexpr Color kBlack = 0x000000;
inline constexpr Color kRed = 0x0000FF;
inline constexpr Color kWhite = 0xFFFFFF;
inline constexpr Color kLightGrey = 0xE0E0E0;
inline constexpr Color kLightRed = 0xE0E0FF;
inline constexpr Color kGrey = 0x808080;

/// The collation of sorted children: whether text a stands before text b. Character by
/// character without regard to letter case (the capitals of ASCII and of Latin-1, U+00C0
/// to U+00DE, read as their small letters; everything else by its UTF-8 bytes, that is by
/// code point), so "fMain" comes before "Value" and "(L10000" before "(L9999"; texts
/// that differ only in letter case stand in byte order (capitals first). The same on
/// every host: no locale.
bool TextBefore(std::string_view a, std::string_view b);

/// Node index, 1-based in insertion order; 0 means none.
using NodeIndex = std::int32_t;

/// A key or text held by the tree: a view into the tree's own storage, valid until
/// Clear() or the tree's end. Reads as a std::string_view and turns into a std::string
/// where one is needed.
///
/// Twelve bytes (a pointer and a 32-bit length, packed to four), so that a node takes 56
/// bytes instead of 64; the tree refuses longer texts.
#pragma pack(push, 4)
class TreeText {
 public:
  static constexpr std::size_t npos = std::string_view::npos;
  constexpr TreeText() = default;
  constexpr TreeText(std::string_view text)
      : data_(text.data()), size_(static_cast<std::uint32_t>(text.size())) {}
  constexpr operator std::string_view() const { return std::string_view(data_, size_); }
  operator std::string() const { return std::string(data_, size_); }
  constexpr std::string_view view() const { return *this; }

  constexpr const char* data() const { return data_; }
  constexpr std::size_t size() const { return size_; }
  constexpr std::size_t length() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr const char* begin() const { return data_; }
  constexpr const char* end() const { return data_ + size_; }
  constexpr char operator[](std::size_t i) const { return data_[i]; }
  constexpr char front() const { return data_[0]; }
  constexpr char back() const { return data_[size_ - 1]; }
  constexpr std::string_view substr(std::size_t pos, std::size_t n = npos) const {
    return view().substr(pos, n);
  }
  template <typename T>
  constexpr std::size_t find(const T& what, std::size_t pos = 0) const {
    return view().find(what, pos);
  }
  template <typename T>
  constexpr std::size_t rfind(const T& what, std::size_t pos = npos) const {
    return view().rfind(what, pos);
  }
  template <typename T>
  constexpr bool starts_with(const T& what) const { return view().starts_with(what); }
  template <typename T>
  constexpr bool ends_with(const T& what) const { return view().ends_with(what); }
  constexpr int compare(std::string_view other) const { return view().compare(other); }

  friend constexpr bool operator==(TreeText a, TreeText b) { return a.view() == b.view(); }
  friend constexpr bool operator==(TreeText a, std::string_view b) { return a.view() == b; }
  friend constexpr bool operator==(TreeText a, const char* b) { return a.view() == b; }
  friend bool operator==(TreeText a, const std::string& b) { return a.view() == b; }
  friend constexpr auto operator<=>(TreeText a, TreeText b) { return a.view() <=> b.view(); }
  friend constexpr auto operator<=>(TreeText a, std::string_view b) { return a.view() <=> b; }
  friend constexpr auto operator<=>(TreeText a, const char* b) { return a.view() <=> std::string_view(b); }
  friend auto operator<=>(TreeText a, const std::string& b) { return a.view() <=> std::string_view(b); }
  friend std::ostream& operator<<(std::ostream& out, TreeText t) { return out << t.view(); }

 private:
  const char* data_ = nullptr;
  std::uint32_t size_ = 0;
};
#pragma pack(pop)
inline std::string operator+(std::string a, TreeText b) { return a.append(b); }
inline std::string operator+(const char* a, TreeText b) { return std::string(a).append(b); }
inline std::string operator+(TreeText a, const std::string& b) { return std::string(a).append(b); }
inline std::string operator+(TreeText a, const char* b) { return std::string(a).append(b); }
inline std::string operator+(TreeText a, char b) { return std::string(a) += b; }

struct Node {
  TreeText key;
  TreeText text;
  Color foreColor = kBlack;
  Color backColor = kWhite;
  bool sorted = false;
  bool expanded = false;
  bool selected = false;
  int level = 0;             // depth below the root (0 for the root)
  NodeIndex parent = 0;
  std::int32_t children = 0;  // number of direct children
  // Display order, settled lazily: read these through ReferenceTree::Child()/Next(), or
  // call ReferenceTree::Settle() before reading the fields directly.
  NodeIndex child = 0;       // first child in display order
  NodeIndex next = 0;        // next sibling in display order
};
static_assert(sizeof(Node) <= 56);

class ReferenceTree {
 public:
  ReferenceTree() = default;
  ReferenceTree(const ReferenceTree&) = delete;
  ReferenceTree& operator=(const ReferenceTree&) = delete;

  void Clear();
  /// Adds a node under the node keyed parentKey (the root when parentKey is empty) and
  /// returns its index. Throws vbide::HostError, adding nothing, when the key is taken or
  /// the parent key names no node (or a second root is added), or when the key or the
  /// text is longer than 4 G bytes. A node's key is fixed once it is added.
  NodeIndex Add(std::string_view parentKey, std::string_view key, std::string_view text);
  /// Add, but a key that is taken adds nothing and answers 0 (other failures throw).
  NodeIndex TryAdd(std::string_view parentKey, std::string_view key, std::string_view text);

  std::int32_t Count() const { return count_; }
  /// 1 to Count.
  const Node& operator[](NodeIndex index) const { return At(index); }
  /// For colours and view state. A change of `sorted` made here after a display-order
  /// read is only seen through SetSorted().
  Node& Mutable(NodeIndex index) { return At(index); }
  void SetSorted(NodeIndex index, bool sorted);
  /// Gives the node another text (the old one stays stored until Clear()).
  void SetText(NodeIndex index, std::string_view text);
  /// The node with that key; 0 when there is none.
  NodeIndex Find(std::string_view key) const;
  /// Whether a node has that key (Find(key) != 0).
  bool HasKey(std::string_view key) const;
  void Reserve(std::size_t nodes);

  // Display-order walk (children of sorted parents in ascending text order); 0 = none.
  NodeIndex Child(NodeIndex index) const;
  NodeIndex Next(NodeIndex index) const;
  /// The first of the node's siblings in display order (the root for the root).
  NodeIndex FirstSibling(NodeIndex index) const;
  /// Settles the display order now (it is otherwise settled on the first read), sorting
  /// the children of different parents on up to `threads` threads.
  void Settle(int threads = 1) const { if (!ordered_) Order(threads); }

  /// Opens every ancestor of the node.
  void EnsureVisible(NodeIndex index);

 private:
  static constexpr int kBlockBits = 10;
  static constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;

  Node& At(NodeIndex index) const {
    const auto i = static_cast<std::size_t>(index - 1);
    return blocks_[i >> kBlockBits][i & (kBlockSize - 1)];
  }
  NodeIndex AddNode(std::string_view parentKey, std::string_view key, std::string_view text,
                    bool takenAnswersZero);
  void Order(int threads) const;

 public:
  /// A child as the sort sees it (reference_tree.cc).
  struct SortEntry;

 private:
  /// Orders the children of nodes first to last.
  void OrderRange(NodeIndex first, NodeIndex last, std::vector<SortEntry>& siblings) const;
  /// The parent named by key: one of the nodes named last, else by the key table.
  NodeIndex ParentOf(std::string_view parentKey) const;

  // Keys of the form "X" + a decimal number (such as the analysis' counter texts), or of
  // the form of its keys beyond the counters' limits, are told apart from all keys of the
  // tree by their number alone while each one exceeds the numbers of the keys before it
  // of its form and whole part: they then need no table (see ReadNumber).
  static constexpr unsigned kWholeParts = 64;
  static bool ReadNumber(std::string_view key, unsigned& family, unsigned& whole,
                         std::uint64_t& number);
  /// Whether the key is surely unused by its number alone.
  bool FreshByNumber(std::string_view key) const;

  static std::uint64_t Hash(std::string_view key);
  /// The slot of the key: the one holding it, else the free one where it would go.
  std::size_t Slot(std::string_view key, std::uint64_t hash) const;
  void GrowSlots() const;
  /// Enters the nodes not yet in the key table.
  void FillTable() const;

  /// A copy of the text in the tree's text storage.
  std::string_view Store(std::string_view text);

  // Nodes 1 to count_, kBlockSize to a block. mutable: Order() fills child/next.
  mutable std::vector<std::unique_ptr<Node[]>> blocks_;
  // The keys and texts of the nodes, back to back in chunks that never move; a text
  // longer than a chunk gets one of its own.
  static constexpr std::size_t kChunkSize = std::size_t{1} << 16;
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t chunkUsed_ = kChunkSize;  // in the last chunk of kChunkSize
  std::int32_t count_ = 0;
  // Keys: open addressing over the nodes' own key strings, built only when a key must be
  // looked up (nodes 1 to tabled_ are in it); a slot holds the node's index (0 = free)
  // and the low 32 bits of its key's hash, which also place it (so the table can grow
  // to 2^32 slots without hashing a key again).
  struct KeySlot {
    NodeIndex index = 0;
    std::uint32_t hash = 0;
  };
  mutable std::vector<KeySlot> slots_;
  mutable std::int32_t tabled_ = 0;
  // The largest number of a numeric key per form and whole part, and which whole parts
  // of each form have one (a bit each).
  std::uint64_t numberMax_[2][kWholeParts] = {};
  std::uint64_t numberSeen_[2] = {0, 0};
  // The parent named last, and the node added last at each of the first depths: the
  // analysis names them again and again.
  NodeIndex lastParent_ = 0;
  static constexpr int kRecentDepths = 4;
  NodeIndex lastAtDepth_[kRecentDepths] = {};
  // The free slot that the last Find of a missing key ended on: a key looked up before
  // it is added.
  mutable std::string missKey_;
  mutable std::size_t missSlot_ = SIZE_MAX;
  mutable bool ordered_ = true;
};

}  // namespace plixo
