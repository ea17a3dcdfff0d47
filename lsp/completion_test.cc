// Completion after a chain (a.b.), after a function's result (f().) and after a With
// block's leading dot, through the protocol: the members of the type each name of the
// chain is declared with in turn.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lsp/lsp_test_util.h"

namespace lsp {
namespace {

// Only the lines that come before the attributes; Class adds the attributes and the code after
// them.
const char* const kClassHeader = "VERSION 1.0 CLASS\r\nBEGIN\r\n  MultiUse = -1  'True\r\nEND\r\n";
// Builds a whole class file: the header, a VB_Name line that carries `name`, the other attributes,
// then `code`. The name must match the one the project line gives, as in `Class=cChild;
// cChild.cls`.
std::string Class(const std::string& name, const std::string& code) {
  return std::string(kClassHeader) + "Attribute VB_Name = \"" + name +
         "\"\r\nAttribute VB_GlobalNameSpace = False\r\nAttribute VB_Creatable = True\r\n"
         "Attribute VB_PredeclaredId = False\r\nAttribute VB_Exposed = False\r\n" + code;
}

// mSecret is Private and is left out of kChildMembers, so a list that offered it from mA would
// fail the comparison.
const char* const kChild =
    "Option Explicit\r\n"
    "Public Name As String\r\n"
    "Private mSecret As Long\r\n"
    "Public Function Age() As Long\r\n"
    "End Function\r\n";

// Each member leads to cChild by another kind of declaration: a variable, a function without and
// with an argument, and a property. Kid has both a Get and a Let, but the tests gather labels in a
// set, so it counts there as one name.
const char* const kParent =
    "Option Explicit\r\n"
    "Public Child As cChild\r\n"
    "Public Function MakeChild() As cChild\r\n"
    "End Function\r\n"
    "Public Function ChildAt(ByVal i As Long) As cChild\r\n"
    "End Function\r\n"
    "Public Property Get Kid() As cChild\r\n"
    "End Property\r\n"
    "Public Property Let Kid(ByVal v As cChild)\r\n"
    "End Property\r\n";

// Stops inside Sub Main, right after the Dims, so that lines appended to it stand where p and o
// are in scope. Whoever uses it has to append the `End Sub` as well.
const char* const kModuleHead =
    "Attribute VB_Name = \"mA\"\r\n"
    "Option Explicit\r\n"
    "Public Type tInner\r\n"
    "    Depth As Long\r\n"
    "    Width As Long\r\n"
    "End Type\r\n"
    "Public Type tOuter\r\n"
    "    Inner As tInner\r\n"
    "    Items(1 To 2) As tInner\r\n"
    "    Owner As cParent\r\n"
    "End Type\r\n"
    "Public Function GetThing(Optional ByVal n As Long) As cParent\r\n"
    "End Function\r\n"
    "Public Function GetOuter() As tOuter\r\n"
    "End Function\r\n"
    "Sub Main()\r\n"
    "    Dim p As New cParent\r\n"
    "    Dim o As tOuter\r\n";

const std::set<std::string> kChildMembers{"Name", "Age"};
const std::set<std::string> kParentMembers{"Child", "MakeChild", "ChildAt", "Kid"};
const std::set<std::string> kInnerFields{"Depth", "Width"};

// One case: `line` is put into the body of Sub Main, and `labels` is the exact set of names
// expected there, so an empty set means that nothing may be offered.
struct ChainCase {
  const char* name;
  const char* line;  // the cursor at its end
  std::set<std::string> labels;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages
// instead of the struct's raw bytes.
void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.name; }

// The last cases expect nothing: a name that no type declares, a field of a simple type, a number
// before the dot, a leading dot with no With open in Main, and a closing parenthesis without its
// opening one. WithAPrefix shows that the typed `Na` keeps Name and drops Age.
const ChainCase kChains[] = {
    {"PublicVariableOfAClass", "    p.Child.", kChildMembers},
    {"FunctionResultWithoutArguments", "    p.MakeChild().", kChildMembers},
    {"FunctionResultWithArguments", "    p.ChildAt(1).", kChildMembers},
    {"FunctionResultWithNestedParentheses", "    x = p.ChildAt((1 + 2) * 3).", kChildMembers},
    {"PropertyGetResult", "    p.Kid.", kChildMembers},
    {"ModuleFunctionResult", "    GetThing().", kParentMembers},
    {"ModuleFunctionResultWithAnArgument", "    GetThing(1).", kParentMembers},
    {"ModuleFunctionWithoutParentheses", "    GetThing.Child.", kChildMembers},
    {"ThroughAFunctionResultAndAVariable", "    Debug.Print GetThing(1).Child.", kChildMembers},
    {"ThreeLevels", "    GetThing().MakeChild().", kChildMembers},
    {"TypeFieldOfAType", "    o.Inner.", kInnerFields},
    {"TypeFieldArrayElement", "    o.Items(1).", kInnerFields},
    {"TypeFunctionResult", "    GetOuter().Inner.", kInnerFields},
    {"ClassInsideAType", "    o.Owner.Child.", kChildMembers},
    {"ModuleQualified", "    mA.GetThing().Kid.", kChildMembers},
    {"WithAPrefix", "    p.Child.Na", {"Name"}},
    {"UnknownMember", "    p.Nothing.", {}},
    {"MemberOfAType", "    o.Inner.Depth.", {}},
    {"ANumber", "    x = 1.", {}},
    {"AWithBlocksLeadingDot", "    .Inner.", {}},
    {"UnbalancedParenthesis", "    x = GetThing 1).", {}},
};

class CompletionChainTest : public ::testing::TestWithParam<ChainCase> {
 protected:
  // Runs once for the whole suite, so the cases share one project and one driver. The files are
  // written before Initialize gets the folder, and mA.bas on disk has no chain line, which leaves
  // each case's line known only from the text it opens.
  static void SetUpTestSuite() {
    folder_ = new TempFolder;
    folder_->Write("P.vbp", "Type=Exe\r\nModule=mA; mA.bas\r\nClass=cChild; cChild.cls\r\nClass=cParent; cParent.cls\r\n");
    folder_->Write("cChild.cls", Class("cChild", kChild));
    folder_->Write("cParent.cls", Class("cParent", kParent));
    folder_->Write("mA.bas", std::string(kModuleHead) + "End Sub\r\n");
    driver_ = new Driver;
    driver_->Initialize(folder_->Uri());
    driver_->WaitIdle();
  }
  // The driver goes first, since it was initialized on the folder and the folder should outlive
  // it.
  static void TearDownTestSuite() {
    delete driver_;
    delete folder_;
  }
  static TempFolder* folder_;
  static Driver* driver_;
};
TempFolder* CompletionChainTest::folder_ = nullptr;
Driver* CompletionChainTest::driver_ = nullptr;

// Each case opens mA.bas with its own line, asks once and closes it again before checking the
// answer. The close matters because the driver is shared: the next case opens the same file anew,
// again as version 1.
TEST_P(CompletionChainTest, GivesTheMembersOfTheLastNamesType) {
  const ChainCase& c = GetParam();
  // The editor's text has the line the binding has not seen yet (as while typing).
  const std::string uri = folder_->UriOf("mA.bas");
  const std::string text = std::string(kModuleHead) + c.line + "\r\nEnd Sub\r\n";
  driver_->Notify("textDocument/didOpen", {{"textDocument", {{"uri", uri}, {"languageId", "vb"}, {"version", 1}, {"text", text}}}});
  // kModuleHead ends with a line break, so the number of its line feeds is the appended line's
  // number counted from 0: 18 line feeds put the line at 18.
  int line = 0;
  for (const char ch : std::string(kModuleHead)) line += ch == '\n';
  // The character is the length of the line, which puts the cursor after its last character: 12
  // for `    p.Child.`. Bytes and characters agree because the lines are plain ASCII.
  const json list = driver_->Result("textDocument/completion",
                                    Driver::At(uri, line, static_cast<int>(std::string(c.line).size())));
  driver_->Notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}});
  std::set<std::string> labels;
  for (const json& item : list["items"]) labels.insert(item["label"]);
  EXPECT_EQ(labels, c.labels) << c.line;
  for (const json& item : list["items"]) EXPECT_TRUE(item.contains("detail")) << item.dump();
}

// The case names become part of the test names, so each has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Chains, CompletionChainTest, ::testing::ValuesIn(kChains),
                         [](const ::testing::TestParamInfo<ChainCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace lsp

namespace lsp {
namespace {

// After a With block's leading dot: the members of the With's object, the nearest open
// block's (a nested With on a leading dot too), as the binding has the lines before.
TEST(CompletionWithTest, GivesTheMembersOfTheWithBlocksObject) {
  TempFolder folder;
  folder.Write("P.vbp", "Type=Exe\r\nModule=mA; mA.bas\r\nClass=cChild; cChild.cls\r\nClass=cParent; cParent.cls\r\n");
  folder.Write("cChild.cls", Class("cChild", kChild));
  folder.Write("cParent.cls", Class("cParent", kParent));
  // The position in this list is the key used in `expected`, so a line added in the middle shifts
  // the numbers of those after it.
  const std::vector<std::string> body = {
      "    With p",                 // 0
      "        .Child.",            // 1: cChild
      "        With .Kid",          // 2
      "            .",              // 3: cChild
      "        End With",           // 4
      "        .",                  // 5: cParent
      "    End With",               // 6
      "    With o.Inner",           // 7
      "        .",                  // 8: tInner
      "    End With",               // 9
      "    With New cChild ' made", // 10
      "        .",                  // 11: cChild
      "    End With",               // 12
      "    With GetOuter()",        // 13
      "        .Items(1).",         // 14: tInner
      "    End With",               // 15
      "    .",                      // 16: no With
  };
  std::string text = kModuleHead;
  int first = 0;
  for (const char ch : std::string(kModuleHead)) first += ch == '\n';
  for (const std::string& l : body) text += l + "\r\n";
  // The With lines are written to disk before the driver starts, because the blocks are looked for
  // in the lines of the last binding; no document is opened here.
  folder.Write("mA.bas", text + "End Sub\r\n");
  Driver driver;
  driver.Initialize(folder.Uri());
  driver.WaitIdle();
  // Entries 3 and 5 go together: inside `With .Kid` the dot means cChild, and after its End With
  // it means p's cParent again. Entry 14 goes on from the leading dot through an array element,
  // and 16 comes after all blocks are closed.
  const std::vector<std::pair<int, std::set<std::string>>> expected = {
      {1, kChildMembers}, {3, kChildMembers}, {5, kParentMembers}, {8, kInnerFields},
      {11, kChildMembers}, {14, kInnerFields}, {16, {}}};
  for (const auto& [k, labels] : expected) {
    const json list = driver.Result("textDocument/completion",
                                    Driver::At(folder.UriOf("mA.bas"), first + k, static_cast<int>(body[static_cast<size_t>(k)].size())));
    std::set<std::string> got;
    for (const json& item : list["items"]) got.insert(item["label"]);
    EXPECT_EQ(got, labels) << body[static_cast<size_t>(k)];
  }
}

}  // namespace
}  // namespace lsp
