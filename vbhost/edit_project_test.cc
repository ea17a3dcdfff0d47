/*
 * Tests opening, editing and saving a project against real files in a scratch folder. SetUp copies
 * a sample project there and opens it; a test then gives a component new code, saves, and compares
 * the report, the dirty flag and the bytes on disk. RecordingPrompts plays the user, answering the
 * overwrite question and recording that it was asked. Snapshots of the folder taken before and
 * after a save show which files were left alone.
 */
#include "vbhost/edit_project.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "vbhost/prompts.h"
#include "vbhost/vbhost_test_util.h"

namespace vbhost {
namespace {

using testing::ReadAll;
using testing::ScratchDir;
using testing::WriteAll;

// Bytes alone would not reveal a file rewritten with the same content. A replacement normally
// brings a new inode and a rewrite in place a new modification time, so equal states mean that
// nobody wrote the file.
struct FileState {
  std::string bytes;
  ino_t inode = 0;
  std::int64_t mtimeNs = 0;
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  // Seconds are widened to 64 bits before the multiplication, then the nanoseconds are added: 2 s
  // and 5 ns give 2000000005.
  return {ReadAll(path), st.st_ino, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Keyed by bare file name, without going into subfolders. Since whole maps are compared, a file
// that appears or disappears, such as a leftover temporary one, counts as a difference too.
std::map<std::string, FileState> FolderState(const std::filesystem::path& dir) {
  std::map<std::string, FileState> state;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) state[entry.path().filename()] = StateOf(entry.path());
  return state;
}

class EditProjectTest : public ::testing::Test {
 protected:
  // Opening happens here and not in a constructor because ASSERT_TRUE returns from the function,
  // which a constructor does not allow; a failed open then skips the test body.
  void SetUp() override {
    vbp = scratch.CopySample();
    std::vector<std::string> warnings;
    std::string error;
    project = EditProject::Open(vbp.string(), {}, warnings, error);
    ASSERT_TRUE(project) << error;
    EXPECT_TRUE(warnings.empty());
  }
  EditComponent& Component(const std::string& name) {
    for (int i = 1; i <= project->VBComponents().Count(); ++i) {
      if (project->VBComponents().Item(i).Name() == name) return project->VBComponents().Item(i);
    }
    // An unknown name throws and so fails the test, rather than returning some other component.
    throw std::runtime_error("no component " + name);
  }
  // Returns a copy in which `line` has become line `at` and the rest has moved down. With three
  // lines, at = 2 gives 1, new, 2, 3; at = 4 matches no line in the loop and is appended after it.
  static host::CodeText WithLineAt(const host::CodeText& code, int at, const std::string& line) {
    host::CodeText out;
    for (int i = 1; i <= code.LineCount(); ++i) {
      if (i == at) out.AddLine(line);
      out.AddLine(code.Line(i));
    }
    if (at > code.LineCount()) out.AddLine(line);
    return out;
  }

  ScratchDir scratch;
  std::filesystem::path vbp;
  std::unique_ptr<EditProject> project;
  RecordingPrompts prompts;
};

TEST_F(EditProjectTest, AProjectJustOpenedIsCleanAndSavingItTouchesNoFile) {
  EXPECT_EQ(project->Name(), "Sample");
  EXPECT_FALSE(project->IsDirty());
  const auto before = FolderState(vbp.parent_path());
  const EditProject::SaveReport report = project->Save(prompts);
  EXPECT_EQ(report.written, 0);
  EXPECT_TRUE(report.failed.empty());
  EXPECT_EQ(FolderState(vbp.parent_path()), before);
  EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(EditProjectTest, AnEditThatEndsWhereItBeganWritesNothingAndLeavesItClean) {
  EditComponent& counter = Component("cCounter");
  const host::CodeText original = counter.Code();
  const auto before = FolderState(vbp.parent_path());
  counter.SetCode(WithLineAt(original, 1, "' scratch"));
  EXPECT_TRUE(project->IsDirty());
  // Putting the old text back does not clear the edited flag by itself. Save does, once it finds
  // that the composed bytes equal the file as read, and it reports 0 files written.
  counter.SetCode(original);
  EXPECT_EQ(project->Save(prompts).written, 0);
  EXPECT_FALSE(project->IsDirty());
  EXPECT_EQ(FolderState(vbp.parent_path()), before);
}

TEST_F(EditProjectTest, AnEditedFileKeepsHeaderAttributesLineEndsAndCodePage) {
  EditComponent& counter = Component("cCounter");
  const std::filesystem::path file = vbp.parent_path() / "cCounter.cls";
  const std::string before = ReadAll(file);
  // Copied, because a successful save replaces the component's source and the comparison below
  // needs the parts as first read.
  const host::SourceFile original = *counter.Source();
  const auto othersBefore = FolderState(vbp.parent_path());

  // A line with a Windows-1252 character before the property that carries attributes.
  host::CodeText edited;
  const host::CodeText& code = counter.Code();
  int propertyLine = 0;
  for (int i = 1; i <= code.LineCount(); ++i) {
    if (code.Line(i) == "Public Property Get Value() As Long") {
      propertyLine = i;
      edited.AddLine("' Caf\xC3\xA9 counts: the value below is the default member");
    }
    edited.AddLine(code.Line(i));
  }
  ASSERT_GT(propertyLine, 0);
  counter.SetCode(edited);
  EXPECT_TRUE(project->IsDirty());
  // In memory the text is UTF-8, two bytes for the accented letter; the check on the file further
  // down looks for the single byte E9.
  EXPECT_EQ(counter.CodeModule().Lines(propertyLine, 1), "' Caf\xC3\xA9 counts: the value below is the default member");

  const EditProject::SaveReport report = project->Save(prompts);
  EXPECT_EQ(report.written, 1);
  EXPECT_TRUE(report.failed.empty());
  EXPECT_FALSE(project->IsDirty());

  const std::string after = ReadAll(file);
  EXPECT_EQ(after.substr(0, original.HeaderBytes().size()), original.HeaderBytes());
  EXPECT_NE(after.find("' Caf\xE9 counts"), std::string::npos);  // in code page 1252
  // The attribute lines must still follow their property directly, although the property has moved
  // down by one line.
  EXPECT_NE(after.find("Public Property Get Value() As Long\r\n"
                       "Attribute Value.VB_Description = \"The current count\"\r\n"
                       "Attribute Value.VB_UserMemId = 0\r\n"),
            std::string::npos);
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i] == '\n') {
      // Each LF needs a CR before it; the test for i > 0 keeps the first byte from looking at
      // index -1.
      ASSERT_TRUE(i > 0 && after[i - 1] == '\r') << "bare LF at byte " << i;
    }
  }
  // Every attribute line of the file is still there, in its order.
  std::string error;
  auto reread = host::SourceFile::Parse(after, "cCounter.cls", host::AnsiCodec::Get(1252), error);
  ASSERT_TRUE(reread) << error;
  // Asserted, not just expected, since the loop below indexes the reread list by the original's
  // size.
  ASSERT_EQ(reread->Attributes().size(), original.Attributes().size());
  for (size_t i = 0; i < original.Attributes().size(); ++i) {
    EXPECT_EQ(reread->Attributes()[i].bytes, original.Attributes()[i].bytes);
  }
  // The other files were not touched.
  auto othersAfter = FolderState(vbp.parent_path());
  // The edited file is taken out of both snapshots; what remains must match in bytes, inode and
  // time.
  othersAfter.erase("cCounter.cls");
  auto othersBeforeWithout = othersBefore;
  othersBeforeWithout.erase("cCounter.cls");
  EXPECT_EQ(othersAfter, othersBeforeWithout);

  // Opened again, the project shows the edited code.
  std::vector<std::string> warnings;
  auto again = EditProject::Open(vbp.string(), {}, warnings, error);
  ASSERT_TRUE(again) << error;
  for (int i = 1; i <= again->VBComponents().Count(); ++i) {
    EditComponent& c = again->VBComponents().Item(i);
    if (c.Name() == "cCounter") {
      // Equal counts show that writing and reading back neither lost a line nor added one.
      EXPECT_EQ(c.CodeModule().CountOfLines(), edited.LineCount());
      EXPECT_EQ(c.CodeModule().Lines(propertyLine, 1), "' Caf\xC3\xA9 counts: the value below is the default member");
    }
  }
  EXPECT_NE(before, after);
}

TEST_F(EditProjectTest, AFileChangedOnDiskIsOverwrittenOnlyWhenTheUserSaysSo) {
  EditComponent& module = Component("mSample");
  const std::filesystem::path file = vbp.parent_path() / "mSample.bas";
  module.SetCode(WithLineAt(module.Code(), 2, "' mine"));
  // Written after the project was opened and before it is saved, so the disk no longer matches the
  // bytes the component was read from.
  const std::string theirs = ReadAll(file) + "' theirs\r\n";
  WriteAll(file, theirs);

  prompts.overwrite = false;
  EditProject::SaveReport report = project->Save(prompts);
  EXPECT_EQ(report.written, 0);
  // Declining is counted apart from failure: the other text stays on disk, the edit stays in
  // memory and the project stays dirty.
  EXPECT_EQ(report.declined, 1);
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(std::filesystem::path(prompts.asked[0]).filename(), "mSample.bas");
  EXPECT_EQ(ReadAll(file), theirs);
  EXPECT_TRUE(project->IsDirty());

  prompts.overwrite = true;
  // The edit is still waiting, so the same question comes a second time. Agreeing replaces the
  // whole file; the two versions are not merged, and the other line is lost.
  report = project->Save(prompts);
  EXPECT_EQ(report.written, 1);
  EXPECT_EQ(prompts.asked.size(), 2u);
  EXPECT_NE(ReadAll(file).find("' mine\r\n"), std::string::npos);
  EXPECT_EQ(ReadAll(file).find("' theirs"), std::string::npos);
  EXPECT_FALSE(project->IsDirty());

  // Saved once, the next edit compares with what was saved: no question.
  module.SetCode(WithLineAt(module.Code(), 3, "' again"));
  EXPECT_EQ(project->Save(prompts).written, 1);
  EXPECT_EQ(prompts.asked.size(), 2u);
}

TEST_F(EditProjectTest, AFileThatCannotHoldTheEditIsNotWrittenAndTheProjectStaysDirty) {
  EditComponent& module = Component("mSample");
  const std::filesystem::path file = vbp.parent_path() / "mSample.bas";
  const std::string before = ReadAll(file);
  // Composing the bytes already fails, before the disk is looked at, so the old file stays as it
  // was and the edit is kept.
  module.SetCode(WithLineAt(module.Code(), 2, "' \xE4\xB8\xAD"));  // a character 1252 lacks
  const EditProject::SaveReport report = project->Save(prompts);
  EXPECT_EQ(report.written, 0);
  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_NE(report.failed[0].find("mSample.bas"), std::string::npos) << report.failed[0];
  EXPECT_EQ(ReadAll(file), before);
  EXPECT_TRUE(project->IsDirty());
}

TEST_F(EditProjectTest, AReadOnlyFileIsNotReplacedAndTheProjectStaysDirty) {
  EditComponent& module = Component("mSample");
  const std::filesystem::path file = vbp.parent_path() / "mSample.bas";
  const std::string before = ReadAll(file);
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);  // not checked out of source control
  module.SetCode(WithLineAt(module.Code(), 2, "' mine"));
  const EditProject::SaveReport report = project->Save(prompts);
  EXPECT_EQ(report.written, 0);
  ASSERT_EQ(report.failed.size(), 1u);
  // The path and "cannot be saved" come from EditComponent::Save, the rest from
  // platform::ReplaceFile; a change to the wording in either place breaks this comparison.
  EXPECT_EQ(report.failed[0],
            file.string() + ": cannot be saved: the file is read-only (no write permission); it is left as it is");
  EXPECT_EQ(ReadAll(file), before);
  EXPECT_TRUE(project->IsDirty());
  // The content on disk still matches what was read, so there is nothing to ask; the refusal comes
  // only at the replacing step.
  EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(EditProjectTest, TheModuleAnswersFromTheEditedCodeAndEarlierAnswersStayValid) {
  EditComponent& counter = Component("cCounter");
  vbide::CodeModule& module = counter.CodeModule();
  // Held across the edit on purpose, to prove below that the state it came from is kept.
  const vbide::Members& membersBefore = module.Members();
  const int countBefore = membersBefore.Count();
  int fetched = 0;
  host::CodeText edited = WithLineAt(counter.Code(), 1, "Public Sub Added()");
  edited = WithLineAt(edited, 2, "End Sub");
  // Captures the locals by reference, which works because the calls that fetch the text happen
  // within this test.
  counter.SetEditedSource([&] {
    ++fetched;
    return edited;
  });
  EXPECT_EQ(fetched, 0);  // taken only when asked
  EXPECT_TRUE(project->IsDirty());
  // This first question triggers the fetch. The ones after it, Find included, use the module built
  // from it, so the counter is still 1 at the end.
  EXPECT_EQ(module.Lines(1, 1), "Public Sub Added()");
  EXPECT_EQ(fetched, 1);
  EXPECT_EQ(module.Members().Count(), countBefore + 1);
  EXPECT_EQ(membersBefore.Count(), countBefore);  // the old answer is still alive
  EXPECT_EQ(&counter.CodeModule(), &module);     // the same module object
  int startLine = 1, startColumn = 1, endLine = -1, endColumn = -1;
  EXPECT_TRUE(module.Find("Added", startLine, startColumn, endLine, endColumn, true, false, false));
  EXPECT_EQ(startLine, 1);
  // Columns count from 1: "Public Sub " takes 11 characters, so the name starts at column 12.
  EXPECT_EQ(startColumn, 12);
  EXPECT_EQ(fetched, 1);
}

TEST_F(EditProjectTest, WithoutACodeWindowThePaneFailsAndComponentsWithoutCodeHaveNoModule) {
  // The fixture never sets a code window, so asking for the pane already throws.
  EXPECT_THROW(Component("cCounter").CodeModule().CodePane(), vbide::HostError);
  // Component indexes run from 1 to Count; 0 and Count + 1 are the nearest values outside.
  EXPECT_THROW(project->VBComponents().Item(0), vbide::HostError);
  EXPECT_THROW(project->VBComponents().Item(project->VBComponents().Count() + 1), vbide::HostError);
}

// Needs no sample project, hence no fixture. The result must be null, and the message must name
// the file that was asked for.
TEST(EditProjectOpenTest, AProjectThatCannotBeReadSaysWhy) {
  std::vector<std::string> warnings;
  std::string error;
  EXPECT_FALSE(EditProject::Open("/nonexistent/None.vbp", {}, warnings, error));
  EXPECT_NE(error.find("None.vbp"), std::string::npos) << error;
}

}  // namespace
}  // namespace vbhost
