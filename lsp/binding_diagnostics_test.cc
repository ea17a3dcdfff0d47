// The diagnostics from binding: a table of small projects, each with every diagnostic it
// must give (and no other), for each rule and each of its exceptions; the JSON of one file;
// what an edit touches; and the server publishing them.

#include "lsp/binding_diagnostics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "lsp/lsp_test_util.h"
#include "lsp/reference_index.h"

namespace lsp {
namespace {

// An aggregate whose last two fields have defaults, so a case can give just a name and code in
// braces. WriteProject reads `controls` only for forms and user controls, and `exposed` only for
// classes; set on another kind of file they change nothing.
struct File {
  std::string name;  ///< mA.bas, cItem.cls, fMain.frm, ucGauge.ctl
  // Without a final line break: WriteProject adds one after the code, so a case's last line needs
  // no \n.
  std::string code;  ///< lines joined by \n (written with CR LF)
  std::string controls = "";  ///< a form's or user control's Begin ... End blocks
  bool exposed = false;       ///< a class's VB_Exposed
};

// Puts a CR before each LF it meets and does not look at what precedes it, so the input must use
// bare \n: text that already has CR LF would come out as CR CR LF.
std::string CrLf(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
}

// Cuts at the first dot, and the result serves as both the module's VB_Name and its name in the
// .vbp: "mA.bas" gives mA, which is why diagnostics' messages can say "of mA". A name without a
// dot comes back whole, as find() then gives npos.
std::string Stem(const std::string& file) { return file.substr(0, file.find('.')); }

/// The project written into the folder: its .vbp (Type=`type`) and each file with the
/// header and attributes its kind has.
std::string WriteProject(const TempFolder& folder, const std::string& type, const std::vector<File>& files) {
  std::string vbp = "Type=" + type + "\n";
  for (const File& f : files) {
    const std::string name = Stem(f.name);
    // "cItem.cls" gives "cls". Whatever is neither bas nor cls falls to the last branch and is
    // written as a form or a user control, so a new kind of file needs a branch of its own.
    const std::string ext = f.name.substr(f.name.find('.') + 1);
    std::string text;
    if (ext == "bas") {
      vbp += "Module=" + name + "; " + f.name + "\n";
      text = "Attribute VB_Name = \"" + name + "\"\n";
    } else if (ext == "cls") {
      vbp += "Class=" + name + "; " + f.name + "\n";
      text = "VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1  'True\nEND\nAttribute VB_Name = \"" + name +
             "\"\nAttribute VB_GlobalNameSpace = False\nAttribute VB_Creatable = True\n"
             "Attribute VB_PredeclaredId = False\nAttribute VB_Exposed = " + (f.exposed ? "True" : "False") + "\n";
    } else {
      // The two kinds share a layout and differ in the attributes: a form is predeclared and not
      // exposed, a user control is creatable and exposed. Eight header lines come before the code,
      // plus those in `controls`.
      const bool form = ext == "frm";
      vbp += (form ? "Form=" : "UserControl=") + f.name + "\n";
      text = "VERSION 5.00\nBegin VB." + std::string(form ? "Form " : "UserControl ") + name + "\n" + f.controls +
             "End\nAttribute VB_Name = \"" + name + "\"\nAttribute VB_GlobalNameSpace = False\n"
             "Attribute VB_Creatable = " + (form ? "False" : "True") + "\nAttribute VB_PredeclaredId = " +
             (form ? "True" : "False") + "\nAttribute VB_Exposed = " + (form ? "False" : "True") + "\n";
    }
    // The conversion runs over the header, the controls and the code together, so the pieces can
    // be joined with plain \n up to here.
    folder.Write(f.name, CrLf(text + f.code + "\n"));
  }
  vbp += "Name=\"P\"\n";
  // The file name is fixed, so a second call on the same folder replaces the project. The ActiveX
  // test relies on this to change only the project's type, and the test of two projects writes its
  // own P.vbp over this one.
  folder.Write("P.vbp", CrLf(vbp));
  return (folder.Path() / "P.vbp").string();
}

// Analyses the project and wraps it as the single state of a new index. Null when the analysis
// fails, so each caller asserts the pointer before it goes through it.
std::unique_ptr<BinderIndex> Bind(const std::string& vbp) {
  std::string error;
  auto analysed = AnalyseProjectFile(vbp, host::ReadOptions{}, 1, error);
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not compile
  // in a function that returns one. The failure is recorded here with its error text, and the null
  // return below stops the caller.
  EXPECT_TRUE(analysed) << error;
  if (!analysed) return nullptr;
  return std::make_unique<BinderIndex>(std::vector<std::shared_ptr<const ProjectState>>{StateOf(std::move(analysed))}, 1);
}

/// Every diagnostic of the project as "file:line code(severity) name" (file lines from 1;
/// the name as written at the diagnostic's place).
std::vector<std::string> Described(const BinderIndex& index) {
  std::vector<std::string> out;
  // Made once, before the loop: the constructor works through the whole binding, and its result
  // serves each component.
  const BindingDiagnostics diagnostics(index);
  for (std::int32_t c = 0; c < static_cast<std::int32_t>(index.Symbols().components.size()); ++c) {
    const std::string file = std::filesystem::path(index.Symbols().components[static_cast<size_t>(c)].filePath).filename().string();
    for (const BindingDiagnostic& d : diagnostics.Of(c)) {
      const std::string_view line = index.LineText(c, d.place);
      size_t from = 0;
      // Columns count from 1, so this steps column - 1 characters in and stops at the end of the
      // line, which keeps substr from throwing on a place past it. For "Private Sub Helper()" the
      // name is at column 13: `from` ends at 12 and a length of 6 cuts out Helper. If place and
      // length were off, the wrong text would show up in the failure.
      for (int k = 1; k < d.place.column && from < line.size(); ++k) ++from;  // ASCII cases
      out.push_back(file + ":" + std::to_string(d.place.fileLine) + " " + d.code + "(" +
                    std::to_string(static_cast<int>(d.severity)) + ") " + std::string(line.substr(from, static_cast<size_t>(d.length))));
    }
  }
  // Sorted as text and not by line number: "mA.bas:10 ..." comes before "mA.bas:5 ...". The
  // expected lists go through the same sort, so this only has to be the same on both sides.
  std::sort(out.begin(), out.end());
  return out;
}

// One project and its full outcome. An expected line missing from the result fails the test, and
// so does a diagnostic nobody listed, so code added to a case must be used or have its own line in
// `expected`.
struct Case {
  // Becomes the test's name suffix through the generator at the end of the table, so it must be
  // unique and hold only letters, digits and underscores, as GoogleTest requires.
  const char* name;
  // The value written after Type= in the .vbp. "OleDll" is what lets public members of an exposed
  // class go unreported; under "Exe" the same class is reported.
  std::string type;
  std::vector<File> files;
  // Each as "file:line code(severity) name", the form Described() builds. The table may list them
  // in another order, since the test sorts a copy before comparing.
  std::vector<std::string> expected;  ///< sorted
};

class BindingDiagnosticsCase : public ::testing::TestWithParam<Case> {};

TEST_P(BindingDiagnosticsCase, GivesExactlyTheseDiagnostics) {
  const Case& c = GetParam();
  TempFolder folder;
  const auto index = Bind(WriteProject(folder, c.type, c.files));
  ASSERT_TRUE(index);
  // A copy, because GetParam() gives a const reference to the shared parameter.
  std::vector<std::string> expected = c.expected;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Described(*index), expected);
}

// Declares the control that makes Command1_MouseDown an event handler and not an unused Sub. Its
// two lines push a form's first code line from 9 to 11, which the line numbers in the tests that
// use it include.
const char* const kForm = "   Begin VB.CommandButton Command1\n   End\n";

// The files' first code line is line 2 of a module, 10 of a class and 9 of a form or user
// control (after its controls' lines): each case's expected lines count that way.
INSTANTIATE_TEST_SUITE_P(
    Rules, BindingDiagnosticsCase,
    ::testing::Values(
        // Unused.
        Case{"UnusedPrivateSubLocalAndParameter", "Exe",
             {{"mA.bas", "Sub Main()\n    Run 1, 2\nEnd Sub\nPrivate Sub Run(ByVal a As Long, ByVal b As Long)\n"
                         "    Dim x As Long, y As Long\n    Const k = 3\n    y = a\nEnd Sub\nPrivate Sub Helper()\nEnd Sub"}},
             {"mA.bas:10 unused(4) Helper", "mA.bas:5 unused(4) b", "mA.bas:6 unused(4) x", "mA.bas:7 unused(4) k"}},
        Case{"UnusedModuleLevelVariableConstantAndDeclare", "Exe",
             {{"mA.bas", "Private mUsed As Long\nPrivate mIdle As Long\nPublic Const LIMIT = 3\n"
                         "Private Declare Function GetTickCount Lib \"kernel32\" () As Long\nSub Main()\n    mUsed = 1\nEnd Sub"}},
             {"mA.bas:3 unused(4) mIdle", "mA.bas:4 unused(4) LIMIT", "mA.bas:5 unused(4) GetTickCount"}},
        Case{"AFunctionThatOnlyAssignsItsResultOrCallsItselfIsUnused", "Exe",
             {{"mA.bas", "Private Function Twice(ByVal n As Long) As Long\n    Twice = n * 2\nEnd Function\n"
                         "Private Function Down(ByVal n As Long) As Long\n    If n > 0 Then Down = Down(n - 1)\nEnd Function"}},
             {"mA.bas:2 unused(4) Twice", "mA.bas:5 unused(4) Down"}},
        Case{"APropertyOnceAtItsFirstAccessorAndUsedByAnyAccessor", "Exe",
             {{"mA.bas", "Private mV As Long\nSub Main()\n    Size = 2\nEnd Sub\n"
                         "Property Get Size() As Long\n    Size = mV\nEnd Property\nProperty Let Size(ByVal v As Long)\n    mV = v\nEnd Property\n"
                         "Property Get Idle() As Long\nEnd Property\nProperty Let Idle(ByVal v As Long)\nEnd Property"}},
             {"mA.bas:12 unused(4) Idle", "mA.bas:14 unused(4) v"}},
        Case{"ATypeOrEnumIsUsedByItsFieldsOrMembers", "Exe",
             {{"mA.bas", "Private Enum eColour\n    ecRed\nEnd Enum\nPrivate Type tPoint\n    X As Long\nEnd Type\n"
                         "Private Type tIdle\n    Y As Long\nEnd Type\nSub Main()\n    Debug.Print ecRed\nEnd Sub"}},
             {"mA.bas:8 unused(4) tIdle", "mA.bas:5 unused(4) tPoint"}},
        Case{"EventHandlersOfControlsTheFormAndWithEventsVariablesAndTheirParameters", "Exe",
             {{"fMain.frm",
               "Private WithEvents mItem As cItem\nPrivate Sub Form_Load()\n    Set mItem = New cItem\nEnd Sub\n"
               "Private Sub Command1_MouseDown(Button As Integer, Shift As Integer, X As Single, Y As Single)\nEnd Sub\n"
               "Private Sub mItem_Changed(ByVal v As Long)\nEnd Sub",
               kForm},
              {"cItem.cls", "Public Event Changed(ByVal v As Long)\nPrivate Sub Class_Initialize()\nEnd Sub\n"
                            "Public Sub Touch()\n    RaiseEvent Changed(1)\nEnd Sub"}},
             {"cItem.cls:13 unused(4) Touch"}},
        Case{"InterfaceImplementationsAndTheInterfacesParameters", "Exe",
             {{"IShape.cls", "Public Sub Draw(ByVal hdc As Long)\nEnd Sub"},
              {"cSquare.cls", "Implements IShape\nImplements IOutside\nPrivate Sub IShape_Draw(ByVal hdc As Long)\nEnd Sub\n"
                              "Private Sub IOutside_Run(ByVal n As Long)\nEnd Sub"}},
             {}},
        Case{"PublicMembersOfAPublicClassInAnActiveXProjectAndTheirParameters", "OleDll",
             {{"cApi.cls", "Public Function Area(ByVal w As Long) As Long\nEnd Function\nPublic mCount As Long\n"
                           "Private Sub Helper()\nEnd Sub\nFriend Sub Inner()\nEnd Sub",
               "", true},
              {"cHidden.cls", "Public Sub NotSeen()\nEnd Sub"},
              {"mA.bas", "Public Sub InModule()\nEnd Sub"}},
             {"cApi.cls:13 unused(4) Helper", "cApi.cls:15 unused(4) Inner", "cHidden.cls:10 unused(4) NotSeen",
              "mA.bas:2 unused(4) InModule"}},
        Case{"ThePublicClassInAnExeProjectIsReported", "Exe",
             {{"cApi.cls", "Public Function Area(ByVal w As Long) As Long\nEnd Function", "", true}},
             {"cApi.cls:10 unused(4) Area", "cApi.cls:10 unused(4) w"}},
        Case{"NamesCalledLateBoundMemberIdsSubMainCallbacksAndDesignTimeProperties", "Exe",
             {{"mA.bas", "Private Declare Function EnumWindows Lib \"user32\" (ByVal f As Long, ByVal p As Long) As Long\n"
                         "Sub Main()\n    Dim o As Object\n    Set o = New cItem\n    o.Refresh2\n    EnumWindows AddressOf EachWindow, 0\nEnd Sub\n"
                         "Public Function EachWindow(ByVal hwnd As Long, ByVal lParam As Long) As Long\n    EachWindow = 1\nEnd Function"},
              {"cItem.cls", "Public Sub Refresh2()\nEnd Sub\nPublic Function NewEnum() As IUnknown\nAttribute NewEnum.VB_UserMemId = -4\n"
                            "End Function"},
              {"ucGauge.ctl", "Public Property Get Maximum() As Long\nEnd Property\nPublic Sub Idle()\nEnd Sub"}},
             {"ucGauge.ctl:11 unused(4) Idle"}},
        // Undeclared and unknown names.
        Case{"UnderOptionExplicitAVariableNotDeclaredAndAnUnknownSub", "Exe",
             {{"mA.bas", "Option Explicit\nSub Main()\n    total = 1\n    Missing 2\n    Debug.Print Gone(3) + MsgBox(\"x\")\nEnd Sub"}},
             {"mA.bas:4 undeclared-variable(1) total", "mA.bas:5 unknown-name(1) Missing", "mA.bas:6 unknown-name(1) Gone"}},
        Case{"WithoutOptionExplicitANameDeclaresItselfButAnUnknownSubIsAWarning", "Exe",
             {{"mA.bas", "Sub Main()\n    total = 1\n    total = total + 1\n    Missing total\nEnd Sub"}},
             {"mA.bas:5 unknown-name(2) Missing"}},
        Case{"AnUnknownMemberOfAKnownTypeOnceForAChainAndNothingLateBoundOrFromALibrary", "Exe",
             {{"mA.bas", "Option Explicit\nSub Main()\n    Dim c As New cItem, o As Object\n    c.NoSuch\n    nowhere.Foo.Bar = 1\n"
                         "    o.Anything 1\n    MsgBox Len(\"x\")\nEnd Sub"},
              {"cItem.cls", "Public Sub Known()\nEnd Sub"}},
             {"cItem.cls:10 unused(4) Known", "mA.bas:5 unknown-name(1) NoSuch", "mA.bas:6 undeclared-variable(1) nowhere"}},
        // Two declarations of one name in one scope.
        Case{"TwoDeclarationsInAProcedureAndAtModuleLevel", "Exe",
             {{"mA.bas", "Private Total As Long\nSub Main()\n    Dim k As Long\n    Dim k As Long\n    Total = k + Total\nEnd Sub\n"
                         "Private Sub Total()\nEnd Sub\nPrivate Sub Pair(ByVal n As Long)\n    Dim n As Long\nEnd Sub"}},
             {"mA.bas:10 unused(4) Pair", "mA.bas:10 unused(4) n", "mA.bas:11 duplicate-declaration(1) n", "mA.bas:5 duplicate-declaration(1) k",
              "mA.bas:8 duplicate-declaration(1) Total"}},
        Case{"NotTheAccessorsOfOnePropertyNorInABranchOfIfThatIsOff", "Exe",
             {{"mA.bas", "#Const WIDE = 0\n#If WIDE Then\nPrivate mSize As Double\n#Else\nPrivate mSize As Long\n#End If\n"
                         "Sub Main()\n    Size = Size + mSize\nEnd Sub\nProperty Get Size() As Long\nEnd Property\n"
                         "Property Let Size(ByVal v As Long)\n    mSize = v\nEnd Property\nProperty Get Size() As Long\nEnd Property"}},
             {"mA.bas:16 duplicate-declaration(1) Size"}}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// Fixes the whole JSON of one file, so that a field added, dropped or renamed shows here. The
// duplicate is reported at the second Dim, with the first as its related information, and the
// unused Sub has a tag but no related information.
TEST(BindingDiagnosticsTest, TheJsonHasRangeSeverityCodeTagsAndTheOtherDeclaration) {
  TempFolder folder;
  const auto index = Bind(WriteProject(folder, "Exe", {{"mA.bas", "Sub Main()\n    Dim k As Long\n    Dim k As Long\n    k = 1\nEnd Sub\nSub Idle()\nEnd Sub"}}));
  ASSERT_TRUE(index);
  const std::string key = FileKey((folder.Path() / "mA.bas").string());
  const json got = BindingDiagnostics(*index).Json(key, PositionEncoding::kUtf16);
  const std::string uri = UriOfPath(CanonicalPath((folder.Path() / "mA.bas").string()));
  auto range = [](int line, int from, int to) {
    return json{{"start", {{"line", line}, {"character", from}}}, {"end", {{"line", line}, {"character", to}}}};
  };
  // The parentheses around the expected value keep the preprocessor from splitting the macro's
  // argument at the commas inside the braces. json::array is spelled out because a braced list of
  // string-led pairs would otherwise become an object.
  EXPECT_EQ(got, (json::array({
                     {{"range", range(3, 8, 9)},
                      {"severity", 1},
                      {"source", "plixo"},
                      {"code", "duplicate-declaration"},
                      {"message", "k is declared twice in this scope: local variable on line 3 and local variable on line 4"},
                      {"relatedInformation", json::array({{{"location", {{"uri", uri}, {"range", range(2, 8, 9)}}},
                                                           {"message", "the other declaration of k"}}})}},
                     {{"range", range(6, 4, 8)},
                      {"severity", 4},
                      {"source", "plixo"},
                      {"code", "unused"},
                      {"message", "Idle: nothing uses it (Public Sub of mA)"},
                      {"tags", json::array({1})}},
                 })));
  // The overload for several files has an entry for each key it was asked for: one the binding
  // does not hold gets an empty array and is not left out of the map.
  EXPECT_EQ(BindingDiagnostics(*index).Json(std::set<std::string>{key, "none"}, PositionEncoding::kUtf16),
            (std::map<std::string, json>{{key, got}, {"none", json::array()}}));
}

// Checks the wording, which the table of cases does not see. mA has Option Explicit and mB has
// not, so the same unknown call, Missing, is worded with and without the suffix.
TEST(BindingDiagnosticsTest, TheMessagesOfTheNameRules) {
  TempFolder folder;
  const auto index = Bind(WriteProject(
      folder, "Exe",
      {{"mA.bas", "Option Explicit\nSub Main()\n    Dim c As New cItem\n    total = 1\n    Missing 2\n    c.NoSuch\nEnd Sub"},
       {"mB.bas", "Sub Go()\n    Missing 2\nEnd Sub"},
       {"cItem.cls", "Public Sub Known()\nEnd Sub"}}));
  ASSERT_TRUE(index);
  std::vector<std::string> messages;
  for (const char* file : {"mA.bas", "mB.bas"}) {
    // Json() returns by value and the loop keeps that result alive. The temporary
    // BindingDiagnostics is gone before the first round, which is fine as the JSON holds nothing
    // of it.
    for (const json& d : BindingDiagnostics(*index).Json(FileKey((folder.Path() / file).string()), PositionEncoding::kUtf16)) {
      // Go in mB is unused and would add a message of its own. The rest is compared unsorted, so
      // the test also depends on each file's diagnostics coming in the order of its code.
      if (d["code"] != "unused") messages.push_back(d["message"]);
    }
  }
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "total: the variable is not declared (Option Explicit)",
                          "Missing: no declaration of this name is in scope here (Option Explicit)",
                          "NoSuch: what stands before the dot has no member of this name (Option Explicit)",
                          "Missing: no declaration of this name is in scope here"}));
}

// One module belongs to two projects: the first calls Helper, the second calls Spare. A file has
// one list of diagnostics, so each of these must count as used although the other project does not
// use it, which leaves only Idle.
TEST(BindingDiagnosticsTest, InAFileOfTwoProjectsUnusedIsWhatNeitherUses) {
  TempFolder one, two;
  const std::string shared = "Public Sub Helper()\nEnd Sub\nPublic Sub Spare()\nEnd Sub\nPublic Sub Idle()\nEnd Sub";
  WriteProject(one, "Exe", {{"mShared.bas", shared}, {"mMain.bas", "Sub Main()\n    Helper\nEnd Sub"}});
  WriteProject(two, "Exe", {{"mOther.bas", "Sub Main()\n    Spare\nEnd Sub"}});
  // Must come after the WriteProject call above, whose P.vbp lists only mOther. This one replaces
  // it and names the first folder's mShared.bas by its full path, so both projects hold the very
  // same file and not two copies with equal text.
  two.Write("P.vbp", CrLf("Type=Exe\nModule=mShared; " + (one.Path() / "mShared.bas").string() + "\nModule=mOther; mOther.bas\nName=\"Q\"\n"));
  std::vector<std::shared_ptr<const ProjectState>> states;
  for (const TempFolder* f : {&one, &two}) {
    std::string error;
    auto analysed = AnalyseProjectFile((f->Path() / "P.vbp").string(), host::ReadOptions{}, 1, error);
    ASSERT_TRUE(analysed) << error;
    states.push_back(StateOf(std::move(analysed)));
  }
  // Both states go into one index; with an index for each project, the rule across projects could
  // not be seen.
  const BinderIndex index(states, 1);
  const json got = BindingDiagnostics(index).Json(FileKey((one.Path() / "mShared.bas").string()), PositionEncoding::kUtf16);
  // Fatal, so that the next line does not index an empty array; the dump shows what came instead.
  ASSERT_EQ(got.size(), 1u) << got.dump();
  EXPECT_EQ(got[0]["message"], "Idle: nothing uses it (Public Sub of mShared)");
}

// Each class or module stands for one reason to be touched: mB declares the Helper that mA calls,
// cItem has a public member named as the late-bound o.Poke, and cOther has no link to mA and must
// stay out.
TEST(BindingDiagnosticsTest, AnEditTouchesItsFileWhatItBindsToAndWhatItCallsLateBound) {
  TempFolder folder;
  const auto index = Bind(WriteProject(
      folder, "Exe",
      {{"mA.bas", "Sub Main()\n    Dim o As Object\n    Helper\n    o.Poke\nEnd Sub"},
       {"mB.bas", "Public Sub Helper()\nEnd Sub"},
       {"cItem.cls", "Public Sub Poke()\nEnd Sub"},
       {"cOther.cls", "Public Sub Alone()\nEnd Sub"}}));
  ASSERT_TRUE(index);
  std::map<std::string, std::int32_t> component;
  for (std::int32_t c = 0; c < static_cast<std::int32_t>(index->Symbols().components.size()); ++c) {
    // Keyed by component name. The lookups below use operator[], which gives 0 for a name that is
    // not there, so a misspelt name would quietly stand for the first component.
    component[index->Symbols().components[static_cast<size_t>(c)].name] = c;
  }
  EXPECT_EQ(ComponentsTouchedBy(*index, {component["mA"]}),
            (std::set<std::int32_t>{component["mA"], component["mB"], component["cItem"]}));
  // With no names bound elsewhere and no late-bound calls, the set is just the component that was
  // passed in.
  EXPECT_EQ(ComponentsTouchedBy(*index, {component["cOther"]}), (std::set<std::int32_t>{component["cOther"]}));
}

// Two calls on the same tree list. When the binding holds the file, the "nothing uses it" hint
// goes, the other entry stays and the binding's come last; when it does not, the tree's list comes
// back as it was.
TEST(BindingDiagnosticsTest, TheTreesUnusedHintsGiveWayToTheBindingsWhereItHoldsTheFile) {
  const json tree = json::array({{{"severity", 4}, {"message", "Form_Load (Private): nothing uses it"}},
                                 {{"severity", 3}, {"message", "a duplicate"}}});
  const json binding = json::array({{{"severity", 4}, {"code", "unused"}, {"message", "x"}}});
  EXPECT_EQ(WithBindingDiagnostics(tree, binding, true), json::array({tree[1], binding[0]}));
  EXPECT_EQ(WithBindingDiagnostics(tree, json::array(), false), tree);
}

TEST(BindingDiagnosticsTest, TheServerPublishesThemWithTheTreesMarks) {
  TempFolder folder;
  WriteProject(folder, "Exe",
               {{"fMain.frm", "Option Explicit\nPrivate Sub Form_Load()\n    total = 1\nEnd Sub\nPrivate Sub Spare(ByVal n As Long)\nEnd Sub", kForm}});
  // The server finds the project by the folder given at Initialize, so the files must be on disk
  // before it. WaitIdle comes before reading what was published, or the list could still be
  // incomplete.
  Driver driver;
  driver.Initialize(folder.Uri());
  driver.WaitIdle();
  std::vector<std::tuple<int, int, int, std::string>> got;  // line, character, severity, code
  for (const json& d : driver.Diagnostics(folder.UriOf("fMain.frm"))) {
    got.emplace_back(d["range"]["start"]["line"], d["range"]["start"]["character"], d["severity"], d.value("code", ""));
  }
  // Form_Load, which the tree finds once, is a handler: no hint for it.
  EXPECT_EQ(got, (std::vector<std::tuple<int, int, int, std::string>>{
                     {12, 4, 1, "undeclared-variable"}, {14, 12, 4, "unused"}, {14, 24, 4, "unused"}}));
}

TEST(BindingDiagnosticsTest, AProjectThatBecomesAnActiveXProjectNoLongerReportsItsExposedMembers) {
  TempFolder folder;
  // Spare is the member under test: public, in an exposed class, called by nobody. Only the
  // project's type decides whether it is reported.
  const std::vector<File> files{{"mA.bas", "Sub Main()\nEnd Sub"},
                                {"cItem.cls", "Option Explicit\nPublic Sub Spare()\nEnd Sub", "", true}};
  WriteProject(folder, "Exe", files);
  Driver driver;
  driver.Initialize(folder.Uri());
  driver.WaitIdle();
  const auto unused = [&] {
    int count = 0;
    // Adds the comparison's result, 1 for an unused diagnostic and 0 for another.
    for (const json& d : driver.Diagnostics(folder.UriOf("cItem.cls"))) count += d.value("code", "") == "unused";
    return count;
  };
  ASSERT_EQ(unused(), 1);
  // The .vbp now makes an ActiveX DLL: someone outside may call cItem.Spare.
  WriteProject(folder, "OleDll", files);
  // Type 2 is the protocol's "changed". Only the .vbp is announced, and cItem.cls is written again
  // with the same text, so its diagnostics have to change through the project alone.
  driver.Notify("workspace/didChangeWatchedFiles", {{"changes", {{{"uri", folder.UriOf("P.vbp")}, {"type", 2}}}}});
  driver.WaitIdle();
  EXPECT_EQ(unused(), 0);
}

// The file that is edited and the one whose diagnostics change are not the same: mB is neither
// opened nor edited, yet its list must follow what mA calls, in both directions.
TEST(BindingDiagnosticsTest, AnEditOfOneFileChangesWhatAnotherFileReportsUnused) {
  TempFolder folder;
  WriteProject(folder, "Exe",
               {{"mA.bas", "Option Explicit\nSub Main()\nEnd Sub"},
                {"mB.bas", "Option Explicit\nPublic Sub Helper()\nEnd Sub"}});
  Driver driver;
  driver.Initialize(folder.Uri());
  driver.WaitIdle();
  // The start lines, from 0, of the unused declarations in a file's latest diagnostics; callers
  // look only at how many there are.
  const auto unused = [&](const std::string& file) {
    std::vector<int> lines;
    for (const json& d : driver.Diagnostics(folder.UriOf(file))) {
      if (d.value("code", "") == "unused") lines.push_back(d["range"]["start"]["line"]);
    }
    return lines;
  };
  ASSERT_EQ(unused("mB.bas").size(), 1u);
  // mA starts calling mB.Helper; mB's text stays the same.
  const std::string uri = folder.UriOf("mA.bas");
  // Read back from disk, so it has the header and CR LF line ends, and opening the document with
  // it changes nothing yet.
  const std::string before = folder.Read("mA.bas");
  driver.Notify("textDocument/didOpen", {{"textDocument", {{"uri", uri}, {"languageId", "vb"}, {"version", 1}, {"text", before}}}});
  std::string after = before;
  // Replacing zero characters inserts. The first "End Sub" starts the line that closes Main, so
  // the call lands on a line of its own inside the procedure; it brings its own CR LF to match the
  // rest of the text.
  after.replace(after.find("End Sub"), 0, "    Helper\r\n");
  // A content change without a range replaces the whole document, so the full new text is sent.
  // The version goes up with each change.
  driver.Notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", 2}}}, {"contentChanges", {{{"text", after}}}}});
  driver.WaitIdle();
  EXPECT_THAT(unused("mB.bas"), ::testing::IsEmpty());
  // And back: Helper is unused again.
  driver.Notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", 3}}}, {"contentChanges", {{{"text", before}}}}});
  driver.WaitIdle();
  // The harder direction: after this edit mA no longer names anything in mB, so only the binding
  // from before the update can tell that mB must be computed again.
  EXPECT_EQ(unused("mB.bas").size(), 1u);
}

}  // namespace
}  // namespace lsp

namespace lsp {
namespace {

// Checks that a second answer of the server agrees with the diagnostics on what is unused. It
// differs in one point: a property is reported once, at its first accessor, but here each
// accessor's declaration is marked.
TEST(BindingDiagnosticsTest, SemanticTokensMarkUnusedWhatTheDiagnosticsCallUnused) {
  TempFolder folder;
  WriteProject(folder, "Exe",
               {{"fMain.frm",
                 "Private Sub Form_Load()\nEnd Sub\nPrivate Sub Spare(ByVal n As Long)\nEnd Sub\n"
                 "Property Get Idle() As Long\nEnd Property\nProperty Let Idle(ByVal v As Long)\nEnd Property",
                 kForm}});
  Driver driver;
  driver.Initialize(folder.Uri());
  driver.WaitIdle();
  // A flat list of five numbers for each token: line delta, character delta, length, type and
  // modifier bits.
  const std::vector<int> data =
      driver.Result("textDocument/semanticTokens/full", {{"textDocument", Driver::Doc(folder.UriOf("fMain.frm"))}})["data"];
  std::map<std::pair<int, int>, bool> unused;  // (line, character) of each declaration -> unused
  int line = 0, character = 0;
  // Comparing i + 4 with the size, and not i with size() - 4, keeps the unsigned arithmetic from
  // wrapping on an empty list.
  for (size_t i = 0; i + 4 < data.size(); i += 5) {
    line += data[i];
    // The character is relative to the previous token only while the line stays the same, and
    // counts from the line's start otherwise. Standing at character 12, deltas of 0 and 12 lead to
    // 24, while deltas of 2 and 13 lead to 13. Tokens of no interest must be added up too, or
    // later positions would drift.
    character = data[i] == 0 ? character + data[i + 1] : data[i + 1];
    // Bit 1 marks a declaration and bit 8 an unused one. Uses of a name are skipped, so the map
    // holds declarations only, the used ones included as false; a handler wrongly marked would
    // therefore fail the comparison.
    if (data[i + 4] & 1) unused[{line, character}] = (data[i + 4] & 8) != 0;
  }
  EXPECT_EQ(unused, (std::map<std::pair<int, int>, bool>{
                        {{1, 14}, false},   // the form
                        {{2, 26}, false},   // Command1: a control
                        {{10, 12}, false},  // Form_Load: a handler
                        {{12, 12}, true},   // Spare
                        {{12, 24}, true},   // n
                        {{14, 13}, true},   // Property Get Idle
                        {{16, 13}, true},   // Property Let Idle: the same property
                        {{16, 24}, true}}));  // v
}

}  // namespace
}  // namespace lsp
