// The places of the uses behind the reference nodes, which the analysis keeps beside the
// tree for going to the code.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/color_key.h"
#include "analysis/fake_host_test_util.h"
#include "analysis/headless_view.h"
#include "analysis/project_analysis.h"
#include "platform/temporary_registry_test_util.h"
#include "shared/mplixo.h"

namespace plixo {

// Found by argument-dependent lookup, so in the type's own namespace.
std::ostream& operator<<(std::ostream& out, const ReferencePlace& p) {
  return out << "{" << p.component << ", " << p.line << ", " << p.column << ", " << p.length << "}";
}

namespace {

using testing::FakeProject;
using testing::FakeVBE;

class PlaceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    mPlixo::ResetAll();
  }
  // The host lives only for this call, while the project belongs to the caller and analysis and
  // view stay with the fixture. A test can therefore analyse twice in a row and read the tree and
  // the places afterwards.
  void Analyse(FakeProject& project) {
    FakeVBE vbe(&project);
    analysis.AnalyseProject(vbe, view);
  }
  // Tells reference nodes by shape alone, without asking PlaceOf, so the two can be checked
  // against each other. Level 3 holds the uses of members. Level 2 mixes members with uses of the
  // component itself, and there the class colour together with an unsorted node marks a use.
  bool IsReference(NodeIndex i) const {
    const Node& node = view.Tree()[i];
    return node.level == 3 || (node.level == 2 && node.foreColor == ClassColor(kReferenceClass) &&
                               !node.sorted);
  }

  // The editor font is read on every analysis: a registry of the test's own, empty.
  platform::TemporaryRegistry registry{"place-registry"};
  // Declared after the registry, so it is constructed with the registry in place and destroyed
  // before it.
  ProjectAnalysis analysis;
  HeadlessView view;
};

// Form1 uses Calc and names itself, and Module1 names Form1. The analysis makes ten nodes of this:
// the root, two components, two members and five references. The tests below rely on these numbers
// and on their order.
FakeProject TwoComponents() {
  FakeProject project("Project1");
  project.Add("Form1", 5)
      .Lines({"Private Sub cmdOK_Click()", "  Calc", "  Form1.Hide", "End Sub"})
      .Member("cmdOK_Click", 1, 1)
      .Procedure("cmdOK_Click", 1, 4);
  project.Add("Module1", 1)
      .Lines({"Public Function Calc()", "  Form1.Show", "End Function"})
      .Member("Calc", 1, 2)
      .Procedure("Calc", 1, 3);
  return project;
}

TEST_F(PlaceFixture, EachReferenceNodeHasThePlaceOfItsUseAndNoOtherNodeHasOne) {
  FakeProject project = TwoComponents();
  Analyse(project);
  const ReferenceTree& tree = view.Tree();
  // Stops here on another count, because the tree's index operator checks no bounds.
  ASSERT_EQ(tree.Count(), 10);
  struct Expected {
    NodeIndex index;
    const char* text;
    std::optional<ReferencePlace> place;
  };
  // The length is that of the name used, not of the procedure in the node's text: node 3 reads
  // cmdOK_Click but covers the 5 characters of Form1. Declarations count as uses too: "Private Sub
  // " takes 12 characters, which puts node 6 at column 13, and "Public Function " takes 16, which
  // puts node 9 at 17.
  const Expected expected[] = {
      {1, "Project1 (Project)", std::nullopt},
      {2, "Form1 (Form)", std::nullopt},
      {3, "cmdOK_Click (L0003 C0003)", ReferencePlace{"Form1", 3, 3, 5}},
      {4, "Module1.Calc (L0002 C0003)", ReferencePlace{"Module1", 2, 3, 5}},
      {5, "cmdOK_Click (Private)", std::nullopt},
      {6, "cmdOK_Click (L0001 C0013)", ReferencePlace{"Form1", 1, 13, 11}},
      {7, "Module1 (Module)", std::nullopt},
      {8, "Calc (Public)", std::nullopt},
      {9, "Calc (L0001 C0017)", ReferencePlace{"Module1", 1, 17, 4}},
      {10, "Form1.cmdOK_Click (L0002 C0003)", ReferencePlace{"Form1", 2, 3, 4}},
  };
  for (const Expected& e : expected) {
    EXPECT_EQ(tree[e.index].text, e.text);
    EXPECT_EQ(analysis.PlaceOf(e.index), e.place) << e.text;
  }
  // 0 is the index that means no node, and 11 is the first one past the ten nodes.
  for (NodeIndex outside : {0, -1, 11, 1000}) EXPECT_EQ(analysis.PlaceOf(outside), std::nullopt) << outside;
  EXPECT_EQ(analysis.PlacesProject(), "Project1");
}

TEST_F(PlaceFixture, EachAnalysisStartsTheTableAfresh) {
  FakeProject project = TwoComponents();
  Analyse(project);
  ASSERT_TRUE(analysis.PlaceOf(3).has_value());
  FakeProject empty("Empty");
  Analyse(empty);
  // Runs over the ten numbers of the former tree rather than those of the new one, so that a place
  // left behind would show.
  for (NodeIndex i = 1; i <= 10; ++i) EXPECT_EQ(analysis.PlaceOf(i), std::nullopt) << i;
  EXPECT_EQ(analysis.PlacesProject(), "Empty");

  // The same nodes again after a second analysis of the first project.
  FakeProject again = TwoComponents();
  Analyse(again);
  // The outer parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(analysis.PlaceOf(10), (ReferencePlace{"Form1", 2, 3, 4}));
  EXPECT_EQ(analysis.PlaceOf(8), std::nullopt);
}

// Every place names a component that holds the searched name there, with the node's line
// and column; columns and lengths count characters, not bytes.
TEST_F(PlaceFixture, EveryPlaceHoldsTheNameItsNodeStandsFor) {
  FakeProject project("P");
  project.Add("Z\xC3\xA4hler", 2)  // "Zähler": six characters, seven bytes
      .Lines({"Public Stand As Long", "Public Sub Z\xC3\xA4hle()", "  Stand = Stand + 1 ' Stand",
              "End Sub"})
      .Member("Stand", 3, 2)
      .Member("Z\xC3\xA4hle", 1, 2)
      .Procedure("Z\xC3\xA4hle", 2, 4);
  project.Add("mMain", 1)
      .Lines({"Dim z As New Z\xC3\xA4hler", "Sub Main()", "  \xC3\xA9 = z.Stand: z.Z\xC3\xA4hle",
              "  Z\xC3\xA4hle", "End Sub"})
      .Member("z", 3, 1)
      .Member("Main", 1, 2)
      .Procedure("Main", 2, 5);
  Analyse(project);
  const ReferenceTree& tree = view.Tree();
  int references = 0;
  for (NodeIndex i = 1; i <= tree.Count(); ++i) {
    const std::optional<ReferencePlace> place = analysis.PlaceOf(i);
    ASSERT_EQ(place.has_value(), IsReference(i)) << tree[i].text;
    if (!place) continue;
    ++references;
    // Two ints of up to 11 characters, the 5 fixed ones and the final zero make 28, so 40 is
    // enough.
    char position[40];
    std::snprintf(position, sizeof position, "(L%04d C%04d)", place->line, place->column);
    EXPECT_TRUE(tree[i].text.ends_with(position)) << tree[i].text << " at " << *place;
    // The name the node's parent stands for: the component's or the member's, before " (".
    const std::string& owner = tree[tree[i].parent].text;
    // Cuts "Module1 (Module)" to "Module1". The owner above is a temporary string made from the
    // TreeText, which the const reference keeps alive.
    const std::string name = owner.substr(0, owner.find(" ("));
    // size() counts bytes, so the two names with an ä have their character counts written out: 6
    // for 7 bytes and 5 for 6.
    EXPECT_EQ(place->length, name == "Z\xC3\xA4hler" ? 6 : name == "Z\xC3\xA4hle" ? 5 : static_cast<int>(name.size()))
        << tree[i].text;
    // The code at the place, read character by character through the host.
    vbide::VBComponent* holder = nullptr;
    for (int c = 1; c <= project.VBComponents().Count(); ++c) {
      if (project.VBComponents().Item(c).Name() == place->component) holder = &project.VBComponents().Item(c);
    }
    ASSERT_NE(holder, nullptr) << place->component;
    const std::string line = holder->CodeModule().Lines(place->line, 1);
    // Here at is a byte offset and seen the number of the character there. The offset moves on one
    // byte per step, but seen rises only if the next byte starts a character, that is, is not of
    // the form 10xxxxxx. For column 4 of "  é =" it passes both bytes of é and ends at offset 4.
    size_t at = 0;
    for (int seen = 1; seen < place->column; ++at) {
      if ((static_cast<unsigned char>(line[at + 1]) & 0xC0) != 0x80) ++seen;
    }
    EXPECT_EQ(line.substr(at, name.size()), name) << tree[i].text << " at " << *place;
    // A use in another component names that component in front; a use in the owning
    // component (the level-1 ancestor) names none.
    NodeIndex component = i;
    while (tree[component].level > 1) component = tree[component].parent;
    // The " (" closes the name, so a component whose name merely begins with this one does not
    // match.
    if (tree[component].text.starts_with(place->component + " (")) {
      EXPECT_FALSE(tree[i].text.starts_with(place->component + ".")) << tree[i].text;
    } else {
      EXPECT_TRUE(tree[i].text.starts_with(place->component + ".") ||
                  tree[i].text.starts_with(place->component + " ("))
          << tree[i].text << " at " << *place;
    }
  }
  // Without a minimum the loop would also pass on a tree that has no references.
  EXPECT_GE(references, 10);
}

}  // namespace
}  // namespace plixo

namespace plixo {
namespace {

TEST_F(PlaceFixture, WithoutPlacesTheTreeIsTheSameAndNoNodeHasOne) {
  FakeProject project = TwoComponents();
  Analyse(project);
  // Holds copies, since the second analysis fills the same view again.
  std::vector<std::string> texts;
  for (NodeIndex i = 1; i <= view.Tree().Count(); ++i) texts.push_back(std::string(view.Tree()[i].text));
  analysis.SetRecordPlaces(false);
  FakeProject again = TwoComponents();
  Analyse(again);
  ASSERT_EQ(view.Tree().Count(), static_cast<NodeIndex>(texts.size()));
  for (NodeIndex i = 1; i <= view.Tree().Count(); ++i) {
    EXPECT_EQ(view.Tree()[i].text, texts[static_cast<size_t>(i - 1)]);
    EXPECT_EQ(analysis.PlaceOf(i), std::nullopt) << i;
  }
}

}  // namespace
}  // namespace plixo

namespace plixo {
namespace {

TEST_F(PlaceFixture, WithoutReferenceTextsOnlyTheReferenceNodesLoseTheirText) {
  FakeProject project = TwoComponents();
  Analyse(project);
  std::vector<Node> nodes;
  std::vector<std::optional<ReferencePlace>> places;
  for (NodeIndex i = 1; i <= view.Tree().Count(); ++i) {
    nodes.push_back(view.Tree()[i]);
    places.push_back(analysis.PlaceOf(i));
  }
  // A copied Node still points into the tree's storage for a text too long to be held inline, and
  // that storage goes when the tree is cleared. The strings are therefore taken before the second
  // analysis; afterwards only levels, parents and colours are read from the copied nodes.
  std::vector<std::string> keys, texts;
  for (const Node& node : nodes) {
    keys.emplace_back(node.key);
    texts.emplace_back(node.text);
  }
  analysis.SetReferenceTexts(false);
  FakeProject again = TwoComponents();
  Analyse(again);
  ASSERT_EQ(view.Tree().Count(), static_cast<NodeIndex>(nodes.size()));
  int references = 0;
  for (NodeIndex i = 1; i <= view.Tree().Count(); ++i) {
    const Node& node = view.Tree()[i];
    const size_t k = static_cast<size_t>(i - 1);
    EXPECT_EQ(node.key.view(), keys[k]) << i;
    EXPECT_EQ(node.level, nodes[k].level) << i;
    EXPECT_EQ(node.parent, nodes[k].parent) << i;
    EXPECT_EQ(node.backColor, nodes[k].backColor) << i;
    EXPECT_EQ(node.foreColor, nodes[k].foreColor) << i;
    EXPECT_EQ(analysis.PlaceOf(i), places[k]) << i;
    if (places[k]) {
      ++references;
      // Shows that the text was there in the first run, so that its absence now means something.
      EXPECT_FALSE(texts[k].empty()) << i;
      EXPECT_EQ(node.text.view(), "") << i;
    } else {
      EXPECT_EQ(node.text.view(), texts[k]) << i;
    }
  }
  EXPECT_GE(references, 5);
}

}  // namespace
}  // namespace plixo

namespace plixo {
namespace {

// A column or length beyond what a place holds in its narrow form, between ordinary places
// of the same and of another component: each place reads back whole.
TEST_F(PlaceFixture, PlacesBeyondTheNarrowFormReadBackWhole) {
  // The name's length and the indent below both exceed 65535, the most that sixteen bits hold.
  const std::string longName(70000, 'n');
  const std::string indent(65536, ' ');
  FakeProject project("P");
  project.Add("mWide", 1)
      .Lines({"Public Sub Go()", "  Go: " + longName + " = 1", indent + "Go: Go", "  Go", "End Sub",
              "Public " + longName + " As Long"})
      .Member("Go", 1, 2)
      .Procedure("Go", 1, 5)
      .Member(longName, 3, 2);
  project.Add("mOther", 1).Lines({"Sub Main()", "  Go: mWide.Go", "End Sub"}).Member("Main", 1, 1).Procedure(
      "Main", 1, 3);
  Analyse(project);
  const ReferenceTree& tree = view.Tree();
  std::vector<ReferencePlace> found;
  for (NodeIndex i = 1; i <= tree.Count(); ++i) {
    if (const auto place = analysis.PlaceOf(i)) found.push_back(*place);
  }
  // Listed in node order, so the comparison also fails on a missing, extra or misplaced reference.
  const std::vector<ReferencePlace> expected = {
      {"mOther", 2, 7, 5},      {"mWide", 1, 12, 2},      {"mWide", 2, 3, 2},      {"mWide", 3, 65537, 2},
      {"mWide", 3, 65541, 2},   {"mWide", 4, 3, 2},      {"mOther", 2, 3, 2},
      {"mOther", 2, 13, 2},     {"mWide", 2, 7, 70000},  {"mWide", 6, 8, 70000},
      {"mOther", 1, 5, 4},
  };
  EXPECT_EQ(found, expected);
}

// Searches run again into a tree that was emptied meanwhile give their nodes' places, which
// replace those the nodes of the same numbers had.
TEST_F(PlaceFixture, ASearchIntoAnEmptiedTreeGivesItsOwnPlaces) {
  FakeProject project = TwoComponents();
  Analyse(project);
  ASSERT_EQ(analysis.PlaceOf(3), (ReferencePlace{"Form1", 3, 3, 5}));
  ReferenceTree& tree = view.Tree();
  // Empties only the tree; the analysis still has its places from the first run when the searches
  // start.
  tree.Clear();
  analysis.ResetCounters();
  // The empty parent key makes this the root, which the tree accepts only while it has no nodes.
  tree.Add("", "X0Root", "");
  tree.Add("X0Root", analysis.ComponentCounter().Key(), "");
  vbide::VBComponent& module1 = project.VBComponents().Item(2);
  vbide::VBComponent& form1 = project.VBComponents().Item(1);
  // The order of the two searches decides the numbers: this one adds node 3, the next one node 4.
  analysis.FindReferences(view, module1, form1, "Form1", 2);
  analysis.FindReferences(view, form1, module1, "Calc", 2);
  ASSERT_EQ(tree.Count(), 4);
  // Node 2 was added by hand and not by a search.
  EXPECT_EQ(analysis.PlaceOf(2), std::nullopt);
  EXPECT_EQ(analysis.PlaceOf(3), (ReferencePlace{"Module1", 2, 3, 5}));
  EXPECT_EQ(analysis.PlaceOf(4), (ReferencePlace{"Form1", 2, 3, 4}));
}

}  // namespace
}  // namespace plixo
