/*
 * Checks a module's answers on small pieces of source given as literal lines, so no component file
 * is needed. Two tables drive the procedure lookup and the search: each row builds a fresh module
 * through the shared helper, and its description is printed when an expectation fails. The
 * remaining tests cover the member list, joined lines and the calls that must throw. Lines and
 * columns count from 1 throughout.
 */
#include "host/code_module.h"

#include <gtest/gtest.h>

namespace host {
namespace {

// FileCodeModule cannot be copied, so the return statement must build it directly in the caller's
// object; naming a local module and returning that would not compile.
FileCodeModule ModuleOf(std::vector<std::string> lines) {
  CodeText text;
  for (const std::string& line : lines) text.AddLine(line);
  return FileCodeModule(std::move(text));
}

// One module with the expected owner of each line; lines and owners must have the same length.
struct ProcCase {
  const char* what;
  std::vector<std::string> lines;
  std::vector<std::string> owners;  // per line: "name kind", or " 0" for the declarations
};

const ProcCase kProcCases[] = {
    {"comments above a procedure are its own; after the last End the last procedure",
     {"Option Explicit", "Private m As Long", "", "' comment above Foo", "Public Sub Foo()", "  x = 1",
      "End Sub", "", "' about Bar", "Public Property Get Bar() As Long", "End Property",
      "Public Property Let Bar(v As Long)", "End Property", "' trailing comment", ""},
     {" 0", " 0", "Foo 0", "Foo 0", "Foo 0", "Foo 0", "Foo 0", "Bar 3", "Bar 3", "Bar 3", "Bar 3",
      "Bar 1", "Bar 1", "Bar 1", "Bar 1"}},
    {"no declarations section", {"' header comment", "Sub A()", "End Sub"}, {"A 0", "A 0", "A 0"}},
    {"no procedure", {"Option Explicit", "", "' note", "Dim x"}, {" 0", " 0", " 0", " 0"}},
    {"a Declare is no procedure; Set; a property on one line",
     {"Private Declare Function GetTickCount Lib \"kernel32\" () As Long", "Public Event Changed()",
      "' note", "Friend Property Set Obj(o As Object): Set m = o: End Property", "Sub Z()", "End Sub"},
     {" 0", " 0", "Obj 2", "Obj 2", "Z 0", "Z 0"}},
    {"a header over continued lines", {"Dim a", "Private Function F( _", "  ByVal x As Long) As Long",
                                       "End Function"},
     {" 0", "F 0", "F 0", "F 0"}},
    {"a continued comment is no code of the declarations section",
     {"Dim a ' note _", "  still comment", "Sub S()", "End Sub"}, {" 0", "S 0", "S 0", "S 0"}},
    {"a procedure that never ends", {"Sub S()", "x = 1"}, {"S 0", "S 0"}},
    {"line numbers, labels, and End inside strings and comments",
     {"Sub P()", "10 x = \"End Sub\" ' End Sub", "ErrH: Rem End Sub", "20 End Sub", "Sub Q()",
      "End Sub"},
     {"P 0", "P 0", "P 0", "P 0", "Q 0", "Q 0"}},
    {"one header in both #If branches", {"#Const A = 1", "#If A Then", "Sub Foo()", "#Else", "Sub Foo(x)",
                                         "#End If", "End Sub", "Sub Bar()", "End Sub"},
     {" 0", " 0", "Foo 0", "Foo 0", "Foo 0", "Foo 0", "Foo 0", "Bar 0", "Bar 0"}},
    {"names without brackets and suffix", {"Function Command$()", "End Function", "Sub [Office XP]()",
                                           "End Sub"},
     {"Command 0", "Command 0", "Office XP 0", "Office XP 0"}},
    {"fields of a Type or Enum spelt like keywords start no procedure",
     {"Private Type tRec", "  sUB As Long", "  FUNCTION(1 To 2) As Byte", "  property As String", "End Type",
      "Enum eKind", "  Sub = 1", "  function", "End Enum", "Sub Real()", "End Sub"},
     {" 0", " 0", " 0", " 0", " 0", " 0", " 0", " 0", " 0", "Real 0", "Real 0"}},
};

TEST(CodeModuleTest, ProcOfLine) {
  for (const ProcCase& c : kProcCases) {
    // Stops before the loop below could read owners past its end.
    ASSERT_EQ(c.lines.size(), c.owners.size()) << c.what;
    const FileCodeModule module = ModuleOf(c.lines);
    for (size_t i = 0; i < c.lines.size(); ++i) {
      // 99 is no kind used in the table, so a call that fails to set kind shows up, also on lines
      // of the declarations section, where 0 is expected.
      int kind = 99;
      const std::string name = module.ProcOfLine(static_cast<int>(i) + 1, kind);
      EXPECT_EQ(name + " " + std::to_string(kind), c.owners[i]) << c.what << ", line " << i + 1;
    }
  }
}

TEST(CodeModuleTest, ProcOfLineFailsOnlyOutsideTheModule) {
  const FileCodeModule module = ModuleOf({"Sub A()", "End Sub"});
  int kind = 0;
  for (int line : {0, -1, 3, 1000}) {
    EXPECT_THROW(module.ProcOfLine(line, kind), vbide::HostError) << line;
  }
  const FileCodeModule empty = ModuleOf({});
  EXPECT_THROW(empty.ProcOfLine(1, kind), vbide::HostError);
}

TEST(CodeModuleTest, MembersThroughTheInterface) {
  const FileCodeModule module = ModuleOf({"Dim a As Long, b", "Public Static Sub S()", "End Sub"});
  // Calls go through the base classes, as a user of the interface would make them, to cover the
  // virtual overrides.
  const vbide::CodeModule& cm = module;
  const vbide::Members& members = cm.Members();
  ASSERT_EQ(members.Count(), 3);
  EXPECT_EQ(members.Item(2).Name(), "b");
  EXPECT_EQ(members.Item(3).Type(), vbide::kMemberMethod);
  EXPECT_EQ(members.Item(3).Scope(), vbide::kScopePublic);
  EXPECT_TRUE(members.Item(3).Static());
  EXPECT_FALSE(members.Item(1).Static());
  // Line is declared in FileMember, so this goes through the concrete module, whose Members and
  // Item return the derived types.
  EXPECT_EQ(module.Members().Item(3).Line(), 2);
  EXPECT_THROW(members.Item(0), vbide::HostError);
  EXPECT_THROW(members.Item(4), vbide::HostError);
}

// Fields inside a Type block add no members, even when spelt Sub, Function or Public, and neither
// does the Type itself. The later use of x.sUB is no declaration, so only x and S remain.
TEST(CodeModuleTest, FieldsSpeltLikeKeywordsAreNoMembers) {
  const FileCodeModule module = ModuleOf({"Private Type tRec", "  sUB As Long", "  Function As Integer",
                                          "  Public As Long", "End Type", "Dim x As tRec", "Public Sub S()",
                                          "  x.sUB = 1", "End Sub"});
  const vbide::Members& members = module.Members();
  ASSERT_EQ(members.Count(), 2);
  EXPECT_EQ(members.Item(1).Name(), "x");
  EXPECT_EQ(members.Item(2).Name(), "S");
}

TEST(CodeModuleTest, LinesJoinedByCrLf) {
  // Not const, because CodePane at the end is a non-const method.
  FileCodeModule module = ModuleOf({"a", "", "Größe"});
  EXPECT_EQ(module.CountOfLines(), 3);
  EXPECT_EQ(module.Lines(1, 1), "a");
  EXPECT_EQ(module.Lines(2, 1), "");
  EXPECT_EQ(module.Lines(1, 3), "a\r\n\r\nGröße");
  // A count of 0 gives an empty string, just like the empty second line; the result alone does not
  // tell them apart.
  EXPECT_EQ(module.Lines(3, 0), "");
  // In turn: a start below 1, a start past the end, a range running past the end, a negative
  // count, a negative start, and a count whose last line, 2147483648, does not fit in a 32-bit
  // int.
  for (auto [start, count] : {std::pair{0, 1}, {4, 1}, {3, 2}, {1, -1}, {-5, 1}, {2, 2147483647}}) {
    EXPECT_THROW(module.Lines(start, count), vbide::HostError) << start << " " << count;
  }
  EXPECT_THROW(module.CodePane(), vbide::HostError);
}

// The search runs from startLine and startColumn to the end position, where -1 leaves that bound
// open. End columns are exclusive: Foo found at column 4 ends at 7.
struct FindCase {
  const char* what;
  std::vector<std::string> lines;
  std::string target;
  int startLine, startColumn, endLine, endColumn;
  bool wholeWord, matchCase;
  // Expected: found, then the four positions (left alone when not found).
  bool found;
  // Three numbers cover four positions because a match lies within one line, so line is both its
  // start and its end. Rows that find nothing hold zeros here, which are not compared.
  int line, column, endColumnFound;
};

const FindCase kFindCases[] = {
    {"first of two", {"Me.Foo = x.Foo(1)"}, "Foo", 1, 1, -1, -1, true, false, true, 1, 4, 7},
    {"second after the first", {"Me.Foo = x.Foo(1)"}, "Foo", 1, 7, -1, -1, true, false, true, 1, 12, 15},
    {"start inside a word", {"Me.Foo = x.Foo(1)"}, "Foo", 1, 5, -1, -1, true, false, true, 1, 12, 15},
    {"letter case ignored", {"FOO = 2"}, "foo", 1, 1, -1, -1, true, false, true, 1, 1, 4},
    {"underscores delimit words", {"m_Foo = Foo_Click"}, "Foo", 1, 1, -1, -1, true, false, true, 1, 3, 6},
    {"part of a longer word", {"Food = Foo2 + xFoo"}, "Foo", 1, 1, -1, -1, true, false, false, 0, 0, 0},
    {"next line", {"x = 1", "", "  call foo"}, "Foo", 1, 1, -1, -1, true, false, true, 3, 8, 11},
    {"column past the line's end", {"Foo", "Foo"}, "Foo", 1, 50, -1, -1, true, false, true, 2, 1, 4},
    {"start line below 1", {"Foo"}, "Foo", 0, 0, -1, -1, true, false, true, 1, 1, 4},
    {"start line past the end", {"Foo"}, "Foo", 2, 1, -1, -1, true, false, false, 0, 0, 0},
    {"characters are columns", {"Dim Größe: Größe = 1"}, "GRÖßE", 1, 6, -1, -1, true, false, true, 1, 12, 17},
    {"Greek", {"x = ζωή + Ζωή"}, "ΖΩΉ", 1, 6, -1, -1, true, false, true, 1, 11, 14},
    {"Cyrillic", {"Имя = имя"}, "ИМЯ", 1, 2, -1, -1, true, false, true, 1, 7, 10},
    {"ideographs", {"中文 = 中文名"}, "中文", 1, 2, -1, -1, true, false, false, 0, 0, 0},
    {"two words", {"Dim  x As  Foo", "Dim y As  Foo, z As Foo"}, "as foo", 1, 1, -1, -1, true, false, true, 2, 18, 24},
    {"target with punctuation", {"a = x.Foo(1)"}, "x.Foo(", 1, 1, -1, -1, true, false, false, 0, 0, 0},
    {"target with punctuation, whole", {"a = x.Foo()"}, "x.Foo(", 1, 1, -1, -1, true, false, true, 1, 5, 11},
    {"no word characters", {"a = b", "c == d"}, "==", 1, 1, -1, -1, true, false, true, 2, 3, 5},
    {"no word characters, next to word characters", {"a=b", "c == d"}, "=", 1, 1, -1, -1, true, false, true, 2, 3, 4},
    {"leading underscore", {"x_Foo [_Foo]"}, "_Foo", 1, 1, -1, -1, true, false, true, 1, 8, 12},
    {"match case", {"FOO foo Foo"}, "Foo", 1, 1, -1, -1, true, true, true, 1, 9, 12},
    {"match case, none", {"FOO foo"}, "Foo", 1, 1, -1, -1, true, true, false, 0, 0, 0},
    {"not whole word", {"Food"}, "OO", 1, 1, -1, -1, false, false, true, 1, 2, 4},
    {"not whole word, match case", {"Food oo"}, "oo", 1, 1, -1, -1, false, true, true, 1, 2, 4},
    {"end bound excludes", {"a Foo", "Foo"}, "Foo", 1, 1, 1, 5, true, false, false, 0, 0, 0},
    {"end bound includes", {"a Foo", "Foo"}, "Foo", 1, 1, 1, 6, true, false, true, 1, 3, 6},
    {"end of line", {"a Foo", "Foo"}, "Foo", 2, 1, 2, -1, true, false, true, 2, 1, 4},
    {"end before start", {"Foo", "Foo"}, "Foo", 2, 1, 1, -1, true, false, false, 0, 0, 0},
    {"empty target", {"Foo"}, "", 1, 1, -1, -1, true, false, false, 0, 0, 0},
    {"line break in target", {"Foo", "Bar"}, "Foo\r\nBar", 1, 1, -1, -1, true, false, false, 0, 0, 0},
    {"unknown word", {"Foo"}, "Bar", 1, 1, -1, -1, true, false, false, 0, 0, 0},
};

TEST(CodeModuleTest, Find) {
  for (const FindCase& c : kFindCases) {
    const FileCodeModule module = ModuleOf(c.lines);
    // Find takes the bounds by reference and overwrites them with the match, so each row is
    // searched with copies.
    int sl = c.startLine, sc = c.startColumn, el = c.endLine, ec = c.endColumn;
    const bool found = module.Find(c.target, sl, sc, el, ec, c.wholeWord, c.matchCase, false);
    // A fatal check, since the branch below picks its expectations by found and would compare the
    // wrong values.
    ASSERT_EQ(found, c.found) << c.what;
    if (found) {
      EXPECT_EQ(sl, c.line) << c.what;
      EXPECT_EQ(el, c.line) << c.what;
      EXPECT_EQ(sc, c.column) << c.what;
      EXPECT_EQ(ec, c.endColumnFound) << c.what;
    } else {
      // A failed search must leave all four positions as passed in, so a caller can still use its
      // bounds.
      EXPECT_EQ(std::vector<int>({sl, sc, el, ec}),
                std::vector<int>({c.startLine, c.startColumn, c.endLine, c.endColumn}))
          << c.what;
    }
  }
}

TEST(CodeModuleTest, PatternSearchIsRefused) {
  const FileCodeModule module = ModuleOf({"Foo"});
  int sl = 1, sc = 1, el = -1, ec = -1;
  // The flag alone causes the throw, before any text is searched, so it does not matter whether F*
  // could match.
  EXPECT_THROW(module.Find("F*", sl, sc, el, ec, false, false, true), vbide::HostError);
}

}  // namespace
}  // namespace host
