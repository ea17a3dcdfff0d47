/*
 * Runs the outline reader on small pieces of module code and compares what it reports with lists
 * written by hand. TextOf cuts a snippet into code lines, ReadOutline reads them, and for the
 * table of cases Describe turns the resulting members into short strings, so that a mismatch
 * prints readable text. Two more tests check what those strings leave out: the line of a name, the
 * line ranges of procedures and the end of the declarations. The last test fills a CodeText
 * directly with very long or meaningless lines. No test changes shared state, so their order does
 * not matter.
 */
#include "host/declarations.h"

#include <gtest/gtest.h>

#include <sstream>

namespace host {
namespace {

// Splits at '\n' and keeps blank lines, so that line numbers in the tests match the snippet.
// "a\n\nb" gives the three lines "a", "" and "b"; "a\n" gives just "a", because a final line end
// starts no further line.
CodeText TextOf(std::string_view code) {
  CodeText text;
  size_t start = 0;
  // After a final '\n', start equals the size. The loop then runs once more, finds no line end and
  // leaves through the break without adding a line; an empty snippet takes the same way and gives
  // no lines at all.
  while (start <= code.size()) {
    const size_t nl = code.find('\n', start);
    if (nl == std::string_view::npos) {
      if (start < code.size()) text.AddLine(code.substr(start));
      break;
    }
    // The '\n' stays out of the line, since CodeText holds lines without their ends.
    text.AddLine(code.substr(start, nl - start));
    start = nl + 1;
  }
  return text;
}

/// "Name type scope" with " static" for a static member.
std::vector<std::string> Describe(const ModuleOutline& outline) {
  std::vector<std::string> out;
  for (const MemberDecl& m : outline.members) {
    std::ostringstream s;
    // Type and scope are printed as plain numbers, so the expected strings depend on the values of
    // the vbide constants: a private variable x reads "x 3 1". Renumbering those constants breaks
    // the table even when the reader still works.
    s << m.name << ' ' << m.type << ' ' << m.scope << (m.isStatic ? " static" : "");
    out.push_back(s.str());
  }
  return out;
}

// One row of the table: a label shown on failure, the snippet, and the expected Describe strings
// in declaration order.
struct MembersCase {
  const char* what;
  const char* code;
  // Empty when the snippet must declare no member.
  std::vector<std::string> members;
};

// type: 1 method, 2 property, 3 variable, 4 event, 5 constant; scope: 1 private,
// 2 public, 3 friend.
const MembersCase kMembersCases[] = {
    {"procedures and their default scope",
     "Public Sub A()\nEnd Sub\nSub Main()\nEnd Sub\nPrivate Function F() As Long\nEnd Function",
     {"A 1 2", "Main 1 2", "F 1 1"}},
    {"keywords in any letter case", "private sub lower()\nEND SUB\nPUBLIC x AS LONG",
     {"lower 1 1", "x 3 2"}},
    {"static procedures", "Static Sub Tick()\nEnd Sub\nPrivate Static Function G()\nEnd Function",
     {"Tick 1 2 static", "G 1 1 static"}},
    {"the accessors of a property are one member",
     "Friend Property Get P() As Long\nEnd Property\nFriend Property Let P(v As Long)\n"
     "End Property\nPublic Property Set Q(o As Object)\nEnd Property",
     {"P 2 3", "Q 2 2"}},
    {"a static accessor makes the property static",
     "Public Property Let V(x)\nEnd Property\nPublic Static Property Get V()\nEnd Property",
     {"V 2 2 static"}},
    {"a whole property on one line",
     "Public Property Get X() As Long: X = m: End Property\nDim m As Long",
     {"X 2 2", "m 3 1"}},
    {"two procedures on one line", "Public Sub X(): End Sub: Private Sub Y(): End Sub",
     {"X 1 2", "Y 1 1"}},
    {"one variable per name", "Dim a As Long, b(1 To 9) As String, c", {"a 3 1", "b 3 1", "c 3 1"}},
    {"type suffixes are not part of the name", "Public x%, y$, z#, w@, v!, u&",
     {"x 3 2", "y 3 2", "z 3 2", "w 3 2", "v 3 2", "u 3 2"}},
    {"WithEvents variables",
     "Private WithEvents mTimer As Timer\nDim WithEvents a As X, WithEvents b As Y",
     {"mTimer 3 1", "a 3 1", "b 3 1"}},
    {"Global is public", "Global g As Integer\nGlobal Const GC = 1", {"g 3 2", "GC 5 2"}},
    {"events", "Public Event Changed(ByVal X As Long)\nEvent Done()", {"Changed 4 2", "Done 4 2"}},
    {"one constant per name; without a scope word private",
     "Const A = 1, B = 2\nPublic Const C As String = \"x, y\", D = (1 + 2) * 3",
     {"A 5 1", "B 5 1", "C 5 2", "D 5 2"}},
    {"Declare statements",
     "Public Declare Function GetTickCount Lib \"kernel32\" () As Long\n"
     "Private Declare PtrSafe Sub Sleep Lib \"kernel32\" (ByVal ms As Long)\n"
     "Declare Sub Beep Lib \"x\" ()",
     {"GetTickCount 1 2", "Sleep 1 1", "Beep 1 2"}},
    {"declarations across line continuations",
     "Public Declare Function SendMessage Lib \"user32\" _\n    Alias \"SendMessageA\" (ByVal h As Long) As Long\n"
     "Dim a As Long, _\n    b As Long\nPrivate _\n  Sub Split()\nEnd Sub",
     {"SendMessage 1 2", "a 3 1", "b 3 1", "Split 1 1"}},
    {"keywords in strings declare nothing",
     "Const S = \"Public Sub Fake()\", T = \"x: Dim Fake2\"\nConst A1 = \"it's\", B1 = 2",
     {"S 5 1", "T 5 1", "A1 5 1", "B1 5 1"}},
    {"keywords in comments declare nothing",
     "' Public Sub Fake()\nRem Public x As Long\nDim q: Rem comment: Dim r\nDim k ' note: Dim j",
     {"q 3 1", "k 3 1"}},
    {"a comment ending in \" _\" goes on on the next line",
     "' comment _\nPublic Sub Hidden()\nDim k ' note _\nDim hidden\nRem more _\n Dim hidden2\nDim shown",
     {"k 3 1", "shown 3 1"}},
    {"an underscore without a blank before it continues nothing",
     "Dim a_ ' x_\nDim b", {"a_ 3 1", "b 3 1"}},
    {"date literals hold colons", "Private Const T = #12:00:00 AM#, U = 2\nConst V = #1/2/2000 1:02:03 PM#",
     {"T 5 1", "U 5 1", "V 5 1"}},
    {"labels, line numbers and named arguments inside procedures",
     "Sub P()\n980 Me.Top = 0\nErrH: Err.Raise Number:=53\n10 Dim inner\nEnd Sub\nDim after",
     {"P 1 2", "after 3 1"}},
    {"file numbers are no date literals",
     "Sub W(): Print #1, x: Close #1: End Sub\nDim after", {"W 1 2", "after 3 1"}},
    {"names in brackets", "Public [Not] As Long\nPublic Sub [Office XP]()\nEnd Sub\nPrivate Function [_]()\nEnd Function",
     {"Not 3 2", "Office XP 1 2", "_ 1 1"}},
    {"names of built-ins",
     "Public Function MsgBox(ByVal s As String)\nEnd Function\nFunction Command$()\nEnd Function",
     {"MsgBox 1 2", "Command 1 2"}},
    {"every #If branch counts, a name once",
     "#If False Then\nConst A = 1\n#Else\nConst A = 2, B = 3\n#End If\n"
     "#If Win64 Then\nPrivate Declare PtrSafe Function GetTickCount Lib \"kernel32\" () As Long\n#Else\n"
     "Private Declare Function GetTickCount Lib \"kernel32\" () As Long\n#End If",
     {"A 5 1", "B 5 1", "GetTickCount 1 1"}},
    {"statements that declare no member",
     "Option Explicit\nDefObj A-Z\nImplements IFoo\n#Const DEBUG_ON = 1\nOption Compare Text", {}},
    {"Type and Enum blocks and their contents",
     "Private Type T\n  x As Long\n  Dim As Long\nEnd Type\nPublic Enum E\n  Red = 1\n  Green\nEnd Enum\n"
     "Enum F: A: End Enum\nDim after",
     {"after 3 1"}},
    {"fields named like keywords, in any letter case",
     "Private Type T\n  sUB As Long\n  Function(1 To 3) As Byte\n  PROPERTY As String\n  Public As Long\n"
     "  Static As Long\n  Declare As Long\n  Event As Long\n  Const As Long\nEnd Type\n"
     "Public Enum E\n  sub\n  Function = 2\n  Dim\nEnd Enum\nDim after",
     {"after 3 1"}},
    {"a block that never ends stops at a procedure header",
     "Private Type T\n  x As Long\nPublic Sub Main()\nEnd Sub", {"Main 1 2"}},
    {"locals and parameters",
     "Sub P(ByVal a As Long, Optional b As String = \"Dim c\")\nDim local1 As Long\nConst LC = 1\n"
     "Static s\nPrivate Sub notReal\nEnd Sub",
     {"P 1 2", "notReal 1 1"}},
    {"a procedure header in both #If branches",
     "#If A Then\nSub Foo()\n#Else\nSub Foo(x)\n#End If\nEnd Sub\nSub Bar()\nEnd Sub", {"Foo 1 2", "Bar 1 2"}},
    {"letters of other code pages",
     "Dim Größe As Long, Ζωή, Имя\nPublic Sub 中文()\nEnd Sub", {"Größe 3 1", "Ζωή 3 1", "Имя 3 1", "中文 1 2"}},
    {"one member per name without regard to case", "Dim Foo\nPublic Sub foo()\nEnd Sub\nConst FOO = 1", {"Foo 3 1"}},
    {"malformed statements declare nothing and do not stop the reader",
     "Public Sub\nPrivate\nDim\nConst\nPublic Declare\nEnd Sub\nPrivate [Unclosed\nDim \"x\nDim ok", {"ok 3 1"}},
};

TEST(DeclarationsTest, MembersInDeclarationOrder) {
  for (const MembersCase& c : kMembersCases) {
    const CodeText text = TextOf(c.code);
    // Comparing the whole vectors catches a missing, extra or misplaced member alike. EXPECT
    // rather than ASSERT lets the remaining cases run after a mismatch, and the label tells which
    // one failed.
    EXPECT_EQ(Describe(ReadOutline(text)), c.members) << c.what;
  }
}

TEST(DeclarationsTest, MemberLineIsTheLineOfItsName) {
  const CodeText text = TextOf("Option Explicit\nDim a, _\n  b\n\nSub S()\nEnd Sub");
  const ModuleOutline o = ReadOutline(text);
  ASSERT_EQ(o.members.size(), 3u);
  EXPECT_EQ(o.members[0].line, 2);
  EXPECT_EQ(o.members[1].line, 3);
  EXPECT_EQ(o.members[2].line, 5);
}

TEST(DeclarationsTest, ProceduresAndDeclarationsEnd) {
  const CodeText text = TextOf(
      "Option Explicit\n"                     // 1
      "Private Declare Sub Beep Lib \"x\" ()\n" // 2
      "' about A _\n"                          // 3 comment, continued
      "  still the comment\n"                  // 4
      "\n"                                     // 5
      "Sub A()\n"                              // 6
      "End Sub\n"                              // 7
      "Property Get B()\n"                     // 8
      "End Property\n"                         // 9
      "Property Let B(v)\n"                    // 10
      "Sub C()\n");                            // 11 (Let B never ended)
  const ModuleOutline o = ReadOutline(text);
  EXPECT_EQ(o.declarationsEnd, 2);
  // The two accessors of B share one member but are separate procedures, as their kinds differ.
  // ASSERT stops here on a wrong count, before the indexing below could run past the end.
  ASSERT_EQ(o.procedures.size(), 4u);
  EXPECT_EQ(o.procedures[0].name, "A");
  EXPECT_EQ(o.procedures[0].headerLine, 6);
  EXPECT_EQ(o.procedures[0].endLine, 7);
  EXPECT_EQ(o.procedures[1].kind, 3);
  EXPECT_EQ(o.procedures[2].kind, 1);
  EXPECT_EQ(o.procedures[2].endLine, 10);  // ended by the next header
  EXPECT_EQ(o.procedures[3].name, "C");
  // No End follows C, so its end line keeps the initial 0.
  EXPECT_EQ(o.procedures[3].endLine, 0);
}

// There is no time limit in the test itself: a reader whose work grows with the square of the line
// length shows up as a very slow run.
TEST(DeclarationsTest, LongLinesAndGarbageDoNotHang) {
  std::string longLine = "Dim v1";
  for (int i = 2; i <= 20000; ++i) longLine += ", v" + std::to_string(i);
  std::string garbage;
  // 131 is odd, so the products run through all 256 byte values before repeating. The line thus
  // holds NUL, malformed UTF-8 and even '\n', which AddLine keeps inside the line where TextOf
  // would split it.
  for (int i = 0; i < 5000; ++i) garbage.push_back(static_cast<char>((i * 131) % 256));
  CodeText text;
  text.AddLine(longLine);
  text.AddLine(garbage);
  // The first quote opens a literal, the following ones pair up as doubled quotes and the last one
  // closes it, so the whole line is a single string token.
  text.AddLine(std::string(100000, '"'));
  // With no "]" on the line, the reader searches for one once and remembers the result. A search
  // of the full line for each bracket would touch about 100000 * 100000 characters.
  text.AddLine(std::string(100000, '['));
  // A date literal attempt starts at each "#" and gives up at the very next one, having seen no
  // digit.
  text.AddLine(std::string(100000, '#'));
  const ModuleOutline o = ReadOutline(text);
  // A lower bound, because only the names of the first line are counted on; noise may add more.
  // Those names come first in the outline, so index 19999 is v20000 in any case.
  ASSERT_GE(o.members.size(), 20000u);
  EXPECT_EQ(o.members[19999].name, "v20000");
}

}  // namespace
}  // namespace host
