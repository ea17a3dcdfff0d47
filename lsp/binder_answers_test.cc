// The binder's answers through the protocol: references, definition, declaration, document
// highlights and hover for the names the binder binds, rename and its refusals, folding
// ranges and semantic tokens, on a small project with a form, controls, a control array,
// a WithEvents variable, a property, an event, an interface, a Type and an Enum.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "lsp/json_rpc.h"
#include "lsp/lsp_test_util.h"

namespace lsp {
namespace {

// Fixture.Write stores this as the project file beside the sources it lists. Module and class
// entries carry a name as well as a file name, so renaming a module or class has to change this
// file too, while the form's entry has only its file name.
const char* const kProject =
    "Type=Exe\r\nForm=fOrder.frm\r\nModule=mCalc; mCalc.bas\r\nClass=cItem; cItem.cls\r\n"
    "Class=IShape; IShape.cls\r\nClass=cSquare; cSquare.cls\r\nName=\"Fix\"\r\n";

// Several tests depend on this text's exact layout. The folding test counts lines from the Type,
// the Function and the Sub to their ends, and the rename test with an open document expects
// exactly three places for mCount. A line added inside a block or another use of a name means
// changing those expectations too.
const char* const kModule =
    "Attribute VB_Name = \"mCalc\"\r\n"
    "Option Explicit\r\n"
    "Public Type tPoint\r\n"
    "    PX As Long\r\n"
    "    PY As Long\r\n"
    "End Type\r\n"
    "Public Enum eColour\r\n"
    "    ecRed = 1\r\n"
    "    ecGreen\r\n"
    "End Enum\r\n"
    "Public Const MAX_ITEMS As Long = 10\r\n"
    "Private mCount As Long\r\n"
    "\r\n"
    "' Scales a point.\r\n"
    "' Twice.\r\n"
    "Public Function Scale2(ByVal factor As Long, Optional ByVal offset As Long = 3) As Long\r\n"
    "    Dim pt As tPoint\r\n"
    "    Dim result As Long\r\n"
    "    pt.PX = factor\r\n"
    "    pt.PY = offset\r\n"
    "    result = pt.PX + pt.PY\r\n"
    "    If result > MAX_ITEMS Then GoTo Done\r\n"
    "    result = result * Len(\"ab\")\r\n"
    "Done:\r\n"
    "    Scale2 = result\r\n"
    "End Function\r\n"
    "\r\n"
    "Public Sub UseColour()\r\n"
    "    Dim c As eColour\r\n"
    "    Static hits As Long\r\n"
    "    c = ecRed\r\n"
    "    c = eColour.ecGreen\r\n"
    "    mCount = mCount + Scale2(2)\r\n"
    "    hits = hits + 1\r\n"
    "End Sub\r\n";

// The BEGIN here stands alone with no type or name after it, unlike the Begin lines of a form.
// Tests put it in front of ClassAttributes and the class's code, in that order.
const char* const kClassHeader =
    "VERSION 1.0 CLASS\r\nBEGIN\r\n  MultiUse = -1  'True\r\nEND\r\n";
// The VB_Name line is where a class's name is declared, so it is the line the class renames expect
// to change.
std::string ClassAttributes(const std::string& name) {
  return "Attribute VB_Name = \"" + name +
         "\"\r\nAttribute VB_GlobalNameSpace = False\r\nAttribute VB_Creatable = True\r\n"
         "Attribute VB_PredeclaredId = False\r\nAttribute VB_Exposed = False\r\n";
}

// Amount is a Get and Let pair over one private variable, so tests can tell reads from
// assignments. Inside the Get, "Amount = mAmount" sets the return value, and it counts as a use of
// the Get and not of the Let. The Let raises Changed, which fOrder handles through its mItem
// variable.
const char* const kItem =
    "Option Explicit\r\n"
    "Public Event Changed(ByVal newAmount As Long)\r\n"
    "Private mAmount As Long\r\n"
    "\r\n"
    "Public Property Get Amount() As Long\r\n"
    "    Amount = mAmount\r\n"
    "End Property\r\n"
    "\r\n"
    "Public Property Let Amount(ByVal value As Long)\r\n"
    "    mAmount = value\r\n"
    "    RaiseEvent Changed(value)\r\n"
    "End Property\r\n";

const char* const kShape =
    "Option Explicit\r\n"
    "Public Function Area() As Double\r\n"
    "End Function\r\n";

// The name IShape_Area joins the interface's name and the member's. Renaming either one has to
// change only its part of this name, both on the declaration line and where the return value is
// set.
const char* const kSquare =
    "Option Explicit\r\n"
    "Implements IShape\r\n"
    "Private Function IShape_Area() As Double\r\n"
    "    IShape_Area = 4\r\n"
    "End Function\r\n";

const char* const kForm =
    "VERSION 5.00\r\n"
    "Begin VB.Form fOrder \r\n"
    "   Caption         =   \"Order\"\r\n"
    "   Begin VB.TextBox Text1 \r\n"
    "      Height          =   285\r\n"
    "   End\r\n"
    "   Begin VB.CommandButton cmdGo \r\n"
    "      Index           =   0\r\n"
    "   End\r\n"
    "   Begin VB.CommandButton cmdGo \r\n"
    "      Index           =   1\r\n"
    "   End\r\n"
    "End\r\n"
    "Attribute VB_Name = \"fOrder\"\r\n"
    "Attribute VB_GlobalNameSpace = False\r\n"
    "Attribute VB_Creatable = False\r\n"
    "Attribute VB_PredeclaredId = True\r\n"
    "Attribute VB_Exposed = False\r\n"
    "Option Explicit\r\n"
    "Private WithEvents mItem As cItem\r\n"
    "\r\n"
    "Private Sub Form_Load()\r\n"
    "    Set mItem = New cItem\r\n"
    "    mItem.Amount = 5\r\n"
    "    Text1.Text = CStr(mItem.Amount)\r\n"
    "End Sub\r\n"
    "\r\n"
    "Private Sub Text1_Change()\r\n"
    "    Dim total As Long\r\n"
    "    total = Len(Text1.Text)\r\n"
    "    Caption = CStr(total)\r\n"
    "End Sub\r\n"
    "\r\n"
    "Private Sub cmdGo_Click(Index As Integer)\r\n"
    "    Text1.Text = CStr(Index)\r\n"
    "End Sub\r\n"
    "\r\n"
    "Private Sub mItem_Changed(ByVal newAmount As Long)\r\n"
    "    Text1.Text = CStr(newAmount)\r\n"
    "End Sub\r\n";

// Gives 0 for a response without an error, so a comparison with an expected code fails plainly and
// doesn't read a missing field.
int ErrorCode(const json& response) { return response.contains("error") ? response["error"]["code"].get<int>() : 0; }

/// (file, line from 0, start character, end character)
using Spot = std::tuple<std::string, int, int, int>;

// Line breaks end a line and don't separate lines, so "a\r\nb\r\n" gives two entries and no empty
// third. Text without a final break still gives its last line: eol becomes the size, and pos then
// lies beyond the end and stops the loop. The number of entries is therefore also the index of the
// first line appended to a fixture, which the completion and signature tests use.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find("\r\n", pos);
    if (eol == std::string::npos) eol = text.size();
    out.push_back(text.substr(pos, eol - pos));
    pos = eol + 2;
  }
  return out;
}

/// Applies a WorkspaceEdit's documentChanges to the files of the folder (ASCII texts).
void Apply(const TempFolder& folder, const json& edit) {
  // A failed ASSERT leaves only this helper, and the calling test goes on. The macro also needs
  // the function to return void.
  ASSERT_TRUE(edit.contains("documentChanges")) << edit.dump();
  for (const json& change : edit["documentChanges"]) {
    const std::string path = *PathOfUri(change["textDocument"]["uri"].get<std::string>());
    const std::string name = std::filesystem::path(path).filename().string();
    std::vector<std::string> lines = Lines(folder.Read(name));
    std::vector<json> edits(change["edits"].begin(), change["edits"].end());
    // The edits are sorted from the last place to the first, because each replacement shifts the
    // text behind it. In "    result = result * Len" the name stands at 4 and 13: replacing the
    // one at 13 first leaves 4 valid, while starting at 4 with the longer "outcome" would move the
    // second name to 14.
    std::sort(edits.begin(), edits.end(), [](const json& a, const json& b) {
      return std::make_pair(a["range"]["start"]["line"].get<int>(), a["range"]["start"]["character"].get<int>()) >
             std::make_pair(b["range"]["start"]["line"].get<int>(), b["range"]["start"]["character"].get<int>());
    });
    for (const json& e : edits) {
      const int line = e["range"]["start"]["line"];
      // The replacement below works within one line of the vector, so an edit that spans lines
      // must stop here.
      ASSERT_EQ(e["range"]["end"]["line"], line);
      const int start = e["range"]["start"]["character"];
      const int end = e["range"]["end"]["character"];
      lines[static_cast<size_t>(line)].replace(static_cast<size_t>(start), static_cast<size_t>(end - start),
                                               e["newText"].get<std::string>());
    }
    std::string text;
    // Each line gets its CRLF back. The fixtures end with one as well, so lines without an edit
    // come out byte for byte as they were.
    for (const std::string& l : lines) text += l + "\r\n";
    folder.Write(name, text);
  }
}

// gtest builds this fixture anew for each test, so a test may rewrite the project's files, as the
// renames do, without affecting the next one. Tests that need other options start further Drivers
// on the same folder.
class BinderAnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Write(folder_);
    driver_.Initialize(folder_.Uri());
    driver_.WaitIdle();
  }
  static void Write(const TempFolder& folder) {
    folder.Write("Fix.vbp", kProject);
    folder.Write("mCalc.bas", kModule);
    // The three parts must stay in this order: the version block, the attributes, then the code
    // that begins with Option Explicit.
    folder.Write("cItem.cls", std::string(kClassHeader) + ClassAttributes("cItem") + kItem);
    folder.Write("IShape.cls", std::string(kClassHeader) + ClassAttributes("IShape") + kShape);
    folder.Write("cSquare.cls", std::string(kClassHeader) + ClassAttributes("cSquare") + kSquare);
    folder.Write("fOrder.frm", kForm);
  }
  /// The place of the `nth` occurrence (from 0) of `word` as a whole word in the first line
  /// of `file` that holds `context`.
  Spot Find(const std::string& file, const std::string& context, const std::string& word, int nth = 0) const {
    // The text comes from the disk on each call. After Apply it is the renamed text, and a
    // document a test has opened with other content is not seen here. Tests that need a place from
    // before a rename must find it first.
    const std::vector<std::string> lines = Lines(folder_.Read(file));
    for (size_t l = 0; l < lines.size(); ++l) {
      if (lines[l].find(context) == std::string::npos) continue;
      // The search covers only the stretch that context takes up in the line, so nth counts from
      // the start of context and not of the line. With the context "hits = hits + 1" and the word
      // "hits", 0 is the assignment and 1 the read.
      size_t at = lines[l].find(context);
      const size_t end = at + context.size();
      int seen = 0;
      for (size_t p = lines[l].find(word, at); p != std::string::npos && p < end; p = lines[l].find(word, p + 1)) {
        // An underscore before the word rules it out, though one after it is accepted: "IShape" is
        // found in "IShape_Area", but "Area" is not.
        const bool startOk = p == 0 || (!std::isalnum(static_cast<unsigned char>(lines[l][p - 1])) && lines[l][p - 1] != '_');
        const size_t after = p + word.size();
        // (A word may end before an underscore: the control in a handler's name.)
        const bool endOk = after >= lines[l].size() || !std::isalnum(static_cast<unsigned char>(lines[l][after]));
        if (!startOk || !endOk) continue;
        if (seen++ == nth) return Spot{file, static_cast<int>(l), static_cast<int>(p), static_cast<int>(after)};
      }
    }
    // ADD_FAILURE marks the test as failed but doesn't stop it, so a spot must still be returned.
    // Line -1 can't equal a place in a real file.
    ADD_FAILURE() << "no " << word << " in " << context << " of " << file;
    return Spot{file, -1, 0, 0};
  }
  // Asks at the name's first character. This matters after a rename, because the start of a name
  // stays put when the name's length changes.
  json At(const Spot& spot) const {
    return Driver::At(folder_.UriOf(std::get<0>(spot)), std::get<1>(spot), std::get<2>(spot));
  }
  // Reduces locations to a set, so tests don't depend on the order of the answer, and a place
  // listed twice looks like one. Only the file name of the path is kept, as the folder differs
  // from run to run. The end line is not compared; the names lie on one line.
  std::set<Spot> Spots(const json& locations) const {
    std::set<Spot> out;
    for (const json& l : locations) {
      const std::string path = *PathOfUri(l["uri"].get<std::string>());
      out.emplace(std::filesystem::path(path).filename().string(), l["range"]["start"]["line"],
                  l["range"]["start"]["character"], l["range"]["end"]["character"]);
    }
    return out;
  }
  // The flag has to be sent with each request, because the protocol's reference parameters carry
  // it in their context.
  json References(const Spot& at, bool withDeclaration = true) {
    json params = At(at);
    params["context"] = {{"includeDeclaration", withDeclaration}};
    return driver_.Result("textDocument/references", params);
  }

  // Members are destroyed in reverse order, so driver_ goes first, while folder_ still exists.
  // Swapping the two declarations would turn that round.
  TempFolder folder_;
  Driver driver_;
};

// Describes a place by its text and not by numbers, so the tables stay valid when lines are added
// to a fixture. Find turns it into a Spot.
struct Place {
  const char* file;
  const char* context;
  const char* word;
  int nth = 0;
};

// One row drives four checks: references with and without the declaration, the definition and the
// highlights. The order in expected matters only for the first entry, which the test leaves out of
// the second check and expects as the definition.
struct ReferencesCase {
  const char* name;
  Place at;
  std::vector<Place> expected;  // the declaration first
};
// gtest finds this overload by argument lookup and uses it in failure messages, which then show
// the case's name and not the bytes of the struct.
void PrintTo(const ReferencesCase& c, std::ostream* out) { *out << c.name; }

// Each row asks from one place and lists all the places the answer should have. The rows ask from
// uses as well as from declarations, and both must lead to the same set. A context must pick out
// the intended line, since Find takes the first line that holds it: "result = pt.PX" and "result =
// result *" tell two assignments of one variable apart.
const ReferencesCase kReferences[] = {
    {"Local", {"mCalc.bas", "result = result *", "result", 1},
     {{"mCalc.bas", "Dim result", "result"}, {"mCalc.bas", "result = pt.PX", "result"},
      {"mCalc.bas", "If result >", "result"}, {"mCalc.bas", "result = result *", "result"},
      {"mCalc.bas", "result = result *", "result", 1}, {"mCalc.bas", "Scale2 = result", "result"}}},
    {"Parameter", {"mCalc.bas", "pt.PX = factor", "factor"},
     {{"mCalc.bas", "ByVal factor", "factor"}, {"mCalc.bas", "pt.PX = factor", "factor"}}},
    {"OptionalParameterFromItsDeclaration", {"mCalc.bas", "Optional ByVal offset", "offset"},
     {{"mCalc.bas", "Optional ByVal offset", "offset"}, {"mCalc.bas", "pt.PY = offset", "offset"}}},
    {"TypeField", {"mCalc.bas", "result = pt.PX", "PX"},
     {{"mCalc.bas", "    PX As Long", "PX"}, {"mCalc.bas", "pt.PX = factor", "PX"}, {"mCalc.bas", "result = pt.PX", "PX"}}},
    {"EnumMemberBare", {"mCalc.bas", "c = ecRed", "ecRed"}, {{"mCalc.bas", "ecRed = 1", "ecRed"}, {"mCalc.bas", "c = ecRed", "ecRed"}}},
    {"EnumMemberQualified", {"mCalc.bas", "eColour.ecGreen", "ecGreen"},
     {{"mCalc.bas", "    ecGreen", "ecGreen"}, {"mCalc.bas", "eColour.ecGreen", "ecGreen"}}},
    {"Label", {"mCalc.bas", "GoTo Done", "Done"}, {{"mCalc.bas", "Done:", "Done"}, {"mCalc.bas", "GoTo Done", "Done"}}},
    {"StaticLocal", {"mCalc.bas", "hits = hits + 1", "hits"},
     {{"mCalc.bas", "Static hits", "hits"}, {"mCalc.bas", "hits = hits + 1", "hits"}, {"mCalc.bas", "hits = hits + 1", "hits", 1}}},
    {"Control", {"fOrder.frm", "total = Len(Text1.Text)", "Text1"},
     {{"fOrder.frm", "Begin VB.TextBox Text1", "Text1"}, {"fOrder.frm", "Text1.Text = CStr(mItem", "Text1"},
      {"fOrder.frm", "Private Sub Text1_Change", "Text1"},  // the handler's first part
      {"fOrder.frm", "total = Len(Text1.Text)", "Text1"}, {"fOrder.frm", "Text1.Text = CStr(Index)", "Text1"},
      {"fOrder.frm", "Text1.Text = CStr(newAmount)", "Text1"}}},
    {"LocalInAForm", {"fOrder.frm", "Caption = CStr(total)", "total"},
     {{"fOrder.frm", "Dim total", "total"}, {"fOrder.frm", "total = Len", "total"}, {"fOrder.frm", "Caption = CStr(total)", "total"}}},
    {"HandlerParameter", {"fOrder.frm", "CStr(Index)", "Index"},
     {{"fOrder.frm", "cmdGo_Click(Index", "Index"}, {"fOrder.frm", "CStr(Index)", "Index"}}},
};

// Joins the project fixture with the table, so each row runs as a test of its own on a freshly
// written folder.
class BinderReferencesTest : public BinderAnswersTest, public ::testing::WithParamInterface<ReferencesCase> {};

// Turns the row's places into spots and compares them as sets, so a missing use fails as surely as
// one too many.
TEST_P(BinderReferencesTest, AreTheUsesThatBindToTheDeclaration) {
  const ReferencesCase& c = GetParam();
  std::set<Spot> expected;
  for (const Place& p : c.expected) expected.insert(Find(p.file, p.context, p.word, p.nth));
  const Spot at = Find(c.at.file, c.at.context, c.at.word, c.at.nth);
  EXPECT_EQ(Spots(References(at, true)), expected);
  std::set<Spot> without = expected;
  // Only the declaration may disappear when it isn't asked for; the uses must stay the same.
  without.erase(Find(c.expected[0].file, c.expected[0].context, c.expected[0].word, c.expected[0].nth));
  EXPECT_EQ(Spots(References(at, false)), without);
  // From the middle and from just after the name too.
  Spot middle = at;
  // The average of start and end lies inside the name: for "result" from 13 to 19 it is 16. The
  // answer must not depend on which character of the name the caret is at.
  std::get<2>(middle) = (std::get<2>(at) + std::get<3>(at)) / 2;
  EXPECT_EQ(Spots(References(middle, true)), expected);
  // Definition: the declaration.
  const json definition = driver_.Result("textDocument/definition", At(at));
  // The definition is a single location, so it is wrapped in an array to pass through Spots.
  EXPECT_EQ(Spots(json::array({definition})),
            std::set<Spot>{Find(c.expected[0].file, c.expected[0].context, c.expected[0].word, c.expected[0].nth)});
  // Highlights: those in the same file.
  std::set<Spot> here;
  // Highlights cover one document only, so uses in other files are taken out of the expectation.
  for (const Spot& s : expected) {
    if (std::get<0>(s) == c.at.file) here.insert(s);
  }
  const json highlights = driver_.Result("textDocument/documentHighlight", At(at));
  std::set<Spot> got;
  for (const json& h : highlights) {
    // A highlight has a range but no URI, so the file of the request is filled in to make it
    // comparable.
    got.emplace(c.at.file, h["range"]["start"]["line"], h["range"]["start"]["character"], h["range"]["end"]["character"]);
  }
  EXPECT_EQ(got, here);
}

// gtest accepts only letters, digits and underscores in these names and needs them to be unique,
// which limits what a row may be called.
INSTANTIATE_TEST_SUITE_P(Names, BinderReferencesTest, ::testing::ValuesIn(kReferences),
                         [](const ::testing::TestParamInfo<ReferencesCase>& c) { return std::string(c.param.name); });

// The kinds are looked up by place, with at() throwing for a place that has no highlight, so a
// missing highlight fails the test as well as a wrong kind. The variable is assigned, read and
// declared on three different lines, one for each kind.
TEST_F(BinderAnswersTest, HighlightsTellWritesFromReads) {
  const json highlights = driver_.Result("textDocument/documentHighlight", At(Find("mCalc.bas", "If result >", "result")));
  std::map<Spot, int> kinds;
  for (const json& h : highlights) {
    kinds[Spot{"mCalc.bas", h["range"]["start"]["line"], h["range"]["start"]["character"], h["range"]["end"]["character"]}] = h["kind"];
  }
  EXPECT_EQ(kinds.at(Find("mCalc.bas", "result = pt.PX", "result")), 3);  // Write
  EXPECT_EQ(kinds.at(Find("mCalc.bas", "If result >", "result")), 2);     // Read
  EXPECT_EQ(kinds.at(Find("mCalc.bas", "Dim result", "result")), 1);      // the declaration
}

// Goes through a local, a parameter, a Type field and a control, because the text comes from
// different parts of the answer. The declaration as written is in the code block, and the words
// about kind and place stand below it. For a parameter the code block holds the whole procedure
// line.
TEST_F(BinderAnswersTest, HoverShowsTheDeclarationAsWrittenAndWhereItIs) {
  const json local = driver_.Result("textDocument/hover", At(Find("mCalc.bas", "Scale2 = result", "result")));
  ASSERT_TRUE(local.is_object());
  EXPECT_EQ(local["contents"]["kind"], "markdown");
  const std::string text = local["contents"]["value"];
  EXPECT_THAT(text, ::testing::HasSubstr("Dim result As Long"));
  EXPECT_THAT(text, ::testing::HasSubstr("local variable result of mCalc.Scale2"));
  const std::string parameter = driver_.Result("textDocument/hover", At(Find("mCalc.bas", "pt.PY = offset", "offset")))["contents"]["value"];
  EXPECT_THAT(parameter, ::testing::HasSubstr("Public Function Scale2(ByVal factor As Long, Optional ByVal offset As Long = 3) As Long"));
  EXPECT_THAT(parameter, ::testing::HasSubstr("optional parameter offset of mCalc.Scale2"));
  // This piece is built from the parameter's own properties and isn't found in the source in this
  // form, so it shows that the summary line was added.
  EXPECT_THAT(parameter, ::testing::HasSubstr("ByVal As Long, Optional = 3"));
  const std::string field = driver_.Result("textDocument/hover", At(Find("mCalc.bas", "pt.PX = factor", "PX")))["contents"]["value"];
  EXPECT_THAT(field, ::testing::HasSubstr("PX As Long"));
  EXPECT_THAT(field, ::testing::HasSubstr("Type field PX of mCalc.tPoint"));
  const std::string control = driver_.Result("textDocument/hover", At(Find("fOrder.frm", "total = Len(Text1.Text)", "Text1")))["contents"]["value"];
  // A control has no declaration in the code, so its Begin line from the form's header is shown.
  EXPECT_THAT(control, ::testing::HasSubstr("Begin VB.TextBox Text1"));
  EXPECT_THAT(control, ::testing::HasSubstr("control Text1 of fOrder"));
}

// Len belongs to the language and not to the project. Definition and declaration both answer null,
// not an error or an empty list, while the hover still has something to say.
TEST_F(BinderAnswersTest, AnUnboundNameHasNoDefinitionAndHoverSaysWhy) {
  const Spot len = Find("mCalc.bas", "result * Len", "Len");
  EXPECT_EQ(driver_.Result("textDocument/definition", At(len)), nullptr);
  EXPECT_EQ(driver_.Result("textDocument/declaration", At(len)), nullptr);
  const std::string hover = driver_.Result("textDocument/hover", At(len))["contents"]["value"];
  EXPECT_THAT(hover, ::testing::HasSubstr("`Len`: not bound"));
  EXPECT_THAT(hover, ::testing::HasSubstr("outside library"));
}

// The request comes from an assignment, which binds to the Let alone. The answer must still list
// the Get, which is what sets this request apart from a definition request.
TEST_F(BinderAnswersTest, DeclarationOfAPropertyIsEveryAccessor) {
  const json declaration = driver_.Result("textDocument/declaration", At(Find("fOrder.frm", "mItem.Amount = 5", "Amount")));
  EXPECT_EQ(Spots(declaration), (std::set<Spot>{Find("cItem.cls", "Property Get Amount", "Amount"),
                                                 Find("cItem.cls", "Property Let Amount", "Amount")}));
}

// Uses its own Driver, since the option is read at initialization and the fixture's Driver has
// already been initialized without it.
TEST_F(BinderAnswersTest, TheOptionBinderAnswersReferencesOfMembersByTheirBinding) {
  Driver driver;
  driver.Initialize(folder_.Uri(), {{"references", "binder"}});
  json params = At(Find("fOrder.frm", "mItem.Amount = 5", "Amount"));
  params["context"] = {{"includeDeclaration", false}};
  // A Let's references are its assignments; the read in Text1.Text = ... is the Get's.
  EXPECT_EQ(Spots(driver.Result("textDocument/references", params)),
            (std::set<Spot>{Find("fOrder.frm", "mItem.Amount = 5", "Amount")}));
  params = At(Find("fOrder.frm", "CStr(mItem.Amount)", "Amount"));
  params["context"] = {{"includeDeclaration", true}};
  // The line inside the Get that sets its return value belongs to the Get's references, next to
  // the read in the form.
  EXPECT_EQ(Spots(driver.Result("textDocument/references", params)),
            (std::set<Spot>{Find("cItem.cls", "Property Get Amount", "Amount"), Find("cItem.cls", "Amount = mAmount", "Amount"),
                            Find("fOrder.frm", "CStr(mItem.Amount)", "Amount")}));
  // The protocol allows one initialize for each connection, so a second one is an invalid request.
  EXPECT_EQ(ErrorCode(driver.Request("initialize", json::object())), kInvalidRequest);
  Driver wrong;
  const json response = wrong.Request("initialize", {{"rootUri", folder_.Uri()}, {"capabilities", json::object()},
                                                      {"initializationOptions", {{"references", "both"}}}});
  // An option value that isn't known is refused at initialization and isn't replaced by a default.
  EXPECT_EQ(response["error"]["code"], kInvalidParams);
}

// Rename.

struct RenameCase {
  // The name becomes part of the gtest name. RenamesEveryPlaceThatNamesTheDeclaration also
  // compares it with "ControlArrayEveryBeginLine" to add a check for that row, so renaming the row
  // would drop the check without a failure.
  const char* name;
  Place at;
  const char* newName;
  std::vector<std::pair<const char*, const char*>> expectedLines;  // (file, a line the files then hold)
  std::vector<std::pair<const char*, const char*>> goneLines;      // (file, a line they no longer hold)
};
void PrintTo(const RenameCase& c, std::ostream* out) { *out << c.name; }

// The lines listed are compared whole, indentation and trailing spaces included. They need not
// cover all edits, as the test also compares the number of references before and after. The rows
// pick declarations whose names also appear in other forms: in handler names such as Text1_Change,
// in Begin lines, in VB_Name attributes and in the project file's entries.
const RenameCase kRenames[] = {
    {"Local", {"mCalc.bas", "If result >", "result"}, "outcome",
     {{"mCalc.bas", "    Dim outcome As Long"}, {"mCalc.bas", "    outcome = outcome * Len(\"ab\")"}, {"mCalc.bas", "    Scale2 = outcome"}},
     {}},
    {"PropertyEveryAccessor", {"fOrder.frm", "mItem.Amount = 5", "Amount"}, "Quantity",
     {{"cItem.cls", "Public Property Get Quantity() As Long"}, {"cItem.cls", "    Quantity = mAmount"},
      {"cItem.cls", "Public Property Let Quantity(ByVal value As Long)"}, {"fOrder.frm", "    mItem.Quantity = 5"},
      {"fOrder.frm", "    Text1.Text = CStr(mItem.Quantity)"}},
     {}},
    {"ControlWithItsHandlerAndBeginLine", {"fOrder.frm", "total = Len(Text1.Text)", "Text1"}, "txtName",
     {{"fOrder.frm", "   Begin VB.TextBox txtName "}, {"fOrder.frm", "Private Sub txtName_Change()"},
      {"fOrder.frm", "    txtName.Text = CStr(Index)"}},
     {{"fOrder.frm", "Private Sub Text1_Change()"}}},
    {"ControlArrayEveryBeginLine", {"fOrder.frm", "Begin VB.CommandButton cmdGo", "cmdGo"}, "cmdRun",
     {{"fOrder.frm", "   Begin VB.CommandButton cmdRun "}, {"fOrder.frm", "Private Sub cmdRun_Click(Index As Integer)"}},
     {{"fOrder.frm", "   Begin VB.CommandButton cmdGo "}}},
    {"WithEventsVariableAndItsHandler", {"fOrder.frm", "Set mItem = New", "mItem"}, "mThing",
     {{"fOrder.frm", "Private WithEvents mThing As cItem"}, {"fOrder.frm", "Private Sub mThing_Changed(ByVal newAmount As Long)"},
      {"fOrder.frm", "    mThing.Amount = 5"}},
     {}},
    {"EventAndItsHandlers", {"cItem.cls", "RaiseEvent Changed", "Changed"}, "Updated",
     {{"cItem.cls", "Public Event Updated(ByVal newAmount As Long)"}, {"cItem.cls", "    RaiseEvent Updated(value)"},
      {"fOrder.frm", "Private Sub mItem_Updated(ByVal newAmount As Long)"}},
     {}},
    {"InterfaceMemberAndItsImplementation", {"IShape.cls", "Public Function Area", "Area"}, "Size",
     {{"IShape.cls", "Public Function Size() As Double"}, {"cSquare.cls", "Private Function IShape_Size() As Double"},
      {"cSquare.cls", "    IShape_Size = 4"}},
     {}},
    {"InterfaceAndItsImplementations", {"cSquare.cls", "Implements IShape", "IShape"}, "IFigure",
     {{"IShape.cls", "Attribute VB_Name = \"IFigure\""}, {"cSquare.cls", "Implements IFigure"},
      {"cSquare.cls", "Private Function IFigure_Area() As Double"}, {"cSquare.cls", "    IFigure_Area = 4"}},
     {}},
    {"FormWithItsBeginLineAndVbName", {"fOrder.frm", "Attribute VB_Name = \"fOrder\"", "fOrder"}, "frmOrder",
     {{"fOrder.frm", "Begin VB.Form frmOrder "}, {"fOrder.frm", "Attribute VB_Name = \"frmOrder\""}},
     {}},
    {"ModuleWithItsProjectEntry", {"mCalc.bas", "Attribute VB_Name = \"mCalc\"", "mCalc"}, "modCalc",
     {{"mCalc.bas", "Attribute VB_Name = \"modCalc\""}, {"Fix.vbp", "Module=modCalc; mCalc.bas"}},
     {{"Fix.vbp", "Module=mCalc; mCalc.bas"}}},
    {"ClassEveryUse", {"fOrder.frm", "Private WithEvents mItem As cItem", "cItem"}, "cArticle",
     {{"cItem.cls", "Attribute VB_Name = \"cArticle\""}, {"Fix.vbp", "Class=cArticle; cItem.cls"},
      {"fOrder.frm", "Private WithEvents mItem As cArticle"},
      {"fOrder.frm", "    Set mItem = New cArticle"}},
     {}},
};

class RenameTest : public BinderAnswersTest, public ::testing::WithParamInterface<RenameCase> {};

// Checks a rename in three ways: the edited lines are there, the old ones are gone, and a new
// server that reads the edited files finds as many references as before. The last check catches a
// place that was missed, or a new name that binds to something else.
TEST_P(RenameTest, RenamesEveryPlaceThatNamesTheDeclaration) {
  const RenameCase& c = GetParam();
  const Spot at = Find(c.at.file, c.at.context, c.at.word, c.at.nth);
  const json prepared = driver_.Result("textDocument/prepareRename", At(at));
  ASSERT_TRUE(prepared.is_object()) << prepared.dump();
  // A second server with the binder option counts the references, so that members, too, are
  // counted by what they bind to. The count has to be taken before Apply changes the files.
  Driver binding;
  binding.Initialize(folder_.Uri(), {{"references", "binder"}});
  json refs = At(at);
  refs["context"] = {{"includeDeclaration", true}};
  const json before = binding.Result("textDocument/references", refs);
  EXPECT_FALSE(before.empty());
  json params = At(at);
  params["newName"] = c.newName;
  const json edit = driver_.Result("textDocument/rename", params);
  ASSERT_TRUE(edit.is_object()) << edit.dump();
  // No document is open here, so the edits carry a null version, which in the protocol means the
  // content on disk.
  for (const json& change : edit["documentChanges"]) EXPECT_TRUE(change["textDocument"]["version"].is_null());
  Apply(folder_, edit);
  for (const auto& [file, line] : c.expectedLines) {
    EXPECT_THAT(Lines(folder_.Read(file)), ::testing::Contains(std::string(line))) << file;
  }
  for (const auto& [file, line] : c.goneLines) {
    EXPECT_THAT(Lines(folder_.Read(file)), ::testing::Not(::testing::Contains(std::string(line)))) << file;
  }
  // A search for the expected line is satisfied by one match, so the count makes sure that both
  // elements of the array were renamed.
  if (std::string(c.name) == "ControlArrayEveryBeginLine") {
    const std::vector<std::string> lines = Lines(folder_.Read("fOrder.frm"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "   Begin VB.CommandButton cmdRun "), 2);
  }
  // Bound again from the renamed files: the declaration has as many uses as before.
  Driver again;
  again.Initialize(folder_.Uri(), {{"references", "binder"}});
  again.WaitIdle();
  // The same request is sent again, with the position from before the rename. It still falls on
  // the name, because the position is the name's start and none of the rows changes text before it
  // on that line.
  EXPECT_EQ(again.Result("textDocument/references", refs).size(), before.size()) << before.dump();
}

INSTANTIATE_TEST_SUITE_P(Renames, RenameTest, ::testing::ValuesIn(kRenames),
                         [](const ::testing::TestParamInfo<RenameCase>& c) { return std::string(c.param.name); });

TEST_F(BinderAnswersTest, RenameCarriesTheVersionsOfOpenDocuments) {
  // Opens the document with a version that a default is unlikely to match, so a 7 in the edit must
  // come from this notification.
  driver_.Notify("textDocument/didOpen", {{"textDocument", {{"uri", folder_.UriOf("mCalc.bas")}, {"languageId", "vb"},
                                                            {"version", 7}, {"text", kModule}}}});
  driver_.WaitIdle();
  json params = At(Find("mCalc.bas", "mCount = mCount +", "mCount"));
  params["newName"] = "mTally";
  const json edit = driver_.Result("textDocument/rename", params);
  ASSERT_EQ(edit["documentChanges"].size(), 1u);
  EXPECT_EQ(edit["documentChanges"][0]["textDocument"]["version"], 7);
  // The three places are the declaration and the two in "mCount = mCount + Scale2(2)".
  EXPECT_EQ(edit["documentChanges"][0]["edits"].size(), 3u);
}

struct RefusalCase {
  const char* name;
  Place at;
  // A std::string and not a pointer like its neighbours, because the row for a name that is too
  // long builds its 256 letters at run time.
  std::string newName;
  const char* message;  // what the error says
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

// The first rows break the rules for a name's form, and the later ones would change the program's
// meaning. "PT" clashes with the local pt, since letter case doesn't count. "MAX_ITEMS" would make
// the comparison in Scale2 read the renamed local and not the constant. "c" would let the local c
// in UseColour take over the uses of the module's variable. Each message is only a part of the
// full text.
const RefusalCase kRefusals[] = {
    {"Keyword", {"mCalc.bas", "If result >", "result"}, "Dim", "keyword"},
    {"KeywordInOtherCase", {"mCalc.bas", "If result >", "result"}, "wEnD", "keyword"},
    {"StartsWithADigit", {"mCalc.bas", "If result >", "result"}, "1st", "must start with a letter"},
    {"StartsWithAnUnderscore", {"mCalc.bas", "If result >", "result"}, "_x", "must start with a letter"},
    {"Hyphen", {"mCalc.bas", "If result >", "result"}, "a-b", "only letters, digits and underscores"},
    {"Space", {"mCalc.bas", "If result >", "result"}, "a b", "only letters, digits and underscores"},
    {"TypeCharacter", {"mCalc.bas", "If result >", "result"}, "a$", "only letters, digits and underscores"},
    {"Empty", {"mCalc.bas", "If result >", "result"}, "", "empty"},
    {"TooLong", {"mCalc.bas", "If result >", "result"}, std::string(256, 'a'), "more than 255"},
    {"OutsideLibrary", {"mCalc.bas", "result * Len", "Len"}, "Length", "outside library"},
    {"SameScope", {"mCalc.bas", "If result >", "result"}, "PT", "declared in the same scope already"},
    {"WouldChangeWhatAnotherUseBindsTo", {"mCalc.bas", "If result >", "result"}, "MAX_ITEMS",
     "would change what another use binds to"},
    {"WouldBeCaptured", {"mCalc.bas", "Private mCount", "mCount"}, "c", "would be captured by another declaration"},
    {"HandlerWouldHandleAnotherEvent", {"fOrder.frm", "Private Sub Form_Load", "Form_Load"}, "Text1_Click",
     "would change which event or interface member"},
    {"AnotherComponentsName", {"cItem.cls", "Attribute VB_Name = \"cItem\"", "cItem"}, "IShape", "another component"},
    {"NoNameThere", {"mCalc.bas", "Option Explicit", "Option"}, "x", "no name here"},
};

class RenameRefusalTest : public BinderAnswersTest, public ::testing::WithParamInterface<RefusalCase> {};

// A refusal must come back as an error response and not as an empty edit, so that the client can
// show the reason. The code is the same for all the rows; the message tells them apart.
TEST_P(RenameRefusalTest, IsRefusedWithAClearMessage) {
  const RefusalCase& c = GetParam();
  json params = At(Find(c.at.file, c.at.context, c.at.word, c.at.nth));
  params["newName"] = c.newName;
  const json response = driver_.Request("textDocument/rename", params);
  ASSERT_TRUE(response.contains("error")) << response.dump();
  EXPECT_EQ(response["error"]["code"], kRequestFailed);
  EXPECT_THAT(response["error"]["message"].get<std::string>(), ::testing::HasSubstr(c.message));
  // The files are untouched (the server never writes them).
  EXPECT_EQ(folder_.Read("mCalc.bas"), kModule);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RenameRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& c) { return std::string(c.param.name); });

// The placeholder and the range must cover just the member's name after the dot, not the whole
// expression. A name that can't be renamed is refused already at this step, before the user types
// a new one.
TEST_F(BinderAnswersTest, PrepareRenameGivesTheRangeAndTheName) {
  const Spot at = Find("fOrder.frm", "mItem.Amount = 5", "Amount");
  const json prepared = driver_.Result("textDocument/prepareRename", At(at));
  EXPECT_EQ(prepared["placeholder"], "Amount");
  EXPECT_EQ(prepared["range"]["start"]["character"], std::get<2>(at));
  EXPECT_EQ(prepared["range"]["end"]["character"], std::get<3>(at));
  const json refused = driver_.Request("textDocument/prepareRename", At(Find("mCalc.bas", "result * Len", "Len")));
  EXPECT_THAT(refused["error"]["message"].get<std::string>(), ::testing::HasSubstr("outside library"));
}

// Each child is written as name and kind in one string, so one comparison checks both. The numbers
// are the protocol's symbol kinds, and 13 is a variable, which parameters also get. The order is
// that of the declarations, and the label Done doesn't appear.
TEST_F(BinderAnswersTest, DocumentSymbolsOfProceduresHoldTheirParametersAndLocals) {
  const json symbols = driver_.Result("textDocument/documentSymbol", {{"textDocument", Driver::Doc(folder_.UriOf("mCalc.bas"))}});
  std::map<std::string, std::vector<std::string>> children;
  for (const json& s : symbols) {
    std::vector<std::string>& names = children[s["name"]];
    // A symbol without children may lack the field, so value() stands in an empty array.
    for (const json& c : s.value("children", json::array())) names.push_back(c["name"].get<std::string>() + ":" + std::to_string(c["kind"].get<int>()));
  }
  // (The tree lists no Type or Enum among a module's members: they are no symbols of their own.)
  EXPECT_EQ(children.count("tPoint"), 0u);
  EXPECT_EQ(children["Scale2"], (std::vector<std::string>{"factor:13", "offset:13", "pt:13", "result:13"}));
  EXPECT_EQ(children["mCount"], std::vector<std::string>{});
}

// Completion.

std::set<std::string> Labels(const json& list) {
  // The set drops the order and repeats of the list, so tests that care about an item's position
  // read the items directly.
  std::set<std::string> out;
  for (const json& item : list["items"]) out.insert(item["label"]);
  return out;
}

TEST_F(BinderAnswersTest, CompletionAfterADotGivesTheMembersOfTheDeclaredType) {
  // Asks just behind the dot: the word's end is the dot's position, and one more is past it. In "
  // pt.PX" the name ends at 6, so the request is for character 7, with nothing typed of the member
  // yet.
  auto after = [&](const char* file, const char* context, const char* word) {
    Spot at = Find(file, context, word);
    return driver_.Result("textDocument/completion", Driver::At(folder_.UriOf(file), std::get<1>(at), std::get<3>(at) + 1));
  };
  // A variable of a Type: its fields, with the declaration as detail.
  const json fields = after("mCalc.bas", "pt.PX = factor", "pt");
  EXPECT_EQ(Labels(fields), (std::set<std::string>{"PX", "PY"}));
  EXPECT_EQ(fields["items"][0]["detail"], "PX As Long");
  // A WithEvents variable of a class: its public members, neither private ones nor events.
  EXPECT_EQ(Labels(after("fOrder.frm", "mItem.Amount = 5", "mItem")), (std::set<std::string>{"Amount"}));
  // An Enum: its members.
  EXPECT_EQ(Labels(after("mCalc.bas", "eColour.ecGreen", "eColour")), (std::set<std::string>{"ecRed", "ecGreen"}));
  // A component: its public members.
  driver_.Notify("textDocument/didOpen", {{"textDocument", {{"uri", folder_.UriOf("fOrder.frm")}, {"languageId", "vb"}, {"version", 1},
                                                            {"text", std::string(kForm) + "Private Sub Extra()\r\n    Me.\r\n    mCalc.\r\nEnd Sub\r\n"}}}});
  driver_.WaitIdle();
  // The added text starts at the line whose index is the number of lines in kForm, so "Me." is one
  // further. Character 7 is four spaces and three characters, and 10 on the next line is the end
  // of "mCalc.".
  const int me = static_cast<int>(Lines(kForm).size()) + 1;
  const std::set<std::string> own = Labels(driver_.Result("textDocument/completion", Driver::At(folder_.UriOf("fOrder.frm"), me, 7)));
  // Within its own form even private members are offered. The check is for a superset, as further
  // names may be in the list.
  EXPECT_THAT(own, ::testing::IsSupersetOf({"Text1", "cmdGo", "mItem", "Form_Load", "Extra"}));
  const std::set<std::string> module = Labels(driver_.Result("textDocument/completion", Driver::At(folder_.UriOf("fOrder.frm"), me + 1, 10)));
  // Here the set must match exactly: from another component the private mCount is left out, while
  // the Type, the Enum and the constant are in it.
  EXPECT_EQ(module, (std::set<std::string>{"tPoint", "eColour", "MAX_ITEMS", "Scale2", "UseColour"}));
}

TEST_F(BinderAnswersTest, CompletionInScopeGivesThePlacesNamesAndKeywordsAtAStatementsStart) {
  const Spot at = Find("mCalc.bas", "Scale2 = result", "Scale2");
  // Character 4 is right after the indentation, where nothing is typed yet, so neither a prefix
  // nor an expression narrows the list and keywords are allowed.
  const json all = driver_.Result("textDocument/completion", Driver::At(folder_.UriOf("mCalc.bas"), std::get<1>(at), 4));
  const std::set<std::string> labels = Labels(all);
  EXPECT_THAT(labels, ::testing::IsSupersetOf({"factor", "offset", "pt", "result", "mCount", "MAX_ITEMS", "Scale2", "UseColour",
                                               "mCalc", "cItem", "fOrder", "ecRed", "Dim", "ReDim", "If"}));
  EXPECT_EQ(labels.count("total"), 0u);  // a local of another procedure
  EXPECT_EQ(labels.count("c"), 0u);
  EXPECT_EQ(labels.count("mAmount"), 0u);  // private to its class
  // A prefix: only what starts with it, in any letter case.
  const json re = driver_.Result("textDocument/completion", Driver::At(folder_.UriOf("mCalc.bas"), std::get<1>(Find("mCalc.bas", "result = pt.PX", "result")), 6));
  const std::set<std::string> started = Labels(re);
  EXPECT_THAT(started, ::testing::IsSupersetOf({"result", "ReDim", "Resume", "Return"}));
  EXPECT_EQ(started.count("factor"), 0u);
  // After an expression's start, no keywords.
  const json mid = driver_.Result("textDocument/completion", Driver::At(folder_.UriOf("mCalc.bas"), std::get<1>(Find("mCalc.bas", "pt.PX = factor", "factor")), 12));
  EXPECT_EQ(Labels(mid).count("Dim"), 0u);
  EXPECT_EQ(Labels(mid).count("factor"), 1u);
}

// The calls are left unfinished on purpose, as signature help is asked for while the user types.
// They are sent as an open document and so don't touch the file on disk.
TEST_F(BinderAnswersTest, SignatureHelpByPositionAndByNamedArgument) {
  const std::string extra =
      "Public Sub Caller()\r\n"
      "    Dim n As Long\r\n"
      "    n = Scale2(1, \r\n"
      "    n = Scale2(offset:=\r\n"
      "    UseColour \r\n"
      "    n = Len(\r\n"
      "End Sub\r\n";
  driver_.Notify("textDocument/didOpen", {{"textDocument", {{"uri", folder_.UriOf("mCalc.bas")}, {"languageId", "vb"}, {"version", 1},
                                                            {"text", std::string(kModule) + extra}}}});
  driver_.WaitIdle();
  // Caller's line and its Dim come first, so the first call is two lines past the end of kModule;
  // the other calls follow one by one.
  const int first = static_cast<int>(Lines(kModule).size()) + 2;
  auto help = [&](int line, int character) {
    return driver_.Result("textDocument/signatureHelp", Driver::At(folder_.UriOf("mCalc.bas"), line, character));
  };
  // Character 18 is behind the comma and space of "    n = Scale2(1, ", so the second parameter is
  // active. Character 15 on the same line is just behind the bracket and gives the first.
  const json second = help(first, 18);
  ASSERT_TRUE(second.is_object()) << second.dump();
  EXPECT_EQ(second["signatures"][0]["label"], "Public Function Scale2(ByVal factor As Long, Optional ByVal offset As Long = 3) As Long");
  EXPECT_EQ(second["signatures"][0]["parameters"],
            (json::array({json{{"label", "ByVal factor As Long"}}, json{{"label", "Optional ByVal offset As Long = 3"}}})));
  EXPECT_EQ(second["activeParameter"], 1);
  EXPECT_EQ(help(first, 15)["activeParameter"], 0);
  // The bracket is followed by no comma, so counting would give parameter 0. The name before ":="
  // is what selects offset.
  EXPECT_EQ(help(first + 1, 23)["activeParameter"], 1);  // offset:=
  // A Sub can be called without brackets, so the space after its name is enough to ask for help.
  EXPECT_EQ(help(first + 2, 14)["signatures"][0]["label"], "Public Sub UseColour()");
  EXPECT_EQ(help(first + 3, 12), nullptr);  // an outside library's function
}

// The item from the prepare request is handed back as it came, as the protocol intends, to ask for
// callers or callees.
TEST_F(BinderAnswersTest, CallHierarchyBetweenProcedures) {
  const json items = driver_.Result("textDocument/prepareCallHierarchy", At(Find("mCalc.bas", "Public Function Scale2", "Scale2")));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["name"], "Scale2");
  // Called from UseColour (once); its own "Scale2 = result" is no call.
  const json incoming = driver_.Result("callHierarchy/incomingCalls", {{"item", items[0]}});
  ASSERT_EQ(incoming.size(), 1u);
  EXPECT_EQ(incoming[0]["from"]["name"], "UseColour");
  // The caller's ranges have no URI of their own, so one is added for Spots. They must point at
  // the call inside UseColour and not at the declaration.
  EXPECT_EQ(Spots(json::array({json{{"uri", folder_.UriOf("mCalc.bas")}, {"range", incoming[0]["fromRanges"][0]}}})),
            std::set<Spot>{Find("mCalc.bas", "mCount + Scale2(2)", "Scale2")});
  const json user = driver_.Result("textDocument/prepareCallHierarchy", At(Find("mCalc.bas", "Public Sub UseColour", "UseColour")));
  const json outgoing = driver_.Result("callHierarchy/outgoingCalls", {{"item", user[0]}});
  // UseColour also uses an Enum, a variable and locals, but only the procedure it calls may be
  // listed.
  ASSERT_EQ(outgoing.size(), 1u);
  EXPECT_EQ(outgoing[0]["to"]["name"], "Scale2");
  // The form calls the property's Let and Get: two callees of Form_Load.
  const json load = driver_.Result("textDocument/prepareCallHierarchy", At(Find("fOrder.frm", "Private Sub Form_Load", "Form_Load")));
  std::set<std::string> callees;
  for (const json& call : driver_.Result("callHierarchy/outgoingCalls", {{"item", load[0]}})) {
    // The Get and the Let share the name Amount, so the line of each is added to keep them apart
    // in the set. CStr isn't listed, as the project doesn't declare it.
    callees.insert(call["to"]["name"].get<std::string>() + "@" + std::to_string(call["to"]["selectionRange"]["start"]["line"].get<int>()));
  }
  EXPECT_EQ(callees, (std::set<std::string>{"Amount@" + std::to_string(std::get<1>(Find("cItem.cls", "Property Get Amount", "Amount"))),
                                            "Amount@" + std::to_string(std::get<1>(Find("cItem.cls", "Property Let Amount", "Amount")))}));
  // Not a procedure: no item; a stale item: no calls.
  EXPECT_EQ(driver_.Result("textDocument/prepareCallHierarchy", At(Find("mCalc.bas", "If result >", "result"))), nullptr);
  json stale = items[0];
  // The item now carries a name that doesn't belong to its place, as it might after an edit. The
  // answer is an empty list and not the calls of whatever stands there.
  stale["data"]["name"] = "Other";
  EXPECT_EQ(driver_.Result("callHierarchy/incomingCalls", {{"item", stale}}), json::array());
}

// Covers lines far past the end of the file and a character far past the end of a real line. Each
// request has its own empty answer, null or an empty list or object, and only prepareRename
// answers with an error. A client can send such positions when its text and the server's differ.
TEST_F(BinderAnswersTest, PlacesOutsideTheFilesGetEmptyAnswers) {
  const std::string uri = folder_.UriOf("mCalc.bas");
  for (const auto& [line, character] : std::vector<std::pair<int, int>>{{2147483647, 2147483647}, {2147483646, 0}, {0, 2147483647}}) {
    const json at = Driver::At(uri, line, character);
    EXPECT_EQ(driver_.Result("textDocument/declaration", at), nullptr);
    EXPECT_EQ(driver_.Result("textDocument/documentHighlight", at), json::array());
    EXPECT_EQ(driver_.Result("textDocument/prepareCallHierarchy", at), nullptr);
    EXPECT_EQ(driver_.Result("textDocument/signatureHelp", at), nullptr);
    EXPECT_EQ(driver_.Result("textDocument/completion", at)["items"].is_array(), true);
    EXPECT_EQ(driver_.Request("textDocument/prepareRename", at)["error"]["code"], kRequestFailed);
  }
  EXPECT_EQ(driver_.Result("textDocument/semanticTokens/full", {{"textDocument", Driver::Doc(folder_.UriOf("none.bas"))}}),
            (json{{"data", json::array()}}));
  EXPECT_EQ(driver_.Result("textDocument/foldingRange", {{"textDocument", Driver::Doc(folder_.UriOf("none.bas"))}}), json::array());
  // An item that isn't an object can't be read at all, so this is an error in the parameters and
  // not an empty answer.
  EXPECT_EQ(driver_.Request("callHierarchy/incomingCalls", {{"item", 3}})["error"]["code"], kInvalidParams);
}

// The two modules differ in Option Explicit, which decides whether an undeclared name is reported.
// The property pair in mStrict is there to show that a Get and a Let of one name don't count as
// declared twice, while the second "Dim k" does.
TEST(BinderDiagnosticsTest, UnknownNamesAndTwoDeclarationsOfOneNameInAScope) {
  TempFolder folder;
  folder.Write("D.vbp", "Type=Exe\r\nModule=mStrict; mStrict.bas\r\nModule=mLoose; mLoose.bas\r\nName=\"D\"\r\n");
  folder.Write("mStrict.bas",
               "Attribute VB_Name = \"mStrict\"\r\nOption Explicit\r\nPrivate mTotal As Long\r\n"
               "Public Property Get Total() As Long\r\n    Total = mTotal\r\nEnd Property\r\n"
               "Public Property Let Total(ByVal v As Long)\r\n    mTotal = v\r\nEnd Property\r\n"
               "Public Sub Run()\r\n    Dim k As Long\r\n    Dim k As Long\r\n    k = undeclared + 1\r\nEnd Sub\r\n");
  folder.Write("mLoose.bas",
               "Attribute VB_Name = \"mLoose\"\r\nPublic Sub Go()\r\n    implicitOne = 2\r\n    implicitOne = implicitOne + 1\r\nEnd Sub\r\n");
  Driver driver;
  driver.Initialize(folder.Uri());
  driver.WaitIdle();
  std::vector<std::tuple<int, int, int, std::string>> got;  // severity, line, character, code
  for (const json& d : driver.Diagnostics(folder.UriOf("mStrict.bas"))) {
    if (!d.contains("code") || !d["code"].is_string()) continue;  // the tree's
    got.emplace_back(d["severity"], d["range"]["start"]["line"], d["range"]["start"]["character"], d["code"]);
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::tuple<int, int, int, std::string>>{{1, 11, 8, "duplicate-declaration"},
                                                                      {1, 12, 8, "undeclared-variable"},
                                                                      {4, 3, 20, "unused"},
                                                                      {4, 9, 11, "unused"}}));
  // Without Option Explicit a name is declared by its first use: nothing to say but that
  // nothing calls Go.
  for (const json& d : driver.Diagnostics(folder.UriOf("mLoose.bas"))) {
    if (d.contains("code")) {
      EXPECT_EQ(d["code"], "unused") << d.dump();
    }
  }
}

// Folding ranges and semantic tokens.

TEST_F(BinderAnswersTest, FoldingRangesAreProceduresBlocksCommentsAndTheFormHeader) {
  const json ranges = driver_.Result("textDocument/foldingRange", {{"textDocument", Driver::Doc(folder_.UriOf("mCalc.bas"))}});
  std::set<std::tuple<int, int, std::string>> got;
  // A range without a kind is stored with an empty one, so a procedure's or block's fold can be
  // compared in the same way as a comment's.
  for (const json& r : ranges) got.emplace(r["startLine"], r["endLine"], r.value("kind", ""));
  const int type = std::get<1>(Find("mCalc.bas", "Public Type tPoint", "tPoint"));
  const int function = std::get<1>(Find("mCalc.bas", "Public Function Scale2", "Scale2"));
  const int sub = std::get<1>(Find("mCalc.bas", "Public Sub UseColour", "UseColour"));
  EXPECT_THAT(got, ::testing::Contains(std::make_tuple(type, type + 3, std::string())));
  EXPECT_THAT(got, ::testing::Contains(std::make_tuple(type + 4, type + 7, std::string())));  // the Enum
  // The two comment lines stand directly above the function and make a fold of their own, which
  // ends before the function's begins.
  EXPECT_THAT(got, ::testing::Contains(std::make_tuple(function - 2, function - 1, std::string("comment"))));
  EXPECT_THAT(got, ::testing::Contains(std::make_tuple(function, function + 10, std::string())));
  EXPECT_THAT(got, ::testing::Contains(std::make_tuple(sub, sub + 7, std::string())));
  const json form = driver_.Result("textDocument/foldingRange", {{"textDocument", Driver::Doc(folder_.UriOf("fOrder.frm"))}});
  // The form's header must come first in the list. It runs from the form's Begin line to its last
  // End, leaving out the VERSION line above.
  EXPECT_EQ(form[0], (json{{"startLine", 1}, {"endLine", 12}, {"kind", "region"}}));
}

// The answer is a flat list of numbers, so the test first decodes it with the legend and then
// looks tokens up by their place in the source.
TEST_F(BinderAnswersTest, SemanticTokensTypeEveryBoundNameWithTheLegendsModifiers) {
  // The type and modifier numbers in a token mean nothing without this legend, which is taken from
  // the answer to initialize so that the test doesn't fix their order.
  const json init = Driver().Initialize(folder_.Uri());
  const json legend = init["capabilities"]["semanticTokensProvider"]["legend"];
  std::vector<std::string> types = legend["tokenTypes"], modifiers = legend["tokenModifiers"];
  const json tokens = driver_.Result("textDocument/semanticTokens/full", {{"textDocument", Driver::Doc(folder_.UriOf("mCalc.bas"))}});
  const std::vector<int> data = tokens["data"];
  ASSERT_EQ(data.size() % 5, 0u);
  std::map<Spot, std::pair<std::string, std::set<std::string>>> decoded;
  int line = 0, character = 0;
  for (size_t i = 0; i < data.size(); i += 5) {
    // Each token is five numbers: lines down from the previous token, start, length, type and
    // modifiers. The start is relative only when the token is on the same line as the one before:
    // a token at character 7 followed by 0 and 9 puts the next at 16, while 1 and 9 puts it at 9
    // on the next line.
    line += data[i];
    character = data[i] == 0 ? character + data[i + 1] : data[i + 1];
    std::set<std::string> mods;
    for (size_t m = 0; m < modifiers.size(); ++m) {
      // The modifiers are a set of bits, with bit m standing for the legend's entry m, so a value
      // of 5 means entries 0 and 2.
      if (data[i + 4] & (1 << m)) mods.insert(modifiers[m]);
    }
    decoded[Spot{"mCalc.bas", line, character, character + data[i + 2]}] = {types.at(static_cast<size_t>(data[i + 3])), mods};
  }
  using Mods = std::set<std::string>;
  // A place without a token gives an empty type here, which matches none of the expectations below
  // and so fails the comparison.
  auto at = [&](const char* context, const char* word, int nth = 0) { return decoded[Find("mCalc.bas", context, word, nth)]; };
  EXPECT_EQ(at("Dim result", "result"), std::make_pair(std::string("variable"), Mods{"declaration"}));
  EXPECT_EQ(at("If result >", "result"), std::make_pair(std::string("variable"), Mods{}));
  EXPECT_EQ(at("ByVal factor", "factor"), std::make_pair(std::string("parameter"), Mods{"declaration"}));
  EXPECT_EQ(at("If result > MAX_ITEMS", "MAX_ITEMS"), std::make_pair(std::string("variable"), Mods{"readonly"}));
  EXPECT_EQ(at("Static hits", "hits"), std::make_pair(std::string("variable"), Mods{"declaration", "static"}));
  EXPECT_EQ(at("c = ecRed", "ecRed"), std::make_pair(std::string("enumMember"), Mods{"readonly"}));
  EXPECT_EQ(at("pt.PX = factor", "PX"), std::make_pair(std::string("property"), Mods{}));
  EXPECT_EQ(at("Dim pt As tPoint", "tPoint"), std::make_pair(std::string("struct"), Mods{}));
  EXPECT_EQ(at("Public Function Scale2", "Scale2"), std::make_pair(std::string("function"), Mods{"declaration"}));
  // Nothing uses the Sub: unused.
  EXPECT_EQ(at("Public Sub UseColour", "UseColour"), std::make_pair(std::string("function"), Mods{"declaration", "unused"}));
  EXPECT_EQ(decoded.count(Find("mCalc.bas", "result * Len", "Len")), 0u);  // unbound: no token
  // The range: only the tokens of its lines, the first relative to the start of the file.
  const int first = std::get<1>(Find("mCalc.bas", "If result >", "result"));
  const json ranged = driver_.Result("textDocument/semanticTokens/range",
                                     {{"textDocument", Driver::Doc(folder_.UriOf("mCalc.bas"))},
                                      {"range", {{"start", {{"line", first}, {"character", 0}}}, {"end", {{"line", first}, {"character", 99}}}}}});
  const std::vector<int> part = ranged["data"];
  // Two tokens at five numbers each make 10.
  ASSERT_EQ(part.size(), 10u);  // result and MAX_ITEMS (Done, a label, has no token)
  // With no token before it, the first token's line distance counts from the start of the file and
  // so equals its line number, even though only part of the file was asked for.
  EXPECT_EQ(part[0], first);
}

}  // namespace
}  // namespace lsp
