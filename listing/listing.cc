#include "listing/listing.h"

namespace plixo {
namespace {

/// Replaces every occurrence of `from` by `to`, scanning from the first character once.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  size_t at = text.find(from);
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  size_t done = 0;
  while (at != std::string::npos) {
    out.append(text, done, at - done);
    out.append(to);
    done = at + from.size();
    at = text.find(from, done);
  }
  out.append(text, done, std::string::npos);
  text.swap(out);
}

constexpr std::string_view kSeparator = "\r\n'";

/// The root text up to and including its first space ("" when it has none).
std::string_view UpToFirstSpace(std::string_view text) {
  const size_t space = text.find(' ');
  return space == std::string_view::npos ? std::string_view() : text.substr(0, space + 1);
}

}  // namespace

std::string CompactPosition(std::string_view text) {
  std::string result(text);
  for (int pass = 0; pass < 3; ++pass) ReplaceAll(result, "(L0", "(L");
  for (int pass = 0; pass < 3; ++pass) ReplaceAll(result, " C0", " C");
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
        text += CompactPosition(n.text);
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
