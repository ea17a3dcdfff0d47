#pragma once
// The cross-reference tree: an ordered store of nodes, built once by the analysis and
// then only read (and its view state changed) by the window and the listings.
//
// Ownership: the tree owns its nodes, their keys and texts; a Node reference and the
// views of its key and text stay valid until Clear() (nodes live in blocks of fixed size,
// keys and texts in the node itself when short, else in chunks of their own, and none
// of them moves). Nodes may also be filled in on other threads (AddBlank, TextArena).
//
// Display order: children of a node whose `sorted` is true stand in ascending order of
// their text (see TextBefore), equal texts in insertion order; the children of other
// nodes stay in insertion order. Building only appends nodes, which name their parents;
// the display order is settled once, on the first display-order read after a change.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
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
/// Twelve bytes on a 64-bit host (eight on a 32-bit one): a pointer and a 31-bit length,
/// so that a node takes 56 bytes; the tree refuses longer texts. A text of at most
/// kInline bytes (such as the analysis' keys) is held in those bytes themselves, so that
/// its view points into the node: a TreeText copied out of a node reads the same, but
/// a view of the copy lives only as long as the copy.
class TreeText {
 public:
  static constexpr std::size_t npos = std::string_view::npos;
  static constexpr std::size_t kInline = sizeof(const char*) + 3;
  static constexpr std::size_t kMaxSize = 0x7FFFFFFF;
  constexpr TreeText() = default;
  /// A view of `text` (at most kMaxSize bytes), which must outlive it.
  TreeText(std::string_view text) { SetView(text); }
  /// `text` itself, of at most kInline bytes.
  static TreeText Inline(std::string_view text) {
    TreeText t;
    for (std::size_t i = 0; i < text.size(); ++i) t.raw_[i] = text[i];
    t.raw_[kTag] = static_cast<char>(0x80 | text.size());
    return t;
  }
  operator std::string_view() const { return view(); }
  operator std::string() const { return std::string(view()); }
  std::string_view view() const {
    const auto tag = static_cast<unsigned char>(raw_[kTag]);
    if (tag & 0x80) return std::string_view(raw_, tag & 0x7F);
    const char* data;
    std::memcpy(&data, raw_, sizeof data);
    const std::size_t size = static_cast<unsigned char>(raw_[kTag - 3]) |
                             static_cast<std::size_t>(static_cast<unsigned char>(raw_[kTag - 2])) << 8 |
                             static_cast<std::size_t>(static_cast<unsigned char>(raw_[kTag - 1])) << 16 |
                             static_cast<std::size_t>(tag) << 24;
    return std::string_view(data, size);
  }
  /// Whether the text is held in the TreeText itself.
  bool inlined() const { return (static_cast<unsigned char>(raw_[kTag]) & 0x80) != 0; }

  const char* data() const { return view().data(); }
  std::size_t size() const { return view().size(); }
  std::size_t length() const { return size(); }
  bool empty() const { return size() == 0; }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size(); }
  char operator[](std::size_t i) const { return view()[i]; }
  char front() const { return view().front(); }
  char back() const { return view().back(); }
  std::string_view substr(std::size_t pos, std::size_t n = npos) const {
    return view().substr(pos, n);
  }
  template <typename T>
  std::size_t find(const T& what, std::size_t pos = 0) const {
    return view().find(what, pos);
  }
  template <typename T>
  std::size_t rfind(const T& what, std::size_t pos = npos) const {
    return view().rfind(what, pos);
  }
  template <typename T>
  bool starts_with(const T& what) const { return view().starts_with(what); }
  template <typename T>
  bool ends_with(const T& what) const { return view().ends_with(what); }
  int compare(std::string_view other) const { return view().compare(other); }

  friend bool operator==(const TreeText& a, const TreeText& b) { return a.view() == b.view(); }
  friend bool operator==(const TreeText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const TreeText& a, const char* b) { return a.view() == b; }
  friend bool operator==(const TreeText& a, const std::string& b) { return a.view() == b; }
  friend auto operator<=>(const TreeText& a, const TreeText& b) { return a.view() <=> b.view(); }
  friend auto operator<=>(const TreeText& a, std::string_view b) { return a.view() <=> b; }
  friend auto operator<=>(const TreeText& a, const char* b) { return a.view() <=> std::string_view(b); }
  friend auto operator<=>(const TreeText& a, const std::string& b) { return a.view() <=> std::string_view(b); }
  friend std::ostream& operator<<(std::ostream& out, const TreeText& t) { return out << t.view(); }

 private:
  // The pointer's bytes, then the length in 31 bits, least significant byte first; the
  // last byte's top bit tells an inline text, whose length is then in its other bits.
  static constexpr std::size_t kTag = sizeof(const char*) + 3;
  void SetView(std::string_view text) {
    const char* data = text.data();
    std::memcpy(raw_, &data, sizeof data);
    const auto size = static_cast<std::uint32_t>(text.size());
    for (std::size_t i = 0; i < 4; ++i) raw_[kTag - 3 + i] = static_cast<char>(size >> (8 * i) & 0xFF);
  }
  char raw_[kTag + 1] = {};
};
static_assert(sizeof(TreeText) == sizeof(const char*) + 4);
inline std::string operator+(std::string a, const TreeText& b) { return a.append(b.view()); }
inline std::string operator+(const char* a, const TreeText& b) { return std::string(a).append(b.view()); }
inline std::string operator+(const TreeText& a, const std::string& b) { return std::string(a.view()).append(b); }
inline std::string operator+(const TreeText& a, const char* b) { return std::string(a.view()).append(b); }
inline std::string operator+(const TreeText& a, char b) { return std::string(a.view()) += b; }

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

/// Room for the keys and texts of nodes filled in away from the tree (see
/// ReferenceTree::AddBlank): chunks that never move, handed to a tree whole
/// (ReferenceTree::Adopt), after which the texts stored live as long as the tree's own.
/// Used by one thread at a time.
class TextArena {
 public:
  /// A copy of the text: in the TreeText itself when it is short (TreeText::kInline),
  /// else in the arena.
  TreeText Store(std::string_view text);

 private:
  friend class ReferenceTree;
  static constexpr std::size_t kChunkSize = std::size_t{1} << 12;
  // The texts back to back; a text longer than a quarter chunk gets one of its own,
  // before the last, which is the one being filled.
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t used_ = kChunkSize;  // in the last chunk
};

class ReferenceTree {
 public:
  ReferenceTree() = default;
  ReferenceTree(const ReferenceTree&) = delete;
  ReferenceTree& operator=(const ReferenceTree&) = delete;

  void Clear();
  /// Adds a node under the node keyed parentKey (the root when parentKey is empty) and
  /// returns its index. Throws vbide::HostError, adding nothing, when the key is taken or
  /// the parent key names no node (or a second root is added), or when the key or the
  /// text is longer than 2 G bytes (TreeText::kMaxSize). A node's key is fixed once it is added.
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

  /// Appends `count` nodes under `parent` (counted among its children) and nothing else
  /// in them yet, not even made: the caller makes each (new (node) Node) and fills in its
  /// key, text, parent, level and colours, on any thread, through the pointers appended to `runs` (each a run of
  /// consecutive nodes that lie side by side, first to last), before the tree is read
  /// again, and stores their keys and texts in a TextArena that it then hands to Adopt.
  /// Their keys must be keys that SurelyNewKey answers true for, each told to NoteKey
  /// (the first and the last of each form suffice when they grow in between); they go
  /// into the key table when a Find first needs it. Returns the first one's index.
  NodeIndex AddBlank(NodeIndex parent, std::int32_t count, std::vector<std::pair<Node*, std::int32_t>>& runs);
  /// Whether no node can have the key, by its number alone (see ReadNumber): true for
  /// the analysis' keys beyond those of the nodes before (reads no node).
  bool SurelyNewKey(std::string_view key) const { return count_ == 0 || FreshByNumber(key); }
  /// Takes a key of nodes added by AddBlank into account for SurelyNewKey.
  void NoteKey(std::string_view key);
  /// The memory of nodes first to last (1-based, beyond Count()) as far as it lies in the
  /// room Reserve made (nothing else; {nullptr, 0} for none): for making its pages early
  /// (platform::PrepareForWrite) on any thread. No node is touched.
  std::pair<void*, std::size_t> ReservedRoom(NodeIndex first, NodeIndex last) const;
  /// The arena's texts become the tree's (held until Clear()); the arena is left empty.
  void Adopt(TextArena& arena);

  // Display-order walk (children of sorted parents in ascending text order); 0 = none.
  NodeIndex Child(NodeIndex index) const;
  NodeIndex Next(NodeIndex index) const;
  /// The first of the node's siblings in display order (the root for the root).
  NodeIndex FirstSibling(NodeIndex index) const;
  /// The node after `index` in the depth-first walk in display order over the nodes below
  /// `top` (an ancestor of `index`, or `index` itself): its first child, else the next
  /// sibling of the node or of its nearest ancestor below `top` that has one; 0 when the
  /// walk is done. The listing and the report walk the tree this way.
  NodeIndex NextBelow(NodeIndex index, NodeIndex top) const;
  /// Settles the display order now (it is otherwise settled on the first read), sorting
  /// the children of different parents on up to `threads` threads.
  void Settle(int threads = 1) const { if (!ordered_) Order(threads); }

  /// Opens every ancestor of the node.
  void EnsureVisible(NodeIndex index);

 private:
  // Blocks and chunks of a few kilobytes: they fill the holes that what the analysis
  // lets go of leaves in the heap, where larger ones would each take fresh pages.
  static constexpr int kBlockBits = 7;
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

  /// A copy of the text: in the TreeText itself when it is short, else in the tree's
  /// text storage.
  TreeText Store(std::string_view text);

  // Nodes 1 to count_, kBlockSize to a block. mutable: Order() fills child/next. The
  // blocks' memory is taken as it is (its first touch, on whichever thread fills a node,
  // makes its pages), from the room Reserve made first, then a block at a time; each node
  // is made where it is added (a Node needs no destruction).
  struct FreeNodes {
    void operator()(Node* nodes) const { ::operator delete(static_cast<void*>(nodes)); }
  };
  using OwnedNodes = std::unique_ptr<Node[], FreeNodes>;
  static OwnedNodes NewNodes(std::size_t count) {
    return OwnedNodes(static_cast<Node*>(::operator new(count * sizeof(Node))));
  }
  /// A block for nodes count_ + 1 on (count_ a multiple of kBlockSize).
  void AddBlock();
  mutable std::vector<Node*> blocks_;
  std::vector<OwnedNodes> owned_;     // the memory of the blocks
  std::size_t pieceBlocks_ = 0;     // the blocks the last of owned_ holds
  std::size_t reservedBlocks_ = 0;  // those of them not yet in blocks_
  // The keys and texts of the nodes longer than TreeText::kInline.
  TextArena texts_;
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
