// The binder's index made from the last one after an edit answers as an index bound whole
// from the same states: its symbols, the name at every place, every declaration's uses
// and statement.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "binder/symbols_json.h"
#include "host/encoding.h"
#include "lsp/binder_index.h"
#include "lsp/lsp_test_util.h"
#include "lsp/reference_index.h"

namespace lsp {
namespace {

// Writes the answers of an index into one text, so that two indexes can be compared as strings:
// the symbols as JSON, then by component its key and URI, each declaration's statement and uses,
// and the name found at each reference's place, and last the uses of the projects. Whatever is not
// written here the tests below cannot see differ.
std::string Dump(const BinderIndex& index) {
  const binder::Symbols& symbols = index.Symbols();
  // One entry for each component, in component order; it is nullptr for a component without code.
  std::vector<const host::CodeText*> texts;
  for (size_t c = 0; c < symbols.components.size(); ++c) texts.push_back(index.CodeOf(static_cast<std::int32_t>(c)));
  std::ostringstream out;
  binder::WriteSymbolsJson(symbols, texts, [&](std::string_view piece) { out << piece; }, 1);
  // A name becomes a short mark: "3d7" is declaration 7 of component 3, "3r7" its reference 7, and
  // "-" an invalid name.
  auto name = [&](const BoundName& n) {
    return n.Valid() ? std::to_string(n.component) + (n.isDeclaration ? "d" : "r") + std::to_string(n.index) : std::string("-");
  };
  for (std::int32_t c = 0; c < static_cast<std::int32_t>(symbols.components.size()); ++c) {
    const binder::ComponentSymbols& cs = symbols.components[static_cast<size_t>(c)];
    out << "component " << c << " " << index.KeyOf(c) << " " << index.UriOf(c) << "\n";
    for (std::int32_t d = 0; d < static_cast<std::int32_t>(cs.declarations.size()); ++d) {
      out << " decl " << d << " [" << index.DeclarationText({c, d}) << "] uses";
      for (const BoundName& use : index.UsesOf({c, d})) out << " " << name(use);
      out << "\n";
    }
    // The name at each use's place, as a client asks for it.
    for (const binder::Reference& ref : cs.references) {
      const std::string_view line = index.LineText(c, ref.place);
      const TextPosition at{ref.place.fileLine - 1, CharacterOfColumn(line, ref.place.column, PositionEncoding::kUtf16)};
      out << " at " << ref.place.fileLine << ":" << ref.place.column << " "
          << name(index.At(index.KeyOf(c), at, PositionEncoding::kUtf16)) << "\n";
    }
  }
  for (std::int32_t p = 0; p < static_cast<std::int32_t>(symbols.projects.size()); ++p) {
    out << "project " << p << " uses";
    // Component -1 stands for the projects: the index is then the project's number.
    for (const BoundName& use : index.UsesOf({-1, p})) out << " " << name(use);
    out << "\n";
  }
  return out.str();
}

/// What a component's diagnostics may depend on: its symbols and its declarations' uses.
std::string ComponentDump(const BinderIndex& index, std::int32_t c) {
  const binder::ComponentSymbols& cs = index.Symbols().components[static_cast<size_t>(c)];
  std::ostringstream out;
  for (std::int32_t d = 0; d < static_cast<std::int32_t>(cs.declarations.size()); ++d) {
    const binder::Declaration& decl = cs.declarations[static_cast<size_t>(d)];
    out << decl.name << " " << decl.place.fileLine << ":" << decl.place.column << " uses";
    // Uses are written by their component and reference number, so a use that only got another
    // number shows as a difference too.
    for (const BoundName& use : index.UsesOf({c, d})) out << " " << use.component << "/" << use.index;
    out << "\n";
  }
  for (const binder::Reference& ref : cs.references) {
    out << ref.place.fileLine << ":" << ref.place.column << " " << ref.declaration.component << "/" << ref.declaration.index
        << " " << static_cast<int>(ref.unbound) << "\n";
  }
  return out.str();
}

/// The sample and a second project holding three of its files, analysed from texts kept here.
class BinderIndexUpdateTest : public ::testing::Test {
 protected:
  // Edits in the tests change only texts_, never the files in the folder. Second.vbp lists three
  // of the four files, so an edit of one of these reaches two components, one in each project,
  // while fFrame.frm is not in the second project.
  void SetUp() override {
    folder_.CopySample();
    folder_.Write("Second.vbp",
                  "Type=Exe\r\nClass=cCounter; cCounter.cls\r\nModule=mSample; mSample.bas\r\nForm=fMain.frm\r\n"
                  "Name=\"Second\"\r\n");
    vbps_ = {(folder_.Path() / "Sample.vbp").string(), (folder_.Path() / "Second.vbp").string()};
    const auto codec = host::AnsiCodec::Get(1252);
    for (const std::string& file : files_) texts_[Key(file)] = codec->Decode(folder_.Read(file));
    // The analysis reads a kept text in place of the file on disk. The byte order mark in front
    // marks it as UTF-8; without it the bytes could be taken for ANSI. A path that is not kept,
    // such as a .vbp, gives nullopt. The function holds `this`, so it must not be called after the
    // fixture is gone.
    options_.replacement = [this](const std::string& path) -> std::optional<std::string> {
      const auto it = texts_.find(FileKey(path));
      if (it == texts_.end()) return std::nullopt;
      return std::string(host::kUtf8Bom) + it->second;
    };
    for (const std::string& vbp : vbps_) states_.push_back(Whole(vbp));
    // Whole gives nullptr when the analysis fails, and the tests build their index from both
    // states without checking again.
    ASSERT_TRUE(states_[0] && states_[1]);
  }

  std::string Key(const std::string& file) const { return FileKey((folder_.Path() / file).string()); }

  std::shared_ptr<const ProjectState> Whole(const std::string& vbp) {
    std::string error;
    auto analysed = AnalyseProjectFile(vbp, options_, 1, error);
    EXPECT_TRUE(analysed) << error;
    return analysed ? StateOf(std::move(analysed)) : nullptr;
  }

  /// Each project analysed again where the files changed (whole when that cannot tell).
  void Reanalyse(const std::vector<std::string>& keys, bool skipSome = false, std::mt19937* random = nullptr) {
    for (size_t p = 0; p < states_.size(); ++p) {
      // About one time in five a project keeps its old state, so the two projects may hold
      // different texts of the same file when the next index is made.
      if (skipSome && random && (*random)() % 5 == 0) continue;
      std::string error;
      auto state = lsp::Reanalyse(states_[p], keys, options_, error);
      // A null result means the change could not be handled in part, and the project is then
      // analysed from the beginning.
      states_[p] = state ? state : Whole(vbps_[p]);
      // A failed assertion leaves only this helper, not the test that called it.
      ASSERT_TRUE(states_[p]);
    }
  }

  TempFolder folder_;
  std::vector<std::string> vbps_;
  const std::vector<std::string> files_ = {"mSample.bas", "cCounter.cls", "fMain.frm", "fFrame.frm"};
  std::map<std::string, std::string> texts_;  // by file key, UTF-8
  host::ReadOptions options_;
  std::vector<std::shared_ptr<const ProjectState>> states_;
};

// One replacement of text as a test parameter. `what` becomes part of the test's name, so it must
// be unique and hold only letters, digits or underscores. `find` is looked up in the decoded text,
// whose line ends are \r\n.
struct Edit {
  const char* what;
  const char* file;
  const char* find;     ///< replaced once
  const char* replace;
};

class BinderIndexEditTest : public BinderIndexUpdateTest, public ::testing::WithParamInterface<Edit> {};

TEST_P(BinderIndexEditTest, AnsweredAsAWholeBindingAfterTheEdit) {
  const Edit& edit = GetParam();
  const BinderIndex first(states_, 2);
  // Taken before the edit, to compare with what the same index answers at the end.
  const std::string firstDump = Dump(first);
  std::string& text = texts_[Key(edit.file)];
  const size_t at = text.find(edit.find);
  // An edit whose text is no longer in the sample must fail here, or nothing would be tested.
  ASSERT_NE(at, std::string::npos) << edit.find;
  text.replace(at, std::string_view(edit.find).size(), edit.replace);
  Reanalyse({Key(edit.file)});
  const BinderIndex updated(first, states_, 2);
  const BinderIndex fresh(states_, 2);
  // Without this the comparison could pass because the constructor bound everything anew.
  EXPECT_TRUE(updated.MadeFromBefore()) << "the same files: bound anew only where the edit reaches";
  EXPECT_FALSE(updated.BoundAnew().empty());
  const std::string dump = Dump(updated);
  EXPECT_EQ(dump, Dump(fresh));
  EXPECT_NE(dump, firstDump) << "the edit changed what the index holds";
  // The updated index shares parts with the first one, so a write into a shared part would show
  // here.
  EXPECT_EQ(Dump(first), firstDump) << "the index it was made from answers as before";
}

// The cases go from a change within one procedure to changes of what other components can see: a
// public declaration added, one removed, and a component's own name.
INSTANTIATE_TEST_SUITE_P(
    Edits, BinderIndexEditTest,
    ::testing::Values(
        Edit{"InsideAProcedure", "mSample.bas", "    mTitle = APP_TITLE\r\n", "    mTitle = APP_TITLE & Elapsed()\r\n    mCalls = 2\r\n"},
        Edit{"ANewLocal", "mSample.bas", "    Dim ticket As Long\r\n", "    Dim ticket As Long, extra As Long\r\n    extra = ticket\r\n"},
        Edit{"ANewPublicDeclaration", "mSample.bas", "Private mTitle As String\r\n",
             "Private mTitle As String\r\nPublic Value As Long\r\n"},
        Edit{"ARemovedDeclaration", "mSample.bas", "Public Function Elapsed() As Long\r\n    Elapsed = GetTickCount() - gStarted\r\nEnd Function\r\n", ""},
        Edit{"ARenamedComponent", "cCounter.cls", "Attribute VB_Name = \"cCounter\"", "Attribute VB_Name = \"cTally\""}),
    [](const ::testing::TestParamInfo<Edit>& e) { return std::string(e.param.what); });

// Many pieces are broken code on purpose when put at a random place: a lone quote opens a string,
// an underscore may continue a line. The bytes C3 A9 are one character in two bytes, which makes
// byte offsets and columns differ.
const char* const kSnippets[] = {
    "Elapsed", " Call Pause(1)\r\n", "Dim mCalls As Long\r\n", "\r\n    gStarted = Elapsed() + MAX_COUNT\r\n",
    "Public Sub Added()\r\nEnd Sub\r\n", "' Elapsed\r\n", "\"", "mTitle", "\xC3\xA9", "\r\n", "Dim NextTicket\r\n",
    "Value", "cCounter", "NextTicket ", "_", "Public Tally As cCounter\r\n", "gCounter.Value = 1\r\n",
};

class BinderIndexRandomTest : public BinderIndexUpdateTest, public ::testing::WithParamInterface<unsigned> {};

// Random edits, each index made from the one before: always the answers of a whole binding.
TEST_P(BinderIndexRandomTest, EveryIndexMadeFromTheLastOneAnswersAsAFreshOne) {
  // The seed is the test's parameter, so a failing round can be run again with the same edits.
  std::mt19937 random(GetParam());
  // Gives a number from 0 to n - 1; n must not be 0.
  auto pick = [&](size_t n) { return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, n - 1)(random)); };
  auto index = std::make_unique<BinderIndex>(states_, 2);
  int fromBefore = 0;
  for (int round = 0; round < 25; ++round) {
    const std::string key = Key(files_[pick(files_.size())]);
    std::string& text = texts_[key];
    // Moves an offset forward over UTF-8 continuation bytes, so that no edit splits a character:
    // in the bytes 61 C3 A9, offset 2 becomes 3.
    auto boundary = [&](size_t at) {
      while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
      return at;
    };
    const size_t start = boundary(pick(text.size() + 1));
    // One time in three up to 39 bytes are replaced, a little more when the end moves to a
    // character's start; otherwise the range is empty and the snippet is inserted.
    const size_t end = pick(3) == 0 ? boundary(std::min(text.size(), start + pick(40))) : start;
    // An empty snippet with an empty range leaves the text as it was, so an update without any
    // change is tried as well.
    text.replace(start, end - start, pick(4) == 0 ? "" : kSnippets[pick(std::size(kSnippets))]);
    Reanalyse({key}, true, &random);
    // Made from the last updated index and not from a fresh one, so an error left behind by one
    // round can show in a later one.
    auto updated = std::make_unique<BinderIndex>(*index, states_, 2);
    fromBefore += updated->MadeFromBefore() ? 1 : 0;
    ASSERT_EQ(Dump(*updated), Dump(BinderIndex(states_, 2))) << "round " << round;
    if (updated->MadeFromBefore()) {
      // What the index does not count as changed is as it was.
      const auto& changed = updated->ChangedComponents();
      for (std::int32_t c = 0; c < static_cast<std::int32_t>(updated->Symbols().components.size()); ++c) {
        // The binary search relies on ChangedComponents being ascending.
        if (std::binary_search(changed.begin(), changed.end(), c)) continue;
        ASSERT_EQ(ComponentDump(*updated, c), ComponentDump(*index, c)) << "round " << round << ", component " << c;
      }
      EXPECT_EQ(updated->MadeFrom(), index->Generation());
    }
    // The earlier index is destroyed here, so whatever the new one shares with it must be kept
    // alive by the new one.
    index = std::move(updated);
  }
  // At least 15 of the 25 rounds must take the path of the update, or the test would mostly
  // compare whole bindings with each other.
  EXPECT_GE(fromBefore, 15);
}

INSTANTIATE_TEST_SUITE_P(Seeds, BinderIndexRandomTest, ::testing::Values(20270102u, 5u, 13u),
                         [](const ::testing::TestParamInfo<unsigned>& seed) { return "Seed" + std::to_string(seed.param); });

}  // namespace
}  // namespace lsp
