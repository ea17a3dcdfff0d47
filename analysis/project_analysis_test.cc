/*
 * Tests how uses of a name are found in Basic source lines and how a whole project becomes a tree
 * of components, members and references. One group builds a three-node tree by hand and calls
 * FindReferences on it; another passes a fake project to AnalyseProject and checks node order,
 * keys, colours, progress and fonts in a headless view. Two seeded random tests compare a shortcut
 * with the plain way: the name index, and the path for ASCII lines. The HasComponents and
 * HasMarkedNodes flags are global in mPlixo, so the tests that build trees reset it first.
 */
#include "analysis/project_analysis.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/color_key.h"
#include "analysis/fake_host_test_util.h"
#include "analysis/headless_view.h"
#include "platform/case_name_test_util.h"
#include "platform/temporary_registry_test_util.h"
#include "shared/mplixo.h"

namespace plixo {
namespace {

using testing::FakeComponent;
using testing::FakeProject;
using testing::FakeVBE;

// A tree node reduced to what the search tests compare. Keys, colours and positions are left out,
// so tests that depend on them look at the tree itself.
struct Ref {
  std::string text;
  // True for any background other than white. A member node that is still light grey therefore
  // also counts as marked when it turns up among the children of a component.
  bool marked;
  bool operator==(const Ref&) const = default;
};

// Lets GoogleTest print a readable list when two vectors of references differ. It must stay in the
// namespace of Ref to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const Ref& ref) {
  return out << "{\"" << ref.text << "\", " << (ref.marked ? "marked" : "plain") << "}";
}

/// The references under a node, in Index order.
std::vector<Ref> RefsUnder(const ReferenceTree& tree, NodeIndex parent) {
  std::vector<Ref> refs;
  // Node indexes run from 1 to Count() inclusive; 0 stands for no node.
  for (NodeIndex i = 1; i <= tree.Count(); ++i) {
    if (tree[i].parent == parent) refs.push_back({tree[i].text, tree[i].backColor != kWhite});
  }
  return refs;
}

/// A root, a component node and a member node keyed as the analysis keys them right after
/// ResetCounters(), so that FindReferences can hang references under them.
class SearchFixture : public ::testing::Test {
 protected:
  // The order matters: the counters are reset before their keys are read, and a parent is added
  // before its child because Add names the parent by key. The result is node 1 for the root, 2 for
  // the component and 3 for the member, and the tests below use these numbers directly.
  void SetUp() override {
    mPlixo::ResetAll();
    analysis.ResetCounters();
    ReferenceTree& tree = view.Tree();
    tree.Add("", std::string(kRootKey), "P (Project)");
    tree.Add(kRootKey, analysis.ComponentCounter().Key(), "Owner (Module)");
    member = tree.Add(analysis.ComponentCounter().Key(), analysis.MemberCounter().Key(),
                      "Foo (Public)");
    // Grey is the state of a member with fewer than two references. The searches below are
    // expected to turn it white at the second one.
    tree.Mutable(member).backColor = kLightGrey;
  }

  ProjectAnalysis analysis;
  HeadlessView view;
  NodeIndex member = 0;
};

struct LineCase {
  const char* line;
  bool inProcedure;
  std::vector<Ref> expected;
};

// GoogleTest uses this to print the parameter. The suffix keeps apart the two cases that share the
// line "Dim Foo As Long" and differ only in inProcedure.
void PrintTo(const LineCase& c, std::ostream* out) {
  *out << c.line << (c.inProcedure ? "" : " outside a procedure");
}

class SingleLineTest : public SearchFixture, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SingleLineTest, FindsTheRealCodeUsesOfFoo) {
  const LineCase& c = GetParam();
  FakeComponent component("Owner", 1);
  component.Lines({c.line});
  if (c.inProcedure) component.Procedure("P", 1, 1);
  // Passing the same component as searched and owning one keeps its name out of the texts. Level 3
  // hangs the hits under the member node; level 2 would hang them under the component.
  analysis.FindReferences(view, component, component, "Foo", 3);
  EXPECT_EQ(RefsUnder(view.Tree(), member), c.expected) << c.line;
}

// Positions are one-based and count characters, not bytes: in the line that starts with two
// umlauts, Foo is at column 6 although two more bytes precede it. The name matches without regard
// to case, and an underscore belongs to a word, so m_Foo and Foo_Click are no hits. Text in
// strings and after an apostrophe or a Rem statement is skipped, while Rem(Foo) is ordinary code.
// "Dim Foo As Long" is marked inside a procedure, where it declares a local, and plain outside
// one.
INSTANTIATE_TEST_SUITE_P(
    Lines, SingleLineTest,
    ::testing::Values(
        LineCase{"s = \"Foo\"", true, {}},
        LineCase{"x = 1 ' Foo", true, {}},
        LineCase{"x = 1: Rem Foo", true, {}},
        LineCase{"x = Foo ' note", true, {{"P (L0001 C0005)", false}}},
        LineCase{"MsgBox \"It's\": Foo", true, {}},
        LineCase{"m_Foo = 1", true, {}},
        LineCase{"Private Sub Foo_Click()", true, {}},
        LineCase{"Me.Foo = x.Foo(1)", true, {{"P (L0001 C0004)", false}, {"P (L0001 C0012)", false}}},
        LineCase{"FOO = 2", true, {{"P (L0001 C0001)", false}}},
        LineCase{"Dim x As Foo", true, {{"P (L0001 C0010)", false}}},
        LineCase{"Dim x As New Foo", true, {{"P (L0001 C0014)", true}}},
        LineCase{"dim Foo", true, {{"P (L0001 C0005)", false}}},
        LineCase{"Dim Foo As Long", true, {{"P (L0001 C0005)", true}}},
        LineCase{"Dim Foo As Long", false, {{"(L0001 C0005)", false}}},
        LineCase{"Rem Foo", true, {}},
        LineCase{"x = Rem(Foo)", true, {{"P (L0001 C0009)", false}}},
        LineCase{"x = Foo: Rem", true, {{"P (L0001 C0005)", false}}},
        LineCase{"x = \"a\" & Foo & \"b\"", true, {{"P (L0001 C0011)", false}}},
        LineCase{"x = \"a\"\"Foo\"", true, {}},
        LineCase{"x = \"open Foo", true, {}},
        LineCase{"Foo", false, {{"(L0001 C0001)", false}}},
        LineCase{"\xC3\xA4\xC3\xB6 = Foo ' \xC3\xBC", true, {{"P (L0001 C0006)", false}}},
        LineCase{"s = \"\xC3\xA4\" & Foo", true, {{"P (L0001 C0011)", false}}},
        // Fewer than four characters before the name: the missing ones read as blanks.
        LineCase{"As Foo: Dim y", true, {{"P (L0001 C0004)", false}}},
        LineCase{"Foo: Dim y", true, {{"P (L0001 C0001)", true}}}),
    platform::testing::PrintedCaseName());

struct ColumnCase {
  const char* line;
  // One-based character columns with an exclusive end: Foo at the start of a line is 1 to 4.
  int start, end;
  bool expected;
};

// Calls the check directly with columns at and beyond the edges of a line. In "x = Foo ' y" the
// apostrophe is at column 9, so a start of 5 is code and a start of 10 is comment; a start equal
// to the apostrophe's own column still passes. An end past the line, such as 99 for "Foo", is
// treated like the end of the line, whereas a start past it is no occurrence.
TEST(IsCodeOccurrenceTest, NeverReadsOutsideTheLine) {
  const ColumnCase cases[] = {
      {"", 1, 4, false},         // no comment: the comment start is the length, 0
      {"", 0, 0, false},         // a column before the line is no occurrence
      {"Foo", 1, 4, true},       // ends at the end of the line
      {"Foo", 1, 99, true},
      {"Foo", 5, 8, false},      // starts beyond the end: past the line's length
      {"_Foo", 2, 5, false},
      {"Foo_", 1, 4, false},
      {"'", 1, 2, true},         // the apostrophe column equals the start
      {"\"", 1, 2, true},        // an opening quote at the very end
      {"\"", 2, 3, false},       // past the end
      {"\xC3\xA4_Foo", 3, 6, false},
      {"x = Foo ' y", 5, 8, true},
      {"x = Foo ' y", 10, 11, false},
      {"Rem", 1, 4, true},
  };
  for (const ColumnCase& c : cases) {
    EXPECT_EQ(ProjectAnalysis::IsCodeOccurrence(c.line, c.start, c.end), c.expected)
        << '"' << c.line << "\" " << c.start << ".." << c.end;
  }
}

TEST_F(SearchFixture, LocalDeclarationHidesTheMemberUntilTheNextProcedure) {
  FakeComponent component("Owner", 1);
  component
      .Lines({"Public Foo As Long", "Sub P()", "  Dim Foo As String", "  Foo = \"x\"", "End Sub",
              "Sub Q()", "  Foo = 1", "End Sub", "Sub R()", "  Dim Foo", "  Foo = 2", "End Sub"})
      .Procedure("P", 2, 5)
      .Procedure("Q", 6, 8)
      .Procedure("R", 9, 12);
  analysis.FindReferences(view, component, component, "Foo", 3);
  // The first hit lies before any procedure, so its text begins with the bracket. Its column is 8
  // because "Public " takes up seven characters.
  EXPECT_EQ(RefsUnder(view.Tree(), member),
            (std::vector<Ref>{{"(L0001 C0008)", false},
                              {"P (L0003 C0007)", true},
                              {"P (L0004 C0003)", true},
                              {"Q (L0007 C0003)", false},
                              {"R (L0010 C0007)", true},
                              {"R (L0011 C0003)", true}}));
  EXPECT_TRUE(mPlixo::HasMarkedNodes);
  EXPECT_EQ(view.Tree()[member].backColor, kWhite);
}

TEST_F(SearchFixture, DeclarationsSectionDimEndsTheHiding) {
  FakeComponent component("Owner", 1);
  component.Lines({"Sub P()", "  Dim Foo", "End Sub", "Dim Foo", "Sub P2()", "Foo = 1", "End Sub"})
      .Procedure("P", 1, 3)
      .Procedure("P2", 5, 7);
  analysis.FindReferences(view, component, component, "Foo", 3);
  EXPECT_EQ(RefsUnder(view.Tree(), member),
            (std::vector<Ref>{{"P (L0002 C0007)", true},
                              {"(L0004 C0005)", false},
                              {"P2 (L0006 C0001)", false}}));
}

TEST_F(SearchFixture, AnotherComponentsModuleLevelDeclarationIsMarked) {
  FakeComponent owner("Owner", 1);
  owner.Lines({"Private Foo As Integer"});
  FakeComponent other("mMain", 1);
  other.Lines({"Option Explicit", "Private Foo As Integer", "Private y As Foo", "Dim z", "Sub Main()",
               "  x = Foo", "End Sub"})
      .Procedure("Main", 5, 7);
  // The searched component comes first and the owner second. Where they differ, the text gains the
  // component name, joined by a dot to the procedure if there is one: "mMain.Main", but plain
  // "mMain" on lines outside procedures.
  analysis.FindReferences(view, other, owner, "Foo", 3);
  analysis.FindReferences(view, owner, owner, "Foo", 3);
  EXPECT_EQ(RefsUnder(view.Tree(), member),
            (std::vector<Ref>{{"mMain (L0002 C0009)", true},
                              {"mMain (L0003 C0014)", false},
                              {"mMain.Main (L0006 C0007)", false},
                              {"(L0001 C0009)", false}}));
}

TEST_F(SearchFixture, ComponentReferencesGoUnderTheComponentAndAreNeverMarked) {
  ReferenceTree& tree = view.Tree();
  FakeComponent owner("Owner", 5);
  owner.Lines({"Dim f As Owner", "Sub Form_Load()", "  Owner.Show", "  Dim Owner", "End Sub"})
      .Procedure("Form_Load", 2, 5);
  FakeComponent other("mMain", 1);
  other.Lines({"Private x As New Owner"});
  analysis.FindReferences(view, owner, owner, "Owner", 2);
  analysis.FindReferences(view, other, owner, "Owner", 2);
  EXPECT_EQ(RefsUnder(tree, 2), (std::vector<Ref>{{"Foo (Public)", true},  // the member, grey
                                                  {"(L0001 C0010)", false},
                                                  {"Form_Load (L0003 C0003)", false},
                                                  {"Form_Load (L0004 C0007)", false},
                                                  {"mMain (L0001 C0018)", false}}));
  // Level-2 references share MemberCounter with the member nodes.
  EXPECT_EQ(tree[3].key, "X2");
  // The fixture read the key "X2" without advancing the counter, so the first component reference
  // gets number 1. The four references fill nodes 4 to 7 and end at number 4.
  EXPECT_EQ(tree[4].key, "X2.000001");
  EXPECT_EQ(tree[7].key, "X2.000004");
  EXPECT_EQ(tree[4].foreColor, ClassColor(6));
  EXPECT_EQ(view.ColorkeyLabel(6), "Reference");
}

// With one reference a member has only its declaration, so it stays grey and HasMarkedNodes is
// raised. The second reference shows that the name is used and turns the node white.
TEST_F(SearchFixture, FirstReferenceSetsTheFlagAndASecondClearsTheGreyBackground) {
  ReferenceTree& tree = view.Tree();
  FakeComponent owner("Owner", 1);
  owner.Lines({"Public Foo As Long"});
  FakeComponent other("B", 1);
  other.Lines({"x = Foo"});
  EXPECT_FALSE(mPlixo::HasMarkedNodes);
  analysis.FindReferences(view, owner, owner, "Foo", 3);
  EXPECT_TRUE(mPlixo::HasMarkedNodes);
  EXPECT_EQ(tree[member].backColor, kLightGrey);
  // Cleared by hand so that the check after the second search can show that a further plain
  // reference does not raise the flag again.
  mPlixo::HasMarkedNodes = false;
  analysis.FindReferences(view, other, owner, "Foo", 3);
  EXPECT_EQ(tree[member].backColor, kWhite);
  EXPECT_FALSE(mPlixo::HasMarkedNodes);
  // Nodes 1 to 3 come from the fixture and 4 is the first reference. The number goes on from 1 to
  // 2 because the counter runs on across calls for the same member.
  EXPECT_EQ(tree[5].key, "X3.000002");
}

TEST_F(SearchFixture, LinesFromTenThousandOnKeepAllTheirDigits) {
  FakeComponent owner("Owner", 1);
  std::vector<std::string> lines(10000, "x = 1");
  lines[9999] = "Foo = 1";
  owner.Lines(lines);
  analysis.FindReferences(view, owner, owner, "Foo", 3);
  EXPECT_EQ(RefsUnder(view.Tree(), member), (std::vector<Ref>{{"(L10000 C0001)", false}}));
}

// The procedure name is kept in the analysis object and changes only when a lookup succeeds. It
// starts empty, becomes "Main" in the first search, and is still "Main" when the lookup in the
// second component fails, which gives the text "Owner2.Main".
TEST_F(SearchFixture, ProcedureNameSurvivesFailedLookupsAndCalls) {
  EXPECT_EQ(analysis.ProcedureName(), "");
  FakeComponent first("Owner", 1);
  first.Lines({"Sub Main()", "Foo", "End Sub"}).Procedure("Main", 1, 3);
  FakeComponent second("Owner2", 1);
  second.Lines({"Foo"});
  second.Module().failingLines_ = {1};
  analysis.FindReferences(view, first, first, "Foo", 3);
  EXPECT_EQ(analysis.ProcedureName(), "Main");
  analysis.FindReferences(view, second, first, "Foo", 3);
  EXPECT_EQ(RefsUnder(view.Tree(), member),
            (std::vector<Ref>{{"Main (L0002 C0001)", false}, {"Owner2.Main (L0001 C0001)", false}}));
}

// The node added by hand takes index 4 and the key that the second reference would get. That
// reference falls back to a key built from "#" and its number, still under the member, and the
// counter moves on, so the third one gets X3.000003 as usual.
TEST_F(SearchFixture, AKeyInUseGivesADerivedKey) {
  FakeComponent owner("Owner", 1);
  owner.Lines({"Foo", "Foo", "Foo"});
  view.Tree().Add(kRootKey, "X3.000002", "in the way");
  analysis.FindReferences(view, owner, owner, "Foo", 3);
  const ReferenceTree& tree = view.Tree();
  // An assertion that ends the test on failure, since the checks below index up to node 7.
  ASSERT_EQ(tree.Count(), 7);
  EXPECT_EQ(tree[5].key, "X3.000001");
  EXPECT_EQ(tree[6].key, "X3.0#2");
  EXPECT_EQ(tree[7].key, "X3.000003");
  EXPECT_EQ(tree[6].parent, member);
}

TEST(FindReferencesTest, ATreeErrorStopsTheSearch) {
  mPlixo::ResetAll();
  ProjectAnalysis analysis;
  HeadlessView view;
  view.Tree().Add("", std::string(kRootKey), "P (Project)");
  view.Tree().Add(kRootKey, "X1", "Owner (Module)");
  FakeComponent owner("Owner", 1);
  owner.Lines({"Owner", "Foo", "Foo"});
  // No member node was added: the member references name a parent that does not exist.
  EXPECT_THROW(analysis.FindReferences(view, owner, owner, "Foo", 3), vbide::HostError);
  EXPECT_EQ(view.Tree().Count(), 2);
  EXPECT_EQ(owner.Module().findCalls_, 1);
}

// ---- the whole analysis ----

class AnalysisFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    mPlixo::ResetAll();
  }
  // Replaces the registry file, as opening the stream truncates it. Binary mode keeps the CRLF
  // line ends as written, and the values passed in must bring their own.
  void WriteRegistry(const std::string& values) {
    std::ofstream out(registry.File(), std::ios::binary);
    out << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_CURRENT_USER\\Software\\Microsoft\\VBA\\Microsoft Visual Basic]\r\n"
        << values;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (NodeIndex i = 1; i <= view.Tree().Count(); ++i) texts.push_back(view.Tree()[i].text);
    return texts;
  }
  // The view belongs to the fixture and is reused, so a second call in the same test also checks
  // that the earlier tree is discarded.
  void Analyse(FakeProject& project) {
    FakeVBE vbe(&project);
    analysis.AnalyseProject(vbe, view);
  }

  // Declared first, so it is constructed before the analysis and the view and destroyed after
  // them.
  platform::TemporaryRegistry registry{"analysis-registry"};
  ProjectAnalysis analysis;
  HeadlessView view;
};

TEST_F(AnalysisFixture, AProjectWithoutComponentsHoldsTheRootAlone) {
  FakeProject project("Empty");
  // Both flags start out true so that the checks below prove the analysis itself clears them.
  mPlixo::HasComponents = true;
  mPlixo::HasMarkedNodes = true;
  Analyse(project);
  ASSERT_EQ(view.Tree().Count(), 1);
  EXPECT_EQ(view.Tree()[1].key, "X0Root");
  EXPECT_EQ(view.Tree()[1].text, "Empty (Project)");
  EXPECT_TRUE(view.Tree()[1].sorted);
  EXPECT_FALSE(mPlixo::HasComponents);
  EXPECT_FALSE(mPlixo::HasMarkedNodes);
  EXPECT_EQ(view.ProgressValues(), std::vector<float>{0.0f});
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(view.ColorkeyLabel(i), "");
}

TEST_F(AnalysisFixture, ComponentTypeLabels) {
  FakeProject project("P");
  // Covers 1 to 11 and then a value on either side, 0 and 12. A type without a label of its own is
  // shown with its number.
  const int types[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 12};
  for (int type : types) project.Add("C" + std::to_string(type), type);
  Analyse(project);
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "P (Project)", "C1 (Module)", "C2 (Class)", "C3 (Unknown Component Type 3)",
                         "C4 (Unknown Component Type 4)", "C5 (Form)", "C6 (MDI-Form)",
                         "C7 (Property Page)", "C8 (User Control)", "C9 (Document)",
                         "C10 (Unknown Component Type 10)", "C11 (Designer)",
                         "C0 (Unknown Component Type 0)", "C12 (Unknown Component Type 12)"}));
  EXPECT_TRUE(mPlixo::HasComponents);
  EXPECT_EQ(view.Tree()[2].foreColor, kRed);
  EXPECT_TRUE(view.Tree()[2].sorted);
}

// The numbers after a name are kind and scope, then the static flag. Scopes 1, 2 and 3 read
// Private, Public and Friend, and another value leaves the text empty. Static shows only for kinds
// 1 and 2, so Var loses it, while Odd2 keeps it without a scope and reads "( Static)". Kinds 3 and
// 4 swap places as colour classes: a variable is class 4 and an event class 3. An unknown kind
// such as 7 is black.
TEST_F(AnalysisFixture, MemberTextsClassesAndColours) {
  FakeProject project("P");
  project.Add("A", 1)
      .Member("Tick", 1, 2, true)
      .Member("Prop", 2, 1, true)
      .Member("Var", 3, 2, true)
      .Member("Evt", 4, 3)
      .Member("Konst", 5, 1)
      .Member("Odd", 7, 9, true)
      .Member("Odd2", 1, 0, true)
      .Member("Odd3", 3, 0);
  Analyse(project);
  const ReferenceTree& tree = view.Tree();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"P (Project)", "A (Module)", "Tick (Public Static)",
                                               "Prop (Private Static)", "Var (Public)",
                                               "Evt (Friend)", "Konst (Private)", "Odd ()",
                                               "Odd2 ( Static)", "Odd3 ()"}));
  EXPECT_EQ(tree[3].foreColor, 0x800000u);
  EXPECT_EQ(tree[4].foreColor, 0x008000u);
  EXPECT_EQ(tree[5].foreColor, 0x000080u);  // a variable: class 4
  EXPECT_EQ(tree[6].foreColor, 0x808000u);  // an event: class 3
  EXPECT_EQ(tree[7].foreColor, 0x800080u);
  EXPECT_EQ(tree[8].foreColor, kBlack);
  EXPECT_EQ(tree[3].backColor, kLightGrey);
  EXPECT_TRUE(tree[3].sorted);
  EXPECT_EQ(view.ColorkeyLabel(1), "Sub or Function");
  EXPECT_EQ(view.ColorkeyLabel(2), "Property");
  EXPECT_EQ(view.ColorkeyLabel(3), "Event");
  EXPECT_EQ(view.ColorkeyLabel(4), "Variable");
  EXPECT_EQ(view.ColorkeyLabel(5), "Constant");
  EXPECT_EQ(view.ColorkeyLabel(6), "");
}

// B uses all three names on one line, yet Hidden gets no reference from there because it is
// private to A. Shown at column 14 and Pal at column 21 are listed with the prefix "B".
TEST_F(AnalysisFixture, PrivateMembersAreSearchedInTheirOwnComponentOnly) {
  FakeProject project("P");
  project.Add("A", 1)
      .Lines({"Private Hidden As Long", "Public Shown As Long", "Friend Sub Pal()", "End Sub"})
      .Member("Hidden", 3, 1)
      .Member("Shown", 3, 2)
      .Member("Pal", 1, 3)
      .Procedure("Pal", 3, 4);
  project.Add("B", 1).Lines({"x = Hidden + Shown: Pal"});
  Analyse(project);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"P (Project)", "A (Module)", "Hidden (Private)",
                                               "(L0001 C0009)", "Shown (Public)", "(L0002 C0008)",
                                               "B (L0001 C0014)", "Pal (Friend)",
                                               "Pal (L0003 C0012)", "B (L0001 C0021)", "B (Module)"}));
}

// A component node is followed by the references to it, then by its members, each with its own
// references. The owner is searched before the other components: Calc lists its declaration in
// Module1 ahead of the call in Form1, though Form1 comes first in the project. Component
// references and members draw on one counter, hence X2.000001 and X2.000002 for references and
// X2.000003 for the member.
TEST_F(AnalysisFixture, IndexOrderFollowsTheSearchesAndDisplayOrderTheTexts) {
  FakeProject project("Project1");
  project.Add("Form1", 5)
      .Lines({"Private Sub cmdOK_Click()", "  Calc", "  Form1.Hide", "End Sub"})
      .Member("cmdOK_Click", 1, 1)
      .Procedure("cmdOK_Click", 1, 4);
  project.Add("Module1", 1)
      .Lines({"Public Function Calc()", "  Form1.Show", "End Function"})
      .Member("Calc", 1, 2)
      .Procedure("Calc", 1, 3);
  Analyse(project);
  const ReferenceTree& tree = view.Tree();
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "Project1 (Project)", "Form1 (Form)", "cmdOK_Click (L0003 C0003)",
                         "Module1.Calc (L0002 C0003)", "cmdOK_Click (Private)",
                         "cmdOK_Click (L0001 C0013)", "Module1 (Module)", "Calc (Public)",
                         "Calc (L0001 C0017)", "Form1.cmdOK_Click (L0002 C0003)"}));
  std::vector<std::string> keys;
  for (NodeIndex i = 1; i <= tree.Count(); ++i) keys.push_back(tree[i].key);
  EXPECT_EQ(keys, (std::vector<std::string>{"X0Root", "X1.000001", "X2.000001", "X2.000002",
                                            "X2.000003", "X3.000001", "X1.000002", "X2.000004",
                                            "X3.000002", "X3.000003"}));
  // Display order under Form1: member and component references interleaved by text.
  std::vector<std::string> shown;
  // Child and Next follow the sorted order of siblings, not the index. The order ignores case, or
  // "Module1" would come before "cmdOK_Click".
  for (NodeIndex c = tree.Child(2); c != 0; c = tree.Next(c)) shown.push_back(tree[c].text);
  EXPECT_EQ(shown, (std::vector<std::string>{"cmdOK_Click (L0003 C0003)", "cmdOK_Click (Private)",
                                             "Module1.Calc (L0002 C0003)"}));
  EXPECT_EQ(tree[5].backColor, kLightGrey);  // cmdOK_Click: its declaration only
  EXPECT_EQ(tree[8].backColor, kWhite);      // Calc: declared and called
  EXPECT_TRUE(mPlixo::HasMarkedNodes);
  EXPECT_EQ(view.ColorkeyLabel(6), "Reference");
  EXPECT_FALSE(tree[1].expanded);
}

// The same analysis object and view are used twice. Equal counts and keys starting at 1 show that
// both the tree and the counters are reset on each run.
TEST_F(AnalysisFixture, ASecondAnalysisStartsTheKeysAgain) {
  FakeProject project("P");
  project.Add("A", 1).Lines({"Public X", "X = 1"}).Member("X", 3, 2);
  Analyse(project);
  const int first = view.Tree().Count();
  Analyse(project);
  const ReferenceTree& tree = view.Tree();
  EXPECT_EQ(tree.Count(), first);
  EXPECT_EQ(tree[2].key, "X1.000001");
  EXPECT_EQ(tree[3].key, "X2.000001");
  EXPECT_EQ(tree[4].key, "X3.000001");
  EXPECT_EQ(tree[5].key, "X3.000002");
}

// Progress moves by 100 divided by the number of components, and C counts although it has no code
// module. The expected values are computed in double and then narrowed, as the comparison of
// floats is exact. A, the one component with a member, shows one Yield more than B and C.
TEST_F(AnalysisFixture, ProgressAndTheWindowCallsInOrder) {
  FakeProject project("P");
  project.Add("A", 1).Member("m", 1, 2);
  project.Add("B", 2);
  project.Add("C", 4, false);  // a resource file: no code module
  // Has to be switched on before the analysis so that the very first window calls are in the list.
  view.RecordCalls(true);
  Analyse(project);
  EXPECT_EQ(view.ProgressValues(),
            (std::vector<float>{0.0f, static_cast<float>(100.0 / 3), static_cast<float>(200.0 / 3),
                                100.0f}));
  EXPECT_EQ(view.Calls(), (std::vector<std::string>{
                              "LogoVisible off", "ProgressValue 0", "ProgressVisible on",
                              "StatusVisible on", "ShowWindow", "TreeFontName Fixedsys",
                              "TreeFontSize 9", "ReportFontName Arial", "ReportFontSize 9",
                              "BusyPointer on", "Yield",
                              "StatusCaption Loading A", "Yield", "Yield",
                              "ProgressValue 33.333332", "Yield",
                              "StatusCaption Loading B", "Yield", "ProgressValue 66.666664", "Yield",
                              "StatusCaption Loading C", "Yield", "ProgressValue 100", "Yield",
                              "Repaint", "Sleep 333", "ProgressVisible off", "StatusVisible off",
                              "LogoVisible on", "BusyPointer off"}));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"P (Project)", "A (Module)", "m (Public)", "B (Class)",
                                               "C (Unknown Component Type 4)"}));
}

TEST_F(AnalysisFixture, AHostErrorEndsTheAnalysisWithTheIdleDisplay) {
  FakeProject project("P");
  project.Add("A", 1).Lines({"Public x", "x = 1"}).Member("x", 3, 2);
  project.Add("B", 1).Lines({"x"});
  // Components are counted from 1, so this is B. Its find throws when the public member x of A is
  // looked up there.
  project.Component(2).Module().throwOnFind_ = true;
  EXPECT_THROW(Analyse(project), vbide::HostError);
  // The nodes added before the error remain: the root, A, its member and the member's
  // references in A (B's code, holding no "A", was not searched for the component name).
  EXPECT_EQ(Texts(), (std::vector<std::string>{"P (Project)", "A (Module)", "x (Public)",
                                               "(L0001 C0008)", "(L0002 C0001)"}));
  EXPECT_FALSE(view.State().progressVisible);
  EXPECT_FALSE(view.State().statusVisible);
  EXPECT_TRUE(view.State().logoVisible);
  EXPECT_FALSE(view.State().busyPointer);

  HeadlessView other;
  // A host without a project fails too, and must leave a fresh view in the same idle state.
  FakeVBE none(nullptr);
  EXPECT_THROW(analysis.AnalyseProject(none, other), vbide::HostError);
  EXPECT_TRUE(other.State().logoVisible);
  EXPECT_FALSE(other.State().busyPointer);
}

struct FontCase {
  const char* values;
  const char* face;
  double size;
};

// Face and size fall back separately: a missing or unusable face gives Fixedsys and a missing or
// unusable size gives 9. A size counts only as a dword, so 0000000a gives 10 while the hex value
// gives 9. An empty string is a valid face and is not replaced. The report font stays Arial 9
// throughout.
TEST_F(AnalysisFixture, EditorFontFromTheRegistry) {
  const FontCase cases[] = {
      {"\"Fontface\"=\"Courier New\"\r\n\"Fontheight\"=dword:0000000a\r\n", "Courier New", 10},
      {"\"Fontheight\"=hex:08,00,00,00,00,00,00,00\r\n\"Fontface\"=\"Lucida Console\"\r\n",
       "Lucida Console", 9},
      {"\"Fontheight\"=dword:0000000c\r\n", "Fixedsys", 12},
      {"\"Fontface\"=hex:\r\n", "Fixedsys", 9},  // no bytes at all
      {"\"Fontface\"=\"\"\r\n", "", 9},             // only the terminating zero
      // 128 characters and the zero do not fit the buffer of 128 bytes; 127 do.
      {"\"Fontface\"=\"Font78901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678990\"\r\n", "Fixedsys", 9},
      {"\"Fontface\"=\"Font789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789\"\r\n",
       "Font789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789", 9},
      {"\"Fontface\"=\"Caf\xC3\xA9\"\r\n", "Caf\xC3\xA9", 9},
  };
  for (const FontCase& c : cases) {
    WriteRegistry(c.values);
    FakeProject project("P");
    Analyse(project);
    EXPECT_EQ(view.State().treeFontName, c.face) << c.values;
    EXPECT_EQ(view.State().treeFontSize, c.size) << c.values;
    EXPECT_EQ(view.State().reportFontName, "Arial");
    EXPECT_EQ(view.State().reportFontSize, 9);
  }
  // With no registry file at all both defaults apply, even though the last round had set another
  // face.
  std::filesystem::remove(registry.File());
  FakeProject project("P");
  Analyse(project);
  EXPECT_EQ(view.State().treeFontName, "Fixedsys");
  EXPECT_EQ(view.State().treeFontSize, 9);
}

}  // namespace
}  // namespace plixo

namespace plixo {
namespace {

/// Random small projects: the tree with the name index equals the tree without it.
TEST(NameIndexTest, TheTreeIsTheSameWithAndWithoutTheIndex) {
  // The literal is split before the final "e" because a hex escape takes in all hex digits that
  // follow, and "e" is one. Several names contain one another, such as Foo, m_Foo and Foo_Click,
  // so that whole-word matching is put to the test.
  const char* const names[] = {"Foo", "Bar", "m_Foo", "Calc", "Init", "Key", "Gr\xC3\xB6\xC3\x9F" "e",
                               "Foo_Click", "A1", "Bar2"};
  // Mixes in quotes, apostrophes, Rem and Dim, so that names land in strings, comments and
  // declarations as well as in plain code.
  const char* const glue[] = {" = ", ".", "(", ")", " ' ", "\"", ": Rem ", "_", " \xC4\xB0", " ", "Dim ",
                              " As "};
  // A fixed seed makes a failing round repeatable.
  std::uint32_t seed = 12345;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // Gives a number from 0 to n - 1. The low bits are dropped because in a generator that wraps
    // at a power of two they repeat after short periods.
    return (seed >> 8) % n;
  };
  size_t references = 0;
  long findsIndexed = 0, findsPlain = 0;
  for (int round = 0; round < 200; ++round) {
    FakeProject project("P");
    const int components = 1 + static_cast<int>(next(5));
    for (int c = 0; c < components; ++c) {
      FakeComponent& component =
          project.Add(std::string(names[next(10)]) + std::to_string(c), 1 + static_cast<int>(next(11)),
                      next(7) != 0);
      std::vector<std::string> lines;
      const int count = static_cast<int>(next(12));
      for (int l = 0; l < count; ++l) {
        std::string line;
        const int parts = static_cast<int>(next(6));
        for (int p = 0; p < parts; ++p) line += std::string(glue[next(12)]) + names[next(10)];
        lines.push_back(line);
      }
      component.Lines(lines);
      // The procedure leaves the first and last line outside it, which needs at least three lines:
      // a count of 3 gives the range 2 to 2.
      if (count > 2) component.Procedure("Proc", 2, count - 1);
      const int members = static_cast<int>(next(4));
      for (int m = 0; m < members; ++m) {
        component.Member(names[next(10)], 1 + static_cast<int>(next(5)), 1 + static_cast<int>(next(3)));
      }
    }
    // Analyses the project from a clean start and returns a printable form of the outcome. Only
    // the project is shared between the two runs; global state, counters and view are new each
    // time, so the runs may take place in either order.
    auto analyse = [&](bool index) {
      mPlixo::ResetAll();
      ProjectAnalysis analysis;
      analysis.SetNameIndex(index);
      auto view = std::make_unique<HeadlessView>();
      FakeVBE vbe(&project);
      analysis.AnalyseProject(vbe, *view);
      std::vector<std::string> texts;
      for (NodeIndex i = 1; i <= view->Tree().Count(); ++i) {
        const Node& n = view->Tree()[i];
        // Key, text, background and parent together pin down numbering, wording, marking and
        // structure, so a difference in any of them fails the round.
        texts.push_back(n.key + "|" + n.text + "|" + std::to_string(n.backColor) + "|" +
                        std::to_string(n.parent));
        // Counted in the indexed run only, so that a reference is not counted twice.
        if (index && n.level == 3) ++references;
      }
      texts.push_back(mPlixo::HasMarkedNodes ? "marked" : "unmarked");
      for (int c = 1; c <= components; ++c) {
        (index ? findsIndexed : findsPlain) += project.Component(c).Module().findCalls_;
        // Reset after reading, since the same modules serve the next run and their calls would
        // otherwise be added to the other total.
        project.Component(c).Module().findCalls_ = 0;
      }
      return texts;
    };
    EXPECT_EQ(analyse(true), analyse(false)) << "round " << round;
  }
  // The projects hold member references, not only components and members; the index
  // spares searches.
  EXPECT_GT(references, 300u);
  // Compared over all rounds together, as a single small project may offer nothing to spare.
  EXPECT_LT(findsIndexed, findsPlain);
}

}  // namespace
}  // namespace plixo

namespace plixo {
namespace {

/// Lines of ASCII take a path of their own; a comment with a letter beyond ASCII
/// appended sends the same line down the general path without changing the answer.
TEST(IsCodeOccurrenceTest, AsciiLinesAnswerAsTheGeneralPath) {
  const char* const pieces[] = {"Foo", " ", "_", "\"", "'", "Rem", " Rem ", "x", "=", ":", "(", "As"};
  std::uint32_t seed = 99;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  int trueAnswers = 0, falseAnswers = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string line;
    const int parts = static_cast<int>(next(9));
    for (int p = 0; p < parts; ++p) line += pieces[next(12)];
    // The comment starts after the columns tested below, so it cannot turn code into comment for
    // them. The space before the apostrophe ends a name at the end of the line just as the line
    // end does.
    const std::string general = line + " '\xC3\xA4";
    for (int start = 1; start <= static_cast<int>(line.size()); ++start) {
      // The end is exclusive, so it may be one past the length. Steps of 2 give the widths 1, 3, 5
      // and so on, which include the three characters of Foo. The size in bytes is also the number
      // of characters because the pieces are ASCII.
      for (int end = start + 1; end <= static_cast<int>(line.size()) + 1; end += 2) {
        const bool answer = ProjectAnalysis::IsCodeOccurrence(line, start, end);
        ASSERT_EQ(answer, ProjectAnalysis::IsCodeOccurrence(general, start, end))
            << '"' << line << "\" " << start << ".." << end;
        (answer ? trueAnswers : falseAnswers)++;
      }
    }
  }
  // Guards against a test that passes because nearly all answers are the same.
  EXPECT_GT(trueAnswers, 1000);
  EXPECT_GT(falseAnswers, 1000);
}

}  // namespace
}  // namespace plixo
