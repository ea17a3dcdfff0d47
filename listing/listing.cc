#include "listing/listing.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "analysis/parallel.h"

namespace plixo {
namespace {

constexpr std::string_view kSeparator = "\r\n'";
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHigh = 0x8080808080808080ull;

/// The root text up to and including its first space ("" when it has none).
std::string_view UpToFirstSpace(std::string_view text) {
  const size_t space = text.find(' ');
  return space == std::string_view::npos ? std::string_view() : text.substr(0, space + 1);
}

}  // namespace

void AppendCompactPosition(std::string& out, std::string_view text) {
  // Each pass takes one zero after every "(L" (then " C"), and no pass can make a new
  // "(L" or " C": so three passes take up to three zeros after each of them, and the two
  // rules never meet. One scan does it all, copying the runs between the zeros taken.
  const char* const p = text.data();
  const size_t size = text.size();
  size_t copied = 0;  // text[0, copied) is in out
  size_t i = 0;
  while (i + 2 < size) {
    // To the next '(' or ' ', eight bytes at a time while they last; the lowest flagged
    // byte of the zero-byte test is exact.
    if (i + 8 <= size) {
      std::uint64_t x;
      std::memcpy(&x, p + i, 8);
      const std::uint64_t paren = x ^ (kOnes * '(');
      const std::uint64_t blank = x ^ (kOnes * ' ');
      const std::uint64_t hit = ((paren - kOnes) & ~paren & kHigh) | ((blank - kOnes) & ~blank & kHigh);
      if (hit == 0) {
        i += 8;
        continue;
      }
      i += static_cast<size_t>(std::countr_zero(hit)) / 8;
      if (i + 2 >= size) break;
    }
    const char c = p[i];
    if (!((c == '(' && p[i + 1] == 'L') || (c == ' ' && p[i + 1] == 'C'))) {
      ++i;
      continue;
    }
    size_t after = i + 2;
    while (after < size && after - (i + 2) < 3 && p[after] == '0') ++after;
    if (after != i + 2) {
      out.append(p + copied, i + 2 - copied);
      copied = after;
    }
    i = after;
  }
  out.append(p + copied, size - copied);
}

std::string CompactPosition(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  AppendCompactPosition(result, text);
  return result;
}

namespace {

/// The lines of a component node and everything below it, depth-first in display order:
/// the empty comment line before it, then each node's TABs (one per level), its text
/// (compacted below the components) and a separator.
void AppendComponent(std::string& out, const ReferenceTree& tree, NodeIndex component) {
  NodeIndex node = component;
  while (node != 0) {
    const Node& n = tree[node];
    if (n.level == 1) out += kSeparator;
    out.append(static_cast<size_t>(n.level), '\t');
    if (n.level >= 2) {
      AppendCompactPosition(out, n.text);
    } else {
      out += n.text;
    }
    out += kSeparator;

    node = tree.NextBelow(node, component);
  }
}

}  // namespace

void WriteListing(const ReferenceTree& tree, const std::function<void(std::string_view)>& sink, int threads,
                  const VersionRecord& version) {
  const std::string_view rootText = tree.Count() > 0 ? std::string_view(tree[1].text) : "";
  std::string text;
  text += "'Cross Reference Listing for ";
  text += rootText;
  text += kSeparator;
  sink(text);

  if (tree.Count() > 0) {
    tree.Settle(threads);
    std::vector<NodeIndex> components;
    for (NodeIndex c = tree.Child(1); c != 0; c = tree.Next(c)) components.push_back(c);
    // Batches of components, formatted apart and handed on in order.
    const size_t batch = std::max<size_t>(64, static_cast<size_t>(threads) * 16);
    std::vector<std::string> pieces(std::min(batch, components.size()));
    for (size_t first = 0; first < components.size(); first += batch) {
      const size_t count = std::min(batch, components.size() - first);
      ParallelFor(count, threads, [&](size_t i) {
        pieces[i].clear();
        AppendComponent(pieces[i], tree, components[first + i]);
      });
      for (size_t i = 0; i < count; ++i) sink(pieces[i]);
    }
  }

  text.clear();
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
  sink(text);
}

std::string ListingText(const ReferenceTree& tree, const VersionRecord& version, int threads) {
  std::string text;
  text.reserve(64 + static_cast<size_t>(tree.Count()) * 32);
  WriteListing(tree, [&](std::string_view piece) { text += piece; }, threads, version);
  return text;
}

}  // namespace plixo
