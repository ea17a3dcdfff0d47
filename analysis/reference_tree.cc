#include "analysis/reference_tree.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

void ReferenceTree::Clear() {
  // The key table keeps its size: the next analysis of the same project needs it again.
  std::fill(slots_.begin(), slots_.end(), KeySlot{});
  missSlot_ = SIZE_MAX;
  nodes_.clear();
  lastParent_ = 0;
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
    if (slot.hash == tag && nodes_[static_cast<size_t>(slot.index - 1)].key == key) return i;
  }
}

void ReferenceTree::GrowSlots() {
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

void ReferenceTree::Reserve(std::size_t nodes) {
  std::size_t wanted = 1024;
  while (wanted < nodes * 2) wanted *= 2;
  while (slots_.size() < wanted) GrowSlots();
}

NodeIndex ReferenceTree::Find(std::string_view key) const {
  if (slots_.empty()) return 0;
  const std::uint64_t hash = Hash(key);
  const std::size_t slot = Slot(key, hash);
  if (slots_[slot].index == 0) {
    missKey_.assign(key);
    missSlot_ = slot;
  }
  return slots_[slot].index;
}

NodeIndex ReferenceTree::Add(std::string_view parentKey, std::string key, std::string text) {
  NodeIndex parent = 0;
  if (parentKey.empty()) {
    if (!nodes_.empty()) {
      throw vbide::HostError(vbide::kErrInvalidArgument,
                             "The tree has a root already; a node needs a parent key");
    }
  } else {
    if (lastParent_ != 0 && (*this)[lastParent_].key == parentKey) {
      parent = lastParent_;
    } else {
      parent = Find(parentKey);
      lastParent_ = parent;
    }
    if (parent == 0) {
      throw vbide::HostError(vbide::kErrInvalidArgument,
                             "No node has the parent key \"" + std::string(parentKey) + "\"");
    }
  }
  if ((nodes_.size() + 1) * 2 > slots_.size()) GrowSlots();
  const std::uint64_t hash = Hash(key);
  // The free slot that the last Find of this very key ended on is still its slot, unless
  // a key came in or the table grew since (both of which forget it).
  const std::size_t slot =
      missSlot_ < slots_.size() && key == missKey_ ? missSlot_ : Slot(key, hash);
  missSlot_ = SIZE_MAX;
  if (slots_[slot].index != 0) {
    throw vbide::HostError(vbide::kErrInvalidArgument,
                           "The key \"" + key + "\" is used by another node");
  }

  const NodeIndex index = Count() + 1;
  Node& node = nodes_.emplace_back();
  node.key = std::move(key);
  node.text = std::move(text);
  node.parent = parent;
  slots_[slot] = KeySlot{index, static_cast<std::uint32_t>(hash)};
  if (parent != 0) {
    Node& p = Mutable(parent);
    node.level = p.level + 1;
    if (p.lastAdded == 0) {
      p.firstAdded = index;
    } else {
      Mutable(p.lastAdded).nextAdded = index;
    }
    p.lastAdded = index;
    ++p.children;
  }
  ordered_ = false;
  return index;
}

void ReferenceTree::SetSorted(NodeIndex index, bool sorted) {
  Node& node = Mutable(index);
  if (node.sorted != sorted) {
    node.sorted = sorted;
    if (node.children > 1) ordered_ = false;
  }
}

void ReferenceTree::Order() const {
  std::vector<NodeIndex> siblings;
  for (Node& node : nodes_) {
    if (node.children == 0) {
      node.child = 0;
      continue;
    }
    siblings.clear();
    for (NodeIndex c = node.firstAdded; c != 0; c = nodes_[static_cast<size_t>(c - 1)].nextAdded) {
      siblings.push_back(c);
    }
    if (node.sorted && siblings.size() > 1) {
      std::stable_sort(siblings.begin(), siblings.end(), [this](NodeIndex a, NodeIndex b) {
        return TextBefore(nodes_[static_cast<size_t>(a - 1)].text,
                          nodes_[static_cast<size_t>(b - 1)].text);
      });
    }
    node.child = siblings.front();
    for (size_t i = 0; i < siblings.size(); ++i) {
      nodes_[static_cast<size_t>(siblings[i] - 1)].next =
          i + 1 < siblings.size() ? siblings[i + 1] : 0;
    }
  }
  ordered_ = true;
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

void ReferenceTree::EnsureVisible(NodeIndex index) {
  for (NodeIndex p = (*this)[index].parent; p != 0; p = (*this)[p].parent) {
    Mutable(p).expanded = true;
  }
}

}  // namespace plixo
