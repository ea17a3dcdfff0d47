/*
 * Checks the wording of the duplicate reasons, the building of an index from an earlier one, and
 * the analysis of projects on several threads at once. Indexes are compared as text: Dump writes
 * out what the public accessors give, numbering and order included, so two indexes count as equal
 * only when their numbers agree too. The update test carries its texts, states and index from
 * round to round, so a mistake left by one update would still be there for the next to show. The
 * threaded test takes a one-thread run as its measure.
 */
#include "lsp/reference_index.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <sstream>
#include <thread>

#include "analysis/project_analysis.h"
#include "host/encoding.h"
#include "lsp/lsp_test_util.h"

namespace lsp {
namespace {

// One marked use of Foo and the sentence expected for it. The column is 1-based and counted in
// characters: in "    Dim Foo As Long" four blanks and "Dim " come first, so Foo stands at column
// 9. An empty procedure means the declarations section.
struct ReasonCase {
  const char* name;
  const char* line;
  int column;
  const char* procedure;
  bool inOwner;
  const char* expected;
};
// The test list shows a case by its name.
void PrintTo(const ReasonCase& c, std::ostream* out) { *out << c.name; }


// Member Foo of mA; the tree marked each of these uses.
const ReasonCase kReasons[] = {
    {"LocalDeclaration", "    Dim Foo As Long", 9, "P", true, "a local declaration of Foo in P hides the member mA.Foo"},
    {"PrivateElsewhere", "Private Foo As Long", 9, "", false, "declares Foo again outside mA, which declares the member"},
    {"DimElsewhereInAProcedure", "    Dim Foo As Long", 9, "P", false,
     "declares Foo again outside mA, which declares the member; a local declaration of Foo in P hides the member mA.Foo"},
    {"HiddenUse", "    x = Foo + 1", 9, "P", true, "a use of the local Foo of P, which hides the member mA.Foo"},
    {"AsTypeIsNoDeclaration", "    Dim x As Foo", 14, "P", true, "a use of the local Foo of P, which hides the member mA.Foo"},
    {"NewIsADeclaration", "    Dim Foo2, Foo As New Foo", 27, "P", true,
     "a local declaration of Foo in P hides the member mA.Foo"},
    {"KeywordAtTheStartOfTheLine", "Dim Foo", 5, "P", true, "a local declaration of Foo in P hides the member mA.Foo"},
    {"LetterCaseOfTheKeywordCounts", "    dim Foo", 9, "P", true, "a use of the local Foo of P, which hides the member mA.Foo"},
};

// The instantiation below registers this suite under the prefix "Lines/", so its tests are listed
// apart from the plain TEST of the same suite name.
class DuplicateReasonTest : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(DuplicateReasonTest, NamesTheRule) {
  // Only the line's text, the column, the procedure and inOwner are given here, so the overload
  // must work out the rules from the text. The name Foo and the owner mA are fixed, as the
  // expected sentences contain them.
  const ReasonCase& c = GetParam();
  EXPECT_EQ(DuplicateReason(c.line, c.column, "Foo", c.procedure, "mA", c.inOwner), c.expected);
}

// The case's name becomes part of the test's name, so googletest needs it unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, DuplicateReasonTest, ::testing::ValuesIn(kReasons),
                         [](const ::testing::TestParamInfo<ReasonCase>& c) { return std::string(c.param.name); });

// The reasons as the rules in the facts name them: a hidden use is named only when no
// declaration rule applies.
TEST(DuplicateReasonTest, NamesTheRulesOfTheFacts) {
  // Here the rule bits are given and no line is read. With two declaration rules both sentences
  // appear, joined by a semicolon, the one about the other component first; without a procedure
  // the words "of P" fall away.
  const struct {
    unsigned rules;
    const char* procedure;
    const char* expected;
  } cases[] = {
      {plixo::kHiddenUse, "P", "a use of the local Foo of P, which hides the member mA.Foo"},
      {plixo::kHiddenUse, "", "a use of the local Foo, which hides the member mA.Foo"},
      {plixo::kDeclaredElsewhere, "", "declares Foo again outside mA, which declares the member"},
      {plixo::kLocalDeclaration, "P", "a local declaration of Foo in P hides the member mA.Foo"},
      {plixo::kLocalDeclaration | plixo::kHiddenUse, "P", "a local declaration of Foo in P hides the member mA.Foo"},
      {plixo::kDeclaredElsewhere | plixo::kLocalDeclaration, "P",
       "declares Foo again outside mA, which declares the member; a local declaration of Foo in P hides the member "
       "mA.Foo"},
  };
  // The rows have no names, so a failure prints the rule bits to tell them apart.
  for (const auto& c : cases) EXPECT_EQ(DuplicateReason(c.rules, "Foo", c.procedure, "mA"), c.expected) << c.rules;
}

/// Everything an index holds, as text.
std::string Dump(const ReferenceIndex& index) {
  std::ostringstream out;
  auto place = [&](const Place& p) {
    out << p.file << ":" << p.codeLine << ":" << p.column << "+" << p.length << " ";
  };
  for (const Target& t : index.Targets()) {
    out << "T " << t.project << " " << static_cast<int>(t.kind) << " " << t.name << " [" << t.text << "] "
        << t.component << " " << t.componentType << " " << t.memberType << " " << t.file << " ";
    place(t.declaration);
    out << t.firstRef << " " << t.refCount << " " << t.declarationRef << " " << t.unreferenced << " "
        << t.firstLine << "-" << t.lastLine << "\n";
  }
  // ReferenceAt finds place and target through the index's blocks, so blocks numbered wrongly
  // after an update show up here even when the targets above are right.
  for (std::int32_t k = 0; k < index.ReferenceCount(); ++k) {
    const Reference r = index.ReferenceAt(k);
    out << "R ";
    place(r.place);
    out << r.target << " " << r.duplicated << "\n";
  }
  for (const FileInfo& f : index.Files()) {
    out << "F " << f.key << " " << f.uri << " [" << f.nameLine << "] " << f.nameFileLine << " " << f.nameColumn
        << " " << f.nameLength << " lines " << f.lines.FileLineCount() << "/" << f.lines.CodeLineCount() << ":";
    for (int line = 1; line <= f.lines.CodeLineCount(); ++line) out << " " << f.lines.FileLineOf(line);
    out << "\n text";
    // The text is read through the module pointer: an index that still pointed to a module from
    // before an edit would differ here. Each file in these tests must therefore have a module.
    for (int line = 1; line <= f.module->CountOfLines(); ++line) out << "|" << f.module->Text().Line(line);
    out << "\n uses";
    for (std::int32_t r : f.uses) out << " " << r;
    out << "\n declared";
    for (std::int32_t t : f.declared) out << " " << t;
    out << "\n projects";
    for (std::int32_t p : f.projects) out << " " << p;
    out << "\n";
    for (const auto& [r, reason] : f.duplicates) out << " D " << r << " " << reason << "\n";
  }
  return out.str();
}

// Pieces the random edits insert: uses, declarations, a comment, a lone quote, a two-byte
// character, line breaks of both kinds and a second VB_Name line. Each is valid UTF-8 in itself,
// so inserting one between characters keeps the text valid.
const char* const kSnippets[] = {
    "Elapsed", " Call Pause(1)\n", "Dim mCalls As Long\n", "\n    gStarted = Elapsed() + MAX_COUNT\n",
    "Public Sub Added()\nEnd Sub\n", "' Elapsed\n", "\"", "mTitle", "\xC3\xA9", "\t", "\r\n",
    "Private Dim gCounter\n", "Dim NextTicket\n", "Attribute VB_Name = \"mOther\"\n", "Value", "cCounter",
    "NextTicket ", "_", " Rem x ",
};

class IndexUpdateTest : public ::testing::TestWithParam<unsigned> {};

// Two projects share three files; after random edits of them (each project analysed again
// where its files changed, or whole when that cannot tell), the index made from the last
// one equals an index built afresh from the same states.
TEST_P(IndexUpdateTest, IndexMadeFromTheLastOneEqualsAFreshOne) {
  TempFolder folder;
  folder.CopySample();
  folder.Write("Second.vbp",
               "Type=Exe\r\nClass=cCounter; cCounter.cls\r\nModule=mSample; mSample.bas\r\nForm=fMain.frm\r\n"
               "Name=\"Second\"\r\n");
  const std::vector<std::string> vbps = {(folder.Path() / "Sample.vbp").string(), (folder.Path() / "Second.vbp").string()};
  const std::vector<std::string> files = {"mSample.bas", "cCounter.cls", "fMain.frm", "fFrame.frm"};
  const auto codec = host::AnsiCodec::Get(1252);
  std::map<std::string, std::string> texts;  // by file key, UTF-8
  for (const std::string& file : files) texts[FileKey((folder.Path() / file).string())] = codec->Decode(folder.Read(file));
  host::ReadOptions options;
  // Reads texts by reference, so an edit in the map is what the next read gets. The byte order
  // mark goes in front because the map holds UTF-8, while the files on disk were decoded as code
  // page 1252.
  options.replacement = [&](const std::string& path) -> std::optional<std::string> {
    const auto it = texts.find(FileKey(path));
    if (it == texts.end()) return std::nullopt;
    return std::string(host::kUtf8Bom) + it->second;
  };
  auto whole = [&](const std::string& vbp) {
    std::string error;
    auto analysed = AnalyseProjectFile(vbp, options, 1, error);
    // EXPECT and not ASSERT, since googletest's ASSERT macros return without a value and cannot
    // stand in a lambda that returns one. The caller checks for null instead.
    EXPECT_TRUE(analysed) << error;
    return analysed ? StateOf(std::move(analysed)) : nullptr;
  };
  std::vector<std::shared_ptr<const ProjectState>> states;
  for (const std::string& vbp : vbps) states.push_back(whole(vbp));
  ASSERT_TRUE(states[0] && states[1]);
  auto index = std::make_unique<ReferenceIndex>(states);
  // A file held by both projects is counted once.
  ASSERT_EQ(index->Files().size(), 6u);

  std::mt19937 random(GetParam());
  // A number from 0 to n - 1. n must not be 0, as n - 1 would wrap round.
  auto pick = [&](size_t n) { return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, n - 1)(random)); };
  int changedRounds = 0;
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> keys;
    for (int edit = 0, edits = 1 + static_cast<int>(pick(2)); edit < edits; ++edit) {
      const std::string key = FileKey((folder.Path() / files[pick(files.size())]).string());
      std::string& text = texts[key];
      auto boundary = [&](size_t at) {
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
        return at;
      };
      const size_t start = boundary(pick(text.size() + 1));
      // About one edit in three removes text, from up to 39 bytes on, and one in four inserts
      // nothing, so some edits change nothing at all.
      const size_t end = pick(3) == 0 ? boundary(std::min(text.size(), start + pick(40))) : start;
      text.replace(start, end - start, pick(4) == 0 ? "" : kSnippets[pick(std::size(kSnippets))]);
      keys.push_back(key);
    }
    const std::vector<std::shared_ptr<const ProjectState>> before = states;
    for (size_t p = 0; p < states.size(); ++p) {
      // Now and then a project is left as it was, as when it holds none of the files.
      if (pick(5) == 0) continue;
      std::string error;
      auto state = Reanalyse(states[p], keys, options, error);
      // A null state means the edit cannot be followed step by step, for instance when a file now
      // names another component; the project is then analysed whole.
      states[p] = state ? state : whole(vbps[p]);
      ASSERT_TRUE(states[p]);
    }
    auto updated = std::make_unique<ReferenceIndex>(*index, states);
    const ReferenceIndex fresh(states);
    const std::string dump = Dump(*updated);
    ASSERT_EQ(dump, Dump(fresh)) << "round " << round;
    if (dump != Dump(*index)) ++changedRounds;
    // The next round starts from the updated index, not the fresh one, so up to 40 updates build
    // on each other.
    index = std::move(updated);
  }
  // Guards against a run that passes because its edits hardly ever mattered.
  EXPECT_GE(changedRounds, 20);  // the edits changed what the index holds
}

INSTANTIATE_TEST_SUITE_P(Seeds, IndexUpdateTest, ::testing::Values(20261222u, 7u, 11u),
                         [](const ::testing::TestParamInfo<unsigned>& seed) { return "Seed" + std::to_string(seed.param); });

// The analysis touches no shared state: projects analysed on several threads at once give
// what they give one at a time.
TEST(AnalyseProjectFileTest, ProjectsAnalysedAtOnceGiveWhatTheyGiveOneAtATime) {
  TempFolder folder;
  folder.CopySample();
  folder.Write("Second.vbp",
               "Type=Exe\r\nClass=cCounter; cCounter.cls\r\nModule=mSample; mSample.bas\r\nForm=fMain.frm\r\n"
               "Name=\"Second\"\r\n");
  const std::vector<std::string> vbps = {(folder.Path() / "Sample.vbp").string(), (folder.Path() / "Second.vbp").string()};
  const auto analyse = [&](const std::string& vbp, int threads) -> std::shared_ptr<const ProjectState> {
    std::string error;
    auto analysed = AnalyseProjectFile(vbp, host::ReadOptions{}, threads, error);
    EXPECT_TRUE(analysed) << error;
    return analysed ? StateOf(std::move(analysed)) : nullptr;
  };
  std::vector<std::shared_ptr<const ProjectState>> alone;
  for (const std::string& vbp : vbps) alone.push_back(analyse(vbp, 1));
  ASSERT_TRUE(alone[0] && alone[1]);
  const std::string expected = Dump(ReferenceIndex(alone));
  for (int round = 0; round < 8; ++round) {
    // Two results for each project. The slots exist before the threads start and each thread
    // writes only its own, so no lock is needed.
    std::vector<std::shared_ptr<const ProjectState>> together(vbps.size() * 2);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < together.size(); ++t) {
      // t is captured by value because the loop goes on changing it. Slots 0 to 3 take Sample,
      // Second, Sample, Second with 1, 2, 3 and 4 threads, so the thread count inside an analysis
      // is varied too.
      threads.emplace_back([&, t] { together[t] = analyse(vbps[t % vbps.size()], 1 + static_cast<int>(t)); });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < together.size(); ++t) ASSERT_TRUE(together[t]) << t;
    EXPECT_EQ(Dump(ReferenceIndex({together[0], together[1]})), expected) << "round " << round;
    EXPECT_EQ(Dump(ReferenceIndex({together[2], together[3]})), expected) << "round " << round;
  }
}

}  // namespace
}  // namespace lsp
