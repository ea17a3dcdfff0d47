#include "analysis/reference_tree.h"

#include <algorithm>
#include <vector>

#include "vbide/vbide.h"

namespace plixo {

void ReferenceTree::Clear() {
  byKey_.clear();
  nodes_.clear();
  ordered_ = true;
}

void ReferenceTree::Reserve(std::size_t nodes) { byKey_.reserve(nodes); }

NodeIndex ReferenceTree::Find(std::string_view key) const {
  const auto it = byKey_.find(key);
  return it == byKey_.end() ? 0 : it->second;
}

NodeIndex ReferenceTree::Add(std::string_view parentKey, std::string key, std::string text) {
  NodeIndex parent = 0;
  if (parentKey.empty()) {
    if (!nodes_.empty()) {
      throw vbide::HostError(vbide::kErrInvalidArgument,
                             "The tree has a root already; a node needs a parent key");
    }
  } else {
    parent = Find(parentKey);
    if (parent == 0) {
      throw vbide::HostError(vbide::kErrInvalidArgument,
                             "No node has the parent key \"" + std::string(parentKey) + "\"");
    }
  }
  if (byKey_.find(key) != byKey_.end()) {
    throw vbide::HostError(vbide::kErrInvalidArgument,
                           "The key \"" + key + "\" is used by another node");
  }

  const NodeIndex index = Count() + 1;
  Node& node = nodes_.emplace_back();
  node.key = std::move(key);
  node.text = std::move(text);
  node.parent = parent;
  try {
    byKey_.emplace(std::string_view(node.key), index);
  } catch (...) {
    nodes_.pop_back();
    throw;
  }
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
        // std::string_view compares through char_traits<char>, i.e. as unsigned bytes.
        return std::string_view(nodes_[static_cast<size_t>(a - 1)].text) <
               std::string_view(nodes_[static_cast<size_t>(b - 1)].text);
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
