// The server against the tree: every answer on the sample project checked against an
// analysis of the same files made here, with the positions worked out independently.

#include "lsp/server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "analysis/headless_view.h"
#include "analysis/project_analysis.h"
#include "host/encoding.h"
#include "host/project_reader.h"
#include "host/source_file.h"
#include "host/text_chars.h"
#include "lsp/lsp_test_util.h"

namespace lsp {
namespace {

/// The sample analysed here, with the protocol position of every tree place worked out
/// from the file's own lines: a code line is the n-th line after the header that is no
/// `Attribute` line; its characters are Windows-1252 (one UTF-16 unit each).
struct Oracle {
  // The file as read stays here after the constructor, since the tests walk its components and
  // members beside the tree's nodes.
  host::ReadResult read;
  // The tree is drawn into `view` while the place of each node is asked of `analysis`; a node
  // index joins the two, so both must come from the same AnalyseProject call.
  plixo::HeadlessView view;
  plixo::ProjectAnalysis analysis;
  std::map<std::string, std::string> fileOf;           // component -> file name
  std::map<std::string, std::vector<int>> fileLines;  // component -> file line of code line k (k-1)
  std::map<std::string, int> nameLine;                // component -> file line of VB_Name

  // Analyses the project first, then reads each component's file again as raw bytes, so that the
  // line numbers don't depend on the reader's own splitting. The EXPECT checks record a failure
  // but let the constructor go on.
  explicit Oracle(const std::filesystem::path& vbp) {
    read = host::ReadProjectFile(vbp.string());
    EXPECT_TRUE(read.ok()) << read.error;
    plixo::HeadlessVBE vbe(read.ActiveProject());
    analysis.AnalyseProject(vbe, view);
    const auto& components = read.ActiveProject()->Components();
    for (int c = 1; c <= components.Count(); ++c) {
      const host::FileComponent& component = components.Item(c);
      // A component without source gets no entry in the three maps, so looking it up later with
      // at() throws.
      if (!component.Source()) continue;
      fileOf[component.Name()] = std::filesystem::path(component.FilePath()).filename().string();
      std::string bytes, error;
      EXPECT_TRUE(host::ReadFileBytes(component.FilePath(), 1 << 24, bytes, error));
      std::vector<std::string> lines;
      std::string line;
      // Runs one step past the last byte so that a last line without a line break is still stored.
      // "a\r\nb" gives "a" and "b".
      for (size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\n') {
          if (!line.empty() && line.back() == '\r') line.pop_back();
          // At the end of the file an empty rest is no line: "a\r\n" gives only "a", while
          // "a\r\n\r\n" gives "a" and an empty line.
          if (i < bytes.size() || !line.empty()) lines.push_back(line);
          line.clear();
        } else {
          line += bytes[i];
        }
      }
      std::vector<int>& map = fileLines[component.Name()];
      // `k` counts file lines from 0, as the protocol does, so the header's line count is already
      // the index of the first line after it. With 9 header lines and `Attribute` lines at 9 to
      // 13, the first code line is 14 and map[0] is 14.
      for (int k = component.Source()->HeaderLineCount(); k < static_cast<int>(lines.size()); ++k) {
        if (lines[static_cast<size_t>(k)].rfind("Attribute ", 0) == 0) {
          // The VB_Name line is no code line, but it is where a component's name is declared, so
          // its file line is kept apart for the tests that ask there.
          if (lines[static_cast<size_t>(k)].rfind("Attribute VB_Name", 0) == 0) nameLine[component.Name()] = k;
          continue;
        }
        map.push_back(k);
      }
    }
  }
  const plixo::ReferenceTree& Tree() const { return view.Tree(); }
  /// (file name, line, start character, end character) of a reference node.
  std::tuple<std::string, int, int, int> Where(plixo::NodeIndex node) const {
    // Only for a node that has a place. Code lines and columns count from 1 and the protocol's
    // from 0, with the end exclusive: column 5 with length 3 becomes characters 4 to 7. The line
    // needs no subtraction after the lookup, as fileLines already holds lines counted from 0.
    const auto place = analysis.PlaceOf(node);
    EXPECT_TRUE(place);
    return {fileOf.at(place->component), fileLines.at(place->component).at(static_cast<size_t>(place->line - 1)),
            place->column - 1, place->column - 1 + place->length};
  }
  // Follows the sibling chain until index 0, which means no node. Children without a place are
  // left out, so every index returned can be passed to Where.
  std::vector<plixo::NodeIndex> ChildrenOf(plixo::NodeIndex parent) const {
    std::vector<plixo::NodeIndex> out;
    for (plixo::NodeIndex c = Tree().Child(parent); c != 0; c = Tree().Next(c)) {
      if (analysis.PlaceOf(c)) out.push_back(c);
    }
    return out;
  }
};

using Location = std::tuple<std::string, int, int, int>;

// Takes the params by value, so the caller's object stays as it was and can be used for a second
// request.
json WithContext(json params, bool includeDeclaration) {
  params["context"] = {{"includeDeclaration", includeDeclaration}};
  return params;
}

// Brings the server's locations into the form Where gives, so that the two can be compared as
// sets. Order and duplicates are lost here; tests that care about the count use the size of the
// JSON array instead.
std::set<Location> Locations(const json& result, const TempFolder& folder) {
  std::set<Location> out;
  // A null result counts as no locations, which then fails against a non-empty expectation instead
  // of throwing.
  if (!result.is_array()) return out;
  for (const json& l : result) {
    const std::string uri = l["uri"];
    const std::string prefix = UriOfPath(CanonicalPath(folder.Path().string())) + "/";
    // A location outside the sample's folder fails here. What follows the prefix is the bare file
    // name, as in the oracle's fileOf.
    EXPECT_EQ(uri.rfind(prefix, 0), 0u) << uri;
    out.emplace(uri.substr(prefix.size()), l["range"]["start"]["line"], l["range"]["start"]["character"],
                l["range"]["end"]["character"]);
  }
  return out;
}

// Each test gets its own copy of the sample, its own oracle and its own server session.
class SampleTest : public ::testing::Test {
 protected:
  // The copy must come first, as both the oracle and the server read it.
  void SetUp() override {
    folder_.CopySample();
    oracle_ = std::make_unique<Oracle>(folder_.Path() / "Sample.vbp");
    // The tree's answers by name, which these tests compare with the tree itself.
    driver_.Initialize(folder_.Uri(), {{"references", "tree"}});
    // Diagnostics are sent by the server unasked, so a test may read them only once the first
    // analysis has been published.
    driver_.WaitIdle();
  }
  // Uses the same canonical form as the prefix in Locations; otherwise the same file could have
  // two different URIs.
  std::string Uri(const std::string& file) const { return UriOfPath(CanonicalPath((folder_.Path() / file).string())); }

  // Members are destroyed in reverse order, so the driver goes before the folder whose files its
  // server reads.
  TempFolder folder_;
  std::unique_ptr<Oracle> oracle_;
  Driver driver_;
};

// Groups the tree's uses by place, then asks the server at each place and expects all the uses of
// every node that owns it.
TEST_F(SampleTest, ReferencesAtEveryUseAreTheUsesTheTreeListsUnderItsNode) {
  const plixo::ReferenceTree& tree = oracle_->Tree();
  // Which nodes list a use at each place (one word can be a use of several members).
  std::map<Location, std::set<plixo::NodeIndex>> owners;
  for (plixo::NodeIndex i = 1; i <= tree.Count(); ++i) {
    // Node indexes start at 1. Headings have no place and are passed over; a placed node is a use
    // and belongs to its parent.
    if (oracle_->analysis.PlaceOf(i)) owners[oracle_->Where(i)].insert(tree[i].parent);
  }
  // Keeps the loop below from passing on an empty or nearly empty tree.
  ASSERT_GT(owners.size(), 50u);
  for (const auto& [where, parents] : owners) {
    std::set<Location> expected;
    for (plixo::NodeIndex parent : parents) {
      for (plixo::NodeIndex c : oracle_->ChildrenOf(parent)) expected.insert(oracle_->Where(c));
      // A parent at level 1 is a component, whose declaration is its VB_Name line and no node of
      // the tree, so it is added by hand. "cCounter (Class)" is cut to "cCounter"; the text up to
      // the opening quote is 21 characters long, which gives characters 21 to 29.
      if (tree[parent].level == 1) {
        const std::string name(tree[parent].text.substr(0, tree[parent].text.find(" (")));
        const int line = oracle_->nameLine.at(name);
        const int start = static_cast<int>(std::string("Attribute VB_Name = \"").size());
        expected.emplace(oracle_->fileOf.at(name), line, start, start + static_cast<int>(name.size()));
      }
    }
    const auto& [file, line, start, end] = where;
    // Asks at the first character and in the middle, as a cursor can stand anywhere in the word:
    // for 4 to 10 that is 4 and 7.
    for (int character : {start, (start + end) / 2}) {
      const json result = driver_.Result(
          "textDocument/references",
          WithContext(Driver::At(Uri(file), line, character), true));
      EXPECT_EQ(Locations(result, folder_), expected) << file << ":" << line << ":" << character;
    }
  }
}

// Asks twice at each member's declaration, with and without it, and checks that the one location
// that differs is the declaration itself.
TEST_F(SampleTest, WithoutTheDeclarationOneLocationFewerForAMember) {
  const json symbols = driver_.Result("textDocument/documentSymbol", {{"textDocument", Driver::Doc(Uri("cCounter.cls"))}});
  ASSERT_GT(symbols.size(), 5u);
  for (const json& symbol : symbols) {
    const json at = Driver::At(Uri("cCounter.cls"), symbol["selectionRange"]["start"]["line"],
                               symbol["selectionRange"]["start"]["character"]);
    const json with = driver_.Result("textDocument/references",
                                     WithContext(at, true));
    const json without = driver_.Result("textDocument/references",
                                        WithContext(at, false));
    // Compares the raw arrays, so a duplicate that the sets below would swallow still counts.
    EXPECT_EQ(with.size(), without.size() + 1) << symbol.dump();
    std::set<Location> missing = Locations(with, folder_);
    for (const Location& l : Locations(without, folder_)) missing.erase(l);
    // Must be an ASSERT: the next line reads the first element, which an empty set doesn't have.
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(std::get<1>(*missing.begin()), symbol["selectionRange"]["start"]["line"]);
  }
}

// Walks the tree and the project's member lists in step, which needs the tree to list components
// and members in the same order as the project does.
TEST_F(SampleTest, DefinitionFromEveryMemberUseIsTheDeclarationLine) {
  const plixo::ReferenceTree& tree = oracle_->Tree();
  const auto& components = oracle_->read.ActiveProject()->Components();
  int checked = 0;
  int component = 0;
  int member = 0;
  for (plixo::NodeIndex i = 1; i <= tree.Count(); ++i) {
    if (tree[i].level == 1) {
      ++component;
      member = 0;
      continue;
    }
    // A level 2 node with a place is a use of the component, not a member's heading. It must be
    // skipped before `member` is counted up, or each later member would be paired with the wrong
    // declaration.
    if (tree[i].level != 2 || oracle_->analysis.PlaceOf(i)) continue;
    const host::FileComponent& owner = components.Item(component);
    const host::FileMember& decl = owner.Module()->Members().Item(++member);
    std::optional<Location> declaration;
    for (plixo::NodeIndex c : oracle_->ChildrenOf(i)) {
      const auto place = oracle_->analysis.PlaceOf(c);
      // The declaration line can hold more than one use of the name; the first one listed is
      // taken.
      if (place->component == owner.Name() && place->line == decl.Line() && !declaration) {
        declaration = oracle_->Where(c);
      }
    }
    ASSERT_TRUE(declaration) << tree[i].text;
    for (plixo::NodeIndex c : oracle_->ChildrenOf(i)) {
      const auto& [file, line, start, end] = oracle_->Where(c);
      const json result = driver_.Result("textDocument/definition", Driver::At(Uri(file), line, start));
      // Contains rather than equality, because a word that is a use of several members may lead to
      // several declarations.
      EXPECT_THAT(Locations(result, folder_), ::testing::Contains(*declaration)) << tree[i].text;
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

TEST_F(SampleTest, HoverShowsTheNodeTextAndTheColourKeyClass) {
  const json symbols = driver_.Result("textDocument/documentSymbol", {{"textDocument", Driver::Doc(Uri("cCounter.cls"))}});
  std::map<std::string, std::string> expected{{"Value", "cCounter.Value (Public) - Property"},
                                              {"Changed", "cCounter.Changed (Public) - Event"},
                                              {"mValue", "cCounter.mValue (Private) - Variable"}};
  // Symbols not in `expected` are skipped, so the count is what proves that all three were found
  // and checked.
  int seen = 0;
  for (const json& symbol : symbols) {
    const auto it = expected.find(symbol["name"]);
    if (it == expected.end()) continue;
    const json hover = driver_.Result("textDocument/hover", Driver::At(Uri("cCounter.cls"), symbol["selectionRange"]["start"]["line"],
                                                                       symbol["selectionRange"]["start"]["character"]));
    EXPECT_EQ(hover["contents"]["value"], it->second);
    ++seen;
  }
  EXPECT_EQ(seen, 3);
  // On the component's name in its VB_Name line: the component node.
  const int line = oracle_->nameLine.at("cCounter");
  // The name starts at character 21, after the opening quote, so 22 lies inside it, on its second
  // letter.
  const json hover = driver_.Result("textDocument/hover", Driver::At(Uri("cCounter.cls"), line, 22));
  EXPECT_EQ(hover["contents"]["value"], "cCounter (Class)");
}

TEST_F(SampleTest, DocumentSymbolsAreTheComponentsMembersWithTheirKinds) {
  const auto& components = oracle_->read.ActiveProject()->Components();
  for (int c = 1; c <= components.Count(); ++c) {
    const host::FileComponent& component = components.Item(c);
    if (!component.Module()) continue;
    const json symbols = driver_.Result("textDocument/documentSymbol",
                                        {{"textDocument", Driver::Doc(Uri(oracle_->fileOf.at(component.Name())))}});
    const host::FileMembers& members = component.Module()->Members();
    // One symbol for each member and none for the component itself. It has to stop the test on a
    // mismatch, since the loop indexes `symbols` by member number.
    ASSERT_EQ(static_cast<int>(symbols.size()), members.Count()) << component.Name();
    for (int m = 1; m <= members.Count(); ++m) {
      const json& symbol = symbols[static_cast<size_t>(m - 1)];
      EXPECT_EQ(symbol["name"], members.Item(m).Name());
      // The protocol's symbol kinds, indexed by the member's type from 1 to 5: function, property,
      // variable, event, constant. The 0 only fills the unused first place.
      const int kinds[] = {0, 12, 7, 13, 24, 14};
      EXPECT_EQ(symbol["kind"], kinds[members.Item(m).Type()]) << members.Item(m).Name();
      EXPECT_EQ(symbol["selectionRange"]["start"]["line"],
                oracle_->fileLines.at(component.Name()).at(static_cast<size_t>(members.Item(m).Line() - 1)));
      // The protocol wants the whole range to enclose the selection range; only the lines are
      // compared here.
      EXPECT_LE(symbol["range"]["start"]["line"], symbol["selectionRange"]["start"]["line"]);
      EXPECT_GE(symbol["range"]["end"]["line"], symbol["selectionRange"]["end"]["line"]);
    }
  }
}

TEST_F(SampleTest, DiagnosticsAreTheTreesMarks) {
  const plixo::ReferenceTree& tree = oracle_->Tree();
  std::map<std::string, std::multiset<std::tuple<int, int, int>>> expected;  // uri -> (severity, line, char)
  for (plixo::NodeIndex i = 1; i <= tree.Count(); ++i) {
    const plixo::Node& node = tree[i];
    // The marks are the light red uses below a member. Each is expected as severity 3,
    // information.
    if (node.level == 3 && node.backColor == plixo::kLightRed) {
      const auto& [file, line, start, end] = oracle_->Where(i);
      expected[Uri(file)].emplace(3, line, start);
    }
  }
  ASSERT_FALSE(expected.empty());
  // What nothing uses comes from the binding (code "unused"), which knows the handlers, Sub
  // Main and a function's assignments to its own name: the tree's marks of the members
  // found at most once are no diagnostics of their own.
  std::set<std::pair<std::string, std::string>> unused;  // file, name
  int infos = 0;
  // `file` is the component's name here, which fileOf turns into the file name. Every source file
  // is visited, also those without marks.
  for (const auto& [file, lines] : oracle_->fileLines) {
    const std::string uri = Uri(oracle_->fileOf.at(file));
    std::multiset<std::tuple<int, int, int>> got;
    for (const json& d : driver_.Diagnostics(uri)) {
      EXPECT_EQ(d["source"], "plixo");
      // The code tells the two sources apart: with one it is the binding's hint (severity 4, tag 1
      // for unnecessary code), without one it is a mark of the tree.
      if (d.contains("code")) {
        EXPECT_EQ(d["code"], "unused") << d.dump();
        EXPECT_EQ(d["severity"], 4);
        EXPECT_EQ(d["tags"], json::array({1}));
        const std::string message = d["message"];
        EXPECT_THAT(message, ::testing::HasSubstr(": nothing uses it"));
        // The member's name is the message up to its first colon.
        unused.emplace(oracle_->fileOf.at(file), message.substr(0, message.find(':')));
        continue;
      }
      got.emplace(d["severity"], d["range"]["start"]["line"], d["range"]["start"]["character"]);
      ++infos;
      EXPECT_FALSE(d["message"].get<std::string>().empty());
    }
    // For a file without marks, expected[uri] makes an empty set, so a stray diagnostic there
    // fails too.
    EXPECT_EQ(got, expected[uri]) << uri;
  }
  EXPECT_EQ(unused, (std::set<std::pair<std::string, std::string>>{{"mSample.bas", "gNames"},
                                                                   {"mSample.bas", "Elapsed"},
                                                                   {"mSample.bas", "NextTicket"},
                                                                   {"mSample.bas", "Describe"},
                                                                   {"mSample.bas", "Wait"},
                                                                   {"cCounter.cls", "Owner"}}));
  EXPECT_GT(infos, 0);
}

TEST_F(SampleTest, TheDuplicateReasonsNameTheRule) {
  std::vector<std::string> messages;
  for (const json& d : driver_.Diagnostics(Uri("mSample.bas"))) {
    // Leaves out the hints about unused members, which have severity 4.
    if (d["severity"] == 3) messages.push_back(d["message"]);
  }
  // Pause declares a local mCalls ("hides the module's own mCalls") and then uses it.
  EXPECT_THAT(messages, ::testing::Contains("a local declaration of mCalls in Pause hides the member mSample.mCalls"));
  // The declaration and the later use of the same local get different wordings, so each is looked
  // for by itself.
  EXPECT_THAT(messages, ::testing::Contains("a use of the local mCalls of Pause, which hides the member mSample.mCalls"));
}

// Pairs the k-th lens with the k-th symbol, which holds only while both lists keep the same order,
// and compares its title with the count of a references request made there.
TEST_F(SampleTest, CodeLensesCountTheUsesBesideTheDeclaration) {
  const json lenses = driver_.Result("textDocument/codeLens", {{"textDocument", Driver::Doc(Uri("mSample.bas"))}});
  const json symbols = driver_.Result("textDocument/documentSymbol", {{"textDocument", Driver::Doc(Uri("mSample.bas"))}});
  ASSERT_EQ(lenses.size(), symbols.size());
  for (size_t k = 0; k < lenses.size(); ++k) {
    EXPECT_EQ(lenses[k]["range"], symbols[k]["selectionRange"]);
    const json refs = driver_.Result("textDocument/references",
                                     WithContext(Driver::At(Uri("mSample.bas"), symbols[k]["selectionRange"]["start"]["line"],
                                                     symbols[k]["selectionRange"]["start"]["character"]), false));
    const std::string title = lenses[k]["command"]["title"];
    // Only 1 takes the singular; a member without uses reads "0 references".
    EXPECT_EQ(title, std::to_string(refs.size()) + (refs.size() == 1 ? " reference" : " references"));
  }
}

// An empty query must return everything, a non-empty one only names that contain it.
TEST_F(SampleTest, WorkspaceSymbolsFindMembersByPartOfTheirName) {
  const json all = driver_.Result("workspace/symbol", {{"query", ""}});
  int members = 0;
  const auto& components = oracle_->read.ActiveProject()->Components();
  for (int c = 1; c <= components.Count(); ++c) {
    // The extra 1 is the component's own symbol: a module with 5 members adds 6.
    if (components.Item(c).Module()) members += components.Item(c).Module()->Members().Count() + 1;
  }
  EXPECT_EQ(static_cast<int>(all.size()), members);
  // Upper case on purpose, since the search ignores case. The loop checks that each hit fits the
  // query, not that no fitting name was left out.
  const json some = driver_.Result("workspace/symbol", {{"query", "VALUE"}});
  ASSERT_FALSE(some.empty());
  for (const json& s : some) {
    EXPECT_THAT(host::FoldText(s["name"].get<std::string>()), ::testing::HasSubstr("value"));
  }
}

}  // namespace
}  // namespace lsp
