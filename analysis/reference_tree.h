#pragma once
// The cross-reference tree: an ordered store of nodes, built once by the analysis and
// then only read (and its view state changed) by the window and the listings.
//
// Ownership: the tree owns its nodes; a Node reference stays valid until Clear() (nodes
// live in a deque and never move).
//
// Display order: children of a node whose `sorted` is true stand in ascending order of
// their text (see TextBefore), equal texts in insertion order; the children of other
// nodes stay in insertion order. Building only appends to insertion-order child lists; the
// display order is settled once, on the first display-order read after a change.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <deque>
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

struct Node {
  std::string key;
  std::string text;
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
  // Insertion order of children, used until the display order is settled.
  NodeIndex firstAdded = 0;
  NodeIndex lastAdded = 0;
  NodeIndex nextAdded = 0;
};

class ReferenceTree {
 public:
  ReferenceTree() = default;
  ReferenceTree(const ReferenceTree&) = delete;
  ReferenceTree& operator=(const ReferenceTree&) = delete;

  void Clear();
  /// Adds a node under the node keyed parentKey (the root when parentKey is empty) and
  /// returns its index. Throws vbide::HostError, adding nothing, when the key is taken or
  /// the parent key names no node (or a second root is added).
  NodeIndex Add(std::string_view parentKey, std::string key, std::string text);

  std::int32_t Count() const { return static_cast<std::int32_t>(nodes_.size()); }
  /// 1 to Count.
  const Node& operator[](NodeIndex index) const { return nodes_[static_cast<size_t>(index - 1)]; }
  /// For colours and view state. A change of `sorted` made here after a display-order
  /// read is only seen through SetSorted().
  Node& Mutable(NodeIndex index) { return nodes_[static_cast<size_t>(index - 1)]; }
  void SetSorted(NodeIndex index, bool sorted);
  /// The node with that key; 0 when there is none.
  NodeIndex Find(std::string_view key) const;
  void Reserve(std::size_t nodes);

  // Display-order walk (children of sorted parents in ascending text order); 0 = none.
  NodeIndex Child(NodeIndex index) const;
  NodeIndex Next(NodeIndex index) const;
  /// The first of the node's siblings in display order (the root for the root).
  NodeIndex FirstSibling(NodeIndex index) const;
  /// Settles the display order now (it is otherwise settled on the first read).
  void Settle() const { if (!ordered_) Order(); }

  /// Opens every ancestor of the node.
  void EnsureVisible(NodeIndex index);

 private:
  void Order() const;

  static std::uint64_t Hash(std::string_view key);
  /// The slot of the key: the one holding it, else the free one where it would go.
  std::size_t Slot(std::string_view key, std::uint64_t hash) const;
  void GrowSlots();

  mutable std::deque<Node> nodes_;  // mutable: Order() fills child/next
  // Keys: open addressing over the nodes' own key strings; a slot holds the node's index
  // (0 = free) and the low 32 bits of its key's hash, which also place it (so the
  // table can grow to 2^32 slots without hashing a key again).
  struct KeySlot {
    NodeIndex index = 0;
    std::uint32_t hash = 0;
  };
  std::vector<KeySlot> slots_;
  // The parent named last, which the analysis names again and again.
  NodeIndex lastParent_ = 0;
  // The free slot that the last Find of a missing key ended on: the analysis looks a new
  // key up before it adds it.
  mutable std::string missKey_;
  mutable std::size_t missSlot_ = SIZE_MAX;
  mutable bool ordered_ = true;
};

}  // namespace plixo
