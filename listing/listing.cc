#include "listing/listing.h"

namespace plixo {
namespace {

constexpr std::string_view kSeparator = "\r\n'";

/// The root text up to and including its first space ("" when it has none).
std::string_view UpToFirstSpace(std::string_view text) {
  const size_t space = text.find(' ');
  return space == std::string_view::npos ? std::string_view() : text.substr(0, space + 1);
}

}  // namespace

void AppendCompactPosition(std::string& out, std::string_view text) {
  // Each pass takes one zero after every "(L" (then " C"), and no pass can make a new
  // "(L" or " C": so three passes take up to three zeros after each of them, and the two
  // rules never meet. One scan does it all.
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    const size_t at = text.find_first_of("( ", i);
    if (at == std::string_view::npos || at + 1 >= size) {
      out.append(text, i, std::string_view::npos);
      return;
    }
    const char second = text[at] == '(' ? 'L' : 'C';
    out.append(text, i, at - i + 1);
    i = at + 1;
    if (text[i] == second) {
      out += second;
      ++i;
      for (int zeros = 0; zeros < 3 && i < size && text[i] == '0'; ++zeros) ++i;
    }
  }
}

std::string CompactPosition(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  AppendCompactPosition(result, text);
  return result;
}

std::string ListingText(const ReferenceTree& tree, const VersionRecord& version) {
  const std::string_view rootText = tree.Count() > 0 ? std::string_view(tree[1].text) : "";
  std::string text;
  text.reserve(64 + static_cast<size_t>(tree.Count()) * 32);
  text += "'Cross Reference Listing for ";
  text += rootText;
  text += kSeparator;

  if (tree.Count() > 0) {
    // Depth-first in display order; a node's level is its depth.
    NodeIndex node = tree.Child(1);
    while (node != 0) {
      const Node& n = tree[node];
      if (n.level == 1) text += kSeparator;
      text.append(static_cast<size_t>(n.level), '\t');
      if (n.level >= 2) {
        AppendCompactPosition(text, n.text);
      } else {
        text += n.text;
      }
      text += kSeparator;

      NodeIndex next = tree.Child(node);
      if (next == 0) {
        for (NodeIndex up = node; up != 1 && up != 0; up = tree[up].parent) {
          next = tree.Next(up);
          if (next != 0) break;
        }
      }
      node = next;
    }
  }

  text += kSeparator;
  text += "End of Cross Reference Listing for ";
  text += UpToFirstSpace(rootText);
  text += kSeparator;
  text += "Created by ";
  text += version.productName;
  text += " Version ";
  text += std::to_string(version.major);
  text += '.';
  text += std::to_string(version.minor);
  text += '.';
  text += std::to_string(version.revision);
  text += kSeparator;
  text += version.legalCopyright;
  return text;
}

}  // namespace plixo
