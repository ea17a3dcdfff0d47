/*
 * Checks what the uses of names in small VB6 modules bind to. Most rules are rows of a table: a
 * row's modules become one project, Bound binds it, and What describes the declaration behind one
 * use, which is compared with the expected text. A use is found by module, code line, word and its
 * occurrence on that line, so editing a module's text can move the use a row asks about. The tests
 * after the tables look at what a description does not show: kinds of use, declarations, places,
 * groups of projects and rebinding by Update.
 */
#include "binder/binder.h"

#include <gtest/gtest.h>

#include "binder/binder_test_util.h"

namespace binder {
namespace {

using testing::Bound;
using testing::Module;
using testing::Project;

const char kForm[] =
    "VERSION 5.00\n"
    "Begin VB.Form frmMain \n"
    "   Caption = \"Main\"\n"
    "   Begin VB.TextBox txtName \n"
    "      Text = \"\"\n"
    "   End\n"
    "   Begin VB.CommandButton cmdGo \n"
    "      Index = 0\n"
    "      BeginProperty Font \n"
    "         Name = \"Arial\"\n"
    "      EndProperty\n"
    "   End\n"
    "   Begin VB.CommandButton cmdGo \n"
    "      Index = 1\n"
    "   End\n"
    "   Begin VB.Frame fraBox \n"
    "      Begin VB.Label lblInner \n"
    "      End\n"
    "   End\n"
    "End\n";

/// One binding rule: the modules, the use asked about and what it binds to.
struct Case {
  // Names the row in a failure, both through PrintTo and as the message of the check.
  const char* rule;
  std::vector<Module> modules;
  const char* module;  // where the use is
  // Counts from 1 in the module's code alone: the lines of a form's header and the attribute lines
  // are left out.
  int line;
  const char* word;
  // The occurrence of the word on the line, from 0. In "p.Size = Size", 0 is the field after the
  // dot and 1 is the parameter.
  int nth;
  // For a bound use, the kind of declaration and its path, as in "variable mUse.S.X" for a local
  // of S. For an unbound one, "unbound" and the reason. "no reference" means that nothing was
  // recorded at that spot, which is not the same as an unbound name.
  const char* expected;  // Bound::Describe
};

// GoogleTest finds this by the argument's type, so it has to stay in Case's namespace. Without it
// a failing row would be printed as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.rule; }

// Holds no state, so the rows do not affect each other. Both tables below instantiate this one
// suite and are told apart by their prefixes.
class BindingTest : public ::testing::TestWithParam<Case> {};

TEST_P(BindingTest, BindsAsTheLanguageDoes) {
  const Case& c = GetParam();
  Project p;
  // Only the modules are set. The project keeps its default name, which has to be P for the rows
  // that write P.mGlobals or P.ucGauge.
  p.modules = c.modules;
  Bound b({p});
  EXPECT_EQ(b.What(c.module, c.line, c.word, c.nth), c.expected) << c.rule;
}

const Module kPublicX{"mGlobals", vbide::kStdModule, "Option Explicit\nPublic X As Long\nPublic Function Twice(ByVal n As Long) As Long\n  Twice = n * 2\nEnd Function"};

INSTANTIATE_TEST_SUITE_P(
    Rules, BindingTest,
    ::testing::Values(
        // Shadowing: a local over a module variable over a public one.
        Case{"a local shadows the module's and the public X",
             {kPublicX, {"mUse", vbide::kStdModule, "Option Explicit\nPrivate X As Long\nSub S()\n  Dim X As Long\n  X = 1\nEnd Sub\nSub T()\n  X = 2\nEnd Sub"}},
             "mUse", 5, "X", 0, "variable mUse.S.X"},
        Case{"the module's X shadows the public one",
             {kPublicX, {"mUse", vbide::kStdModule, "Option Explicit\nPrivate X As Long\nSub S()\n  Dim X As Long\n  X = 1\nEnd Sub\nSub T()\n  X = 2\nEnd Sub"}},
             "mUse", 8, "X", 0, "variable mUse.X"},
        Case{"a public variable of another module",
             {kPublicX, {"mUse", vbide::kStdModule, "Option Explicit\nSub T()\n  X = 2\nEnd Sub"}},
             "mUse", 3, "X", 0, "variable mGlobals.X"},
        Case{"Module.Member", {kPublicX, {"mUse", vbide::kStdModule, "Sub T()\n  mGlobals.X = mGlobals.Twice(2)\nEnd Sub"}},
             "mUse", 2, "Twice", 0, "function mGlobals.Twice"},
        Case{"a function's own name inside it is its result",
             {kPublicX}, "mGlobals", 4, "Twice", 0, "function mGlobals.Twice"},
        Case{"a parameter", {kPublicX}, "mGlobals", 4, "n", 0, "parameter mGlobals.Twice.n"},
        // A parameter and a Type field of one name.
        Case{"a parameter beside a Type field of its name: the parameter",
             {{"mT", vbide::kStdModule, "Public Type Pt\n  Size As Long\nEnd Type\nSub S(Size As Long)\n  Dim p As Pt\n  p.Size = Size\nEnd Sub"}},
             "mT", 6, "Size", 1, "parameter mT.S.Size"},
        Case{"a parameter beside a Type field of its name: the field",
             {{"mT", vbide::kStdModule, "Public Type Pt\n  Size As Long\nEnd Type\nSub S(Size As Long)\n  Dim p As Pt\n  p.Size = Size\nEnd Sub"}},
             "mT", 6, "Size", 0, "typeField mT.Pt.Size"},
        Case{"a field of a nested Type through an array element",
             {{"mT", vbide::kStdModule, "Type Inner\n  V As Long\nEnd Type\nType Outer\n  Items(3) As Inner\nEnd Type\nSub S()\n  Dim o As Outer\n  o.Items(1).V = 2\nEnd Sub"}},
             "mT", 9, "V", 0, "typeField mT.Inner.V"},
        // Enums.
        Case{"an Enum member bare",
             {{"mE", vbide::kStdModule, "Public Enum Colour\n  Red\n  Green = 2\nEnd Enum"}, {"mUse", vbide::kStdModule, "Sub S()\n  Dim c As Colour\n  c = Green\nEnd Sub"}},
             "mUse", 3, "Green", 0, "enumMember mE.Colour.Green"},
        Case{"an Enum member qualified",
             {{"mE", vbide::kStdModule, "Public Enum Colour\n  Red\n  Green = 2\nEnd Enum"}, {"mUse", vbide::kStdModule, "Sub S()\n  Dim c As Colour\n  c = Colour.Green\nEnd Sub"}},
             "mUse", 3, "Green", 0, "enumMember mE.Colour.Green"},
        Case{"an Enum as a type",
             {{"mE", vbide::kStdModule, "Public Enum Colour\n  Red\nEnd Enum"}, {"mUse", vbide::kStdModule, "Sub S()\n  Dim c As Colour\nEnd Sub"}},
             "mUse", 2, "Colour", 0, "enum mE.Colour"},
        // Forms and controls.
        Case{"a control in its form", {{"frmMain", vbide::kVBForm, "Private Sub Form_Load()\n  txtName.Text = \"\"\nEnd Sub", kForm}},
             "frmMain", 2, "txtName", 0, "control frmMain.txtName"},
        Case{"a control's own property belongs to its library",
             {{"frmMain", vbide::kVBForm, "Private Sub Form_Load()\n  txtName.Text = \"\"\nEnd Sub", kForm}},
             "frmMain", 2, "Text", 0, "unbound outsideLibrary"},
        Case{"a control in a frame is the form's", {{"frmMain", vbide::kVBForm, "Sub S()\n  lblInner.Caption = \"\"\nEnd Sub", kForm}},
             "frmMain", 2, "lblInner", 0, "control frmMain.lblInner"},
        Case{"Form.Control from a module",
             {{"frmMain", vbide::kVBForm, "", kForm}, {"mUse", vbide::kStdModule, "Sub S()\n  frmMain.cmdGo(1).Caption = \"x\"\nEnd Sub"}},
             "mUse", 2, "cmdGo", 0, "control frmMain.cmdGo"},
        Case{"Form.Member from a module",
             {{"frmMain", vbide::kVBForm, "Public Sub Reload()\nEnd Sub", kForm}, {"mUse", vbide::kStdModule, "Sub S()\n  frmMain.Reload\nEnd Sub"}},
             "mUse", 2, "Reload", 0, "sub frmMain.Reload"},
        Case{"a control array's event handler",
             {{"frmMain", vbide::kVBForm, "Private Sub cmdGo_Click(Index As Integer)\nEnd Sub", kForm}},
             "frmMain", 1, "cmdGo_Click", 0, "control frmMain.cmdGo"},
        Case{"Me in a form is the form",
             {{"frmMain", vbide::kVBForm, "Public Count As Long\nSub S()\n  Me.Count = 1\n  Me.txtName.Text = \"\"\nEnd Sub", kForm}},
             "frmMain", 4, "txtName", 0, "control frmMain.txtName"},
        Case{"Me in a class is the class",
             {{"cItem", vbide::kClassModule, "Private mValue As Long\nPublic Sub Bump()\n  Me.Value = 1\nEnd Sub\nPublic Property Let Value(v As Long)\n  mValue = v\nEnd Property"}},
             "cItem", 3, "Value", 0, "propertyLet cItem.Value"},
        // Objects of the group's classes.
        Case{"obj.Member by the declared class",
             {{"cItem", vbide::kClassModule, "Public Name As String\nPublic Function Clone() As cItem\nEnd Function"},
              {"mUse", vbide::kStdModule, "Sub S()\n  Dim i As New cItem\n  i.Name = \"a\"\nEnd Sub"}},
             "mUse", 3, "Name", 0, "variable cItem.Name"},
        Case{"a chain through a function result",
             {{"cItem", vbide::kClassModule, "Public Name As String\nPublic Function Clone() As cItem\nEnd Function"},
              {"mUse", vbide::kStdModule, "Sub S()\n  Dim i As cItem\n  Debug.Print i.Clone().Clone.Name\nEnd Sub"}},
             "mUse", 3, "Name", 0, "variable cItem.Name"},
        Case{"a chain through an array element",
             {{"cItem", vbide::kClassModule, "Public Name As String"},
              {"mUse", vbide::kStdModule, "Dim items(10) As cItem\nSub S()\n  items(1).Name = \"a\"\nEnd Sub"}},
             "mUse", 3, "Name", 0, "variable cItem.Name"},
        Case{"a member of an Object is late bound",
             {{"mUse", vbide::kStdModule, "Sub S()\n  Dim o As Object\n  o.Anything = 1\nEnd Sub"}}, "mUse", 3, "Anything", 0,
             "unbound lateBound"},
        Case{"a member of a Variant is late bound",
             {{"mUse", vbide::kStdModule, "Sub S(v)\n  v.Anything 1\nEnd Sub"}}, "mUse", 2, "Anything", 0, "unbound lateBound"},
        Case{"a library function", {{"mUse", vbide::kStdModule, "Option Explicit\nSub S()\n  Debug.Print Len(\"a\")\nEnd Sub"}},
             "mUse", 3, "Len", 0, "unbound outsideLibrary"},
        Case{"a library type", {{"mUse", vbide::kStdModule, "Sub S()\n  Dim c As Collection\n  c.Add 1\nEnd Sub"}},
             "mUse", 3, "Add", 0, "unbound outsideLibrary"},
        Case{"an unknown name under Option Explicit",
             {{"mUse", vbide::kStdModule, "Option Explicit\nSub S()\n  y = 1\nEnd Sub"}}, "mUse", 3, "y", 0, "unbound unknownName"},
        // With.
        Case{"With gives its object to .Member",
             {{"cItem", vbide::kClassModule, "Public Name As String\nPublic Child As cItem"},
              {"mUse", vbide::kStdModule, "Sub S()\n  Dim i As cItem\n  With i\n    .Name = \"a\"\n  End With\nEnd Sub"}},
             "mUse", 4, "Name", 0, "variable cItem.Name"},
        Case{"With inside With: the inner object",
             {{"cItem", vbide::kClassModule, "Public Name As String\nPublic Child As cOther"},
              {"cOther", vbide::kClassModule, "Public Name As String"},
              {"mUse", vbide::kStdModule, "Sub S()\n  Dim i As cItem\n  With i\n    With .Child\n      .Name = \"a\"\n    End With\n    .Name = \"b\"\n  End With\nEnd Sub"}},
             "mUse", 5, "Name", 0, "variable cOther.Name"},
        Case{"With inside With: the outer again after End With",
             {{"cItem", vbide::kClassModule, "Public Name As String\nPublic Child As cOther"},
              {"cOther", vbide::kClassModule, "Public Name As String"},
              {"mUse", vbide::kStdModule, "Sub S()\n  Dim i As cItem\n  With i\n    With .Child\n      .Name = \"a\"\n    End With\n    .Name = \"b\"\n  End With\nEnd Sub"}},
             "mUse", 7, "Name", 0, "variable cItem.Name"},
        // Properties.
        Case{"reading a property binds its Get",
             {{"cItem", vbide::kClassModule, "Property Get V() As Long\nEnd Property\nProperty Let V(x As Long)\nEnd Property\nProperty Set V(x As Object)\nEnd Property\nSub S()\n  Dim a\n  a = V\n  V = 1\n  Set V = Nothing\nEnd Sub"}},
             "cItem", 9, "V", 0, "propertyGet cItem.V"},
        Case{"assigning a property binds its Let",
             {{"cItem", vbide::kClassModule, "Property Get V() As Long\nEnd Property\nProperty Let V(x As Long)\nEnd Property\nProperty Set V(x As Object)\nEnd Property\nSub S()\n  Dim a\n  a = V\n  V = 1\n  Set V = Nothing\nEnd Sub"}},
             "cItem", 10, "V", 0, "propertyLet cItem.V"},
        Case{"Set-assigning a property binds its Set",
             {{"cItem", vbide::kClassModule, "Property Get V() As Long\nEnd Property\nProperty Let V(x As Long)\nEnd Property\nProperty Set V(x As Object)\nEnd Property\nSub S()\n  Dim a\n  a = V\n  V = 1\n  Set V = Nothing\nEnd Sub"}},
             "cItem", 11, "V", 0, "propertySet cItem.V"},
        // Events.
        Case{"RaiseEvent", {{"cItem", vbide::kClassModule, "Public Event Changed(ByVal n As Long)\nSub S()\n  RaiseEvent Changed(1)\nEnd Sub"}},
             "cItem", 3, "Changed", 0, "event cItem.Changed"},
        Case{"a WithEvents variable's handler names the variable",
             {{"cItem", vbide::kClassModule, "Public Event Changed(ByVal n As Long)"},
              {"frmMain", vbide::kVBForm, "Private WithEvents m_Item As cItem\nPrivate Sub m_Item_Changed(ByVal n As Long)\nEnd Sub", kForm}},
             "frmMain", 2, "m_Item_Changed", 0, "variable frmMain.m_Item"},
        // Implements.
        Case{"Implements names the interface",
             {{"IShape", vbide::kClassModule, "Public Sub Draw()\nEnd Sub"},
              {"cCircle", vbide::kClassModule, "Implements IShape\nPrivate Sub IShape_Draw()\nEnd Sub"}},
             "cCircle", 1, "IShape", 0, "component IShape"},
        // Labels.
        Case{"GoTo a label", {{"mUse", vbide::kStdModule, "Sub S()\n  On Error GoTo Fail\n  Exit Sub\nFail:\n  Resume Next\nEnd Sub"}},
             "mUse", 2, "Fail", 0, "label mUse.S.Fail"},
        Case{"GoSub a line number", {{"mUse", vbide::kStdModule, "Sub S()\n  GoSub 100\n  Exit Sub\n100 Return\nEnd Sub"}},
             "mUse", 2, "100", 0, "label mUse.S.100"},
        // Implicit variables.
        Case{"without Option Explicit a name is declared by its first use",
             {{"mUse", vbide::kStdModule, "Sub S()\n  total = 1\n  total = total + 1\nEnd Sub"}}, "mUse", 3, "total", 1,
             "variable mUse.S.total"},
        Case{"ReDim of an undeclared array declares it",
             {{"mUse", vbide::kStdModule, "Option Explicit\nSub S()\n  ReDim arr(5) As Long\n  arr(1) = 2\nEnd Sub"}}, "mUse", 4, "arr", 0,
             "variable mUse.S.arr"},
        Case{"a named argument binds to the parameter",
             {kPublicX, {"mUse", vbide::kStdModule, "Sub T()\n  X = Twice(n:=2)\nEnd Sub"}}, "mUse", 2, "n", 0,
             "parameter mGlobals.Twice.n"},
        Case{"a Declare", {{"mApi", vbide::kStdModule, "Private Declare Function GetTickCount Lib \"kernel32\" () As Long\nSub S()\n  Debug.Print GetTickCount\nEnd Sub"}},
             "mApi", 3, "GetTickCount", 0, "declareFunction mApi.GetTickCount"},
        Case{"a Static local", {{"mUse", vbide::kStdModule, "Sub S()\n  Static n As Long\n  n = n + 1\nEnd Sub"}}, "mUse", 3, "n", 1,
             "variable mUse.S.n"},
        Case{"a predeclared class by its name",
             {{"cTools", vbide::kClassModule, "Public Sub Go()\nEnd Sub", "", {"Attribute VB_Name = \"cTools\"", "Attribute VB_PredeclaredId = True"}},
              {"mUse", vbide::kStdModule, "Sub S()\n  cTools.Go\nEnd Sub"}},
             "mUse", 2, "Go", 0, "sub cTools.Go"},
        Case{"a #If branch that is off binds nothing",
             {{"mUse", vbide::kStdModule, "Dim a As Long\nSub S()\n#If False Then\n  a = 1\n#End If\nEnd Sub"}}, "mUse", 4, "a", 0,
             "no reference"}));

const Module kGauge{"ucGauge", vbide::kUserControl,
                    "Public Event Changed()\nPublic Property Get Value() As Long\nEnd Property\n"
                    "Private Sub UserControl_Resize()\n  RaiseEvent Changed\nEnd Sub",
                    "VERSION 5.00\nBegin VB.UserControl ucGauge \nEnd\n"};
// The control's type is written with the project's name, P.ucGauge, and so leads to a component of
// the group whose members can be bound. The controls of kForm have VB. types, and their members
// stay with the library.
const char kGaugeForm[] =
    "VERSION 5.00\n"
    "Begin VB.Form frmGauge \n"
    "   Begin P.ucGauge ucGauge1 \n"
    "   End\n"
    "End\n";

// In the default member row, l is an object and not an array, so l(1) means its member marked
// VB_UserMemId = 0, which is Item. Item returns a cList, and Tag is found there. In the bracket
// and type character rows, the word asked for is the bare name: Type for [Type] and s for s$. The
// row beyond ASCII needs real case folding, as changing A to Z alone would leave the two spellings
// different.
INSTANTIATE_TEST_SUITE_P(
    MoreRules, BindingTest,
    ::testing::Values(
        Case{"a member of a user control through its control on a form",
             {kGauge, {"frmGauge", vbide::kVBForm, "Sub S()\n  Debug.Print ucGauge1.Value\nEnd Sub", kGaugeForm}},
             "frmGauge", 2, "Value", 0, "propertyGet ucGauge.Value"},
        Case{"a handler of a user control's event on a form",
             {kGauge, {"frmGauge", vbide::kVBForm, "Private Sub ucGauge1_Changed()\nEnd Sub", kGaugeForm}},
             "frmGauge", 1, "ucGauge1_Changed", 0, "control frmGauge.ucGauge1"},
        Case{"a type character on a use", {{"mUse", vbide::kStdModule, "Sub S()\n  Dim s As String\n  s$ = \"a\"\nEnd Sub"}},
             "mUse", 3, "s", 0, "variable mUse.S.s"},
        Case{"a bracketed name", {{"mUse", vbide::kStdModule, "Dim [Type] As Long\nSub S()\n  [Type] = 1\nEnd Sub"}},
             "mUse", 3, "Type", 0, "variable mUse.Type"},
        Case{"a name in a string is no use", {{"mUse", vbide::kStdModule, "Dim a As Long\nSub S()\n  Debug.Print \"a\"\nEnd Sub"}},
             "mUse", 3, "a", 0, "no reference"},
        Case{"a name in a comment is no use", {{"mUse", vbide::kStdModule, "Dim a As Long\nSub S()\n  Debug.Print 1 ' a\nEnd Sub"}},
             "mUse", 3, "a", 0, "no reference"},
        Case{"a use on a continued line",
             {{"mUse", vbide::kStdModule, "Dim a As Long\nSub S()\n  Debug.Print 1 + _\n    a\nEnd Sub"}}, "mUse", 4, "a", 0, "variable mUse.a"},
        Case{"Project.Module.Member", {kPublicX, {"mUse", vbide::kStdModule, "Sub T()\n  P.mGlobals.X = 1\nEnd Sub"}}, "mUse", 2, "X", 0,
             "variable mGlobals.X"},
        Case{"Module.Enum.Member", {{"mEnums", vbide::kStdModule, "Public Enum Colour\n  Red\nEnd Enum"}, {"mUse", vbide::kStdModule, "Sub S()\n  Debug.Print mEnums.Colour.Red\nEnd Sub"}},
             "mUse", 2, "Red", 0, "enumMember mEnums.Colour.Red"},
        Case{"an Enum member that names another", {{"mE", vbide::kStdModule, "Public Enum Colour\n  Red = 1\n  Dark = Red + 8\nEnd Enum"}},
             "mE", 3, "Red", 0, "enumMember mE.Colour.Red"},
        Case{"a private member of another module is not seen",
             {{"mA", vbide::kStdModule, "Private Hidden As Long"}, {"mUse", vbide::kStdModule, "Option Explicit\nSub S()\n  Hidden = 1\nEnd Sub"}},
             "mUse", 3, "Hidden", 0, "unbound unknownName"},
        Case{"a Friend member from another module",
             {{"cItem", vbide::kClassModule, "Friend Sub Touch()\nEnd Sub"}, {"mUse", vbide::kStdModule, "Sub S(i As cItem)\n  i.Touch\nEnd Sub"}},
             "mUse", 2, "Touch", 0, "sub cItem.Touch"},
        Case{"a private member of a class through an object is not seen",
             {{"cItem", vbide::kClassModule, "Private Sub Secret()\nEnd Sub"}, {"mUse", vbide::kStdModule, "Sub S(i As cItem)\n  i.Secret\nEnd Sub"}},
             "mUse", 2, "Secret", 0, "unbound unknownName"},
        Case{"a form's built-in member without Me", {{"frmMain", vbide::kVBForm, "Sub S()\n  Caption = \"x\"\nEnd Sub", kForm}},
             "frmMain", 2, "Caption", 0, "unbound outsideLibrary"},
        Case{"a user-defined type as a parameter's type",
             {{"mT", vbide::kStdModule, "Public Type Pt\n  X As Long\nEnd Type\nSub S(p As Pt)\n  p.X = 1\nEnd Sub"}}, "mT", 4, "Pt", 0,
             "type mT.Pt"},
        Case{"Dim As New and Set = New name the class",
             {{"cItem", vbide::kClassModule, ""}, {"mUse", vbide::kStdModule, "Sub S()\n  Dim i As cItem\n  Set i = New cItem\nEnd Sub"}},
             "mUse", 3, "cItem", 0, "component cItem"},
        Case{"TypeOf ... Is names the class",
             {{"cItem", vbide::kClassModule, ""}, {"mUse", vbide::kStdModule, "Sub S(o As Object)\n  If TypeOf o Is cItem Then Exit Sub\nEnd Sub"}},
             "mUse", 2, "cItem", 0, "component cItem"},
        Case{"a one-line If's statements bind", {kPublicX, {"mUse", vbide::kStdModule, "Sub T()\n  If X > 1 Then X = 0 Else X = Twice(X)\nEnd Sub"}},
             "mUse", 2, "Twice", 0, "function mGlobals.Twice"},
        Case{"For Each's variable", {{"mUse", vbide::kStdModule, "Sub S(c As Collection)\n  Dim v As Variant\n  For Each v In c\n  Next v\nEnd Sub"}},
             "mUse", 3, "v", 0, "variable mUse.S.v"},
        Case{"On x GoTo a list of labels",
             {{"mUse", vbide::kStdModule, "Sub S(n As Long)\n  On n GoTo One, Two\nOne:\nTwo:\nEnd Sub"}}, "mUse", 2, "Two", 0, "label mUse.S.Two"},
        Case{"Resume a label", {{"mUse", vbide::kStdModule, "Sub S()\nAgain:\n  On Error GoTo 0\n  Resume Again\nEnd Sub"}}, "mUse", 4, "Again", 0,
             "label mUse.S.Again"},
        Case{"a Static procedure's local", {{"mUse", vbide::kStdModule, "Static Function F() As Long\n  Dim n As Long\n  n = n + 1\n  F = n\nEnd Function"}},
             "mUse", 3, "n", 0, "variable mUse.F.n"},
        Case{"the default member of a class", {{"cList", vbide::kClassModule, "Public Function Item(i As Long) As cList\nEnd Function\nPublic Tag As String", "", {"Attribute VB_Name = \"cList\"", "Attribute Item.VB_UserMemId = 0"}},
                                               {"mUse", vbide::kStdModule, "Sub S(l As cList)\n  Debug.Print l(1).Tag\nEnd Sub"}},
             "mUse", 2, "Tag", 0, "variable cList.Tag"},
        Case{"a global class's members without its name",
             {{"cGlobal", vbide::kClassModule, "Public Sub Hello()\nEnd Sub", "", {"Attribute VB_Name = \"cGlobal\"", "Attribute VB_GlobalNameSpace = True"}},
              {"mUse", vbide::kStdModule, "Sub S()\n  Hello\nEnd Sub"}},
             "mUse", 2, "Hello", 0, "sub cGlobal.Hello"},
        Case{"the words of a file statement are no names",
             {{"mUse", vbide::kStdModule, "Option Explicit\nSub S(f As Integer, s As String)\n  Open s For Append Access Write As #f Len = 10\n  Line Input #f, s\nEnd Sub"}},
             "mUse", 3, "Append", 0, "no reference"},
        Case{"a file statement's variables bind",
             {{"mUse", vbide::kStdModule, "Option Explicit\nSub S(f As Integer, s As String)\n  Open s For Append Access Write As #f Len = 10\n  Line Input #f, s\nEnd Sub"}},
             "mUse", 4, "s", 0, "parameter mUse.S.s"},
        Case{"a property called Name", {{"cItem", vbide::kClassModule, "Property Get Name() As String\nEnd Property\nProperty Let Name(v As String)\nEnd Property\nSub S()\n  Name = \"x\"\nEnd Sub"}},
             "cItem", 6, "Name", 0, "propertyLet cItem.Name"},
        Case{"the Name statement", {{"mUse", vbide::kStdModule, "Sub S(a As String, b As String)\n  Name a As b\nEnd Sub"}},
             "mUse", 2, "b", 0, "parameter mUse.S.b"},
        Case{"a name beyond ASCII in another letter case",
             {{"mUse", vbide::kStdModule, "Option Explicit\nDim \u0421\u0447\u0451\u0442 As Long\nSub S()\n  \u0421\u0427\u0401\u0422 = 1\nEnd Sub"}},
             "mUse", 4, "\u0421\u0427\u0401\u0422", 0, "variable mUse.\u0421\u0447\u0451\u0442"},
        Case{"a WithEvents variable's event through the handler's name",
             {{"cItem", vbide::kClassModule, "Public Event Changed()"},
              {"cHost", vbide::kClassModule, "Private WithEvents mItem As cItem\nPrivate Sub mItem_Changed()\nEnd Sub"}},
             "cHost", 1, "cItem", 0, "component cItem"}));

TEST(BinderTest, UsesAreReadWriteOrCall) {
  Project p;
  p.modules = {kPublicX, {"mUse", vbide::kStdModule, "Option Explicit\nSub T()\n  X = Twice(X)\n  Call T\nEnd Sub"}};
  Bound b({p});
  EXPECT_EQ(b.UseOf("mUse", 3, "X", 0), "write");
  EXPECT_EQ(b.UseOf("mUse", 3, "X", 1), "read");
  EXPECT_EQ(b.UseOf("mUse", 3, "Twice"), "call");
  // T is named inside itself here; for a Sub that is a plain call, as a Sub has no result its name
  // could stand for.
  EXPECT_EQ(b.UseOf("mUse", 4, "T"), "call");
}

TEST(BinderTest, AddressOfNamesAProcedureWithoutCallingIt) {
  Project p;
  // Hook is declared nowhere and may stay unbound; its argument must be bound all the same.
  p.modules = {{"mUse", vbide::kStdModule, "Sub Callback()\nEnd Sub\nSub S()\n  Hook AddressOf Callback\nEnd Sub"}};
  Bound b({p});
  EXPECT_EQ(b.What("mUse", 4, "Callback"), "sub mUse.Callback");
  // Taking the address runs nothing, so the use counts as a read although its target is a Sub.
  EXPECT_EQ(b.UseOf("mUse", 4, "Callback"), "read");
}

TEST(BinderTest, AFunctionsOwnNameIsItsResultAndWithArgumentsACall) {
  Project p;
  p.modules = {{"mUse", vbide::kStdModule, "Function F(n As Long) As Long\n  F = 1\n  F = F + F(n - 1)\nEnd Function"}};
  Bound b({p});
  EXPECT_EQ(b.UseOf("mUse", 2, "F"), "write");
  EXPECT_EQ(b.UseOf("mUse", 3, "F", 0), "write");
  EXPECT_EQ(b.UseOf("mUse", 3, "F", 1), "read");
  EXPECT_EQ(b.UseOf("mUse", 3, "F", 2), "call");
  // The recursive call leads to the same declaration as the result does: what tells them apart is
  // the kind of use, not what they are bound to.
  EXPECT_EQ(b.What("mUse", 3, "F", 2), "function mUse.F");
}

TEST(BinderTest, FormHeaderGivesControlsAndControlArrays) {
  Project p;
  p.modules = {{"frmMain", vbide::kVBForm, "", kForm}};
  Bound b({p});
  // The component is a declaration of its own, under its own name, next to those of its controls
  // and code.
  const Declaration* form = b.DeclNamed("frmMain", "frmMain");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->kind, DeclKind::kComponent);
  EXPECT_EQ(form->place.fileLine, 2);
  // In "Begin VB.Form frmMain", Begin takes columns 1 to 5 and VB.Form columns 7 to 13, so the
  // name starts at column 15. The place is that of the name, not of the line.
  EXPECT_EQ(form->place.column, 15);
  const Declaration* cmd = b.DeclNamed("frmMain", "cmdGo");
  ASSERT_NE(cmd, nullptr);
  // Two blocks with the same name and an Index each make one declaration marked as an array.
  // txtName, which has no Index, stays a plain control.
  EXPECT_TRUE(cmd->controlArray);
  EXPECT_EQ(cmd->type, "VB.CommandButton");
  EXPECT_EQ(cmd->place.line, 0);
  EXPECT_EQ(cmd->place.fileLine, 7);
  EXPECT_EQ(b.DeclNamed("frmMain", "cmdGo", 1), nullptr) << "one declaration for the array";
  EXPECT_FALSE(b.DeclNamed("frmMain", "txtName")->controlArray);
  EXPECT_EQ(b.DeclNamed("frmMain", "Font"), nullptr) << "a property group is no control";
  // No VB_PredeclaredId attribute was given, so this comes from the component being a form. It is
  // what lets other modules write frmMain.Reload without creating an object.
  EXPECT_TRUE(b.S().components[0].predeclared);
}

TEST(BinderTest, EventHandlersAreBoundToWhatRaisesThem) {
  Project p;
  // The order matters below: cItem is component 0 and frmMain is component 1, whose references are
  // searched at the end.
  p.modules = {{"cItem", vbide::kClassModule, "Public Event Changed(ByVal n As Long)\nPrivate Sub Class_Initialize()\nEnd Sub"},
               {"frmMain", vbide::kVBForm,
                "Private WithEvents m_Item As cItem\nPrivate Sub m_Item_Changed(ByVal n As Long)\nEnd Sub\n"
                "Private Sub cmdGo_Click(Index As Integer)\nEnd Sub\nPrivate Sub Form_Load()\nEnd Sub",
                kForm}};
  Bound b({p});
  const Declaration* handler = b.DeclNamed("frmMain", "m_Item_Changed");
  ASSERT_NE(handler, nullptr);
  // The variable's own name has an underscore, so the handler's name has to be split after m_Item.
  // A split at the first underscore would look for something called m.
  EXPECT_EQ(b.S().Find(handler->handles)->name, "m_Item");
  ASSERT_TRUE(handler->handlesMember.Valid());
  // The declared type of m_Item leads to cItem, where the rest of the name, Changed, is found as
  // an event.
  EXPECT_EQ(b.S().Find(handler->handlesMember)->kind, DeclKind::kEvent);
  // The parts of the name are references: the variable at the name's start.
  EXPECT_EQ(b.What("frmMain", 2, "m_Item_Changed"), "variable frmMain.m_Item");
  const Declaration* click = b.DeclNamed("frmMain", "cmdGo_Click");
  EXPECT_EQ(b.S().Find(click->handles)->name, "cmdGo");
  // Form stands for the form itself, whatever its name is, so the handler leads to the component
  // and not to a control.
  EXPECT_EQ(b.S().Find(b.DeclNamed("frmMain", "Form_Load")->handles)->kind, DeclKind::kComponent);
  // In a class the fixed prefix is Class, and it leads to the class's own component in the same
  // way.
  EXPECT_EQ(b.S().Find(b.DeclNamed("cItem", "Class_Initialize")->handles)->name, "cItem");
  // The parts of the handler's name are references with the names they stand for.
  const auto& refs = b.S().components[1].references;
  const auto changed = std::find_if(refs.begin(), refs.end(), [](const Reference& r) {
    // In "Private Sub m_Item_Changed" the name starts at column 13. m_Item fills columns 13 to 18
    // and the underscore is column 19, so the event's part starts at column 20.
    return r.place.line == 2 && r.place.column == 20;
  });
  // Must hold before the iterator is read on the next line; at the end of the list there is
  // nothing to describe.
  ASSERT_NE(changed, refs.end());
  EXPECT_EQ(b.Describe(*changed), "event cItem.Changed");
}

TEST(BinderTest, ImplementsBindsTheInterfacesMember) {
  Project p;
  p.modules = {{"IShape", vbide::kClassModule, "Public Sub Draw()\nEnd Sub\nPublic Property Get Area() As Double\nEnd Property"},
               {"cCircle", vbide::kClassModule,
                "Implements IShape\nPrivate Sub IShape_Draw()\nEnd Sub\nPrivate Property Get IShape_Area() As Double\nEnd Property"}};
  Bound b({p});
  const Declaration* draw = b.DeclNamed("cCircle", "IShape_Draw");
  // `handles` gives the interface before the underscore and `handlesMember` the member after it,
  // the same pair of fields that event handlers use.
  EXPECT_EQ(b.S().Find(draw->handles)->name, "IShape");
  EXPECT_EQ(b.S().Find(draw->handlesMember)->name, "Draw");
  // IShape_Area is itself a Property Get and is matched with the interface's Get. The kind is
  // checked because the name alone would not tell which accessor was found.
  EXPECT_EQ(b.S().Find(b.DeclNamed("cCircle", "IShape_Area")->handlesMember)->kind, DeclKind::kPropertyGet);
}

TEST(BinderTest, PropertyAccessorsAreOneProperty) {
  Project p;
  p.modules = {{"cItem", vbide::kClassModule,
                "Public Property Get V() As Long\nEnd Property\nPublic Property Let V(x As Long)\nEnd Property"}};
  Bound b({p});
  // The accessors stay two declarations of one name, told apart by their order in the code: 0 is
  // the Get and 1 the Let.
  const Declaration* get = b.DeclNamed("cItem", "V", 0);
  const Declaration* let = b.DeclNamed("cItem", "V", 1);
  ASSERT_NE(let, nullptr);
  EXPECT_EQ(get->kind, DeclKind::kPropertyGet);
  EXPECT_EQ(let->kind, DeclKind::kPropertyLet);
  EXPECT_EQ(get->property, let->property);
  // Needed beside the comparison above, which would also hold if neither accessor had been given a
  // property at all.
  EXPECT_TRUE(get->property.Valid());
}

TEST(BinderTest, ImplicitVariablesAreFlaggedAndCallsOfUnknownNamesAreNot) {
  Project p;
  p.modules = {{"mUse", vbide::kStdModule, "Sub S()\n  total = 1\n  Undefined 1, 2\nEnd Sub"}};
  Bound b({p});
  const Declaration* total = b.DeclNamed("mUse", "total");
  ASSERT_NE(total, nullptr);
  EXPECT_TRUE(total->implicit);
  // An implicit variable belongs to the procedure that uses it, even though no Dim says so: the
  // same name in another procedure is another variable.
  EXPECT_EQ(total->scope, Scope::kLocal);
  EXPECT_EQ(b.What("mUse", 3, "Undefined"), "unbound unknownName");
}

TEST(BinderTest, InactiveDeclarationsAreReadAndMarked) {
  Project p;
  // The constant picks the first branch. Both branches declare Mode, so the two declarations
  // differ in their place and in `inactive`, not in their name.
  p.condComp = "NEW_API = 1";
  p.modules = {{"mApi", vbide::kStdModule,
                "#If NEW_API Then\nPublic Const Mode As Long = 2\n#Else\nPublic Const Mode As Long = 1\n#End If\n"
                "Sub S()\n  Debug.Print Mode\nEnd Sub"}};
  Bound b({p});
  const Declaration* on = b.DeclNamed("mApi", "Mode", 0);
  // Code that is switched off is still read for declarations; its statements, in contrast, bind
  // nothing, as a row of the first table shows.
  const Declaration* off = b.DeclNamed("mApi", "Mode", 1);
  ASSERT_NE(off, nullptr);
  EXPECT_FALSE(on->inactive);
  EXPECT_TRUE(off->inactive);
  const Reference* use = b.Ref("mApi", 7, "Mode");
  ASSERT_NE(use, nullptr);
  // Compares pointers, not names: both declarations are called Mode, so a check by name would also
  // pass for the inactive one.
  EXPECT_EQ(b.S().Find(use->declaration), on);
}

TEST(BinderTest, TwoProjectsOfAGroupThatReferenceEachOther) {
  Project a;
  a.name = "ProjA";
  // References are positions in the list given to Bound: ProjA is 0 and ProjB is 1. With each
  // naming the other, neither project can be finished before the other is begun.
  a.references = {1};
  a.modules = {{"cAlpha", vbide::kClassModule, "Public Function Partner() As cBeta\nEnd Function\nPublic Sub Ping()\nEnd Sub"}};
  Project b2;
  b2.name = "ProjB";
  b2.references = {0};
  b2.modules = {{"cBeta", vbide::kClassModule,
                 "Public Sub Pong()\nEnd Sub\nSub S()\n  Dim a As ProjA.cAlpha\n  a.Ping\n  a.Partner.Pong\nEnd Sub"}};
  Bound b({a, b2});
  EXPECT_EQ(b.What("cAlpha", 1, "cBeta"), "component cBeta");
  // The qualifier is a reference of its own and leads to the project, while cAlpha on the same
  // line leads to the class in it.
  EXPECT_EQ(b.What("cBeta", 4, "ProjA"), "project ProjA");
  EXPECT_EQ(b.What("cBeta", 4, "cAlpha"), "component cAlpha");
  EXPECT_EQ(b.What("cBeta", 5, "Ping"), "sub cAlpha.Ping");
  // The chain crosses the border twice: a is a cAlpha of ProjA, its Partner returns a cBeta, which
  // ProjA finds in ProjB, and Pong is looked up there.
  EXPECT_EQ(b.What("cBeta", 6, "Pong"), "sub cBeta.Pong");
}

TEST(BinderTest, AReferencedProjectShowsItsExposedClassesOnly) {
  Project a;
  a.name = "ProjA";
  // Given explicitly for both classes, because a class without the attribute counts as exposed.
  a.modules = {{"cOpen", vbide::kClassModule, "", "", {"Attribute VB_Name = \"cOpen\"", "Attribute VB_Exposed = True"}},
               {"cInner", vbide::kClassModule, "", "", {"Attribute VB_Name = \"cInner\"", "Attribute VB_Exposed = False"}},
               {"mHelpers", vbide::kStdModule, "Public Sub Help()\nEnd Sub"}};
  Project b2;
  b2.name = "ProjB";
  b2.references = {0};
  b2.modules = {{"mB", vbide::kStdModule, "Option Explicit\nSub S()\n  Dim o As cOpen, i As cInner\n  Help\nEnd Sub"}};
  Bound b({a, b2});
  EXPECT_EQ(b.What("mB", 3, "cOpen"), "component cOpen");
  EXPECT_EQ(b.What("mB", 3, "cInner"), "unbound outsideLibrary");
  EXPECT_EQ(b.What("mB", 4, "Help"), "unbound unknownName") << "a standard module is its project's own";
}

TEST(BinderTest, FriendMembersStayInTheirProject) {
  Project a;
  a.name = "ProjA";
  // No attributes are given, so cOpen counts as exposed. ProjB can then see the class, and what it
  // fails to find is the Friend member alone.
  a.modules = {{"cOpen", vbide::kClassModule, "Friend Sub Inside()\nEnd Sub\nPublic Sub Outside()\nEnd Sub"},
               {"mA", vbide::kStdModule, "Sub S(o As cOpen)\n  o.Inside\nEnd Sub"}};
  Project b2;
  b2.name = "ProjB";
  b2.references = {0};
  b2.modules = {{"mB", vbide::kStdModule, "Sub S(o As cOpen)\n  o.Inside\n  o.Outside\nEnd Sub"}};
  Bound b({a, b2});
  EXPECT_EQ(b.What("mA", 2, "Inside"), "sub cOpen.Inside");
  // The class itself was found, and it belongs to the group, so the member is reported as unknown
  // and not as a library's.
  EXPECT_EQ(b.What("mB", 2, "Inside"), "unbound unknownName");
  EXPECT_EQ(b.What("mB", 3, "Outside"), "sub cOpen.Outside");
}

TEST(BinderTest, AUserControlsOwnEventsAreItsHandlers) {
  Project p;
  p.modules = {kGauge};
  Bound b({p});
  // UserControl, like Form and Class, is a fixed prefix for the component itself, so the handler
  // leads to ucGauge though its name does not hold that word.
  EXPECT_EQ(b.S().Find(b.DeclNamed("ucGauge", "UserControl_Resize")->handles)->name, "ucGauge");
  EXPECT_EQ(b.What("ucGauge", 5, "Changed"), "event ucGauge.Changed");
}

TEST(BinderTest, WithATypeLibraryAnUndeclaredNameIsTakenForOneOfItsNames) {
  Project p;
  // Says that the project uses a type library whose names the binder does not know, so a name
  // found nowhere in the group may well come from there.
  p.libraries = true;
  p.modules = {{"mUse", vbide::kStdModule, "Option Explicit\nSub S()\n  Debug.Print adOpenStatic\n  Frobnicate 1\nEnd Sub"}};
  Bound b({p});
  EXPECT_EQ(b.What("mUse", 3, "adOpenStatic"), "unbound outsideLibrary");
  EXPECT_EQ(b.What("mUse", 4, "Frobnicate"), "unbound outsideLibrary");
  // The same code is bound a second time with just this flag changed, which shows that the flag
  // alone decides between the two reasons.
  p.libraries = false;
  Bound without({p});
  EXPECT_EQ(without.What("mUse", 3, "adOpenStatic"), "unbound unknownName");
}

TEST(BinderTest, AProjectNotReferencedIsNotSeen) {
  Project a;
  a.name = "ProjA";
  a.modules = {{"cAlpha", vbide::kClassModule, "Public Sub Ping()\nEnd Sub"}};
  Project b2;
  b2.name = "ProjB";
  // Both projects are in one group, but b2 has no references set. Being loaded together is not
  // enough to make cAlpha visible.
  b2.modules = {{"mB", vbide::kStdModule, "Sub S()\n  Dim a As cAlpha\nEnd Sub"}};
  Bound b({a, b2});
  // As a type name it falls to an outside library; it must not bind to the cAlpha that stands in
  // the other project.
  EXPECT_EQ(b.What("mB", 2, "cAlpha"), "unbound outsideLibrary");
}

TEST(BinderTest, PlacesCountAsTheCodeWindowAndTheFile) {
  Project p;
  p.modules = {{"frmMain", vbide::kVBForm, "Dim x As Long\nSub S()\n  x = 1\nEnd Sub", kForm,
                {"Attribute VB_Name = \"frmMain\"", "Attribute VB_PredeclaredId = True"}}};
  Bound b({p});
  const Reference* r = b.Ref("frmMain", 3, "x");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->place.line, 3);
  // Two blanks come before the name, and columns count from 1.
  EXPECT_EQ(r->place.column, 3);
  EXPECT_EQ(r->place.fileLine, 20 + 2 + 3);  // the header's lines, two attributes, the code line
  EXPECT_EQ(r->length, 1);
  const Declaration* x = b.DeclNamed("frmMain", "x");
  // The extent covers the whole declaration, from the Dim at column 1, while the name itself is at
  // column 5.
  EXPECT_EQ(x->extentStart.column, 1);
  // "Dim x As Long" has 13 characters, so the end, 14, is one past the last of them.
  EXPECT_EQ(x->extentEnd.column, 14);
  const Declaration* s = b.DeclNamed("frmMain", "S");
  EXPECT_EQ(s->extentStart.line, 2);
  EXPECT_EQ(s->extentEnd.line, 4);
}

TEST(BinderTest, AFunctionsArrayResultKeepsItsTypeAsWritten) {
  Project p;
  p.modules = {{"mUse", vbide::kStdModule, "Function Names() As String()\nEnd Function"}};
  Bound b({p});
  // The parentheses after the type belong to the result and stay in the type's text. TypeText puts
  // no blanks around them, hence "String()" and not "String ( )".
  EXPECT_EQ(b.DeclNamed("mUse", "Names")->type, "String()");
}

TEST(BinderTest, ParametersAreReadWithTheirModifiers) {
  Project p;
  p.modules = {{"mUse", vbide::kStdModule,
                "Public Function F(ByVal a As Long, Optional ByRef b As String = \"x\", ParamArray rest() As Variant) As Boolean\nEnd Function"}};
  Bound b({p});
  const Declaration* f = b.DeclNamed("mUse", "F");
  // Must hold before the three entries are read. They are positions in the component's list of
  // declarations, not declarations themselves, which is why they index `decls` below.
  ASSERT_EQ(f->parameters.size(), 3u);
  const auto& decls = b.S().components[0].declarations;
  const Declaration& a = decls[static_cast<size_t>(f->parameters[0])];
  const Declaration& bb = decls[static_cast<size_t>(f->parameters[1])];
  const Declaration& rest = decls[static_cast<size_t>(f->parameters[2])];
  EXPECT_TRUE(a.byVal);
  EXPECT_EQ(a.type, "Long");
  EXPECT_TRUE(bb.optional);
  // The default is kept as source text, with its quotes, and not as a value. It ends at the comma
  // before ParamArray.
  EXPECT_EQ(bb.defaultValue, "\"x\"");
  EXPECT_TRUE(rest.paramArray);
  EXPECT_TRUE(rest.isArray);
  EXPECT_EQ(f->type, "Boolean");
  // Here the parentheses follow the name, rest(), so they set isArray and the type stays plain.
  // With a function result they follow the type and become part of its text.
  EXPECT_EQ(rest.type, "Variant");
  EXPECT_EQ(f->scope, Scope::kPublic);
}

TEST(BinderTest, UpdateBindsTheChangedModuleAndWhatNamesItsDeclarations) {
  Project p;
  // mUse names X, and mOther names nothing of mGlobals, so the counts returned below show which of
  // them was bound again. mUse has no Option Explicit, which the last step depends on.
  p.modules = {kPublicX, {"mUse", vbide::kStdModule, "Sub T()\n  X = 2\nEnd Sub"},
               {"mOther", vbide::kStdModule, "Sub U()\n  Debug.Print 1\nEnd Sub"}};
  Bound b({p});
  // A body change keeps the declarations: only the module itself.
  host::CodeText same;
  // Only the body differs, n * 3 for n * 2. Each step has a CodeText of its own because the Binder
  // goes on pointing to the one it was last given until its next Update.
  for (const char* l : {"Option Explicit", "Public X As Long", "Public Function Twice(ByVal n As Long) As Long", "  Twice = n * 3", "End Function"}) same.AddLine(l);
  EXPECT_EQ(b.B().Update(0, &same), 1);
  EXPECT_EQ(b.What("mUse", 2, "X"), "variable mGlobals.X");
  // A new declaration: the modules that name X or Twice or Y are bound anew.
  host::CodeText changed;
  for (const char* l : {"Option Explicit", "Public Y As Long", "Public X As Long"}) changed.AddLine(l);
  // The two are mGlobals and mUse. mOther uses none of the names declared before or now, so it
  // must not be counted.
  EXPECT_EQ(b.B().Update(0, &changed), 2);
  EXPECT_EQ(b.What("mUse", 2, "X"), "variable mGlobals.X");
  EXPECT_EQ(b.S().Find(b.Ref("mUse", 2, "X")->declaration)->place.line, 3);
  // The declaration gone: its users are bound anew and lose it; mOther names nothing of it.
  host::CodeText gone;
  gone.AddLine("Option Explicit");
  // The new text declares nothing, so mUse is found through the names declared before the change.
  // Looking at the new names alone would give 1 and leave mUse bound to a declaration that is
  // gone.
  EXPECT_EQ(b.B().Update(0, &gone), 2);
  EXPECT_EQ(b.What("mUse", 2, "X"), "variable mUse.T.X") << "no Option Explicit: declared by its use";
}

}  // namespace
}  // namespace binder
