// The binder over whole projects read from files: the example project and generated ones.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/generated_project.h"
#include "binder/binder.h"
#include "host/project_reader.h"
#include "host/text_chars.h"

namespace binder {
namespace {

/// Every bound reference's text is its declaration's name (in any letter case); returns
/// the number of references checked.
size_t CheckTexts(const host::ReadResult& read, const Symbols& s) {
  std::vector<const host::CodeText*> texts;
  for (const auto& project : read.projects) {
    const host::FileComponents& comps = project->Components();
    for (int i = 1; i <= comps.Count(); ++i) {
      const host::FileCodeModule* m = comps.Item(i).Module();
      texts.push_back(m == nullptr ? nullptr : &m->Text());
    }
  }
  EXPECT_EQ(texts.size(), s.components.size());
  size_t checked = 0;
  for (size_t ci = 0; ci < s.components.size() && ci < texts.size(); ++ci) {
    for (const Reference& r : s.components[ci].references) {
      if (!r.declaration.Valid() || r.place.line == 0) continue;
      const std::string_view line = texts[ci]->Line(r.place.line);
      const std::vector<char32_t> chars = host::DecodeAll(line);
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
      EXPECT_EQ(host::FoldText(text), host::FoldText(d->name))
          << s.components[ci].name << " line " << r.place.line << " column " << r.place.column;
      ++checked;
    }
  }
  return checked;
}

TEST(BinderProjectsTest, TheExampleProjectBindsEveryReferenceToItsName) {
  const host::ReadResult read = host::ReadProjectFile(std::string(PLIXO_SOURCE_DIR) + "/examples/Sample/Sample.vbp");
  ASSERT_TRUE(read.ok()) << read.error;
  const Binder binder(InputsFromRead(read), 4);
  const Symbols& s = binder.Result();
  EXPECT_GT(CheckTexts(read, s), 20u);
  // The example's form uses its user control's members through the control.
  bool controlOfUserControl = false;
  for (const ComponentSymbols& c : s.components) {
    for (const Declaration& d : c.declarations) {
      if (d.kind == DeclKind::kControl && d.type == "Sample.ucGauge") controlOfUserControl = true;
    }
  }
  EXPECT_TRUE(controlOfUserControl);
}

TEST(BinderProjectsTest, AGeneratedProjectBindsItsCallsAcrossModules) {
  const host::ReadResult read = host::ReadProjectFile(bench::ProjectFile(8000).string());
  ASSERT_TRUE(read.ok()) << read.error;
  const Binder binder(InputsFromRead(read), 4);
  const Symbols& s = binder.Result();
  EXPECT_GT(CheckTexts(read, s), 5000u);
  // The generator uses the public constants and variables of classes unqualified, which
  // another module cannot reach so (and a class cannot declare a public constant): those
  // names stay unknown, and only those.
  size_t unknown = 0, bound = 0;
  std::string first;
  for (size_t ci = 0; ci < s.components.size(); ++ci) {
    const host::CodeText& text = read.projects[0]->Components().Item(static_cast<int>(ci) + 1).Module()->Text();
    for (const Reference& r : s.components[ci].references) {
      if (r.unbound == Unbound::kUnknownName) {
        ++unknown;
        const std::string_view name = text.Line(r.place.line).substr(static_cast<size_t>(r.place.column - 1), 4);
        if (name != "MAX_" && name[0] != 'g' && first.empty()) {
          first = s.components[ci].name + " line " + std::to_string(r.place.line) + " column " + std::to_string(r.place.column);
        }
      }
      bound += r.declaration.Valid();
    }
  }
  EXPECT_EQ(first, "") << "the first unknown name that the generator declares";
  EXPECT_GT(unknown, 0u);
  // One thread or many: the same result.
  const Binder single(InputsFromRead(read), 1);
  ASSERT_EQ(single.Result().components.size(), s.components.size());
  for (size_t ci = 0; ci < s.components.size(); ++ci) {
    ASSERT_EQ(single.Result().components[ci].references.size(), s.components[ci].references.size());
  }
  EXPECT_GT(bound, 5000u);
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
  write(dir / "G.vbg", "VBGROUP 5.0\r\nStartupProject=A\\A.vbp\r\nProject=B\\B.vbp\r\n");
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
  const std::string open(30000, '('), close(30000, ')');
  host::CodeText text;
  text.AddLine("#If " + open + "1" + close + " Then");
  text.AddLine("#End If");
  text.AddLine("Sub S()");
  text.AddLine("  x = " + open + "y" + close);
  std::string calls;
  for (int k = 0; k < 30000; ++k) calls += "f(";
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
  EXPECT_FALSE(binder.Result().components[0].references.empty());
}

TEST(BinderProjectsTest, CodeThatIsNoValidVbNeitherCrashesNorHangs) {
  std::mt19937 rng(17);
  const char* pieces[] = {"Sub", "End", "(", ")", ".", "!", "With", "x", "Me", "=", ",", ":", "\"", "#", "_", "If",
                          "Then", "Else", "Property", "Get", "Let", "Dim", "As", "New", "Type", "Enum", "[", "]",
                          "'", "Rem", "Implements", "RaiseEvent", "GoTo", "1", "#If", "#End If", "Function", "Set",
                          "ReDim", "Declare", "Lib", "Event", "WithEvents", "Call", "On", "Error", "Resume", "a_b"};
  std::vector<host::CodeText> texts(8);
  for (host::CodeText& text : texts) {
    for (int line = 0; line < 400; ++line) {
      std::string l;
      const int n = static_cast<int>(rng() % 12);
      for (int k = 0; k < n; ++k) {
        l += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
        l += rng() % 3 == 0 ? "" : " ";
      }
      text.AddLine(l);
    }
  }
  ProjectInput p;
  p.name = "Noise";
  for (const host::CodeText& text : texts) {
    for (int type : {vbide::kStdModule, vbide::kClassModule, vbide::kVBForm}) {
      ComponentInput c;
      c.name = "m" + std::to_string(p.components.size());
      c.type = type;
      c.code = &text;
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
