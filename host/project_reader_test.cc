/*
 * Builds small projects and groups on disk, reads them back with ReadProjectFile and compares the
 * components, warnings and errors that come out. A test writes the member files and the .vbp or
 * .vbg into its own temporary folder, calls the reader, then checks ok() before it looks into the
 * projects. Most messages are compared as whole strings, so their wording, their line numbers and
 * their order are part of what is fixed here. Path resolution and the two parsers are also called
 * directly, without going through the reader. The last groups of tests cover Windows path forms
 * and text supplied in place of a file.
 */
#include "host/project_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "host/project_file.h"
#include "platform/portable_test_util.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// Every line gets its CR LF, the last one too, so {"a", "b"} gives "a\r\nb\r\n" and an empty
// string gives a blank line. Line numbers in expected messages can therefore be counted straight
// from the list, starting at 1.
std::string Crlf(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (const std::string_view l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

// The name goes in as raw bytes, so a caller can pass ANSI text such as "modUml\xE4ut" and get a
// file in that code page. The code may hold line breaks of its own; one CR LF is added after it.
// The list holds views of a temporary string, which lives until the call to Crlf has returned.
std::string Module(std::string_view name, std::string_view code = "Option Explicit") {
  return Crlf({"Attribute VB_Name = \"" + std::string(name) + "\"", code});
}

/// A fresh folder for one test's files.
class ProjectDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = platform::portable::MakeTemporaryFolder("reader");
  }
  // GoogleTest calls this after a failed ASSERT as well, so a test that stops early still removes
  // its folder.
  void TearDown() override { platform::portable::RemoveTree(dir_); }

  // Takes a UTF-8 path with forward slashes, creates the folders above the file and replaces a
  // file that is already there, which lets a loop write the same G.vbg again and again. Binary
  // mode keeps CR LF, lone LF and lone CR as given on every system. The returned path is not
  // normalized; use Named for a path that the reader has put together itself.
  std::string Write(const std::string& relative, std::string_view bytes) {
    const fs::path path = dir_ / platform::PathFromUtf8(relative);
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is closed at the end of this statement and the reader
    // can open it right after the return.
    std::ofstream(path, std::ios::binary) << bytes;
    return platform::Utf8FromPath(path);
  }
  /// A file of the folder as the reader names it (UTF-8, the system's separators).
  std::string Named(const std::string& relative) const {
    // The normalization works on the text of the path alone, so this can be called before the file
    // exists and it does not follow links.
    return platform::Utf8FromPath((dir_ / platform::PathFromUtf8(relative)).lexically_normal());
  }

  // Walks the collection from 1 to Count, as its items are numbered from 1, and returns name and
  // type in that order. Comparing the whole vector checks number, order, names and types in one
  // go.
  std::vector<std::pair<std::string, int>> Components(FileProject& project) {
    std::vector<std::pair<std::string, int>> out;
    for (int i = 1; i <= project.VBComponents().Count(); ++i) {
      out.emplace_back(project.VBComponents().Item(i).Name(), project.VBComponents().Item(i).Type());
    }
    return out;
  }

  fs::path dir_;
};

TEST_F(ProjectDir, ReadsTheSampleProject) {
  // The sample lies in the source tree, whose path comes in as a macro; the temporary folder plays
  // no part in this test.
  const ReadResult r = ReadProjectFile(std::string(PLIXO_SOURCE_DIR) + "/examples/Sample/Sample.vbp");
  ASSERT_TRUE(r.ok()) << r.error;
  // The message is evaluated only when the check fails, and then there is at least one warning, so
  // front() is not called on an empty vector. The same pattern is used throughout the tests.
  EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
  ASSERT_EQ(r.projects.size(), 1u);
  FileProject& p = *r.projects[0];
  EXPECT_EQ(r.ActiveProject(), &p);
  EXPECT_EQ(p.Name(), "Sample");
  EXPECT_FALSE(p.IsDirty());
  EXPECT_EQ(p.CodePage(), 1252);
  EXPECT_EQ(Components(p), (std::vector<std::pair<std::string, int>>{
                               {"fFrame", vbide::kVBMDIForm},
                               {"fMain", vbide::kVBForm},
                               {"mSample", vbide::kStdModule},
                               {"cCounter", vbide::kClassModule},
                               {"ucGauge", vbide::kUserControl},
                               {"ppGauge", vbide::kPropPage}}));
  for (int i = 1; i <= p.VBComponents().Count(); ++i) {
    FileComponent& c = p.VBComponents().Item(i);
    ASSERT_NE(c.Source(), nullptr);
    EXPECT_EQ(c.CodeModule().CountOfLines(), c.Source()->CodeLineCount()) << c.Name();
    EXPECT_EQ(c.CodeModule().Lines(1, 1), "Option Explicit") << c.Name();
  }
  // The one non-ASCII character of the sample leaves the model as UTF-8.
  vbide::CodeModule& main = p.VBComponents().Item(2).CodeModule();
  // The line is searched for by its text, so lines can be added to the sample's form without
  // breaking the test. In code page 1252 the dash is the single byte 0x96; a match shows that it
  // was converted and not passed through.
  bool found = false;
  for (int line = 1; line <= main.CountOfLines(); ++line) {
    found = found || main.Lines(line, 1) == "' Overflow \u2013 the count stopped at MAX_COUNT.";
  }
  EXPECT_TRUE(found);
  // With six components the valid indexes are 1 to 6, so 0 and 7 are the nearest ones outside on
  // either side.
  EXPECT_THROW(p.VBComponents().Item(0), vbide::HostError);
  EXPECT_THROW(p.VBComponents().Item(7), vbide::HostError);
}

TEST_F(ProjectDir, ReadsTheQuirksOfRealProjectFiles) {
  // The entry below reads Form=main.frm, in another case and without a name, so the name has to
  // come from the VB_Name attribute. The four lines up to that attribute are header, which leaves
  // the two code lines counted further down.
  Write("src/Main.frm", Crlf({"VERSION 5.00", "Begin VB.Form frmMain ", "End",
                              "Attribute VB_Name = \"frmMain\"", "Sub A()", "End Sub"}));
  Write("src/Util.BAS", Module("modUtil"));
  // This class ends right after its VB_Name attribute. A file without a line of code still counts
  // as a component and causes no warning.
  Write("shared/Lists.cls", Crlf({"VERSION 1.0 CLASS", "BEGIN", "  MultiUse = -1  'True",
                                  "END", "Attribute VB_Name = \"cLists\""}));
  Write("src/Doc.dob", Crlf({"VERSION 5.00", "Begin VB.UserDocument udDoc", "End",
                             "Attribute VB_Name = \"udDoc\""}));
  Write("src/Connect.Dsr", Crlf({"VERSION 5.00",
                                 "Begin {AC0714F6-3D04-11D1-AE7D-00A0C90F26F4} Connect ",
                                 "   _ExtentX        =   11298", "End",
                                 "Attribute VB_Name = \"Connect\""}));
  Write("src/Page.pag", Crlf({"VERSION 5.00", "Begin VB.PropertyPage ppPage", "End",
                              "Attribute VB_Name = \"ppPage\""}));
  Write("src/Modül.bas", Module("modUml\xE4ut"));  // disk name UTF-8; .vbp writes ANSI
  Write("src/App.RES", "binary\0resource");
  Write("docs/Read Me.txt", "notes");
  // Nine entries name files: paths with backslashes and "..", in quotes or not, with or without a
  // name before the semicolon. Reference=, Object= and the line without an equals sign give
  // neither a component nor a warning. Reading of entries stops at the [MS Transaction Server]
  // section: the Module= and Name= below it are ignored, so the project stays "My App" and nobody
  // asks for ignored.bas.
  const std::string vbp = Write(
      "src/App.vbp",
      Crlf({"Type=Exe", "Reference=*\\G{00020430-0000-0000-C000-000000000046}#2.0#0#..\\stdole2.tlb#OLE Automation",
            "Form=main.frm", "Object={831FDD16-0C5C-11D2-A9FC-0000F8754DA1}#2.0#0; MSCOMCTL.OCX",
            "Module=Helpers; util.bas", "Class=cLists; ..\\Shared\\LISTS.CLS",
            "UserDocument=\"Doc.dob\"", "Designer=Connect.Dsr", "PropertyPage=Page.pag",
            "Module=modUml; Mod\xFCl.bas", "ResFile32=\"App.RES\"",
            "RelatedDoc=..\\docs\\Read Me.txt", "Startup=\"frmMain\"", "FavorPentiumPro(tm)=0",
            "Name=\"My App\"", "no equals sign here", "", "[MS Transaction Server]",
            "AutoRefresh=1", "Module=Ignored; ignored.bas", "Name=\"Ignored\""}));
  const ReadResult r = ReadProjectFile(vbp);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
  FileProject& p = *r.projects[0];
  EXPECT_EQ(p.Name(), "My App");
  // The components follow the order of the entries. The last two have no VB_Name to read and take
  // the file's name without its extension: App.RES gives "App" and "Read Me.txt" gives "Read Me".
  EXPECT_EQ(Components(p), (std::vector<std::pair<std::string, int>>{
                               {"frmMain", vbide::kVBForm},
                               {"modUtil", vbide::kStdModule},
                               {"cLists", vbide::kClassModule},
                               {"udDoc", vbide::kDocObject},
                               {"Connect", vbide::kActiveXDesigner},
                               {"ppPage", vbide::kPropPage},
                               {"modUml\u00E4ut", vbide::kStdModule},
                               {"App", vbide::kResFile},
                               {"Read Me", vbide::kRelatedDocument}}));
  // The path has the spelling found on disk, not the one in the project file: util.bas comes back
  // as Util.BAS, and ..\Shared\LISTS.CLS as shared/Lists.cls with the ".." folded away.
  EXPECT_EQ(p.Components().Item(2).FilePath(), Named("src/Util.BAS"));
  EXPECT_EQ(p.Components().Item(3).FilePath(), Named("shared/Lists.cls"));
  EXPECT_EQ(p.Components().Item(7).FilePath(), Named("src/Modül.bas"));
  EXPECT_EQ(p.VBComponents().Item(1).CodeModule().CountOfLines(), 2);
  // Items 8 and 9 are the resource file and the related document. They are listed like the others
  // but hold no code, so callers must be ready for a null Source and for CodeModule to throw.
  for (const int i : {8, 9}) {
    FileComponent& c = p.VBComponents().Item(i);
    EXPECT_EQ(c.Source(), nullptr);
    // EXPECT_THROW would check the type of the exception only; catching it here lets the error
    // number be compared too. ADD_FAILURE covers the case where nothing is thrown.
    try {
      c.CodeModule();
      ADD_FAILURE() << c.Name() << " has a code module";
    } catch (const vbide::HostError& e) {
      EXPECT_EQ(e.Number(), vbide::kErrObjectRequired);
    }
  }
}

TEST_F(ProjectDir, LeavesOutMissingBrokenAndRepeatedFilesWithWarnings) {
  Write("A.bas", Module("modA"));
  Write("Broken.frm", Crlf({"VERSION 5.00", "Begin VB.Form f", "   Caption = \"x\""}));
  Write("NoName.bas", "Option Explicit\r\n");
  const std::string vbp =
      Write("P.vbp", Crlf({"Module=modA; A.bas", "Module=Gone; Gone.bas", "Form=Broken.frm",
                           "Module=modA; a.BAS", "Module=Fallback; NoName.bas", "Name=\"P\"", "Type=Exe"}));
  const ReadResult r = ReadProjectFile(vbp);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(Components(*r.projects[0]),
            (std::vector<std::pair<std::string, int>>{{"modA", 1}, {"Fallback", 1}}));
  // Warnings come in the order of the entries. Trouble with the entry itself starts with the
  // project and its line; trouble inside a form starts with the form and its line and puts the
  // project's line in brackets at the end.
  ASSERT_EQ(r.warnings.size(), 4u);
  EXPECT_EQ(r.warnings[0], vbp + ": line 2: Module=Gone.bas: file not found; the project opens without it");
  EXPECT_EQ(r.warnings[1], Named("Broken.frm") +
                               ": line 2: Begin without End before the end of the file; the "
                               "project opens without it (" + vbp + ", line 3)");
  EXPECT_EQ(r.warnings[2], vbp + ": line 4: Module=a.BAS: the file of line 1 named a second time; read once");
  EXPECT_EQ(r.warnings[3], Named("NoName.bas") + ": no Attribute VB_Name; named Fallback");
}

TEST_F(ProjectDir, ManyFilesComeOutInEntryOrderWhateverTheThreads) {
  // Enough files for the reader to spread them over threads; the good, missing, broken,
  // repeated and unnamed ones take turns, and each read must give the same components
  // and warnings, in the order of the entries.
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, int>> components;
  std::vector<std::string> warnings;
  // The path is needed for the expected warnings before the project file is written, so it is put
  // together here; the reader is later given this same string.
  const std::string vbpPath = (dir_ / "P.vbp").string();
  for (int i = 0; i < 60; ++i) {
    const std::string n = std::to_string(i);
    const int line = static_cast<int>(lines.size()) + 1;
    switch (i % 5) {
      case 0:
      case 1: {
        std::string code = "Option Explicit";
        // The modules differ much in length, from no procedures when i % 7 is 0 to 300 when it is
        // 6. Files read side by side then tend to finish out of order, which is what the
        // comparison with the entry order needs.
        for (int k = 0; k < 50 * (i % 7); ++k) code += "\r\nPublic Sub P" + std::to_string(k) + "()\r\nEnd Sub";
        Write("M" + n + ".bas", Module("mod" + n, code));
        lines.push_back("Module=mod" + n + "; M" + n + ".bas");
        components.emplace_back("mod" + n, 1);
        break;
      }
      case 2:
        lines.push_back("Module=Gone" + n + "; Gone" + n + ".bas");
        warnings.push_back(vbpPath + ": line " + std::to_string(line) + ": Module=Gone" + n +
                           ".bas: file not found; the project opens without it");
        break;
      case 3:
        Write("F" + n + ".frm", Crlf({"VERSION 5.00", "Begin VB.Form f", "   Caption = \"x\""}));
        lines.push_back("Form=F" + n + ".frm");
        warnings.push_back((dir_ / ("F" + n + ".frm")).string() +
                           ": line 2: Begin without End before the end of the file; the project "
                           "opens without it (" + vbpPath + ", line " + std::to_string(line) + ")");
        break;
      default:
        Write("N" + n + ".bas", "Option Explicit\r\n");
        lines.push_back("Module=Named" + n + "; N" + n + ".bas");
        warnings.push_back((dir_ / ("N" + n + ".bas")).string() + ": no Attribute VB_Name; named Named" + n);
        components.emplace_back("Named" + n, 1);
        lines.push_back("Module=Again" + n + "; M" + std::to_string(i - 4) + ".bas");
        warnings.push_back(vbpPath + ": line " + std::to_string(line + 1) + ": Module=M" +
                           std::to_string(i - 4) + ".bas: the file of line " +
                           std::to_string(line - 4) + " named a second time; read once");
        break;
    }
  }
  std::string vbp;
  for (const std::string& l : lines) vbp += l + "\r\n";
  Write("P.vbp", vbp + "Type=Exe\r\n");
  // An order that depends on thread timing may come out right by chance once, so the same project
  // is read five times against the same expectation: 36 components and 48 warnings.
  for (int round = 0; round < 5; ++round) {
    const ReadResult r = ReadProjectFile(vbpPath);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(Components(*r.projects[0]), components);
    EXPECT_EQ(r.warnings, warnings);
    const FileComponents& read = r.projects[0]->Components();
    for (int i = 1; i <= read.Count(); ++i) {
      ASSERT_NE(read.Item(i).Module(), nullptr);
      EXPECT_EQ(read.Item(i).Module()->Lines(1, 1), "Option Explicit") << read.Item(i).Name();
    }
  }
}

// The replacement callback runs on the thread that reads the file, so collecting the thread ids
// inside it shows where the work was done.
TEST_F(ProjectDir, OneThreadReadsEveryFileOnTheCallingThreadAndMoreSpreadThem) {
  std::string vbp;
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    Write("M" + n + ".bas", Module("mod" + n, "Option Explicit"));
    vbp += "Module=mod" + n + "; M" + n + ".bas\r\n";
  }
  const std::string vbpPath = Write("P.vbp", vbp + "Type=Exe\r\n");
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    std::mutex mutex;
    std::set<std::thread::id> readers;
    ReadOptions options;
    options.threads = threads;
    // Every file is asked for; the callback waits a little, so that the other threads
    // (when there are any) take files meanwhile.
    options.replacement = [&](const std::string&) -> std::optional<std::string> {
      {
        // The set is shared by the reading threads, so inserting needs the lock. The inner block
        // releases it before the sleep; sleeping with the lock held would let the threads through
        // one at a time.
        std::lock_guard<std::mutex> lock(mutex);
        readers.insert(std::this_thread::get_id());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // Returning nothing means that the file on disk is read, so all 40 components still arrive.
      return std::nullopt;
    };
    const ReadResult r = ReadProjectFile(vbpPath, options);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.projects[0]->VBComponents().Count(), 40);
    // With one thread the set must hold exactly the caller's id. With four, the exact number
    // depends on scheduling, so only the bounds are checked: more than one and at most four. At 2
    // ms a file, one thread alone would need at least 80 ms for the 40 files, which leaves the
    // others time to start.
    if (threads == 1) {
      EXPECT_EQ(readers, std::set<std::thread::id>{std::this_thread::get_id()});
    } else {
      EXPECT_GT(readers.size(), 1u);
      EXPECT_LE(readers.size(), 4u);
    }
  }
}

TEST_F(ProjectDir, FailsClearlyOnProjectFilesThatCannotBeRead) {
  // Writing a file below it makes folder.vbp a folder, which gives a path that exists and has the
  // right extension but is no regular file.
  Write("folder.vbp/x", "");
  Write("Binary.vbp", std::string("Name=\"x\"\r\n\0\1\2", 13));
  // Six bytes for Name=" plus 200000 and the closing quote make the 200007 bytes of the expected
  // message. The file has no line end, so the limit must hold for an unfinished line too.
  Write("Long.vbp", "Name=\"" + std::string(200000, 'x') + "\"");
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {(dir_ / "Missing.vbp").string(), (dir_ / "Missing.vbp").string() + ": file not found"},
      {(dir_ / "folder.vbp").string(), (dir_ / "folder.vbp").string() + ": not a regular file"},
      {(dir_ / "Binary.vbp").string(),
       (dir_ / "Binary.vbp").string() + ": line 2: binary data (a NUL byte); not a text file"},
      {(dir_ / "Long.vbp").string(),
       (dir_ / "Long.vbp").string() + ": line 1: line of 200007 bytes, longer than the 65536 a line may have"},
  };
  // A failed read must leave nothing half done: the error is set, there are no projects, and
  // ActiveProject gives null and not a stale pointer.
  for (const Case& c : cases) {
    const ReadResult r = ReadProjectFile(c.path);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error, c.error);
    EXPECT_TRUE(r.projects.empty());
    EXPECT_EQ(r.ActiveProject(), nullptr);
  }
  // The file is missing as well, yet the error is about the code page: that is checked before the
  // file is looked at.
  const ReadResult r = ReadProjectFile((dir_ / "Missing.vbp").string(), ReadOptions{65001});
  EXPECT_EQ(r.error, "Code page 65001 is not supported");
}

// Each case gives the group's text, the names of the projects expected in order, the index of the
// active one and the number of warnings. Paths in a group count from the group's own folder.
TEST_F(ProjectDir, ReadsGroupsWithTheirStartUpProject) {
  Write("one/One.vbp", "Type=Exe\nName=\"One\"\nModule=m1; m1.bas\n");  // LF-only
  Write("one/m1.bas", "Attribute VB_Name = \"m1\"\nDim x\n");
  Write("two/Two.vbp", Crlf({"Type=OleDll", "Name=\"Two\""}));
  Write("three/Three.vbp", Crlf({"Type=Control", "Name=\"Three\""}));
  struct Case {
    const char* what;
    std::string vbg;
    std::vector<std::string> names;
    // An index into names counted from 0, unlike the component collections, which count from 1. In
    // the first case 1 means "Two", the project on the StartupProject= line.
    int active;
    size_t warnings;
  } cases[] = {
      {"start-up project not repeated",
       Crlf({"VBGROUP 5.0", "Project=one\\One.vbp", "StartupProject=TWO\\two.vbp",
             "Project=three\\Three.vbp"}),
       {"One", "Two", "Three"}, 1, 0},
      {"start-up project repeated as Project=",
       Crlf({"VBGROUP 5.0", "StartupProject=three\\Three.vbp", "Project=one\\One.vbp",
             "Project=three\\Three.vbp"}),
       {"Three", "One"}, 0, 0},
      {"no start-up project; paths that point nowhere",
       Crlf({"VBGROUP 5.0", "Project=nowhere\\X.vbp", "Project=two\\Two.vbp",
             "Project=one\\One.vbp"}),
       {"Two", "One"}, 0, 1},
      {"start-up project points nowhere",
       Crlf({"VBGROUP 5.0", "StartupProject=gone.vbp", "Project=one\\One.vbp"}),
       {"One"}, 0, 1},
  };
  // The cases fix three rules. Projects keep the order of their first mention, so a start-up
  // project named again as Project= is not read into the result twice. A path that leads nowhere
  // costs a warning, not the group. If the start-up project itself is missing, the first project
  // that could be read becomes active.
  for (const Case& c : cases) {
    const ReadResult r = ReadProjectFile(Write("G.vbg", c.vbg));
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error;
    std::vector<std::string> names;
    for (const auto& p : r.projects) names.push_back(p->Name());
    EXPECT_EQ(names, c.names) << c.what;
    EXPECT_EQ(r.active, c.active) << c.what;
    EXPECT_EQ(r.warnings.size(), c.warnings) << c.what;
  }
  const ReadResult r = ReadProjectFile(Write("G.vbg", Crlf({"VBGROUP 5.0", "Project=one\\One.vbp"})));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.projects[0]->VBComponents().Item(1).CodeModule().Lines(1, 1), "Dim x");

  // A group needs at least one project that can be read. Without one the whole read fails, but the
  // warning that tells why the member was left out is still returned beside the error.
  const ReadResult none = ReadProjectFile(Write("Empty.vbg", Crlf({"VBGROUP 5.0", "Project=x.vbp"})));
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(none.error, (dir_ / "Empty.vbg").string() + ": none of the group's projects could be read");
  EXPECT_EQ(none.warnings.size(), 1u);
}

TEST_F(ProjectDir, AFileThatIsNoProjectOrGroupIsAnErrorNamingIt) {
  // A project is recognized by a Type= line ahead of any section. Name= or Module= alone is not
  // enough, and in AfterSection.vbp the Type= comes too late. The two .vbg files are held to the
  // other rule, a first line with VBGROUP, even where the content is that of a project.
  const struct {
    const char* name;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"passwd", "root:x:0:0:root:/root:/bin/bash\nName=x\n", "not a project file: it has no Type= line"},
      {"mModule.bas", Module("mModule", "Public Sub Main()"), "not a project file: it has no Type= line"},
      {"README.vbp", "# A project\r\n\r\nName=\"Readme\"\r\nModule=m; m.bas\r\n", "not a project file: it has no Type= line"},
      {"Empty.vbp", "", "not a project file: it has no Type= line"},
      {"AfterSection.vbp", "Name=\"x\"\r\n[MS Transaction Server]\r\nType=Exe\r\n", "not a project file: it has no Type= line"},
      {"Plain.vbg", Crlf({"Project=one\\One.vbp"}), "not a project group: it does not start with VBGROUP"},
      {"Project.vbg", Crlf({"Type=Exe", "Name=\"P\""}), "not a project group: it does not start with VBGROUP"},
  };
  for (const auto& c : cases) {
    const std::string path = Write(c.name, c.bytes);
    const ReadResult r = ReadProjectFile(path);
    EXPECT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error, path + ": " + c.reason);
    EXPECT_TRUE(r.projects.empty()) << c.name;
  }
  // In a group, such a member is left out with the same words.
  Write("one/One.vbp", Crlf({"Type=Exe", "Name=\"One\""}));
  const std::string group = Write("G.vbg", Crlf({"VBGROUP 5.0", "Project=passwd", "StartupProject=one\\One.vbp"}));
  const ReadResult r = ReadProjectFile(group);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.projects.size(), 1u);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0], (dir_ / "passwd").string() + ": not a project file: it has no Type= line; the group "
                           "opens without it (" + group + ", line 2)");
}

// A cycle is an error even if the group also names a project that could be read, as Self.vbg does
// with One.vbp.
TEST_F(ProjectDir, GroupsThatLeadBackToThemselvesAreAnErrorNamingTheCycle) {
  Write("one/One.vbp", Crlf({"Type=Exe", "Name=\"One\""}));
  // The group refers to itself in another case, so the comparison has to be made on the file that
  // is found and not on the text of the entry.
  const std::string self = Write("Self.vbg", Crlf({"VBGROUP 5.0", "Project=one\\One.vbp", "StartupProject=self.VBG"}));
  ReadResult r = ReadProjectFile(self);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error, self + ": line 3: the group names itself as one of its projects");
  EXPECT_TRUE(r.projects.empty());

  // A names B in the folder sub, B names C beside it, and C goes back up to A. Each path is
  // resolved from the folder of the group that holds it; resolved from A's folder, C.vbg would not
  // be found.
  const std::string a = Write("A.vbg", Crlf({"VBGROUP 5.0", "StartupProject=sub\\B.vbg"}));
  const std::string b = Write("sub/B.vbg", Crlf({"VBGROUP 5.0", "Project=..\\one\\One.vbp", "Project=C.vbg"}));
  const std::string c = Write("sub/C.vbg", Crlf({"VBGROUP 5.0", "StartupProject=..\\A.vbg"}));
  // The cycle names the files as the reader found them.
  const std::string na = Named("A.vbg"), nb = Named("sub/B.vbg"), nc = Named("sub/C.vbg");
  r = ReadProjectFile(a);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error, a + ": line 2: the groups name each other in a cycle: " + na + " -> " + nb + " -> " + nc + " -> " + na);
  r = ReadProjectFile(b);
  EXPECT_EQ(r.error, b + ": line 3: the groups name each other in a cycle: " + nb + " -> " + nc + " -> " + na + " -> " + nb);

  // A group inside a group that leads nowhere is left out with a warning.
  const std::string outer = Write("Outer.vbg", Crlf({"VBGROUP 5.0", "Project=Inner.vbg", "Project=one\\One.vbp"}));
  // Inner.vbg could be read as a group on its own. Named inside another group it is left out all
  // the same, and its One.vbp opens only because Outer.vbg names it too.
  const std::string inner = Write("Inner.vbg", Crlf({"VBGROUP 5.0", "Project=one\\One.vbp"}));
  r = ReadProjectFile(outer);
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0], inner + ": a project group, not a project; the group opens without it (" + outer + ", line 2)");
}

TEST_F(ProjectDir, NestedGroupsAreReadOnceEachHoweverOftenAndDeepTheyNameEachOther) {
  Write("one/One.vbp", Crlf({"Type=Exe", "Name=\"One\""}));
  struct Case {
    const char* name;
    int levels;
    int mentions;  // how often each group names the next
    bool back;     // the last group names the first
  };
  // 20 groups each naming the next twice took 2^20 reads of the groups; a chain of 100
  // went beyond the 64 levels the walk once stopped at.
  const Case cases[] = {{"Doubling", 20, 2, false}, {"DoublingBack", 20, 2, true}, {"LongChainBack", 100, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case has a folder of its own, so the G0.vbg, G1.vbg and so on of one case do not mix
    // with those of another.
    auto file = [&](int k) { return std::string(c.name) + "/G" + std::to_string(k) + ".vbg"; };
    std::vector<std::string> cycle;
    std::string top;
    for (int k = 0; k < c.levels; ++k) {
      std::string text = Crlf({"VBGROUP 5.0"});
      const bool last = k == c.levels - 1;
      for (int m = 0; m < c.mentions; ++m) {
        // Each group names the next one as often as mentions says; the last names either G0, which
        // closes the cycle, or the project One.vbp.
        text += Crlf({last ? (c.back ? "Project=G0.vbg" : "Project=..\\one\\One.vbp")
                           : "Project=G" + std::to_string(k + 1) + ".vbg"});
      }
      // Nested groups are not opened, so without a project of its own the top group would have
      // nothing to show in the case without a cycle.
      if (k == 0) text += Crlf({"StartupProject=..\\one\\One.vbp"});
      const std::string written = Write(file(k), text);
      if (k == 0) top = written;
      cycle.push_back(Named(file(k)));
    }
    // The expected text starts and ends with the same file, as in G0 -> G1 -> ... -> G0.
    cycle.push_back(cycle.front());
    const ReadResult r = ReadProjectFile(top);
    // Each file at most twice: the groups, and One.vbp.
    EXPECT_LE(r.projectFilesRead, 2u * (static_cast<size_t>(c.levels) + 1));
    if (c.back) {
      std::string joined;
      for (const std::string& f : cycle) joined += (joined.empty() ? "" : " -> ") + f;
      EXPECT_EQ(r.error, top + ": line 2: the groups name each other in a cycle: " + joined);
    } else {
      ASSERT_TRUE(r.ok()) << r.error;
      EXPECT_EQ(r.ActiveProject()->Name(), "One");
      // G0 names G1 on two lines, yet only one warning is expected: a repeated mention of a nested
      // group adds none.
      ASSERT_EQ(r.warnings.size(), 1u);
      EXPECT_NE(r.warnings[0].find("a project group, not a project"), std::string::npos) << r.warnings[0];
    }
  }
}

// Component names must be unique in a project without regard to case, and across kinds of file: a
// class cannot share its name with a module. The first entry wins, later ones are left out, and
// the module in between is not affected.
TEST_F(ProjectDir, TwoComponentsOfOneNameKeepTheFirstAndWarnNamingBoth) {
  const std::string first = Write("First.bas", Module("mShared", "Public A As Long"));
  Write("Other.bas", Module("mOther"));
  const std::string second = Write("Second.bas", Module("MSHARED", "Public B As Long"));
  const std::string third = Write("cShared.cls", Crlf({"VERSION 1.0 CLASS", "BEGIN", "  MultiUse = -1  'True", "END",
                                                      "Attribute VB_Name = \"mShared\"", "Option Explicit"}));
  const std::string vbp = Write("P.vbp", Crlf({"Type=Exe", "Module=mShared; First.bas", "Module=mOther; Other.bas",
                                               "Module=mShared; Second.bas", "Class=mShared; cShared.cls"}));
  const ReadResult r = ReadProjectFile(vbp);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(Components(*r.projects[0]), (std::vector<std::pair<std::string, int>>{{"mShared", 1}, {"mOther", 1}}));
  EXPECT_EQ(r.projects[0]->Components().Item(1).FilePath(), first);
  // The name in each message is the one from the file's VB_Name attribute, as it is written there:
  // MSHARED for Second.bas, although its entry says mShared. Both files and both lines are given,
  // so the user can find the pair.
  EXPECT_EQ(r.warnings, (std::vector<std::string>{
                            vbp + ": line 4: " + second + ": the name MSHARED is already the name of " + first +
                                " (line 2); the project opens without it",
                            vbp + ": line 5: " + third + ": the name mShared is already the name of " + first +
                                " (line 2); the project opens without it"}));
}

TEST_F(ProjectDir, ALoopOfSymbolicLinksIsSaidToBeOne) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX: symbolic links need a privilege on Windows";
#endif
  // A link may be made before its target exists, so two links can point at each other. A link loop
  // has to be told apart from a missing file, as both fail when opened.
  fs::create_symlink(dir_ / "Loop2.vbp", dir_ / "Loop.vbp");
  fs::create_symlink(dir_ / "Loop.vbp", dir_ / "Loop2.vbp");
  ReadResult r = ReadProjectFile((dir_ / "Loop.vbp").string());
  EXPECT_EQ(r.error, (dir_ / "Loop.vbp").string() + ": a loop of symbolic links");

  fs::create_symlink("mSelf.bas", dir_ / "mSelf.bas");
  const std::string vbp = Write("P.vbp", Crlf({"Type=Exe", "Module=mSelf; mSelf.bas"}));
  r = ReadProjectFile(vbp);
  // A loop in a component's path only leaves that component out; a loop in the project's own path,
  // as above, ends the read with an error.
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0], (dir_ / "mSelf.bas").string() +
                               ": a loop of symbolic links; the project opens without it (" + vbp + ", line 2)");
}

TEST_F(ProjectDir, ReadsOtherCodePages) {
  // Cyrillic: file names and identifiers in 1251 ("Счет" = count).
  Write("\u0421\u0447\u0435\u0442.bas",
        Crlf({"Attribute VB_Name = \"\xD1\xF7\xE5\xF2\"", "Dim \xF1\xF7\xE5\xF2 As Long"}));
  // Chinese 936: "计数" = count.
  Write("\u8BA1\u6570.bas",
        Crlf({"Attribute VB_Name = \"\xBC\xC6\xCA\xFD\"", "Dim \xBC\xC6\xCA\xFD As Long"}));
  // U+4E57 is 0x81 0x5C in 936: its trail byte is a backslash and must not split the path.
  Write("sub/\u4E57.bas", Module("m"));
  {
    const ReadResult r = ReadProjectFile(
        Write("C.vbp", Crlf({"Type=Exe", "Module=x; \xD1\xF7\xE5\xF2.bas", "Name=\"\xCF\xF0\xEE\xE5\xEA\xF2\""})),
        ReadOptions{1251});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
    EXPECT_EQ(r.projects[0]->Name(), "\u041F\u0440\u043E\u0435\u043A\u0442");
    FileComponent& c = r.projects[0]->VBComponents().Item(1);
    // The entry calls the module x, but the attribute in the file decides the name.
    EXPECT_EQ(c.Name(), "\u0421\u0447\u0435\u0442");
    EXPECT_EQ(c.CodeModule().Lines(1, 1), "Dim \u0441\u0447\u0435\u0442 As Long");
  }
  {
    const ReadResult r = ReadProjectFile(
        Write("Z.vbp", Crlf({"Type=Exe", "Module=x; \xBC\xC6\xCA\xFD.bas", "Module=y; sub\\\x81\\.bas"})),
        ReadOptions{936});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
    EXPECT_EQ(r.projects[0]->Name(), "Z");  // no Name=: the file's name
    EXPECT_EQ(Components(*r.projects[0]),
              (std::vector<std::pair<std::string, int>>{{"\u8BA1\u6570", 1}, {"m", 1}}));
    EXPECT_EQ(r.projects[0]->VBComponents().Item(1).CodeModule().Lines(1, 1),
              "Dim \u8BA1\u6570 As Long");
  }
}

TEST_F(ProjectDir, ReadsFilesSavedWithAByteOrderMark) {
  const std::string bom = "\xEF\xBB\xBF";
  Write("B.frm", bom + Crlf({"VERSION 5.00", "Begin VB.MDIForm fB ", "End",
                             "Attribute VB_Name = \"fB\"", "Public Sub Gr\xC3\xBC\xC3\x9F()", "End Sub"}));
  Write("m.bas", Module("mPlain", "Public Sub Gr\xFC\xDF()"));
  // The mark comes right before Type=, so it has to be skipped before the first key is compared;
  // otherwise the project would count as having no Type= line. The mark of one file says nothing
  // about the others: m.bas has none and is read in code page 1252.
  const std::string vbp = Write("B.vbp", bom + Crlf({"Type=Exe", "Form=B.frm", "Module=mPlain; m.bas", "Name=\"B\""}));
  const ReadResult r = ReadProjectFile(vbp);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
  FileProject& p = *r.ActiveProject();
  EXPECT_EQ(p.Name(), "B");
  ASSERT_EQ(Components(p), (std::vector<std::pair<std::string, int>>{{"fB", vbide::kVBMDIForm},
                                                                     {"mPlain", vbide::kStdModule}}));
  // UTF-8 after the mark, the project's code page without it: the same name either way.
  for (int i = 1; i <= 2; ++i) {
    const vbide::Members& members = p.VBComponents().Item(i).CodeModule().Members();
    ASSERT_EQ(members.Count(), 1);
    EXPECT_EQ(members.Item(1).Name(), "Gr\u00FC\u00DF");
  }
  const FileComponent& form = p.Components().Item(1);
  EXPECT_EQ(form.Module()->Lines(1, 1), "Public Sub Gr\u00FC\u00DF()");
  std::string bytes;
  std::string error;
  // The bytes are read again from disk for the comparison, so Serialize must give back the mark
  // and the UTF-8 text exactly and not a converted form.
  ASSERT_TRUE(ReadFileBytes(form.FilePath(), SourceFile::kMaxFileBytes, bytes, error));
  EXPECT_EQ(form.Source()->Serialize(), bytes);
}

TEST_F(ProjectDir, AReaderThatNeverSavesReadsTheSameWithoutTheFilesBytes) {
  Write("B.frm", Crlf({"VERSION 5.00", "Begin VB.Form fB ", "End", "Attribute VB_Name = \"fB\"",
                       "Public Sub Gr\xFC\xDF()", "Attribute Gr\xFC\xDF.VB_UserMemId = 0", "End Sub"}));
  // This module mixes LF, CR and CR LF. The two ways of reading must split it into the same lines,
  // and the one that keeps the bytes must write each line end back as it was.
  Write("m.bas", Module("mPlain", "Dim x As Long\nPublic Sub S()\rEnd Sub"));
  Write("r.res", "not code");
  Write("B.vbp", Crlf({"Type=Exe", "Form=B.frm", "Module=mPlain; m.bas", "ResFile32=\"r.res\""}));
  Write("G.vbg", Crlf({"VBGROUP 5.0", "StartupProject=B.vbp"}));
  // The project is read directly and then through a group, because the option has to reach the
  // members of a group as well.
  for (const std::string file : {"B.vbp", "G.vbg"}) {
    SCOPED_TRACE(file);
    const ReadResult kept = ReadProjectFile(Named(file));
    ReadOptions options;
    options.keepFileBytes = false;
    const ReadResult dropped = ReadProjectFile(Named(file), options);
    ASSERT_TRUE(kept.ok()) << kept.error;
    ASSERT_TRUE(dropped.ok()) << dropped.error;
    EXPECT_EQ(dropped.warnings, kept.warnings);
    FileProject& a = *kept.ActiveProject();
    FileProject& b = *dropped.ActiveProject();
    ASSERT_EQ(Components(b), Components(a));
    ASSERT_EQ(Components(b).size(), 3u);
    // The third component is the resource file, which has no source to compare; it is checked
    // after the loop.
    for (int i = 1; i <= 2; ++i) {
      const FileComponent& ka = a.Components().Item(i);
      const FileComponent& kb = b.Components().Item(i);
      ASSERT_NE(kb.Source(), nullptr);
      // This is the one difference allowed between the two results. Lines, counts, header and name
      // must be the same, since they do not need the stored code bytes.
      EXPECT_TRUE(ka.Source()->HasCodeBytes());
      EXPECT_FALSE(kb.Source()->HasCodeBytes());
      EXPECT_EQ(kb.Module()->CountOfLines(), ka.Module()->CountOfLines());
      EXPECT_EQ(kb.Module()->Lines(1, ka.Module()->CountOfLines()),
                ka.Module()->Lines(1, ka.Module()->CountOfLines()));
      EXPECT_EQ(kb.Source()->CodeLineCount(), ka.Source()->CodeLineCount());
      EXPECT_EQ(kb.Source()->HeaderBytes(), ka.Source()->HeaderBytes());
      EXPECT_EQ(kb.Source()->VbName(), ka.Source()->VbName());
      std::string bytes;
      std::string error;
      ASSERT_TRUE(ReadFileBytes(ka.FilePath(), SourceFile::kMaxFileBytes, bytes, error));
      EXPECT_EQ(ka.Source()->Serialize(), bytes);
      // Without its bytes the file cannot be written back, and says so rather than
      // rebuilding something else.
      EXPECT_THROW(kb.Source()->Serialize(), std::logic_error);
      EXPECT_THROW(kb.Source()->CodeLineBytes(1), std::logic_error);
    }
    EXPECT_EQ(b.Components().Item(3).Source(), nullptr);
  }
}

TEST_F(ProjectDir, ResolvesPathsWithoutRegardToCase) {
  // The files are empty because only their names matter to the resolver. The accented and the
  // Greek name need case folding beyond ASCII, in the file names as well as in the paths asked
  // for.
  Write("Src/Forms/Main.FRM", "");
  Write("Src/\u00C9t\u00E9.bas", "");
  Write("Src/\u0391\u03B2.bas", "");
  // Paths are resolved from Src, so "..\src\forms\main.frm" goes up one folder and comes back down
  // by a name in another case. Both kinds of slash separate folders, and "." changes nothing.
  const std::string base = Named("Src");
  struct Case {
    std::string path;
    std::string found;  // "" for none
  } cases[] = {
      {"forms\\main.frm", "Src/Forms/Main.FRM"},
      {"FORMS/MAIN.frm", "Src/Forms/Main.FRM"},
      {".\\Forms\\.\\Main.frm", "Src/Forms/Main.FRM"},
      {"..\\src\\forms\\main.frm", "Src/Forms/Main.FRM"},
      {"\u00E9T\u00C9.BAS", "Src/\u00C9t\u00E9.bas"},
      {"\u03B1\u0392.BAS", "Src/\u0391\u03B2.bas"},
      {"Forms\\Other.frm", ""},
      {"C:\\Forms\\Main.frm", ""},
  };
  for (const Case& c : cases) {
    // The result is empty when nothing is found. In the branch for that case *found is evaluated
    // only if the check fails, which means that there is a value to print.
    const auto found = ResolveProjectPath(base, c.path, c.path);
    if (c.found.empty()) {
      EXPECT_FALSE(found) << c.path << " -> " << *found;
    } else {
      ASSERT_TRUE(found) << c.path;
      EXPECT_EQ(*found, Named(c.found)) << c.path;
    }
  }
}

TEST(ProjectFileTest, ParsesEntriesFromBytes) {
  const auto codec = AnsiCodec::Get(1252);
  VbpFile vbp;
  std::string error;
  // One text mixes CR and LF line ends, spaces around the separators, a quoted path and keys in
  // another case. Module= and ResFile32="" name no file and give no entry, so two remain. A text
  // without Type= still parses here; that it is no project is reported by ReadProjectFile.
  ASSERT_TRUE(ParseVbp("Module = Name1 ;  \"..\\a b\\c.bas\" \rclass=C; c.cls\nNAME=\"P\xE9\"\n"
                       "Module=\nResFile32=\"\"\n",
                       "x.vbp", *codec, vbp, error)) << error;
  EXPECT_EQ(vbp.name, "P\u00E9");
  ASSERT_EQ(vbp.entries.size(), 2u);
  EXPECT_EQ(vbp.entries[0].line, 1);
  EXPECT_EQ(vbp.entries[0].key, "Module");
  EXPECT_EQ(vbp.entries[0].name, "Name1");
  EXPECT_EQ(vbp.entries[0].path, "..\\a b\\c.bas");
  EXPECT_EQ(vbp.entries[1].line, 2);
  EXPECT_EQ(vbp.entries[1].type, vbide::kClassModule);

  // After a byte-order mark: the first key is read, and the text is UTF-8.
  ASSERT_TRUE(ParseVbp("\xEF\xBB\xBFModule=m\xC3\xA9; m\xC3\xA9.bas\r\nName=\"\xCE\xB1\"\r\n", "u.vbp",
                       *codec, vbp, error)) << error;
  EXPECT_EQ(vbp.name, "\u03B1");
  ASSERT_EQ(vbp.entries.size(), 1u);
  EXPECT_EQ(vbp.entries[0].key, "Module");
  EXPECT_EQ(vbp.entries[0].name, "m\u00E9");
  EXPECT_EQ(vbp.entries[0].path, "m\u00E9.bas");

  // The mark is skipped, case does not count, and neither a version number nor a line end has to
  // follow the word.
  EXPECT_TRUE(LooksLikeVbg("\xEF\xBB\xBFVBGROUP 5.0\r\n"));
  EXPECT_TRUE(LooksLikeVbg("VBGROUP 5.0\r\n"));
  EXPECT_TRUE(LooksLikeVbg("vbgroup"));
  EXPECT_FALSE(LooksLikeVbg("Type=Exe\r\n"));
  VbgFile vbg;
  ASSERT_TRUE(ParseVbg("VBGROUP 5.0\r\nStartupProject=a.vbp\r\nProject=\"b c.vbp\"\r\n", "g.vbg",
                       *codec, vbg, error));
  ASSERT_EQ(vbg.projects.size(), 2u);
  EXPECT_TRUE(vbg.projects[0].startup);
  EXPECT_EQ(vbg.projects[1].path, "b c.vbp");
  EXPECT_EQ(vbg.projects[1].line, 3);
  // ParseVbg takes a text without the VBGROUP line, so a caller that wants to refuse such a file
  // has to ask LooksLikeVbg itself.
  ASSERT_TRUE(ParseVbg("\xEF\xBB\xBFStartupProject=\xCE\xB1.vbp\r\n", "u.vbg", *codec, vbg, error));
  ASSERT_EQ(vbg.projects.size(), 1u);
  EXPECT_TRUE(vbg.projects[0].startup);
  EXPECT_EQ(vbg.projects[0].path, "\u03B1.vbp");
}

}  // namespace
}  // namespace host

#ifdef _WIN32
namespace host {
namespace {

TEST_F(ProjectDir, WindowsDeviceNamesAreNoComponentFiles) {
  // On Windows CON, NUL, COM1, ... name devices in every folder, with any extension.
  Write("A.bas", Module("modA"));
  // The four device names cover different places and spellings: plain, below a folder that does
  // not exist, in mixed case, and with a superscript digit, which is the byte 0xB2 in code page
  // 1252. The only component left is modA.
  const std::string vbp = Write("P.vbp", Crlf({"Type=Exe", "Module=modA; A.bas", "Module=c; CON.bas",
                                               "Class=n; sub\\nul.cls", "Form=Com1.frm",
                                               "Module=s; lpt\xB2.bas", "Name=\"P\""}));
  const ReadResult r = ReadProjectFile(vbp);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(Components(*r.projects[0]), (std::vector<std::pair<std::string, int>>{{"modA", 1}}));
  ASSERT_EQ(r.warnings.size(), 4u);  // LPT with a superscript two is a device as well
  for (const std::string& warning : r.warnings) {
    EXPECT_NE(warning.find("the name of a device, not a file"), std::string::npos) << warning;
  }
  EXPECT_EQ(r.warnings[0], vbp + ": line 3: Module=CON.bas: the name of a device, not a file; the project opens without it");
  EXPECT_EQ(r.warnings[2], vbp + ": line 5: Form=Com1.frm: the name of a device, not a file; the project opens without it");
}

TEST_F(ProjectDir, WindowsDriveLettersAndLongPathsAreRealPaths) {
  // A drive-letter path in a project file names the file there, as the environment reads it.
  const std::string module = Write("Elsewhere/Drive.bas", Module("modDrive"));
  // Without a drive letter in front, the path in the entry would be another kind of path and the
  // test would not show what it is for.
  ASSERT_EQ(module[1], ':') << module;
  std::string absolute = module;
  for (char& ch : absolute) ch = ch == '/' ? '\\' : ch;
  const std::string vbp = Write("P.vbp", Crlf({"Type=Exe", "Module=modDrive; " + absolute, "Name=\"P\""}));
  ReadResult r = ReadProjectFile(vbp);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
  EXPECT_EQ(Components(*r.projects[0]), (std::vector<std::pair<std::string, int>>{{"modDrive", 1}}));

  // A project deeper than the classic 260 characters is read.
  std::string deep;
  while (Named(deep).size() < 300) deep += std::string(50, 'd') + "/";
  // Folders of 50 characters were added until the path reached 300, so both the project file and
  // the module beside it lie beyond the limit. The module is found by a relative entry, which
  // means that the joined path has to work at that length too.
  const std::string project = Write(deep + "Deep.vbp", Crlf({"Type=Exe", "Module=m; Deep.bas", "Name=\"Deep\""}));
  Write(deep + "Deep.bas", Module("m"));
  ASSERT_GT(project.size(), 300u);
  r = ReadProjectFile(project);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(Components(*r.projects[0]), (std::vector<std::pair<std::string, int>>{{"m", 1}}));
}

TEST_F(ProjectDir, LongFormPathsAreReadAndDevicePathsRefusedAsWritten) {
  // "\\?\C:\..." names the same file as "C:\..." (the system takes it without change);
  // "\\.\..." is the system's device namespace, refused like CON or NUL.
  const std::string module = Write("Elsewhere/Trail.bas", Module("modTrail"));
  ASSERT_EQ(module[1], ':') << module;
  std::string absolute = module;
  // Behind "\\?\" Windows takes the path as it stands and does not turn "/" into a separator, so
  // the slashes must be changed first.
  for (char& ch : absolute) ch = ch == '/' ? '\\' : ch;
  const std::string longForm = "\\\\?\\" + absolute;
  const std::string device = "\\\\.\\" + absolute;
  const std::string vbp = Write("P.vbp", Crlf({"Type=Exe", "Module=modTrail; " + longForm, "Module=modDev; " + device,
                                               "Name=\"P\""}));
  const ReadResult r = ReadProjectFile(vbp);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(Components(*r.projects[0]), (std::vector<std::pair<std::string, int>>{{"modTrail", 1}}));
  // The long form is kept as written in the entry and is not shortened to the drive-letter path.
  EXPECT_EQ(r.projects[0]->Components().Item(1).FilePath(), longForm);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0], vbp + ": line 3: Module=" + device +
                               ": the name of a device, not a file; the project opens without it");

  // The same for the project itself, named so on the command line.
  const std::string project = Write("Q.vbp", Crlf({"Type=Exe", "Module=modTrail; Elsewhere\\Trail.bas", "Name=\"Q\""}));
  std::string windowsProject = project;
  for (char& ch : windowsProject) ch = ch == '/' ? '\\' : ch;
  // The relative entry is resolved from a folder in the long form here, so joining and looking up
  // must keep that prefix working.
  const ReadResult q = ReadProjectFile("\\\\?\\" + windowsProject);
  ASSERT_TRUE(q.ok()) << q.error;
  EXPECT_TRUE(q.warnings.empty()) << q.warnings.front();
  EXPECT_EQ(Components(*q.projects[0]), (std::vector<std::pair<std::string, int>>{{"modTrail", 1}}));
  // For a component a device path is a warning; for the project itself there is nothing left to
  // open, so it is an error.
  const ReadResult d = ReadProjectFile("\\\\.\\" + windowsProject);
  EXPECT_FALSE(d.ok());
  EXPECT_EQ(d.error, "\\\\.\\" + windowsProject + ": the name of a device, not a file");
}

}  // namespace
}  // namespace host
#endif

namespace host {
namespace {

TEST_F(ProjectDir, AReplacementTextIsReadInPlaceOfTheFile) {
  Write("P.vbp", "Type=Exe\r\nModule=mA; mA.bas\r\nModule=mB; mB.bas\r\n");
  Write("mA.bas", "Attribute VB_Name = \"mA\"\r\nPublic OnDisk As Long\r\n");
  Write("mB.bas", "Attribute VB_Name = \"mB\"\r\nPublic Other As Long\r\n");
  ReadOptions options(1252);
  std::vector<std::string> asked;
  std::mutex askedMutex;
  // The callback may be called from several threads at once, so the list of paths is changed under
  // a lock. It answers for mA.bas alone; an empty answer sends the reader to the disk for mB.bas.
  options.replacement = [&](const std::string& path) -> std::optional<std::string> {
    std::lock_guard lock(askedMutex);
    asked.push_back(path);
    if (platform::PathFromUtf8(path).filename() != "mA.bas") return std::nullopt;
    // UTF-8 behind its mark, whatever the project's code page.
    return std::string(kUtf8Bom) + "Attribute VB_Name = \"mA\"\nPublic Edited\xC3\xA9 As Long\n";
  };
  const ReadResult r = ReadProjectFile(Write("P.vbp", "Type=Exe\r\nModule=mA; mA.bas\r\nModule=mB; mB.bas\r\n"), options);
  ASSERT_TRUE(r.ok()) << r.error;
  // One question for each of the two modules; the project file itself is not asked for.
  EXPECT_EQ(asked.size(), 2u);
  const FileProject& project = *r.ActiveProject();
  EXPECT_EQ(project.Components().Item(1).FilePath(), Named("mA.bas"));
  EXPECT_EQ(project.Components().Item(1).Module()->Members().Item(1).Name(), "Edited\xC3\xA9");
  EXPECT_EQ(project.Components().Item(2).Module()->Members().Item(1).Name(), "Other");
}

}  // namespace
}  // namespace host
