// The analysis on several threads gives exactly what it gives on one: the same tree
// (keys, texts, colours, marks, Index order, display order), the same places, labels,
// flags, ProcedureName and calls on the view, on random fake projects (with and without
// snapshots, with failing procedure lookups), on generated projects read from files and
// on the sample project.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/fake_host_test_util.h"
#include "analysis/headless_view.h"
#include "analysis/project_analysis.h"
#include "host/project_reader.h"
#include "platform/path.h"
#include "platform/portable_test_util.h"
#include "shared/mplixo.h"

namespace plixo {
namespace {

using testing::FakeComponent;
using testing::FakeProject;
using testing::FakeVBE;

/// Everything an analysis leaves behind, one line per fact.
std::vector<std::string> Outcome(ProjectAnalysis& analysis, vbide::VBProject& project, std::string& procedure) {
  // HasMarkedNodes and HasComponents are global to the process and are read at the end of this
  // function, so what an earlier analysis left in them must be cleared before this one starts.
  mPlixo::ResetAll();
  auto view = std::make_unique<HeadlessView>();
  view->RecordCalls(true);
  FakeVBE vbe(&project);
  std::vector<std::string> facts;
  // A host error does not end the comparison: it becomes the first fact, and the nodes made before
  // it follow. Two runs are therefore equal only if they failed with the same text at the same
  // point of the tree.
  try {
    analysis.AnalyseProject(vbe, *view);
  } catch (const vbide::HostError& e) {
    facts.push_back(std::string("error ") + e.what());
  }
  const ReferenceTree& tree = view->Tree();
  for (NodeIndex i = 1; i <= tree.Count(); ++i) {
    const Node& n = tree[i];
    // The bars mark off the fields, so a later search for a text between two bars matches the
    // whole text of a node. Parent, first child and next sibling are indexes into the same tree,
    // which makes a change in display order show up even where the texts agree.
    std::string fact = n.key + "|" + n.text + "|" + std::to_string(n.foreColor) + "|" +
                       std::to_string(n.backColor) + "|" + std::to_string(n.sorted) + "|" +
                       std::to_string(n.level) + "|" + std::to_string(n.parent) + "|" +
                       std::to_string(n.children) + "|" + std::to_string(tree.Child(i)) + "|" +
                       std::to_string(tree.Next(i));
    // PlaceOf gives nothing for nodes that stand for no use, such as components and members, so
    // their facts end without a place.
    if (const auto place = analysis.PlaceOf(i)) {
      fact += "|" + place->component + ":" + std::to_string(place->line) + ":" +
              std::to_string(place->column) + ":" + std::to_string(place->length);
    }
    facts.push_back(std::move(fact));
  }
  for (int c = 1; c <= 6; ++c) facts.push_back("label " + view->ColorkeyLabel(c));
  facts.push_back(mPlixo::HasMarkedNodes ? "marked" : "unmarked");
  facts.push_back(mPlixo::HasComponents ? "components" : "no components");
  facts.push_back("procedure " + analysis.ProcedureName());
  for (const std::string& call : view->Calls()) facts.push_back(call);
  procedure = analysis.ProcedureName();
  return facts;
}

/// Random small projects; `snapshots` makes their modules offer snapshots.
void MakeRandomProject(FakeProject& project, std::uint32_t& seed, bool snapshots) {
  // Exactly ten entries, as next(10) picks from them. Lines and members draw on the same pool,
  // which is what makes searches succeed. Some entries contain others (Foo, m_Foo, Foo_Click), so
  // whole-word matching matters. The literal before the last e is split because a hexadecimal
  // escape would otherwise take the e as a digit.
  const char* const names[] = {"Foo", "Bar", "m_Foo", "Calc", "Init", "Key", "Gr\xC3\xB6\xC3\x9F" "e",
                               "Foo_Click", "A1", "Bar2"};
  // Exactly fourteen entries, for next(14). Comment marks, quotes, Dim, As and Private are here
  // because whether a match counts as code, and which duplicate rules it gets, depends on them.
  const char* const glue[] = {" = ", ".", "(", ")", " ' ", "\"", ": Rem ", "_", " \xC4\xB0", " ",
                              "Dim ", " As ", "Private ", " Dim "};
  auto next = [&](std::uint32_t n) {
    // Unsigned overflow wraps, so a seed gives the same draws in each run. The lowest eight bits
    // are dropped because they repeat with short periods. Seed 777 becomes 2732865806, which
    // shifted is 10675257, so next(6) gives 3 and the project gets four components.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  const int components = 1 + static_cast<int>(next(6));
  for (int c = 0; c < components; ++c) {
    // The ordinal at the end keeps component names distinct. Bar as the third component becomes
    // Bar2, which is also a word of the pool, so lines can refer to a component as well as to
    // members.
    FakeComponent& component =
        project.Add(std::string(names[next(10)]) + std::to_string(c), 1 + static_cast<int>(next(11)),
                    next(7) != 0);
    std::vector<std::string> lines;
    const int count = static_cast<int>(next(14));
    for (int l = 0; l < count; ++l) {
      std::string line;
      const int parts = static_cast<int>(next(7));
      for (int p = 0; p < parts; ++p) line += std::string(glue[next(14)]) + names[next(10)];
      lines.push_back(line);
    }
    component.Lines(lines);
    if (count > 2) component.Procedure("Proc", 2, count / 2);
    if (count > 5) component.Procedure("Other", count / 2 + 1, count - 1);
    // Lookups that fail keep ProcedureName as it was, from whichever search set it.
    for (int l = 1; l <= count; ++l) {
      // If the first use a task meets lies on a line whose lookups all fail, a worker cannot know
      // the ProcedureName to use. It then gives the task up for the calling thread to run again,
      // and these lines bring that path about.
      if (next(4) == 0) component.Module().failingLines_.push_back(l);
    }
    // One module with code but no snapshot is enough to keep the whole walk on the calling thread,
    // so this flag decides whether workers take part at all.
    component.Module().offerSnapshot_ = snapshots;
    const int members = static_cast<int>(next(5));
    for (int m = 0; m < members; ++m) {
      // Nothing keeps the names apart, so a component can have several members of one name, each
      // searched by a task of its own.
      component.Member(names[next(10)], 1 + static_cast<int>(next(5)), 1 + static_cast<int>(next(3)));
    }
  }
}

TEST(ParallelAnalysisTest, RandomProjectsGiveTheSameOnAnyNumberOfThreads) {
  size_t references = 0;
  int procedureNamesCarried = 0;
  for (int round = 0; round < 300; ++round) {
    std::uint32_t seed = 777u + static_cast<std::uint32_t>(round) * 7919u;
    // Both projects are drawn from the same starting value and differ only in whether they offer
    // snapshots.
    std::uint32_t copy = seed;
    FakeProject serialProject("P");
    MakeRandomProject(serialProject, seed, false);
    FakeProject snapshotProject("P");
    MakeRandomProject(snapshotProject, copy, true);

    // One analysis object per way, kept over three analyses: ProcedureName carries over.
    ProjectAnalysis serial;
    serial.SetThreads(4);  // no snapshots: no threads either
    ProjectAnalysis single;
    single.SetThreads(1);
    ProjectAnalysis many;
    many.SetThreads(4);
    // The second pass starts with the ProcedureName the first one left, so a value wrongly carried
    // by a worker shows here.
    for (int again = 0; again < 2; ++again) {
      std::string p1, p2, p3;
      const std::vector<std::string> expected = Outcome(serial, serialProject, p1);
      // An assertion ends the test at the first round that differs. The round gives back the seed:
      // round 2 is 777 + 2 * 7919 = 16615.
      ASSERT_EQ(Outcome(single, snapshotProject, p2), expected) << "round " << round;
      ASSERT_EQ(Outcome(many, snapshotProject, p3), expected) << "round " << round;
      for (const std::string& fact : expected) references += fact.find("(L") != std::string::npos;
      if (again == 1 && !p1.empty()) ++procedureNamesCarried;
    }
  }
  // Equal outcomes would prove little if the random projects held hardly any uses or never carried
  // a name over, hence these lower bounds.
  EXPECT_GT(references, 1000u);
  EXPECT_GT(procedureNamesCarried, 10);
}

/// A module whose Find fails ends the analysis at the same node, with the same error,
/// whether the searches ran on threads or not.
TEST(ParallelAnalysisTest, AFailingSearchEndsTheAnalysisAtTheSameNode) {
  int failures = 0;
  for (int round = 0; round < 60; ++round) {
    std::uint32_t seed = 99u + static_cast<std::uint32_t>(round) * 104729u;
    std::uint32_t copy = seed;
    FakeProject serialProject("P");
    MakeRandomProject(serialProject, seed, false);
    FakeProject snapshotProject("P");
    MakeRandomProject(snapshotProject, copy, true);
    // Component numbers start at 1, and a random project has at least one component, so the
    // remainder is defined. With four components, round 6 picks number 3.
    const int failing = 1 + round % serialProject.VBComponents().Count();
    serialProject.Component(failing).Module().throwOnFind_ = true;
    snapshotProject.Component(failing).Module().throwOnFind_ = true;
    // The serial analysis keeps the default thread count, which does not matter: its project
    // offers no snapshots. In the other, a worker stores the exception with its task, and the
    // calling thread throws it only on taking that task, after adding the uses found before it.
    ProjectAnalysis serial, many;
    many.SetThreads(4);
    std::string p1, p2;
    const std::vector<std::string> expected = Outcome(serial, serialProject, p1);
    ASSERT_EQ(Outcome(many, snapshotProject, p2), expected) << "round " << round;
    // The first fact exists even for an empty tree, because the labels are added regardless. Not
    // each round need fail: a module that is never searched never throws.
    failures += expected.front().starts_with("error ");
  }
  EXPECT_GT(failures, 20);
}

/// A generated project on disk: modules and classes calling each other, locals that hide
/// members, strings, comments and letters beyond ASCII (code page 1252).
std::filesystem::path WriteGeneratedProject(const std::filesystem::path& dir, int components, std::uint32_t seed) {
  auto next = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  std::filesystem::create_directories(dir);
  // Binary mode keeps the line ends as written; text mode on Windows would turn each \r\n into
  // \r\r\n.
  std::ofstream vbp(dir / "G.vbp", std::ios::binary);
  vbp << "Type=Exe\r\n";
  // Every third component is a class: mPart0, mPart1, cThing2, mPart3.
  const auto name = [](int k) { return (k % 3 == 2 ? "cThing" : "mPart") + std::to_string(k); };
  // The procedure number comes first in the name although it is the second argument: proc(0, 1) is
  // Do1Part0.
  const auto proc = [](int k, int p) { return "Do" + std::to_string(p) + "Part" + std::to_string(k); };
  for (int k = 0; k < components; ++k) {
    const bool isClass = k % 3 == 2;
    const std::string file = name(k) + (isClass ? ".cls" : ".bas");
    vbp << (isClass ? "Class=" : "Module=") << name(k) << "; " << file << "\r\n";
    std::ofstream out(dir / file, std::ios::binary);
    if (isClass) out << "VERSION 1.0 CLASS\r\nBEGIN\r\n  MultiUse = -1  'True\r\nEND\r\n";
    out << "Attribute VB_Name = \"" << name(k) << "\"\r\n";
    // m_Count is private and has the same name in each module, so its uses must stay within their
    // own module, while gTotal is public and numbered by component.
    out << "Option Explicit\r\nPrivate m_Count As Long\r\nPublic gTotal" << k << " As Long\r\n";
    out << "Public Const MAX_" << k << " As Long = 9\r\n";
    for (int p = 0; p < 6; ++p) {
      out << (p < 4 ? "Public" : "Private") << " Function " << proc(k, p) << "(ByVal x As Long) As Long\r\n";
      // A local may take the name of a public variable of this or another module, which brings the
      // hiding and duplicate rules into play.
      if (next(3) == 0) out << "    Dim gTotal" << next(static_cast<std::uint32_t>(components)) << " As Long\r\n";
      const int body = 3 + static_cast<int>(next(8));
      for (int b = 0; b < body; ++b) {
        const int other = static_cast<int>(next(static_cast<std::uint32_t>(components)));
        switch (next(7)) {
          // Only procedures 0 to 3 are public, so a call into another module draws from four;
          // calls within the module may draw from all six.
          case 0: out << "    x = " << name(other) << "." << proc(other, static_cast<int>(next(4))) << "(x)\r\n"; break;
          case 1: out << "    gTotal" << other << " = gTotal" << other << " + MAX_" << other << "\r\n"; break;
          // Here names stand inside a string and after a comment mark, where they are no uses;
          // only m_Count between them is code.
          case 2: out << "    Debug.Print \"" << proc(other, 1) << " \xE4\" & m_Count ' " << proc(k, 0) << "\r\n"; break;
          case 3: out << "    m_Count = m_Count + " << proc(k, static_cast<int>(next(6))) << "(1): Rem gTotal" << k << "\r\n"; break;
          case 4: out << "    Dim o As New " << name(other) << "\r\n"; break;
          case 5: out << "    x = \xC4rger(" << proc(k, 5) << "(x), gTotal" << other << ")\r\n"; break;
          default: out << "    " << proc(k, 0) << " = x * MAX_" << k << "\r\n"; break;
        }
      }
      out << "End Function\r\n\r\n";
    }
  }
  vbp << "Name=\"Generated\"\r\n";
  // The streams close as their scopes end, so the caller finds complete files and may append to
  // them.
  return dir / "G.vbp";
}

void ExpectTheSameOnOneAndManyThreads(const std::string& path) {
  const host::ReadResult read = host::ReadProjectFile(path);
  // This returns from the helper only, so the calling test still goes on to remove its folder.
  ASSERT_TRUE(read.ok()) << read.error;
  ProjectAnalysis single;
  single.SetThreads(1);
  std::string p1, p2;
  const std::vector<std::string> expected = Outcome(single, *read.ActiveProject(), p1);
  // Labels, flags and ProcedureName make nine facts on their own, so more than twenty means that
  // there is a tree or recorded calls to compare.
  EXPECT_GT(expected.size(), 20u);
  for (int threads : {2, 3, 8}) {
    ProjectAnalysis many;
    many.SetThreads(threads);
    EXPECT_EQ(Outcome(many, *read.ActiveProject(), p2), expected) << threads << " threads";
  }
}

TEST(ParallelAnalysisTest, GeneratedProjectsGiveTheSameOnOneAndManyThreads) {
  const std::filesystem::path dir = platform::portable::MakeTemporaryFolder("parallel");
  // With one component each drawn partner is the component itself, so that project refers only to
  // its own names.
  for (int components : {1, 7, 60}) {
    const std::filesystem::path project =
        WriteGeneratedProject(dir / std::to_string(components), components, 4242u + static_cast<std::uint32_t>(components));
    ExpectTheSameOnOneAndManyThreads(platform::Utf8FromPath(project));
  }
  platform::portable::RemoveTree(dir);
}

/// A view that reads the tree while it grows, as a window does: every node it sees is whole.
class ReadingView : public HeadlessView {
 public:
  bool ReadsTreeWhileBuilt() const override { return true; }
  void Yield() override {
    const ReferenceTree& tree = Tree();
    for (NodeIndex i = 1; i <= tree.Count(); ++i) {
      // Node 1 is the only one allowed to have no parent. The flag never returns to true, so a
      // single incomplete node seen during any yield fails the test.
      if (tree[i].key.empty() || (i > 1 && tree[i].parent == 0)) whole = false;
    }
    ++yields;
    HeadlessView::Yield();
  }
  bool whole = true;
  int yields = 0;
};

TEST(ParallelAnalysisTest, AViewThatReadsTheTreeWhileItGrowsSeesOnlyWholeNodes) {
  const std::filesystem::path dir = platform::portable::MakeTemporaryFolder("reading");
  const host::ReadResult read = host::ReadProjectFile(platform::Utf8FromPath(WriteGeneratedProject(dir, 12, 77u)));
  ASSERT_TRUE(read.ok()) << read.error;
  std::vector<std::vector<std::string>> trees;
  for (int threads : {1, 4}) {
    ProjectAnalysis analysis;
    analysis.SetThreads(threads);
    ReadingView view;
    FakeVBE vbe(read.ActiveProject());
    analysis.AnalyseProject(vbe, view);
    EXPECT_TRUE(view.whole) << threads;
    EXPECT_GT(view.yields, 12);
    std::vector<std::string> nodes;
    for (NodeIndex i = 1; i <= view.Tree().Count(); ++i) {
      const Node& n = view.Tree()[i];
      nodes.push_back(n.key + "|" + n.text + "|" + std::to_string(n.backColor) + "|" + std::to_string(n.parent));
    }
    trees.push_back(std::move(nodes));
  }
  EXPECT_GT(trees[0].size(), 100u);
  EXPECT_EQ(trees[1], trees[0]);
  platform::portable::RemoveTree(dir);
}

TEST(ParallelAnalysisTest, TheSampleGivesTheSameOnOneAndManyThreads) {
  ExpectTheSameOnOneAndManyThreads(std::string(PLIXO_SOURCE_DIR) + "/examples/Sample/Sample.vbp");
}

/// The name index taken from the modules' own word indexes gives the tree that searching
/// every component gives: also where letters beyond ASCII join or part words, and where a
/// character folds into an ASCII letter.
TEST(ParallelAnalysisTest, TheModulesOwnWordsNarrowTheSearchesWithoutChangingTheTree) {
  const std::filesystem::path dir = platform::portable::MakeTemporaryFolder("ownwords");
  const std::filesystem::path path = WriteGeneratedProject(dir, 12, 777u);
  {
    // The inner block closes both files before the project is read; otherwise their last lines
    // could still sit in the stream buffers.
    std::ofstream vbp(path, std::ios::binary | std::ios::app);
    vbp << "Module=mWide; mWide.bas\r\n";
    // UTF-8 (the byte-order mark): U+0130 and U+212A fold into i and k; an a-umlaut glued
    // to a name makes a longer word.
    std::ofstream wide(dir / "mWide.bas", std::ios::binary);
    // Literals are split wherever the next letter (A, D, e) would be read as part of the
    // hexadecimal escape. Do2Part1 and Do0Part2 each touch an a-umlaut here and so are not uses of
    // those procedures.
    wide << "\xEF\xBB\xBF" "Attribute VB_Name = \"mWide\"\r\n"
         << "Public Key As Long\r\n"
         << "Public Function Init(ByVal x As Long) As Long\r\n"
         << "    \xC4\xB0nit = \xE2\x84\xAA" "ey + Do1Part0(x) + Do2Part1\xC3\xA4(1) + \xC3\xA4" "Do0Part2\r\n"
         << "    \xE2\x84\xAA" "ey = gTotal1 ' Init KEY\r\n"
         << "End Function\r\n";
  }
  const host::ReadResult read = host::ReadProjectFile(platform::Utf8FromPath(path));
  ASSERT_TRUE(read.ok()) << read.error;
  // The message is evaluated only when the assertion fails, so front() is not called on an empty
  // list.
  ASSERT_TRUE(read.warnings.empty()) << read.warnings.front();
  std::string p1, p2;
  ProjectAnalysis indexed;
  const std::vector<std::string> expected = Outcome(indexed, *read.ActiveProject(), p1);
  EXPECT_GT(expected.size(), 100u);
  ProjectAnalysis everywhere;
  // Without the index each component with code that a name's scope allows is searched, with no
  // bound on the matches.
  everywhere.SetNameIndex(false);
  EXPECT_EQ(Outcome(everywhere, *read.ActiveProject(), p2), expected);
  // Do1Part0 used on the UTF-8 line, past the two characters that fold into ASCII.
  EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [](const std::string& fact) {
    // Columns count characters, not bytes: four blanks, then the two folded words and the signs
    // between them put Do1Part0 at column 18, though it starts at byte 21. The line is 3 because
    // the Attribute line is not counted.
    return fact.find("|mWide.Init (L0003 C0018)|") != std::string::npos;
  }));
  platform::portable::RemoveTree(dir);
}

TEST(ParallelAnalysisTest, TheThreadSettingIsReadFromTheEnvironment) {
  const char* before = std::getenv("PLIXO_THREADS");
  // Copied at once, since changing the environment may invalidate the pointer getenv returned.
  const std::string saved = before ? before : "";
  platform::portable::SetEnv("PLIXO_THREADS", "3");
  EXPECT_EQ(DefaultAnalysisThreads(), 3);
  EXPECT_EQ(ProjectAnalysis().Threads(), 3);
  platform::portable::UnsetEnv("PLIXO_THREADS");
  const int cores = DefaultAnalysisThreads();
  EXPECT_GE(cores, 1);
  // 0 and -2 lie below the range and 100000 above its limit of 1024, x has no digits, and 4x
  // leaves a character over. Each is ignored as a whole, giving the same count as no setting.
  for (const char* bad : {"0", "-2", "x", "4x", "100000"}) {
    platform::portable::SetEnv("PLIXO_THREADS", bad);
    EXPECT_EQ(DefaultAnalysisThreads(), cores) << bad;
  }
  // A variable that was not set is removed again rather than left empty, so later tests see the
  // environment as it was.
  if (before) {
    platform::portable::SetEnv("PLIXO_THREADS", saved);
  } else {
    platform::portable::UnsetEnv("PLIXO_THREADS");
  }
  ProjectAnalysis analysis;
  // The walk takes one from the thread count, as an unsigned number, to get its helpers; zero
  // would wrap round to a huge count, so the setting must not go below 1.
  analysis.SetThreads(0);
  EXPECT_EQ(analysis.Threads(), 1);
}

}  // namespace
}  // namespace plixo
