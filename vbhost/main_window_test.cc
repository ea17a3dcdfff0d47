/*
 * Drives a real MainWindow over a scratch copy of the sample project, with RecordingPrompts
 * standing in for the user's answers. Each test starts with the project already open, acts through
 * widgets, menu actions or the environment's own interfaces, and then compares the window's state,
 * the recorded prompts or the files on disk. Expected texts, item indexes and line numbers rely on
 * the sample's contents, so a change to the sample can break them.
 */
#include "vbhost/main_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTreeWidget>

#include "vbhost/prompts.h"
#include "vbhost/vbhost_test_util.h"

namespace vbhost {
namespace {

using testing::ReadAll;

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vbp = scratch.CopySample();
    // The condition avoids indexing an empty list when opening fails without a warning. A failed
    // ASSERT here also skips the test's body.
    ASSERT_TRUE(window.OpenProject(vbp.string())) << (prompts.warnings.empty() ? "" : prompts.warnings[0]);
  }
  // Matches the name with its exact case; an unknown name throws, which the framework reports as a
  // failure.
  EditComponent& Component(const std::string& name) {
    EditProject* project = window.Vbe().Project();
    for (int i = 1; i <= project->VBComponents().Count(); ++i) {
      if (project->VBComponents().Item(i).Name() == name) return project->VBComponents().Item(i);
    }
    throw std::runtime_error("no component " + name);
  }
  // `line` counts from 1, `unitInLine` from 0 in UTF-16 units. Acts on whichever document the
  // editor shows, so show the component first.
  void PutCaret(int line, int unitInLine) {
    QTextCursor cursor(window.CodeEditor()->document()->findBlockByNumber(line - 1));
    cursor.setPosition(cursor.position() + unitInLine);
    window.CodeEditor()->setTextCursor(cursor);
  }

  testing::ScratchDir scratch;
  std::filesystem::path vbp;
  RecordingPrompts prompts;
  // Keeps a reference to prompts, so it must be declared after it: members are destroyed in
  // reverse order.
  MainWindow window{prompts};
};

// Column 0 of the direct children only; grandchildren are not visited.
std::vector<std::string> Texts(QTreeWidgetItem* item) {
  std::vector<std::string> texts;
  for (int i = 0; i < item->childCount(); ++i) texts.push_back(item->child(i)->text(0).toStdString());
  return texts;
}

TEST_F(MainWindowTest, TheEnvironmentOffersTheWindowAsItsMainWindow) {
  vbide::Window* main = window.Vbe().MainWindow();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->HWnd(), static_cast<std::intptr_t>(window.winId()));
  // The handle must lead back to this very widget, not just be non-zero.
  EXPECT_EQ(QWidget::find(static_cast<WId>(main->HWnd())), &window);
}

TEST_F(MainWindowTest, TheExplorerShowsTheProjectsComponentsByKind) {
  QTreeWidget* explorer = window.Explorer();
  ASSERT_EQ(explorer->topLevelItemCount(), 1);
  QTreeWidgetItem* root = explorer->topLevelItem(0);
  EXPECT_EQ(root->text(0), "Sample (Sample.vbp)");
  // The three remaining folders are absent because the sample has no components for them.
  EXPECT_EQ(Texts(root), (std::vector<std::string>{"Forms", "Modules", "Class Modules", "User Controls", "Property Pages"}));
  EXPECT_EQ(Texts(root->child(0)), (std::vector<std::string>{"fFrame (fFrame.frm)", "fMain (fMain.frm)"}));
  EXPECT_EQ(Texts(root->child(1)), (std::vector<std::string>{"mSample (mSample.bas)"}));
  EXPECT_EQ(Texts(root->child(2)), (std::vector<std::string>{"cCounter (cCounter.cls)"}));
  // fFrame is an MDI form: it shares the folder with ordinary forms, and the tooltip still tells
  // them apart.
  EXPECT_THAT(root->child(0)->child(0)->toolTip(0).toStdString(), ::testing::StartsWith("MDI Form: "));
  // windowTitle() returns the "[*]" placeholder whether or not the project is changed, so the
  // modified state is checked separately.
  EXPECT_EQ(window.windowTitle(), "Sample - vbhost [*]");
  EXPECT_FALSE(window.isWindowModified());
}

TEST_F(MainWindowTest, ChoosingAComponentShowsItsCodeLines) {
  // Child 2 is "Class Modules". Setting the item, rather than calling ShowComponent, tests the
  // signal path from the explorer.
  window.Explorer()->setCurrentItem(window.Explorer()->topLevelItem(0)->child(2)->child(0));
  EditComponent& counter = Component("cCounter");
  EXPECT_EQ(window.ShownComponent(), &counter);
  QTextDocument* doc = window.CodeEditor()->document();
  const host::CodeText& code = counter.Code();
  // An ASSERT, since the loop below compares block i - 1 with line i and makes sense only when the
  // counts agree.
  ASSERT_EQ(doc->blockCount(), code.LineCount());
  for (int i = 1; i <= code.LineCount(); ++i) {
    ASSERT_EQ(doc->findBlockByNumber(i - 1).text().toStdString(), code.Line(i)) << "line " << i;
  }
  EXPECT_EQ(doc->firstBlock().text(), "Option Explicit");  // the header and attributes are not shown
  EXPECT_FALSE(window.CodeEditor()->isReadOnly());
  EXPECT_TRUE(window.CodeEditor()->font().fixedPitch());
}

TEST_F(MainWindowTest, TheStatusBarCountsLinesAndColumnsFromOneACharacterAColumn) {
  window.ShowComponent(Component("mSample"));
  PutCaret(1, 0);
  EXPECT_EQ(window.PositionText(), "Ln 1, Col 1");
  PutCaret(3, 7);  // "' Shared declarations ..."
  EXPECT_EQ(window.PositionText(), "Ln 3, Col 8");
  // A character outside the basic plane is two UTF-16 units but one column.
  QTextCursor cursor(window.CodeEditor()->document()->findBlockByNumber(0));
  // Inserts two characters that take three units, so the caret belongs in column 3; counting units
  // would give 4.
  cursor.insertText(QString::fromUtf8("\xF0\x9F\x98\x80\xC3\xA9"));
  window.CodeEditor()->setTextCursor(cursor);
  EXPECT_EQ(window.PositionText(), "Ln 1, Col 3");
}

TEST_F(MainWindowTest, TypingMakesTheProjectDirtyAndSaveWritesItBack) {
  EditComponent& counter = Component("cCounter");
  window.ShowComponent(counter);
  EXPECT_FALSE(window.Vbe().ActiveVBProject()->IsDirty());
  PutCaret(1, 0);
  // Real key events, so the edit runs through contentsChanged as a user's typing does.
  QTest::keyClicks(window.CodeEditor(), "' typed");
  QTest::keyClick(window.CodeEditor(), Qt::Key_Return);
  EXPECT_TRUE(window.Vbe().ActiveVBProject()->IsDirty());
  EXPECT_TRUE(window.isWindowModified());
  // The component already returns the typed line, joined with CRLF, before anything is saved.
  EXPECT_EQ(counter.CodeModule().Lines(1, 2), "' typed\r\nOption Explicit");

  const std::string before = ReadAll(vbp.parent_path() / "cCounter.cls");
  window.FileMenu()->actions()[1]->trigger();  // Save Project
  EXPECT_FALSE(window.Vbe().ActiveVBProject()->IsDirty());
  EXPECT_FALSE(window.isWindowModified());
  const std::string after = ReadAll(vbp.parent_path() / "cCounter.cls");
  // Only the typed line may be new, just ahead of the first code line; the header before it and
  // the rest after it must be byte for byte the same.
  const size_t at = before.find("Option Explicit\r\n");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(after, before.substr(0, at) + "' typed\r\n" + before.substr(at));
}

TEST_F(MainWindowTest, TheCodePaneSelectsInTheCodeWindowAndShowsIt) {
  // Starts on another component, so the selection has to switch the code window too.
  window.ShowComponent(Component("mSample"));
  EditComponent& counter = Component("cCounter");
  vbide::CodePane& pane = counter.CodeModule().CodePane();
  // "Public Property Get Value() As Long": Value at columns 21 to 25.
  int line = 0;
  for (int i = 1; i <= counter.Code().LineCount(); ++i) {
    if (counter.Code().Line(i) == "Public Property Get Value() As Long") line = i;
  }
  ASSERT_GT(line, 0);
  // The end column is exclusive: 21 to 26 covers the five letters.
  pane.SetSelection(line, 21, line, 26);
  EXPECT_EQ(window.ShownComponent(), &counter);
  EXPECT_EQ(window.CodeEditor()->textCursor().selectedText(), "Value");
  EXPECT_EQ(window.PositionText(), QString("Ln %1, Col 26").arg(line));
  EXPECT_EQ(window.Explorer()->currentItem()->text(0), "cCounter (cCounter.cls)");

  // Across lines, and an end column past the line's end stops at it.
  pane.SetSelection(1, 8, 2, 99);
  EXPECT_EQ(window.CodeEditor()->textCursor().selectedText(), QString("Explicit") + QChar::ParagraphSeparator);

  pane.Show();
  EXPECT_TRUE(window.isVisible());

  for (auto [sl, sc, el, ec] : std::vector<std::array<int, 4>>{{0, 1, 1, 1}, {1, 0, 1, 2}, {2, 1, 1, 1},
                                                              {1, 5, 1, 4}, {9999, 1, 9999, 2}}) {
    EXPECT_THROW(pane.SetSelection(sl, sc, el, ec), vbide::HostError) << sl << "," << sc << "," << el << "," << ec;
  }
}

TEST_F(MainWindowTest, ClosingADirtyProjectAsksAndCancelKeepsIt) {
  EditComponent& counter = Component("cCounter");
  window.ShowComponent(counter);
  QTest::keyClicks(window.CodeEditor(), "x");
  // -1 answers Cancel; 0, set further down, closes without saving, so the file must keep its old
  // contents.
  prompts.saveChanges = -1;
  EXPECT_FALSE(window.CloseProject());
  EXPECT_EQ(prompts.askedSave, (std::vector<std::string>{"Sample"}));
  EXPECT_NE(window.Vbe().ActiveVBProject(), nullptr);
  prompts.saveChanges = 0;
  const std::string before = ReadAll(vbp.parent_path() / "cCounter.cls");
  EXPECT_TRUE(window.CloseProject());
  EXPECT_EQ(window.Vbe().ActiveVBProject(), nullptr);
  EXPECT_EQ(ReadAll(vbp.parent_path() / "cCounter.cls"), before);
  EXPECT_EQ(window.Explorer()->topLevelItemCount(), 0);
  EXPECT_EQ(window.windowTitle(), "vbhost");
}

TEST_F(MainWindowTest, TheProjectIsNotClosedUnderARunningAddIn) {
  // The gate is busy inside the callback, so CloseProject refuses but queues itself; the project
  // is gone once Run has returned.
  window.Gate().Run("busy add-in", [&] {
    EXPECT_FALSE(window.CloseProject());
    EXPECT_NE(window.Vbe().ActiveVBProject(), nullptr);
  });
  EXPECT_EQ(window.Vbe().ActiveVBProject(), nullptr);
}

TEST_F(MainWindowTest, AProjectThatCannotBeReadIsReportedAndTheOldOneStays) {
  EXPECT_FALSE(window.OpenProject((scratch.Path() / "Nothing.vbp").string()));
  // The only warning so far, which also shows that opening the sample in SetUp gave none.
  ASSERT_EQ(prompts.warnings.size(), 1u);
  EXPECT_THAT(prompts.warnings[0], ::testing::HasSubstr("Nothing.vbp"));
  ASSERT_NE(window.Vbe().ActiveVBProject(), nullptr);
  EXPECT_EQ(window.Vbe().ActiveVBProject()->Name(), "Sample");
}

}  // namespace
}  // namespace vbhost
