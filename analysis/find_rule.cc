/*
 * Cuts a node text at its first blank, upper-cases what is left and compares it with a search
 * text. FindNode does this node by node but cases only the node's side, so its caller has to pass
 * the search text through UpperCase first. Cutting before casing spares the locale call for text
 * that is never searched.
 */
#include "analysis/find_rule.h"

#include <algorithm>

#include "platform/user_locale.h"

namespace plixo {
namespace {

bool IsAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// text must not view out: out is overwritten first, and text is read again from the first byte
// beyond ASCII.
void Upper(std::string_view text, std::string& out) {
  out.assign(text);
  size_t i = 0;
  for (; i < out.size() && IsAscii(out[i]); ++i) {
    if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
  }
  if (i == out.size()) return;  // ASCII only, as names mostly are
  // Keeps the prefix already cased: for "größe" that is "GR", and the loop resumes at byte 2.
  out.resize(i);
  while (i < text.size()) {
    if (IsAscii(text[i])) {
      const char c = text[i++];
      out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      continue;
    }
    // A run of bytes beyond ASCII holds whole UTF-8 sequences: no ASCII byte is part of one.
    size_t end = i;
    while (end < text.size() && !IsAscii(text[end])) ++end;
    out += platform::UpperCaseInUserLocale(text.substr(i, end - i));
    i = end;
  }
}

}  // namespace

std::string UpperCase(std::string_view text) {
  std::string out;
  Upper(text, out);
  return out;
}

// Without a blank, find gives npos and substr takes the whole text.
void NamePart(std::string_view text, std::string& out) { Upper(text.substr(0, text.find(' ')), out); }

std::string NamePart(std::string_view text) {
  std::string out;
  NamePart(text, out);
  return out;
}

bool NameMatches(std::string_view namePart, std::string_view searchText, int wholeWordOnly) {
  if (wholeWordOnly == 1) {
    if (namePart == searchText) return true;
    const size_t dot = namePart.find('.');
    return dot != std::string_view::npos && namePart.substr(0, dot) == searchText;
  }
  return namePart.find(searchText) != std::string_view::npos;
}

NodeIndex FindNode(const ReferenceTree& tree, NodeIndex first, std::string_view searchText, int wholeWordOnly,
                   const std::function<void(NodeIndex)>& passed) {
  const NodeIndex last = tree.Count();
  // One buffer serves the whole walk.
  std::string name;
  for (NodeIndex i = std::max<NodeIndex>(first, 1); i <= last; ++i) {
    NamePart(tree[i].text, name);
    if (NameMatches(name, searchText, wholeWordOnly)) return i;
    if (passed) passed(i);
  }
  return 0;
}

}  // namespace plixo
