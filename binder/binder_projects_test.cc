// The binder over whole projects read from files: the example project and generated ones.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "binder/binder.h"
#include "host/project_reader.h"
#include "host/text_chars.h"

namespace binder {
namespace {

/// Every bound reference's text is its declaration's name (in any letter case); returns
/// the number of references checked.
size_t CheckTexts(const host::ReadResult& read, const Symbols& s) {
  // One entry per component, projects in the order read, so that texts[ci] is the code of
  // s.components[ci]. A component without a module still gets its nullptr: leaving it out would
  // shift the entries after it onto the wrong component.
  std::vector<const host::CodeText*> texts;
  for (const auto& project : read.projects) {
    const host::FileComponents& comps = project->Components();
    // Item counts from 1, as VB collections do, hence the loop from 1 through Count().
    for (int i = 1; i <= comps.Count(); ++i) {
      const host::FileCodeModule* m = comps.Item(i).Module();
      texts.push_back(m == nullptr ? nullptr : &m->Text());
    }
  }
  // An EXPECT, since an ASSERT can stand only in a function that returns void. The run therefore
  // goes on when the sizes differ, and the loop below has to stop at the shorter of the two lists.
  EXPECT_EQ(texts.size(), s.components.size());
  size_t checked = 0;
  for (size_t ci = 0; ci < s.components.size() && ci < texts.size(); ++ci) {
    for (const Reference& r : s.components[ci].references) {
      if (!r.declaration.Valid() || r.place.line == 0) continue;
      const std::string_view line = texts[ci]->Line(r.place.line);
      // Columns and lengths count characters, not bytes, so the UTF-8 line is decoded before it is
      // cut. With bytes, a name that follows Cyrillic text on its line would be cut at the wrong
      // spot.
      const std::vector<char32_t> chars = host::DecodeAll(line);
      // Columns start at 1: a name at column 5 of length 3 takes chars[4] to chars[6] and needs a
      // line of at least 5 - 1 + 3 = 7 characters. A longer reach is reported here instead of
      // being read past the vector's end.
      if (static_cast<size_t>(r.place.column - 1 + r.length) > chars.size()) {
        ADD_FAILURE() << s.components[ci].name << " line " << r.place.line << ": past the line's end";
        continue;
      }
      std::string text;
      for (int k = 0; k < r.length; ++k) host::AppendUtf8(text, chars[static_cast<size_t>(r.place.column - 1 + k)]);
      const Declaration* d = s.Find(r.declaration);
      if (d == nullptr) {
        ADD_FAILURE() << "no declaration";
        continue;
      }
      // Both sides are folded because VB names ignore letter case: a use may be written otherwise
      // than its declaration.
      EXPECT_EQ(host::FoldText(text), host::FoldText(d->name))
          << s.components[ci].name << " line " << r.place.line << " column " << r.place.column;
      // Counted after the comparison, so the total covers only references that were compared.
      // Callers set a floor on it; without one, a binder that bound nothing would pass.
      ++checked;
    }
  }
  return checked;
}

TEST(BinderProjectsTest, TheExampleProjectBindsEveryReferenceToItsName) {
  const host::ReadResult read = host::ReadProjectFile(std::string(PLIXO_SOURCE_DIR) + "/examples/Sample/Sample.vbp");
  ASSERT_TRUE(read.ok()) << read.error;
  // The inputs point into the CodeText objects of `read`, so `read` is declared first and is
  // destroyed after the binder.
  const Binder binder(InputsFromRead(read), 4);
  const Symbols& s = binder.Result();
  EXPECT_GT(CheckTexts(read, s), 20u);
  // The example's form uses its user control's members through the control.
  bool controlOfUserControl = false;
  for (const ComponentSymbols& c : s.components) {
    for (const Declaration& d : c.declarations) {
      // A control's type stays as its Begin line writes it, with the project's name before the
      // dot.
      if (d.kind == DeclKind::kControl && d.type == "Sample.ucGauge") controlOfUserControl = true;
    }
  }
  EXPECT_TRUE(controlOfUserControl);
}

/// Writes a project of `count` modules, classes and forms that use each other as real code
/// does: calls across modules, objects of the classes through typed variables, chains
/// through function results, With blocks, properties, events and their handlers, controls
/// and a control array; returns the .vbp.
std::filesystem::path WriteGeneratedProject(const std::filesystem::path& dir, int count) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  std::ofstream vbp(dir / "G.vbp", std::ios::binary);
  vbp << "Type=Exe\r\n";
  // The fixed seed, together with a plain % instead of a library distribution, gives the same
  // project on each run and platform, so a failure can be repeated.
  std::mt19937 rng(4711);
  // Picks an index other than k: the offset runs from 1 to count - 1. With count 40 and k 39, the
  // smallest offset gives 40 % 40 = 0 and the largest (39 + 39) % 40 = 38, never 39. count must be
  // at least 2, or the inner % divides by zero.
  auto other = [&](int k) { return (k + 1 + static_cast<int>(rng() % static_cast<unsigned>(count - 1))) % count; };
  for (int k = 0; k < count; ++k) {
    const std::string n = std::to_string(k);
    // o names the module whose function is called and the class and form that are used; q names
    // the module whose public variable is read. Both differ from k, so these names have to be
    // found across files.
    const int o = other(k), q = other(k);
    vbp << "Module=mMod" << n << "; mMod" << n << ".bas\r\nClass=cCls" << n << "; cCls" << n << ".cls\r\nForm=frm" << n << ".frm\r\n";
    std::ofstream bas(dir / ("mMod" + n + ".bas"), std::ios::binary);
    // STEP_SIZE is private and has the same name in each module, so a use must find its own
    // module's constant. p.Items(1).Value goes through an array field of a Type into a class, and
    // .Twin().Twin.Value goes through two function results inside a With block.
    bas << "Attribute VB_Name = \"mMod" << n << "\"\r\nOption Explicit\r\n"
        << "Public gCount" << n << " As Long\r\nPrivate Const STEP_SIZE As Long = 2\r\n"
        << "Public Enum Mode" << n << "\r\n  mdFirst" << n << " = 1\r\n  mdNext" << n << " = mdFirst" << n << " + 1\r\nEnd Enum\r\n"
        << "Public Type Pair" << n << "\r\n  Left As Long\r\n  Items(3) As cCls" << n << "\r\nEnd Type\r\n"
        << "Public Function Calc" << n << "(ByVal lngIndex As Long, Optional ByVal m As Mode" << n << " = mdNext" << n << ") As Long\r\n"
        << "  Dim lngValue As Long, p As Pair" << n << ", obj As New cCls" << o << "\r\n"
        << "  lngValue = mMod" << o << ".Calc" << o << "(lngIndex - 1) + gCount" << q << " * STEP_SIZE ' a call\r\n"
        << "  p.Left = lngValue: Set p.Items(1) = New cCls" << n << "\r\n"
        << "  p.Items(1).Value = p.Left\r\n"
        << "  With obj\r\n    .Value = .Twin().Twin.Value + Len(\"x\")\r\n    .Bump\r\n  End With\r\n"
        << "  If lngValue > 10 Then GoTo Done\r\n  lngValue = lngValue + mdFirst" << n << "\r\n"
        << "Done:\r\n  Calc" << n << " = lngValue\r\nEnd Function\r\n";
    std::ofstream cls(dir / ("cCls" + n + ".cls"), std::ios::binary);
    // Twin returns the class's own type, which lets calls to it be chained. Bump changes a
    // standard module's public variable by its bare name, and the Let accessor raises the event
    // that the form handles.
    cls << "VERSION 1.0 CLASS\r\nBEGIN\r\n  MultiUse = -1  'True\r\nEND\r\nAttribute VB_Name = \"cCls" << n << "\"\r\n"
        << "Option Explicit\r\nPublic Event Changed(ByVal NewValue As Long)\r\nPrivate mValue As Long\r\n"
        << "Public Property Get Value() As Long\r\n  Value = mValue\r\nEnd Property\r\n"
        << "Public Property Let Value(ByVal NewValue As Long)\r\n  mValue = NewValue\r\n  RaiseEvent Changed(mValue)\r\nEnd Property\r\n"
        << "Public Function Twin() As cCls" << n << "\r\n  Set Twin = Me\r\nEnd Function\r\n"
        << "Public Sub Bump()\r\n  Me.Value = Me.Value + 1\r\n  gCount" << n << " = gCount" << n << " + 1\r\nEnd Sub\r\n";
    std::ofstream frm(dir / ("frm" + n + ".frm"), std::ios::binary);
    // The two cmdGo blocks, with Index 0 and 1, form one control array, which the code then
    // indexes through Me. Text and Caption belong to the controls' library, so some references
    // have to stay outside the project.
    frm << "VERSION 5.00\r\nBegin VB.Form frm" << n << " \r\n   Caption = \"F\"\r\n"
        << "   Begin VB.TextBox txtValue \r\n   End\r\n"
        << "   Begin VB.CommandButton cmdGo \r\n      Index = 0\r\n   End\r\n"
        << "   Begin VB.CommandButton cmdGo \r\n      Index = 1\r\n   End\r\nEnd\r\n"
        << "Attribute VB_Name = \"frm" << n << "\"\r\nOption Explicit\r\n"
        << "Private WithEvents mItem As cCls" << n << "\r\n"
        << "Private Sub Form_Load()\r\n  Set mItem = New cCls" << n << "\r\n  txtValue.Text = CStr(mMod" << n << ".Calc" << n << "(1))\r\nEnd Sub\r\n"
        << "Private Sub cmdGo_Click(Index As Integer)\r\n  mItem.Bump\r\n  Me.cmdGo(Index).Caption = txtValue.Text\r\n  frm" << o << ".txtValue.Text = \"\"\r\nEnd Sub\r\n"
        << "Private Sub mItem_Changed(ByVal NewValue As Long)\r\n  txtValue.Text = CStr(NewValue)\r\nEnd Sub\r\n";
  }
  vbp << "Name=\"Generated\"\r\n";
  // The streams close when they go out of scope, the .vbp's on this return, so the files are
  // written out before the caller reads them.
  return dir / "G.vbp";
}

TEST(BinderProjectsTest, AGeneratedProjectBindsEveryNameItDeclares) {
  namespace fs = std::filesystem;
  // The random suffix keeps two runs at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("plixo-binder-generated-" + std::to_string(std::random_device{}()));
  const host::ReadResult read = host::ReadProjectFile(WriteGeneratedProject(dir, 40).string());
  ASSERT_TRUE(read.ok()) << read.error;
  // 40 sets of one module, one class and one form. The test stops here on another count, since the
  // figures below assume this size.
  ASSERT_EQ(read.projects[0]->Components().Count(), 120);
  const Binder binder(InputsFromRead(read), 4);
  const Symbols& s = binder.Result();
  // A floor, not an exact count: 2000 over 40 sets asks for more than 50 checked uses per set on
  // average.
  EXPECT_GT(CheckTexts(read, s), 2000u);
  size_t bound = 0, outside = 0, other = 0;
  std::string first;
  for (const ComponentSymbols& c : s.components) {
    for (const Reference& r : c.references) {
      if (r.declaration.Valid()) {
        ++bound;
      } else if (r.unbound == Unbound::kOutsideLibrary) {
        // Names such as Len, CStr, Text and Caption are rightly left to a library. Any other
        // unbound reason counts as a failure, since the generated code declares the rest of its
        // names itself.
        ++outside;
      } else if (++other == 1) {
        first = c.name + " line " + std::to_string(r.place.line) + " column " + std::to_string(r.place.column);
      }
    }
  }
  EXPECT_EQ(other, 0u) << "the first name neither bound nor the library's: " << first;
  // Guards against a binder that passes by putting the project's own names down to a library: the
  // bound uses must outnumber the library's more than five to one.
  EXPECT_GT(bound, 5 * outside);
  // Every handler found what raises its event.
  for (const ComponentSymbols& c : s.components) {
    for (const Declaration& d : c.declarations) {
      if (d.name == "mItem_Changed") {
        // The Changed event is declared in a class of the project, so the handler must reach the
        // event itself. For cmdGo_Click just the control is asked for, as Click belongs to the
        // library's CommandButton.
        EXPECT_TRUE(d.handlesMember.Valid()) << c.name;
      }
      if (d.name == "cmdGo_Click") {
        EXPECT_TRUE(d.handles.Valid()) << c.name;
      }
    }
  }
  // One thread or many: the same result.
  const Binder single(InputsFromRead(read), 1);
  for (size_t ci = 0; ci < s.components.size(); ++ci) {
    const auto& a = single.Result().components[ci].references;
    const auto& b = s.components[ci].references;
    // An ASSERT, because the loop below indexes b by a's size. References are compared position by
    // position, so their order must not depend on how the threads ran either.
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
      EXPECT_EQ(a[k].declaration, b[k].declaration);
      EXPECT_EQ(a[k].place.column, b[k].place.column);
    }
  }
  // With an error_code, remove_all reports a failed clean-up there instead of throwing, so
  // leftovers do not fail the test.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST(BinderProjectsTest, AGroupsProjectsSeeWhatTheyReferenceAndTheirOwnConstants) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("plixo-binder-group-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir / "A");
  fs::create_directories(dir / "B");
  auto write = [](const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  };
  // A is named before B, and the checks below count on that order: project 0 is ProjA and project
  // 1 is ProjB.
  write(dir / "G.vbg", "VBGROUP 5.0\r\nStartupProject=A\\A.vbp\r\nProject=B\\B.vbp\r\n");
  // The reference is written relative to A's own folder. FAST is defined for this project alone.
  write(dir / "A" / "A.vbp", "Type=Exe\r\nReference=*\\A..\\B\\B.vbp\r\nModule=mA; mA.bas\r\nCondComp=\"FAST = 1\"\r\nName=\"ProjA\"\r\n");
  write(dir / "A" / "mA.bas",
        "Attribute VB_Name = \"mA\"\r\nSub Main()\r\n  Dim w As cWorker\r\n  Set w = New cWorker\r\n#If FAST Then\r\n  w.Run\r\n#Else\r\n  w.Walk\r\n#End If\r\nEnd Sub\r\n");
  write(dir / "B" / "B.vbp", "Type=OleDll\r\nClass=cWorker; cWorker.cls\r\nName=\"ProjB\"\r\n");
  write(dir / "B" / "cWorker.cls",
        "VERSION 1.0 CLASS\r\nBEGIN\r\n  MultiUse = -1  'True\r\nEND\r\nAttribute VB_Name = \"cWorker\"\r\n"
        "Public Sub Run()\r\nEnd Sub\r\n#If FAST Then\r\nPublic Sub Walk()\r\nEnd Sub\r\n#End If\r\n");
  const host::ReadResult read = host::ReadProjectFile((dir / "G.vbg").string());
  ASSERT_TRUE(read.ok()) << read.error;
  const Binder binder(InputsFromRead(read), 2);
  const Symbols& s = binder.Result();
  ASSERT_EQ(s.projects.size(), 2u);
  EXPECT_EQ(s.projects[0].references, std::vector<int>{1});
  EXPECT_TRUE(s.projects[1].references.empty());
  const ComponentSymbols& a = s.components[0];
  // Finds a reference by exact code line and column. nullptr is a result of its own: it shows that
  // nothing was recorded there.
  auto at = [&](int line, int column) -> const Reference* {
    for (const Reference& r : a.references) {
      if (r.place.line == line && r.place.column == column) return &r;
    }
    return nullptr;
  };
  const Reference* type = at(2, 12);
  ASSERT_NE(type, nullptr);
  ASSERT_TRUE(type->declaration.Valid());
  EXPECT_EQ(s.Find(type->declaration)->name, "cWorker");
  EXPECT_EQ(type->place.fileLine, 3);
  const Reference* run = at(5, 5);
  ASSERT_NE(run, nullptr);
  ASSERT_TRUE(run->declaration.Valid());
  EXPECT_EQ(s.Find(run->declaration)->name, "Run");
  EXPECT_EQ(at(7, 5), nullptr) << "the branch that FAST leaves out binds nothing";
  // ProjB has no FAST of its own: its Walk is inactive.
  bool walkInactive = false;
  for (const Declaration& d : s.components[1].declarations) walkInactive |= d.name == "Walk" && d.inactive;
  EXPECT_TRUE(walkInactive);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST(BinderProjectsTest, DeepNestingIsReadWithoutExhaustingTheStack) {
  // Deep enough that a reader which called itself once per parenthesis would need 30000 nested
  // calls. The lines below repeat this for a condition, an expression, nested calls, unary
  // operators and one-line Ifs, since each could have a recursion of its own.
  const std::string open(30000, '('), close(30000, ')');
  host::CodeText text;
  text.AddLine("#If " + open + "1" + close + " Then");
  text.AddLine("#End If");
  text.AddLine("Sub S()");
  text.AddLine("  x = " + open + "y" + close);
  std::string calls;
  for (int k = 0; k < 30000; ++k) calls += "f(";
  // The string of calls opens 30000 parentheses, so the same `close` balances it.
  text.AddLine("  Foo " + calls + "1" + close);
  text.AddLine("  If " + std::string(20000, '-') + "Not Not x Then y = 1");
  std::string ifs;
  for (int k = 0; k < 20000; ++k) ifs += "If x Then ";
  text.AddLine("  " + ifs + "y = 1");
  text.AddLine("End Sub");
  ProjectInput p;
  p.name = "Deep";
  ComponentInput c;
  c.name = "mDeep";
  c.type = vbide::kStdModule;
  c.code = &text;
  p.components.push_back(c);
  const Binder binder({p}, 1);
  // The test passes mainly by getting here; this check adds that names were still recorded and the
  // procedure was not just given up.
  EXPECT_FALSE(binder.Result().components[0].references.empty());
}

TEST(BinderProjectsTest, CodeThatIsNoValidVbNeitherCrashesNorHangs) {
  std::mt19937 rng(17);
  const char* pieces[] = {"Sub", "End", "(", ")", ".", "!", "With", "x", "Me", "=", ",", ":", "\"", "#", "_", "If",
                          "Then", "Else", "Property", "Get", "Let", "Dim", "As", "New", "Type", "Enum", "[", "]",
                          "'", "Rem", "Implements", "RaiseEvent", "GoTo", "1", "#If", "#End If", "Function", "Set",
                          "ReDim", "Declare", "Lib", "Event", "WithEvents", "Call", "On", "Error", "Resume", "a_b"};
  // Sized once and never grown, so the pointers to its elements that the components take below
  // stay valid.
  std::vector<host::CodeText> texts(8);
  for (host::CodeText& text : texts) {
    for (int line = 0; line < 400; ++line) {
      std::string l;
      const int n = static_cast<int>(rng() % 12);
      for (int k = 0; k < n; ++k) {
        l += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
        // About one piece in three is joined to the next without a blank, which makes words such
        // as EndSub and strings or brackets that never close.
        l += rng() % 3 == 0 ? "" : " ";
      }
      text.AddLine(l);
    }
  }
  ProjectInput p;
  p.name = "Noise";
  for (const host::CodeText& text : texts) {
    // The same text is read as three kinds of component, 8 * 3 = 24 in all, because forms and
    // classes take other paths than standard modules.
    for (int type : {vbide::kStdModule, vbide::kClassModule, vbide::kVBForm}) {
      ComponentInput c;
      c.name = "m" + std::to_string(p.components.size());
      c.type = type;
      c.code = &text;
      // Two Begins, neither with a name, against three Ends: reading the header must cope with an
      // End that closes nothing.
      c.header = "Begin VB.Form\nBegin\nEnd\nEnd\nEnd\n";
      p.components.push_back(c);
    }
  }
  const Binder binder({p}, 2);
  for (const ComponentSymbols& c : binder.Result().components) {
    for (const Reference& r : c.references) {
      EXPECT_GE(r.place.line, 1);
      EXPECT_LE(r.place.line, 400);
    }
  }
}

}  // namespace
}  // namespace binder
