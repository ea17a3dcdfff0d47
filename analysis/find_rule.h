#pragma once
// The name part of a node text, the rule by which Find matches it, and Find's walk over
// the tree; both front ends' Find commands use them.

#include <functional>
#include <string>
#include <string_view>

#include "analysis/reference_tree.h"

namespace plixo {

/// `text` (UTF-8) upper-cased: ASCII letters A to Z directly, letters beyond ASCII by the
/// user's locale (platform::UpperCaseInUserLocale), one letter for one, so that the search
/// text and the node texts of one Find are cased alike.
std::string UpperCase(std::string_view text);
/// The node text upper-cased up to, not including, its first blank; into `out`, whose
/// storage is reused.
void NamePart(std::string_view text, std::string& out);
std::string NamePart(std::string_view text);

/// wholeWordOnly 1: namePart equals searchText, or its part before its first "." does.
/// Any other value: searchText occurs in namePart. Both already upper-cased.
bool NameMatches(std::string_view namePart, std::string_view searchText, int wholeWordOnly);

/// The first node from `first` (at least 1) to the tree's last, in index order, whose name
/// part matches `searchText` (already upper-cased) by NameMatches; 0 when none does.
/// `passed` is called for each node looked at before it, in order.
NodeIndex FindNode(const ReferenceTree& tree, NodeIndex first, std::string_view searchText, int wholeWordOnly,
                   const std::function<void(NodeIndex)>& passed);

}  // namespace plixo
