#include "analysis/reference_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/case_name_test_util.h"
#include "vbide/vbide.h"

namespace plixo {
namespace {

std::vector<std::string> ChildTexts(const ReferenceTree& tree, NodeIndex parent) {
  std::vector<std::string> texts;
  for (NodeIndex c = tree.Child(parent); c != 0; c = tree.Next(c)) texts.push_back(tree[c].text);
  return texts;
}

// The depth-first walk of the listing and the report: display order, children before the
// next sibling, and never above the node it walks below.
TEST(ReferenceTreeTest, NextBelowWalksDepthFirstInDisplayOrderAndStaysBelowItsTop) {
  ReferenceTree tree;
  tree.Add("", "R", "P (Project)");                 // 1
  tree.SetSorted(1, true);
  tree.Add("R", "B", "B (Module)");                 // 2
  tree.SetSorted(2, true);
  tree.Add("B", "Bz", "z (Public)");                // 3
  tree.Add("Bz", "Bz1", "(L0002 C0001)");           // 4
  tree.Add("B", "Ba", "a (Public)");                // 5, before z in display order
  tree.Add("R", "A", "A (Class)");                  // 6, before B
  tree.Add("A", "Am", "m (Private)");               // 7
  tree.Add("Am", "Am1", "(L0001 C0001)");           // 8
  tree.Add("Am", "Am2", "(L0003 C0001)");           // 9
  const auto walk = [&](NodeIndex from, NodeIndex top) {
    std::vector<NodeIndex> nodes;
    for (NodeIndex n = from; n != 0; n = tree.NextBelow(n, top)) nodes.push_back(n);
    return nodes;
  };
  EXPECT_EQ(walk(tree.Child(1), 1), (std::vector<NodeIndex>{6, 7, 8, 9, 2, 5, 3, 4}));
  EXPECT_EQ(walk(6, 6), (std::vector<NodeIndex>{6, 7, 8, 9}));
  EXPECT_EQ(walk(2, 2), (std::vector<NodeIndex>{2, 5, 3, 4}));
  EXPECT_EQ(tree.NextBelow(4, 1), 0);
  EXPECT_EQ(tree.NextBelow(9, 6), 0);   // the last below A: not on to B
  EXPECT_EQ(tree.NextBelow(8, 8), 0);   // a leaf walked alone
}

TEST(ReferenceTreeTest, AddKeepsInsertionIndexAndDepth) {
  ReferenceTree tree;
  EXPECT_EQ(tree.Add("", "X0Root", "P (Project)"), 1);
  EXPECT_EQ(tree.Add("X0Root", "X1.000001", "B (Module)"), 2);
  EXPECT_EQ(tree.Add("X1.000001", "X2.000001", "m (Public)"), 3);
  EXPECT_EQ(tree.Add("X2.000001", "X3.000001", "(L0001 C0001)"), 4);
  EXPECT_EQ(tree.Count(), 4);
  EXPECT_EQ(tree[1].level, 0);
  EXPECT_EQ(tree[2].level, 1);
  EXPECT_EQ(tree[3].level, 2);
  EXPECT_EQ(tree[4].level, 3);
  EXPECT_EQ(tree[4].parent, 3);
  EXPECT_EQ(tree[1].parent, 0);
  EXPECT_EQ(tree[2].children, 1);
  EXPECT_EQ(tree.Find("X2.000001"), 3);
  EXPECT_EQ(tree.Find("X9"), 0);
  EXPECT_FALSE(tree[2].sorted);
  EXPECT_FALSE(tree[2].expanded);
  EXPECT_FALSE(tree[2].selected);
}

TEST(ReferenceTreeTest, AddFailsWithoutAddingOnUsedKeyMissingParentOrSecondRoot) {
  ReferenceTree tree;
  tree.Add("", "X0Root", "P (Project)");
  tree.Add("X0Root", "X1.000001", "A (Module)");
  EXPECT_THROW(tree.Add("X0Root", "X1.000001", "again"), vbide::HostError);
  EXPECT_THROW(tree.Add("X1.000002", "X2.000001", "orphan"), vbide::HostError);
  EXPECT_THROW(tree.Add("", "X0Other", "second root"), vbide::HostError);
  EXPECT_EQ(tree.Count(), 2);
  EXPECT_EQ(tree[1].children, 1);
  EXPECT_EQ(tree.Find("X2.000001"), 0);
  EXPECT_EQ(ChildTexts(tree, 1), std::vector<std::string>{"A (Module)"});
}

TEST(ReferenceTreeTest, SortedParentsOrderWithoutCaseStablyOthersKeepInsertionOrder) {
  ReferenceTree tree;
  tree.Add("", "X0Root", "P (Project)");
  tree.Mutable(1).sorted = true;
  tree.Add("X0Root", "a", "mMain (Module)");
  tree.Add("X0Root", "b", "Form1 (Form)");
  tree.Add("X0Root", "c", "cData (Class)");
  tree.Add("X0Root", "d", "Value (Public)");
  tree.Add("X0Root", "e", "fMain (Form)");
  // Letter case does not count.
  EXPECT_EQ(ChildTexts(tree, 1),
            (std::vector<std::string>{"cData (Class)", "fMain (Form)", "Form1 (Form)",
                                      "mMain (Module)", "Value (Public)"}));

  // An unsorted member node keeps its references in insertion order.
  const NodeIndex member = tree.Add("b", "m", "Zed (Public)");
  tree.Add("m", "r1", "Z (L0009 C0001)");
  tree.Add("m", "r2", "A (L0001 C0001)");
  EXPECT_EQ(ChildTexts(tree, member),
            (std::vector<std::string>{"Z (L0009 C0001)", "A (L0001 C0001)"}));

  // Children added after the order was read still take their place; equal texts keep
  // insertion order.
  const NodeIndex sortedMember = tree.Add("b", "s", "Alpha (Private)");
  tree.Mutable(sortedMember).sorted = true;
  tree.Add("s", "s1", "(L9999 C0001)");
  tree.Add("s", "s2", "(L10000 C0001)");
  const NodeIndex firstTwin = tree.Add("s", "s3", "Same");
  const NodeIndex secondTwin = tree.Add("s", "s4", "Same");
  EXPECT_EQ(ChildTexts(tree, sortedMember),
            (std::vector<std::string>{"(L10000 C0001)", "(L9999 C0001)", "Same", "Same"}));
  EXPECT_EQ(tree.Next(firstTwin), secondTwin);
  EXPECT_EQ(tree.Next(secondTwin), 0);
  // Index order is untouched by the display order.
  EXPECT_EQ(tree[2].text, "mMain (Module)");
}

struct CollationCase {
  const char* before;
  const char* after;
};

void PrintTo(const CollationCase& c, std::ostream* out) {
  *out << c.before << " before " << c.after;
}

class CollationTest : public ::testing::TestWithParam<CollationCase> {};

TEST_P(CollationTest, TextsStandInThisOrder) {
  const CollationCase& c = GetParam();
  EXPECT_TRUE(TextBefore(c.before, c.after)) << c.before << " / " << c.after;
  EXPECT_FALSE(TextBefore(c.after, c.before)) << c.after << " / " << c.before;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CollationTest,
    ::testing::Values(
        CollationCase{"fMain (Form)", "Value (Public)"},    // small letter before a capital
        CollationCase{"alpha", "Beta"}, CollationCase{"ALPHA", "beta"},
        CollationCase{"Value", "value"},                    // only case differs: bytes
        CollationCase{"VALUE", "Value"},
        CollationCase{"Value (Public)", "ValueX (Public)"},  // a blank before a letter
        CollationCase{"(L10000 C0001)", "(L9999 C0001)"},   // character by character
        CollationCase{"(L0009 C0001)", "(L0010 C0001)"},
        CollationCase{"Calc (L0001 C0017)", "Calc (Public)"},
        CollationCase{"m_Count", "mCount"},                 // '_' stands before the letters
        CollationCase{"Form", "form1"},                     // a prefix first
        CollationCase{"", "a"},
        // Latin-1 capitals read as their small letters; others by code point.
        CollationCase{"\xC3\xA9t\xC3\xA9" "a", "\xC3\x89t\xC3\xA9" "b"},  // "étéa" / "Étéb"
        CollationCase{"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},          // "Été" / "été"
        CollationCase{"\xC3\x9E" "a", "\xC3\xBE" "b"},                      // "Þa" / "þb"
        CollationCase{"\xC3\x97", "\xC3\xA0"},  // "×" / "à": U+00D7 is no letter
        CollationCase{"\xC3\x9F", "\xC3\xA0"},  // "ß" / "à": nor has it a capital
        CollationCase{"zz", "\xC3\xA0"}),
    platform::testing::PrintedCaseName());

TEST(ReferenceTreeTest, EqualTextsAreNotBeforeEachOther) {
  for (const char* text : {"", "Same", "(L0001 C0001)", "\xC3\x89"}) {
    EXPECT_FALSE(TextBefore(text, text)) << text;
  }
}

TEST(ReferenceTreeTest, SetSortedAfterReadReordersAndFirstSiblingFollowsDisplayOrder) {
  ReferenceTree tree;
  tree.Add("", "X0Root", "P (Project)");
  const NodeIndex b = tree.Add("X0Root", "b", "b");
  const NodeIndex a = tree.Add("X0Root", "a", "a");
  EXPECT_EQ(tree.Child(1), b);
  EXPECT_EQ(tree.FirstSibling(a), b);
  tree.SetSorted(1, true);
  EXPECT_EQ(tree.Child(1), a);
  EXPECT_EQ(tree.FirstSibling(b), a);
  EXPECT_EQ(tree.FirstSibling(a), a);
  EXPECT_EQ(tree.FirstSibling(1), 1);
  EXPECT_EQ(tree.Next(1), 0);
  EXPECT_EQ(tree.Child(a), 0);
}

TEST(ReferenceTreeTest, EnsureVisibleExpandsEveryAncestorOnly) {
  ReferenceTree tree;
  tree.Add("", "r", "root");
  tree.Add("r", "c", "component");
  const NodeIndex sibling = tree.Add("r", "c2", "other");
  tree.Add("c", "m", "member");
  const NodeIndex ref = tree.Add("m", "x", "reference");
  tree.EnsureVisible(ref);
  EXPECT_TRUE(tree[1].expanded);
  EXPECT_TRUE(tree[2].expanded);
  EXPECT_TRUE(tree[4].expanded);
  EXPECT_FALSE(tree[ref].expanded);
  EXPECT_FALSE(tree[sibling].expanded);
}

TEST(ReferenceTreeTest, ClearEmptiesAndAllowsTheSameKeysAgain) {
  ReferenceTree tree;
  tree.Add("", "X0Root", "P (Project)");
  tree.Add("X0Root", "X1.000001", "A");
  tree.Clear();
  EXPECT_EQ(tree.Count(), 0);
  EXPECT_EQ(tree.Find("X0Root"), 0);
  EXPECT_EQ(tree.Add("", "X0Root", "Q (Project)"), 1);
  EXPECT_EQ(tree.Add("X0Root", "X1.000001", "B"), 2);
  EXPECT_EQ(tree.Child(1), 2);
}

TEST(ReferenceTreeTest, ManySortedSiblingsComeOutInOrder) {
  ReferenceTree tree;
  tree.Add("", "root", "root");
  tree.Mutable(1).sorted = true;
  constexpr int kCount = 200000;
  for (int i = 0; i < kCount; ++i) {
    // A permutation of 0..kCount-1, zero-padded so byte order is numeric order.
    const int v = static_cast<int>((static_cast<long long>(i) * 7919) % kCount);
    char text[16];
    std::snprintf(text, sizeof text, "%07d", v);
    tree.Add("root", "k" + std::to_string(i), text);
  }
  int seen = 0;
  std::string previous;
  for (NodeIndex c = tree.Child(1); c != 0; c = tree.Next(c)) {
    ASSERT_LT(previous, tree[c].text);
    previous = tree[c].text;
    ++seen;
  }
  EXPECT_EQ(seen, kCount);
}

TEST(ReferenceTreeTest, KeysStayUniqueAndFoundWhateverTheirForm) {
  // Numeric keys (which the tree tells apart by their number while it rises), others,
  // the same number written otherwise, falling numbers and lookups in between, held to
  // a plain set of the keys added.
  const std::vector<std::string> pool = {
      "X1.000001", "X1.000002", "X1.5", "X1.50", "X1.49999999995887", "X1", "X01", "X2",
      "X2.000001", "X2.00003600000001", "X3.0#2", "X0Root", "X63.1", "X64.1", "X1.", "X.5",
      "X1.123456789012345678", "X1.12345678901234567", "Y1.5", "a", "X3.000001", "X3",
      "X3.0#1", "X3.0#10", "X3.0#010", "X3.0#", "X2.0#3", "X3.0#2a", "X3.0#99999999999999999999"};
  std::uint32_t seed = 5;
  auto next = [&seed](size_t bound) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<size_t>((seed >> 8) % bound);
  };
  for (int round = 0; round < 400; ++round) {
    ReferenceTree tree;
    std::map<std::string, NodeIndex> added;
    tree.Add("", "root", "root");
    added["root"] = 1;
    for (int step = 0; step < 40; ++step) {
      const std::string& key = pool[next(pool.size())];
      if (next(3) == 0) {
        const auto it = added.find(key);
        ASSERT_EQ(tree.Find(key), it == added.end() ? 0 : it->second) << key;
        ASSERT_EQ(tree.HasKey(key), it != added.end()) << key;
        continue;
      }
      const std::string& parent = std::next(added.begin(), static_cast<long>(next(added.size())))->first;
      if (added.count(key) != 0) {
        ASSERT_THROW(tree.Add(parent, key, "t"), vbide::HostError) << key << " in round " << round;
        ASSERT_EQ(tree.Count(), static_cast<NodeIndex>(added.size()));
      } else {
        const NodeIndex index = tree.Add(parent, key, "t");
        ASSERT_EQ(index, static_cast<NodeIndex>(added.size()) + 1);
        EXPECT_EQ(tree[index].parent, added[parent]);
        added[key] = index;
      }
    }
    for (const auto& [key, index] : added) EXPECT_EQ(tree.Find(key), index) << key;
    EXPECT_EQ(tree.Find("X9.9"), 0);
  }
}

TEST(ReferenceTreeTest, SortedChildrenFollowTheCollationOnLongAndAlikeTexts) {
  // Texts alike in their first sixteen bytes or differing only in letter case or beyond
  // them, Latin-1 capitals, zero bytes and short texts, in the order TextBefore gives.
  const std::vector<std::string> pieces = {"a", "A", "b", "mOrder12.GetOrder12", " (L0", "00",
                                           "1 C", "\xC3\x89", "\xC3\xA9", std::string(1, '\0'),
                                           "_", "Z", "(L10000", ")"};
  std::uint32_t seed = 9;
  auto next = [&seed](size_t bound) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<size_t>((seed >> 8) % bound);
  };
  for (int round = 0; round < 200; ++round) {
    ReferenceTree tree;
    tree.Add("", "root", "root");
    tree.Mutable(1).sorted = true;
    std::vector<std::pair<std::string, NodeIndex>> expected;
    const size_t count = next(60);
    for (size_t k = 0; k < count; ++k) {
      std::string text;
      for (size_t p = next(6); p > 0; --p) text += pieces[next(pieces.size())];
      expected.emplace_back(text, tree.Add("root", "k" + std::to_string(k), text));
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return TextBefore(a.first, b.first); });
    std::vector<NodeIndex> shown;
    for (NodeIndex c = tree.Child(1); c != 0; c = tree.Next(c)) shown.push_back(c);
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t k = 0; k < shown.size(); ++k) ASSERT_EQ(shown[k], expected[k].second) << round;
  }
}

TEST(ReferenceTreeTest, BlankNodesFilledElsewhereReadAsNodesAddedOneByOne) {
  // The same tree twice: nodes added one by one, and the same nodes appended blank and
  // filled in on another thread, their texts in an arena the tree then adopts.
  const auto keyOf = [](int i) { return "X3." + std::to_string(100000 + i); };
  const auto textOf = [](int i) { return "Module" + std::to_string(i) + ".Proc (L" + std::to_string(i) + ")"; };
  constexpr int kCount = 300;  // more than a block's nodes
  ReferenceTree one;
  one.Add("", "X0Root", "P (Project)");
  one.Add("X0Root", "X1.1", "Module1 (Module)");
  one.Add("X1.1", "X2.1", "Foo (Public)");
  ReferenceTree blank;
  blank.Add("", "X0Root", "P (Project)");
  blank.Add("X0Root", "X1.1", "Module1 (Module)");
  blank.Reserve(kCount + 10);
  const NodeIndex parent = blank.Add("X1.1", "X2.1", "Foo (Public)");
  for (int i = 0; i < kCount; ++i) one.Add("X2.1", keyOf(i), textOf(i));
  ASSERT_TRUE(blank.SurelyNewKey(keyOf(0)));
  std::vector<std::pair<Node*, std::int32_t>> runs;
  EXPECT_EQ(blank.AddBlank(parent, kCount, runs), 4);
  EXPECT_EQ(blank.Count(), 3 + kCount);
  EXPECT_EQ(blank[parent].children, kCount);
  EXPECT_GT(runs.size(), 1u);
  blank.NoteKey(keyOf(0));
  blank.NoteKey(keyOf(kCount - 1));
  EXPECT_FALSE(blank.SurelyNewKey(keyOf(kCount / 2)));
  EXPECT_TRUE(blank.SurelyNewKey(keyOf(kCount)));
  TextArena arena;
  std::thread filler([&] {
    int i = 0;
    for (const auto& [nodes, length] : runs) {
      for (std::int32_t k = 0; k < length; ++k, ++i) {
        Node& node = *new (&nodes[k]) Node();
        node.key = arena.Store(keyOf(i));
        node.text = arena.Store(textOf(i));
        node.parent = parent;
        node.level = 3;
      }
    }
  });
  filler.join();
  blank.Adopt(arena);
  // The tree's own texts and the adopted ones live side by side.
  blank.Add("X2.1", "X3.9", "A longer text than the node holds in itself");
  one.Add("X2.1", "X3.9", "A longer text than the node holds in itself");
  ASSERT_EQ(blank.Count(), one.Count());
  for (NodeIndex i = 1; i <= one.Count(); ++i) {
    EXPECT_EQ(blank[i].key, one[i].key) << i;
    EXPECT_EQ(blank[i].text, one[i].text) << i;
    EXPECT_EQ(blank[i].parent, one[i].parent) << i;
    EXPECT_EQ(blank[i].level, one[i].level) << i;
    EXPECT_EQ(blank.Child(i), one.Child(i)) << i;
    EXPECT_EQ(blank.Next(i), one.Next(i)) << i;
  }
  // The blank nodes' keys are found and taken like any others.
  EXPECT_EQ(blank.Find(keyOf(7)), 4 + 7);
  EXPECT_EQ(blank.TryAdd("X2.1", keyOf(7), "again"), 0);
}

TEST(ReferenceTreeTest, TheReservedRoomIsThatOfTheNodesToCome) {
  ReferenceTree tree;
  EXPECT_EQ(tree.ReservedRoom(1, 10).second, 0u);  // no room reserved
  tree.Reserve(1000);
  tree.Add("", "X0Root", "P");
  const auto [memory, bytes] = tree.ReservedRoom(200, 600);
  ASSERT_NE(memory, nullptr);
  // Whole blocks of 128 nodes: those of nodes 200 to 600, the second to the fifth.
  EXPECT_EQ(bytes, 4 * 128 * sizeof(Node));
  std::vector<std::pair<Node*, std::int32_t>> runs;
  tree.AddBlank(1, 300, runs);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(static_cast<void*>(runs[1].first), memory);
  for (const auto& [nodes, length] : runs) {
    for (std::int32_t k = 0; k < length; ++k) new (&nodes[k]) Node();
  }
  EXPECT_EQ(tree.ReservedRoom(5, 100).second, 0u);  // nodes there already
  EXPECT_EQ(tree.ReservedRoom(900, 5000).second, (8 - 7) * 128 * sizeof(Node));
}

}  // namespace
}  // namespace plixo

namespace plixo {
namespace {

/// Keys and texts live in the tree's own storage: short and long ones (beyond a storage
/// chunk), empty ones and ones made from another node's text keep their bytes however
/// many nodes come after them, and a changed text moves the node in the display order.
TEST(ReferenceTreeStorageTest, TextsKeepTheirBytesWhileNodesAreAdded) {
  ReferenceTree tree;
  std::vector<std::string> texts;
  tree.Add("", "root", "Root (Project)");
  texts.push_back("Root (Project)");
  for (int i = 1; i < 30000; ++i) {
    std::string text;
    switch (i % 4) {
      case 0: text = ""; break;
      case 1: text = "t" + std::to_string(i); break;
      case 2: text = std::string(static_cast<size_t>(i % 7 == 0 ? 70000 : 300), static_cast<char>('a' + i % 26)); break;
      default: text = "copy of " + std::string(tree[i].text.substr(0, 20)); break;
    }
    tree.Add("root", "k" + std::to_string(i), text);
    texts.push_back(text);
  }
  ASSERT_EQ(tree.Count(), 30000);
  for (NodeIndex i = 1; i <= tree.Count(); ++i) {
    ASSERT_EQ(tree[i].text, texts[static_cast<size_t>(i - 1)]) << i;
    ASSERT_EQ(tree[i].key, i == 1 ? std::string("root") : "k" + std::to_string(i - 1)) << i;
  }
  EXPECT_EQ(tree.Find("k29999"), 30000);

  ReferenceTree sorted;
  sorted.Add("", "r", "R");
  sorted.Mutable(1).sorted = true;
  sorted.Add("r", "a", "Alpha");
  sorted.Add("r", "b", "Beta");
  EXPECT_EQ(sorted.Child(1), 2);
  sorted.SetText(2, "Zeta");
  EXPECT_EQ(sorted[2].text, "Zeta");
  EXPECT_EQ(sorted.Child(1), 3);
  EXPECT_EQ(sorted.Next(3), 2);
  sorted.Clear();
  EXPECT_EQ(sorted.Count(), 0);
  sorted.Add("", "r", "Again");
  EXPECT_EQ(sorted[1].text, "Again");
}

/// A text of at most TreeText::kInline bytes is held in the node itself, a longer one in
/// the tree's storage; either reads back as it was added, also through a copy, however
/// many nodes come after it. Keys at the boundary are found like any other, and the
/// length of a stored text survives its packing (byte by byte, 31 bits).
TEST(ReferenceTreeStorageTest, ShortTextsLiveInTheNodeAndLongerOnesInTheStorage) {
  constexpr size_t kInline = TreeText::kInline;
  ReferenceTree tree;
  tree.Add("", "r", "Root");
  const size_t lengths[] = {0, 1, kInline - 1, kInline, kInline + 1, 2 * kInline, 300, 70000};
  std::vector<std::string> keys, texts;
  for (const size_t length : lengths) {
    // Keys of that length (but the empty one, which names the root's parent).
    std::string key = "K" + std::to_string(length);
    key.resize(std::max<size_t>(length, key.size()), '#');
    keys.push_back(key);
    texts.push_back(std::string(length, static_cast<char>('a' + length % 26)));
    tree.Add("r", key, texts.back());
  }
  // Keys of the analysis' derived form on either side of the boundary (64-bit hosts).
  tree.Add("r", "X3.0#999999", "(L0001 C0001)");
  tree.Add("r", "X3.0#1000000", "x");
  for (int i = 0; i < 5000; ++i) tree.Add("r", "n" + std::to_string(i), "t" + std::to_string(i));

  for (size_t i = 0; i < std::size(lengths); ++i) {
    const NodeIndex n = static_cast<NodeIndex>(i + 2);
    const Node& node = tree[n];
    EXPECT_EQ(node.text, texts[i]) << lengths[i];
    EXPECT_EQ(node.text.size(), lengths[i]);
    EXPECT_EQ(node.text.inlined(), lengths[i] <= kInline) << lengths[i];
    EXPECT_EQ(node.key.inlined(), keys[i].size() <= kInline) << keys[i];
    if (node.text.inlined() && !node.text.empty()) {
      const auto* begin = reinterpret_cast<const char*>(&node);
      EXPECT_TRUE(node.text.data() >= begin && node.text.data() < begin + sizeof(Node));
    }
    const TreeText copy = node.text;
    EXPECT_EQ(std::string_view(copy), texts[i]);
    EXPECT_EQ(tree.Find(keys[i]), n) << keys[i];
  }
  const NodeIndex below = tree.Find("X3.0#999999");
  const NodeIndex above = tree.Find("X3.0#1000000");
  ASSERT_NE(below, 0);
  ASSERT_NE(above, 0);
  EXPECT_EQ(tree[below].key, "X3.0#999999");
  EXPECT_EQ(tree[above].key, "X3.0#1000000");
  if (sizeof(const char*) == 8) {
    EXPECT_TRUE(tree[below].key.inlined());
    EXPECT_FALSE(tree[above].key.inlined());
  }
  EXPECT_EQ(tree.Find("X3.0#99999"), 0);

  // A long text replaced by a short one and the other way round.
  tree.SetText(2, std::string(500, 'z'));
  tree.SetText(9, "short");
  EXPECT_EQ(tree[2].text, std::string(500, 'z'));
  EXPECT_EQ(tree[9].text, "short");
  EXPECT_TRUE(tree[9].text.inlined());

  const std::string big(0x1000001, 'b');
  for (const size_t size : {size_t{0xFF}, size_t{0x100}, size_t{0xFFFF}, size_t{0x10000}, size_t{0xFFFFFF},
                            size_t{0x1000000}, size_t{0x1000001}}) {
    const TreeText text(std::string_view(big).substr(0, size));
    EXPECT_FALSE(text.inlined());
    EXPECT_EQ(text.size(), size);
    EXPECT_EQ(text.data(), big.data());
  }
}

}  // namespace
}  // namespace plixo

namespace plixo {
namespace {

/// Sorting on several threads gives the display order that one thread gives.
TEST(ReferenceTreeStorageTest, TheDisplayOrderIsTheSameOnAnyNumberOfThreads) {
  const auto build = [](ReferenceTree& tree) {
    std::uint32_t seed = 5;
    auto next = [&](std::uint32_t n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % n;
    };
    const char* const words[] = {"alpha", "Beta", "(L0012 C0003)", "(L10000 C0001)", "\xC3\x84rger", "beta", ""};
    tree.Add("", "r", "Root");
    tree.Mutable(1).sorted = true;
    for (NodeIndex i = 2; i <= 120000; ++i) {
      const NodeIndex parent = i < 50 ? 1 : static_cast<NodeIndex>(1 + next(static_cast<std::uint32_t>(i / 3)));
      tree.Add(tree[parent].key, "k" + std::to_string(i), std::string(words[next(7)]) + words[next(7)]);
      tree.Mutable(i).sorted = next(3) != 0;
    }
  };
  ReferenceTree one, many;
  build(one);
  build(many);
  one.Settle(1);
  many.Settle(8);
  int sortedWithChildren = 0;
  for (NodeIndex i = 1; i <= one.Count(); ++i) {
    ASSERT_EQ(one.Child(i), many.Child(i)) << i;
    ASSERT_EQ(one.Next(i), many.Next(i)) << i;
    if (one[i].sorted && one[i].children > 2) ++sortedWithChildren;
  }
  EXPECT_GT(sortedWithChildren, 1000);
}

}  // namespace
}  // namespace plixo
