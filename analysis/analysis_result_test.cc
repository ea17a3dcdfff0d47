// The walk's facts, its sink and its reuse of an earlier walk's facts.
#include "analysis/analysis_result.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/fake_host_test_util.h"
#include "analysis/headless_view.h"
#include "analysis/project_analysis.h"
#include "platform/temporary_registry_test_util.h"
#include "shared/mplixo.h"

namespace plixo {
namespace {

using testing::FakeComponent;
using testing::FakeProject;
using testing::FakeVBE;

/// The uses of component c's names, one line per use (procedures by name).
std::string DumpUses(const AnalysisResult& facts, size_t c) {
  std::ostringstream out;
  for (const UseFacts& u : facts.UsesOf(c)) {
    out << "U " << u.component << " [" << facts.ProcedureOf(u) << "] " << u.line << ':' << u.column << '+'
        << u.length << " of " << u.owner << '.' << u.member << " rules " << static_cast<int>(u.rules) << '\n';
  }
  return out.str();
}

/// Everything the facts hold, one line per fact.
std::string Dump(const AnalysisResult& facts) {
  std::ostringstream out;
  out << "project " << facts.project << " components " << facts.hasComponents << " marked "
      << facts.hasMarkedNodes << " classes";
  for (int i = 1; i <= 6; ++i) out << ' ' << facts.classesMet[static_cast<size_t>(i)];
  out << '\n';
  for (const ComponentFacts& c : facts.components) {
    out << "C " << c.name << ' ' << c.type << ' ' << c.hasCode << ' ' << c.firstUse << '+' << c.useCount << '\n';
    for (const MemberFacts& m : c.members) {
      out << "  M " << m.name << ' ' << m.type << ' ' << m.scope << ' ' << m.isStatic << ' ' << m.line << ' '
          << m.colorClass << ' ' << m.firstUse << '+' << m.useCount << ' ' << m.Unreferenced() << '\n';
    }
  }
  for (size_t c = 0; c < facts.components.size(); ++c) out << DumpUses(facts, c);
  return out.str();
}

/// A sink that writes down what it is told.
struct RecordingSink : AnalysisSink {
  std::vector<std::string> told;
  void Started(const AnalysisResult& r) override { told.push_back("start " + r.project); }
  void ComponentBegun(const AnalysisResult& r, int c) override {
    told.push_back("component " + r.components[static_cast<size_t>(c)].name);
  }
  void MemberBegun(const AnalysisResult& r, int c, int m) override {
    told.push_back("member " + r.components[static_cast<size_t>(c)].members[static_cast<size_t>(m)].name);
  }
  void UseFound(const AnalysisResult& r, const UseFacts& use, std::size_t u, std::string_view) override {
    // The use told is the one the result holds at its place.
    const std::vector<UseFacts>& list = r.UsesOf(static_cast<size_t>(use.owner));
    if (u >= list.size() || !(list[u] == use)) told.push_back("use not in the result");
    told.push_back("use " + std::to_string(use.line) + ":" + std::to_string(use.column));
  }
  void MemberDone(const AnalysisResult&, int, int m) override { told.push_back("member done " + std::to_string(m)); }
  void ComponentDone(const AnalysisResult&, int c, int count) override {
    told.push_back("component done " + std::to_string(c) + " of " + std::to_string(count));
  }
};

FakeProject Sample() {
  FakeProject project("P");
  project.Add("mMain", 1)
      .Lines({"Public Total As Long", "Public Sub Go()", "  Dim Total", "  Total = 1", "End Sub",
              "Private Sub Other()", "  Total = mMain.Total", "End Sub"})
      .Member("Total", 3, 2)
      .Member("Go", 1, 2, true)
      .Member("Other", 1, 1)
      .Procedure("Go", 2, 5)
      .Procedure("Other", 6, 8);
  project.Add("cThing", 2).Lines({"Private Total As Integer", "Sub Run()", "  Go", "End Sub"})
      .Member("Run", 1, 2)
      .Procedure("Run", 2, 4);
  project.Add("Res", 4, false);
  return project;
}

TEST(AnalysisResultTest, TheFactsOfAProject) {
  FakeProject project = Sample();
  ProjectAnalysis walk;
  AnalysisResult facts;
  AnalysisSink none;
  walk.Analyse(project, facts, none);
  EXPECT_EQ(Dump(facts),
            "project P components 1 marked 1 classes 1 0 0 1 0 1\n"
            "C mMain 1 1 0+1\n"
            "  M Total 3 2 0 0 4 1+6 0\n"
            "  M Go 1 2 1 0 1 7+2 0\n"
            "  M Other 1 1 0 0 1 9+1 1\n"
            "C cThing 2 1 0+0\n"
            "  M Run 1 2 0 0 1 0+1 1\n"
            "C Res 4 0 0+0\n"
            // mMain's name, in mMain itself.
            "U 0 [Other] 7:11+5 of 0.-1 rules 0\n"
            // Total: its own component first; the local Dim and the use it hides are marked,
            // the Private declaration in cThing too.
            "U 0 [] 1:8+5 of 0.0 rules 0\n"
            "U 0 [Go] 3:7+5 of 0.0 rules 4\n"
            "U 0 [Go] 4:3+5 of 0.0 rules 1\n"
            "U 0 [Other] 7:3+5 of 0.0 rules 0\n"
            "U 0 [Other] 7:17+5 of 0.0 rules 0\n"
            "U 1 [] 1:9+5 of 0.0 rules 2\n"
            // Go, declared and used in cThing.
            "U 0 [Go] 2:12+2 of 0.1 rules 0\n"
            "U 1 [Run] 3:3+2 of 0.1 rules 0\n"
            // Other is private: searched in mMain alone.
            "U 0 [Other] 6:13+5 of 0.2 rules 0\n"
            "U 1 [Run] 2:5+3 of 1.0 rules 0\n");
  // Component and member lines come from the host where it tells them (the fake does not).
  EXPECT_EQ(facts.components[0].members[0].line, 0);
}

TEST(AnalysisResultTest, TheSinkIsToldEachFactInOrder) {
  FakeProject project("P");
  project.Add("A", 1).Lines({"Sub m()", "  m: A", "End Sub"}).Member("m", 1, 2).Procedure("m", 1, 3);
  project.Add("B", 2);
  ProjectAnalysis walk;
  AnalysisResult facts;
  RecordingSink sink;
  walk.Analyse(project, facts, sink);
  EXPECT_EQ(sink.told, (std::vector<std::string>{"start P", "component A", "use 2:6", "member m", "use 1:5",
                                                 "use 2:3", "member done 0", "component done 0 of 2",
                                                 "component B", "component done 1 of 2"}));
}

// The front ends' tree comes from the same facts the walk alone gives, and the shared
// flags are set from them.
TEST(AnalysisResultTest, TheTreeAndTheFlagsComeFromTheSameFacts) {
  platform::TemporaryRegistry registry{"facts-registry"};
  mPlixo::ResetAll();
  FakeProject project = Sample();
  ProjectAnalysis walk;
  AnalysisResult facts;
  AnalysisSink none;
  walk.Analyse(project, facts, none);

  ProjectAnalysis front;
  HeadlessView view;
  FakeVBE vbe(&project);
  front.AnalyseProject(vbe, view);
  EXPECT_EQ(Dump(front.Result()), Dump(facts));
  EXPECT_EQ(mPlixo::HasComponents, facts.hasComponents);
  EXPECT_EQ(mPlixo::HasMarkedNodes, facts.hasMarkedNodes);
  // One node a fact: the root, the components, the members, the uses.
  EXPECT_EQ(view.Tree().Count(), 1 + 3 + 4 + static_cast<int>(facts.UseCount()));
  int duplicated = 0;
  for (NodeIndex i = 1; i <= view.Tree().Count(); ++i) duplicated += view.Tree()[i].backColor == kLightRed;
  EXPECT_EQ(duplicated, 3);
}

// Without keeping the uses (as plixo-xref, which writes from the tree alone) the tree is the
// same, the names still count their uses, and the facts hold only the use told last.
TEST(AnalysisResultTest, WithoutKeepingTheUsesTheTreeIsTheSame) {
  platform::TemporaryRegistry registry{"keep-registry"};
  const auto nodes = [](const HeadlessView& view) {
    std::vector<std::string> all;
    const ReferenceTree& tree = view.Tree();
    for (NodeIndex i = 1; i <= tree.Count(); ++i) {
      all.push_back(std::string(tree[i].key) + " " + std::string(tree[i].text) + " " +
                    std::to_string(tree[i].backColor) + " " + std::to_string(tree[i].foreColor));
    }
    return all;
  };
  for (int threads : {1, 3}) {
    FakeProject project = Sample();
    for (int c = 1; c <= 2; ++c) project.Component(c).Module().offerSnapshot_ = threads > 1;
    FakeVBE vbe(&project);
    ProjectAnalysis keeping;
    keeping.SetThreads(threads);
    HeadlessView kept;
    keeping.AnalyseProject(vbe, kept);
    ProjectAnalysis streaming;
    streaming.SetThreads(threads);
    streaming.SetKeepUses(false);
    HeadlessView streamed;
    streaming.AnalyseProject(vbe, streamed);
    EXPECT_EQ(nodes(streamed), nodes(kept)) << threads;
    const AnalysisResult& all = keeping.Result();
    const AnalysisResult& last = streaming.Result();
    // Each component's list holds its last use alone.
    ASSERT_EQ(last.uses.size(), all.uses.size());
    for (size_t c = 0; c < all.uses.size(); ++c) {
      if (all.UsesOf(c).empty()) {
        EXPECT_TRUE(last.UsesOf(c).empty()) << c;
        continue;
      }
      ASSERT_EQ(last.UsesOf(c).size(), 1u) << c;
      EXPECT_EQ(last.UsesOf(c)[0], all.UsesOf(c).back()) << c;
    }
    ASSERT_EQ(last.components.size(), all.components.size());
    for (size_t c = 0; c < all.components.size(); ++c) {
      EXPECT_EQ(last.components[c].useCount, all.components[c].useCount);
      for (size_t m = 0; m < all.components[c].members.size(); ++m) {
        EXPECT_EQ(last.components[c].members[m].useCount, all.components[c].members[m].useCount);
        EXPECT_EQ(last.components[c].members[m].firstUse, 0);
      }
    }
    EXPECT_EQ(last.hasMarkedNodes, all.hasMarkedNodes);
    for (NodeIndex i = 1; i <= streamed.Tree().Count(); ++i) EXPECT_EQ(streaming.PlaceOf(i), std::nullopt) << i;
    EXPECT_TRUE(keeping.PlaceOf(5).has_value());
  }
}

/// Random projects of modules with snapshots and procedure lookups that never fail (as
/// files give them), for the reuse of an earlier walk.
void MakeProject(FakeProject& project, std::uint32_t& seed, int components) {
  const char* const names[] = {"Foo", "Bar", "Calc", "Init", "Key", "A1", "Bar2", "Go"};
  auto next = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int c = 0; c < components; ++c) {
    FakeComponent& component = project.Add(std::string(names[next(8)]) + std::to_string(c), 1 + static_cast<int>(next(2)));
    component.Module().offerSnapshot_ = true;
    component.Procedure("Proc", 1, 4);
    component.Procedure("Other", 5, 9);
    for (int m = 0, members = static_cast<int>(next(4)); m < members; ++m) {
      component.Member(names[next(8)] + std::to_string(next(3)), 1 + static_cast<int>(next(5)),
                       1 + static_cast<int>(next(3)));
    }
  }
}

void RandomLines(FakeComponent& component, std::uint32_t& seed, int components) {
  const char* const glue[] = {" = ", ".", "(", " ' ", "\"", ": Rem ", "_", " ", "Dim ", " As ", "Private ", " Dim "};
  const char* const names[] = {"Foo", "Bar", "Calc", "Init", "Key", "A1", "Bar2", "Go"};
  auto next = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  std::vector<std::string> lines;
  for (int l = 0; l < 9; ++l) {
    std::string line;
    for (int p = 0, parts = static_cast<int>(next(6)); p < parts; ++p) {
      line += glue[next(12)];
      line += names[next(8)];
      if (next(2) == 0) line += std::to_string(next(static_cast<std::uint32_t>(components)));
    }
    lines.push_back(line);
  }
  component.Lines(lines);
}

// A walk given an earlier walk's facts and the components changed since gives what a whole
// walk of the changed project gives.
TEST(AnalysisResultTest, AWalkThatReusesEarlierFactsEqualsAWholeOne) {
  int differentRounds = 0;
  int sharedLists = 0;
  int ownLists = 0;
  for (int round = 0; round < 80; ++round) {
    std::uint32_t seed = 17u + static_cast<std::uint32_t>(round) * 7919u;
    const int components = 1 + round % 6;
    FakeProject project("P");
    MakeProject(project, seed, components);
    for (int c = 1; c <= components; ++c) RandomLines(project.Component(c), seed, components);
    ProjectAnalysis walk;
    walk.SetThreads(1 + round % 3);
    AnalysisSink none;
    AnalysisResult before;
    walk.Analyse(project, before, none);

    WalkReuse reuse{&before, std::vector<bool>(static_cast<size_t>(components), false)};
    for (int c = 1; c <= components; ++c) {
      if ((seed >> 5) % 3 != 0 && c != 1 + round % components) continue;
      seed = seed * 1103515245u + 12345u;
      RandomLines(project.Component(c), seed, components);
      reuse.changed[static_cast<size_t>(c - 1)] = true;
    }
    AnalysisResult whole;
    walk.Analyse(project, whole, none);
    AnalysisResult reused;
    RecordingSink told;
    walk.Analyse(project, reused, told, &reuse);
    ASSERT_EQ(Dump(reused), Dump(whole)) << "round " << round;
    // Every fact is told, copied or found.
    EXPECT_EQ(static_cast<size_t>(std::count_if(told.told.begin(), told.told.end(),
                                                [](const std::string& t) { return t.starts_with("use "); })),
              whole.UseCount());
    EXPECT_EQ(std::count(told.told.begin(), told.told.end(), "use not in the result"), 0);
    // A component whose uses came out as before shares before's list; the others have
    // lists of their own.
    for (size_t c = 0; c < whole.components.size(); ++c) {
      EXPECT_EQ(reused.uses[c] == before.uses[c], DumpUses(whole, c) == DumpUses(before, c)) << "round " << round << " " << c;
      sharedLists += reused.uses[c] == before.uses[c];
      ownLists += reused.uses[c] != before.uses[c];
    }
    differentRounds += Dump(whole) != Dump(before);
  }
  EXPECT_GT(differentRounds, 40);
  EXPECT_GT(sharedLists, 0);
  EXPECT_GT(ownLists, 0);
}

}  // namespace
}  // namespace plixo
