// References, definition and hover with the default options on the sample: the binder's
// answers wherever it binds the name (a local that hides a member answers for itself, a
// member for the uses that bind to it), the tree's where it binds nothing; the option
// references: "tree" for the tree's by name.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "lsp/json_rpc.h"
#include "lsp/lsp_test_util.h"

namespace lsp {
namespace {

using Spot = std::tuple<std::string, int, int>;  // file, line from 0, character from 0

class DefaultAnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.CopySample();
    driver_.Initialize(folder_.Uri());
    driver_.WaitIdle();
  }
  /// The line (from 0) of `file` that holds `text` (the `nth` from 0), and where `word` is in it.
  Spot Find(const std::string& file, const std::string& text, const std::string& word, int nth = 0) const {
    const std::string all = folder_.Read(file);
    int line = 0;
    size_t start = 0;
    while (start < all.size()) {
      size_t end = all.find('\n', start);
      if (end == std::string::npos) end = all.size();
      const std::string l = all.substr(start, end - start);
      if (l.find(text) != std::string::npos && nth-- == 0) {
        return {file, line, static_cast<int>(l.find(word, l.find(text)))};
      }
      ++line;
      start = end + 1;
    }
    ADD_FAILURE() << "no " << text << " in " << file;
    return {file, -1, 0};
  }
  json At(const Spot& s) const { return Driver::At(folder_.UriOf(std::get<0>(s)), std::get<1>(s), std::get<2>(s)); }
  static std::set<Spot> Spots(const json& locations) {
    std::set<Spot> out;
    for (const json& l : locations) {
      out.emplace(std::filesystem::path(*PathOfUri(l["uri"].get<std::string>())).filename().string(),
                  l["range"]["start"]["line"], l["range"]["start"]["character"]);
    }
    return out;
  }
  std::set<Spot> References(Driver& driver, const Spot& at) {
    json params = At(at);
    params["context"] = {{"includeDeclaration", true}};
    return Spots(driver.Result("textDocument/references", params));
  }

  TempFolder folder_;
  Driver driver_;
};

TEST_F(DefaultAnswersTest, ALocalThatHidesAMemberAnswersForItselfAlone) {
  // Pause declares a local mCalls that hides the module's own.
  const std::set<Spot> local{Find("mSample.bas", "Dim mCalls As Long  ", "mCalls"),
                             Find("mSample.bas", "mCalls = mCalls + 1", "mCalls"),
                             Find("mSample.bas", "mCalls = mCalls + 1", "mCalls + 1")};
  EXPECT_EQ(References(driver_, Find("mSample.bas", "mCalls = mCalls + 1", "mCalls")), local);
  const std::set<Spot> member{Find("mSample.bas", "Dim mCalls As Long, mLastText", "mCalls"),
                              Find("mSample.bas", "mCalls = mCalls + 1", "mCalls", 1),
                              Find("mSample.bas", "mCalls = mCalls + 1", "mCalls + 1", 1)};
  EXPECT_EQ(References(driver_, Find("mSample.bas", "Dim mCalls As Long, mLastText", "mCalls")), member);
  // Its definition is the local's Dim (as an array: the tree lists a use there too).
  const json definition = driver_.Result("textDocument/definition", At(Find("mSample.bas", "mCalls = mCalls + 1", "mCalls")));
  EXPECT_EQ(Spots(definition), std::set<Spot>{Find("mSample.bas", "Dim mCalls As Long  ", "mCalls")});
  // The tree's answer by name (option "tree") has both.
  Driver tree;
  tree.Initialize(folder_.Uri(), {{"references", "tree"}});
  const std::set<Spot> byName = References(tree, Find("mSample.bas", "mCalls = mCalls + 1", "mCalls"));
  EXPECT_THAT(byName, ::testing::IsSupersetOf(local));
  EXPECT_THAT(byName, ::testing::IsSupersetOf(member));
}

TEST_F(DefaultAnswersTest, AGetsReferencesAreItsReadsALetsItsAssignments) {
  const Spot get = Find("cCounter.cls", "Public Property Get Value", "Value");
  const Spot let = Find("cCounter.cls", "Public Property Let Value", "Value");
  const std::set<Spot> reads = References(driver_, get);
  const std::set<Spot> writes = References(driver_, let);
  EXPECT_THAT(reads, ::testing::Contains(Find("fMain.frm", "CStr(mCounter.Value)", "Value")));
  EXPECT_THAT(reads, ::testing::Contains(Find("cCounter.cls", "    Value = Value + 1", "Value + 1")));
  EXPECT_THAT(reads, ::testing::Not(::testing::Contains(Find("cCounter.cls", "    Value = Value + 1", "Value"))));
  EXPECT_THAT(writes, ::testing::Contains(Find("cCounter.cls", "    Value = Value + 1", "Value")));
  EXPECT_THAT(writes, ::testing::Not(::testing::Contains(Find("fMain.frm", "CStr(mCounter.Value)", "Value"))));
  // From a use: the accessor it binds to.
  EXPECT_EQ(References(driver_, Find("fMain.frm", "CStr(mCounter.Value)", "Value")), reads);
}

TEST_F(DefaultAnswersTest, HoverOfAMemberShowsItsDeclarationAndTheTreesText) {
  const json hover = driver_.Result("textDocument/hover", At(Find("cCounter.cls", "Private mValue As Long", "mValue")));
  const std::string text = hover["contents"]["value"];
  EXPECT_THAT(text, ::testing::HasSubstr("Private mValue As Long"));
  EXPECT_THAT(text, ::testing::HasSubstr("cCounter.mValue (Private) - Variable"));  // the tree's node and class
  // With the option "tree": the tree's text alone.
  Driver tree;
  tree.Initialize(folder_.Uri(), {{"references", "tree"}});
  EXPECT_EQ(tree.Result("textDocument/hover", At(Find("cCounter.cls", "Private mValue As Long", "mValue")))["contents"]["value"],
            "cCounter.mValue (Private) - Variable");
}

TEST_F(DefaultAnswersTest, TheHoverOfALocalThatHidesAMemberHasNotTheMembersTreeText) {
  const std::string local =
      driver_.Result("textDocument/hover", At(Find("mSample.bas", "mCalls = mCalls + 1", "mCalls")))["contents"]["value"];
  EXPECT_THAT(local, ::testing::HasSubstr("local variable mCalls of mSample.Pause"));
  EXPECT_THAT(local, ::testing::Not(::testing::HasSubstr("mSample.mCalls (Private)")));
  const std::string member =
      driver_.Result("textDocument/hover", At(Find("mSample.bas", "mCalls = mCalls + 1", "mCalls", 1)))["contents"]["value"];
  EXPECT_THAT(member, ::testing::HasSubstr("mSample.mCalls (Private) - Variable"));
}

TEST(DefaultAnswersLateBoundTest, ALateBoundNamesReferencesAreTheTreesByName) {
  TempFolder folder;
  folder.Write("P.vbp", "Type=Exe\r\nModule=mA; mA.bas\r\nClass=cA; cA.cls\r\n");
  folder.Write("cA.cls",
               "VERSION 1.0 CLASS\r\nBEGIN\r\n  MultiUse = -1  'True\r\nEND\r\nAttribute VB_Name = \"cA\"\r\n"
               "Option Explicit\r\nPublic Sub Run()\r\nEnd Sub\r\n");
  folder.Write("mA.bas", "Attribute VB_Name = \"mA\"\r\nOption Explicit\r\nSub Main()\r\n    Dim o As Object\r\n"
                         "    Set o = New cA\r\n    o.Run\r\nEnd Sub\r\n");
  Driver driver;
  driver.Initialize(folder.Uri());
  Driver tree;
  tree.Initialize(folder.Uri(), {{"references", "tree"}});
  json params = Driver::At(folder.UriOf("mA.bas"), 5, 6);  // o.Run: a member of an Object
  params["context"] = {{"includeDeclaration", true}};
  const json byName = tree.Result("textDocument/references", params);
  EXPECT_EQ(byName.size(), 2u) << byName.dump();  // the declaration and this use, by name
  EXPECT_EQ(driver.Result("textDocument/references", params), byName);
  // No definition for a name the binder could not bind; the hover says why.
  EXPECT_EQ(driver.Result("textDocument/definition", Driver::At(folder.UriOf("mA.bas"), 5, 6)), nullptr);
  EXPECT_THAT(driver.Result("textDocument/hover", Driver::At(folder.UriOf("mA.bas"), 5, 6))["contents"]["value"].get<std::string>(),
              ::testing::HasSubstr("late-bound"));
}

TEST(DefaultAnswersControlArrayTest, ALaterElementsBeginLineAnswersForTheArray) {
  TempFolder folder;
  folder.Write("P.vbp", "Type=Exe\r\nForm=fMain.frm\r\n");
  folder.Write("fMain.frm",
               "VERSION 5.00\r\nBegin VB.Form fMain\r\n   Begin VB.CommandButton cmdGo\r\n      Index = 0\r\n   End\r\n"
               "   Begin VB.CommandButton cmdGo\r\n      Index = 1\r\n   End\r\nEnd\r\nAttribute VB_Name = \"fMain\"\r\n"
               "Option Explicit\r\nPrivate Sub Form_Load()\r\n    cmdGo(1).Caption = \"b\"\r\nEnd Sub\r\n");
  Driver driver;
  driver.Initialize(folder.Uri());
  const std::string uri = folder.UriOf("fMain.frm");
  auto references = [&](int line, int character) {
    json params = Driver::At(uri, line, character);
    params["context"] = {{"includeDeclaration", true}};
    return driver.Result("textDocument/references", params);
  };
  const json fromUse = references(12, 4);
  EXPECT_EQ(fromUse.size(), 2u) << fromUse.dump();  // the first Begin line and the use
  EXPECT_EQ(references(5, 27), fromUse);             // the second element's Begin line
  EXPECT_EQ(references(2, 27), fromUse);
  // Highlights: both Begin lines and the use.
  std::set<std::pair<int, int>> highlights;
  for (const json& h : driver.Result("textDocument/documentHighlight", Driver::At(uri, 12, 4))) {
    highlights.emplace(h["range"]["start"]["line"], h["range"]["start"]["character"]);
  }
  EXPECT_EQ(highlights, (std::set<std::pair<int, int>>{{2, 26}, {5, 26}, {12, 4}}));
}

TEST_F(DefaultAnswersTest, TheOptionIsTreeOrBinder) {
  for (const char* value : {"tree", "binder"}) {
    Driver driver;
    EXPECT_TRUE(driver.Request("initialize", {{"rootUri", folder_.Uri()}, {"capabilities", json::object()},
                                              {"initializationOptions", {{"references", value}}}})
                    .contains("result"))
        << value;
  }
  Driver wrong;
  const json response = wrong.Request("initialize", {{"rootUri", folder_.Uri()}, {"capabilities", json::object()},
                                                      {"initializationOptions", {{"references", 1}}}});
  EXPECT_EQ(response["error"]["code"], kInvalidParams);
}

}  // namespace
}  // namespace lsp
