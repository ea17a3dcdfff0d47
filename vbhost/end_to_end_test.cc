// The main job from end to end: the built add-in library registered with the registration
// tool in a registry of the test's own, the environment started on a copy of the sample
// project with the add-in connected at start-up, and the user's way through it: the menu
// entry, the tree, the listing on the clipboard, the saved report, editing and saving
// the project, going to the code from a reference node, and the Add-In Manager.
//
// The add-in is the loaded library; its objects are reached only through Qt (its
// top-level window, the tree view's model, the menu actions), never through its classes.
// Its dialogs are the desktop's own (the library makes its window with them), so the
// save dialog and the message boxes are answered by a timer, as a user would answer them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QTreeView>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "vbhost/addin_manager_dialog.h"
#include "vbhost/main_window.h"
#include "vbhost/prompts.h"
#include "vbhost/startup.h"
#include "vbhost/vbhost_test_util.h"

namespace vbhost {
namespace {

using ::testing::HasSubstr;
using testing::ReadAll;

constexpr const char* kProgId = "Plixo.dWendlock";
constexpr const char* kEntry = "&Zarno's Cross Reference V1.1...";
constexpr const char* kWindowClass = "plixo::fPlixo";

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

/// Answers the desktop's dialogs as they come up: a save dialog with the file given, a
/// message box with OK; keeps what each message box said.
class DialogAnswerer {
 public:
  DialogAnswerer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(10);
  }
  void SaveAs(const QString& path) { saveAs_ = path; }
  const std::vector<QString>& Messages() const { return messages_; }
  const std::vector<QString>& SaveTitles() const { return saveTitles_; }

 private:
  void Poll() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible()) continue;
      if (auto* box = qobject_cast<QMessageBox*>(w)) {
        messages_.push_back(box->text());
        box->done(QMessageBox::Ok);
      } else if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
        saveTitles_.push_back(dialog->windowTitle());
        if (saveAs_.isEmpty()) {
          dialog->reject();
        } else {
          dialog->selectFile(saveAs_);
          static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own is protected
        }
      }
    }
  }

  QTimer timer_;
  QString saveAs_;
  std::vector<QString> messages_;
  std::vector<QString> saveTitles_;
};

QAction* ActionWithText(const QList<QAction*>& actions, const QString& text) {
  for (QAction* a : actions) {
    if (a->text() == text) return a;
  }
  return nullptr;
}

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry = scratch.Path() / "registry.reg";
    setenv("PLIXO_REGISTRY", registry.c_str(), 1);
    vbp = scratch.CopySample();
    const Outcome registered = Program(PLIXO_REGSVR, {PLIXO_WENDLOCK});
    ASSERT_EQ(registered.status, 0) << registered.out << registered.err;
  }
  void TearDown() override {
    window.Exit();
    // The reference window stays open after the add-in goes, as it would for a user.
    if (QWidget* reference = ReferenceWindow()) reference->close();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    unsetenv("PLIXO_REGISTRY");
  }

  /// Runs a program of the build with the test's registry.
  Outcome Program(const QString& program, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PLIXO_REGISTRY", QString::fromStdString(registry.string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    Outcome run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
  }
  /// What the command-line tool makes of the scratch project now.
  std::string XrefListing() {
    const Outcome run = Program(PLIXO_XREF, {QString::fromStdString(vbp.string())});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }

  void StartEnvironment() {
    StartOptions options;
    options.project = vbp.string();
    Start(window, options);
    window.show();
  }
  QAction* Entry() const { return ActionWithText(window.AddInsMenu()->actions(), kEntry); }
  /// The user chooses the add-in's entry in the "Add-Ins" menu.
  void ChooseEntry() {
    QAction* entry = Entry();
    ASSERT_NE(entry, nullptr);
    entry->trigger();
  }

  static QWidget* ReferenceWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->inherits(kWindowClass)) return w;
    }
    return nullptr;
  }
  static QTreeView* Tree(QWidget* reference) { return reference->findChild<QTreeView*>(); }
  static QAction* Command(QWidget* reference, const QString& text) {
    return ActionWithText(reference->findChildren<QAction*>(), text);
  }
  static bool DirtyLabelShown(QWidget* reference) {
    for (QLabel* label : reference->findChildren<QLabel*>()) {
      if (label->text() == "Save your Project") return label->isVisible();
    }
    ADD_FAILURE() << "no \"Save your Project\" label";
    return false;
  }
  /// The texts of the children of `parent`, in the order the tree shows them.
  static std::vector<std::string> ChildTexts(const QAbstractItemModel& model, const QModelIndex& parent) {
    std::vector<std::string> texts;
    for (int r = 0; r < model.rowCount(parent); ++r) texts.push_back(model.index(r, 0, parent).data().toString().toStdString());
    return texts;
  }
  static QModelIndex Child(const QAbstractItemModel& model, const QModelIndex& parent, const std::string& text) {
    for (int r = 0; r < model.rowCount(parent); ++r) {
      const QModelIndex index = model.index(r, 0, parent);
      if (index.data().toString().toStdString() == text) return index;
    }
    ADD_FAILURE() << "no node " << text << " under " << parent.data().toString().toStdString();
    return {};
  }
  /// The node at the end of the path of texts from the root.
  static QModelIndex Node(const QAbstractItemModel& model, const std::vector<std::string>& path) {
    QModelIndex index = model.index(0, 0);
    EXPECT_EQ(index.data().toString().toStdString(), path.front());
    for (size_t i = 1; i < path.size() && index.isValid(); ++i) index = Child(model, index, path[i]);
    return index;
  }
  /// The user double-clicks the node (opening its ancestors first, as they would).
  static void DoubleClick(QTreeView* view, const QModelIndex& index) {
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) view->expand(p);
    view->scrollTo(index);
    const QRect rect = view->visualRect(index);
    ASSERT_TRUE(rect.isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  }
  /// The code window's selection: component, line and column of its start (from 1), and
  /// its text.
  std::string Selection() const {
    const QTextCursor cursor = window.CodeEditor()->textCursor();
    const QTextBlock block = window.CodeEditor()->document()->findBlock(cursor.selectionStart());
    return (window.ShownComponent() ? window.ShownComponent()->Name() : std::string("none")) + " " +
           std::to_string(block.blockNumber() + 1) + ":" +
           std::to_string(cursor.selectionStart() - block.position() + 1) + " " +
           cursor.selectedText().toStdString();
  }
  EditComponent& Component(const std::string& name) {
    EditComponents& components = window.Vbe().Project()->VBComponents();
    for (int i = 1; i <= components.Count(); ++i) {
      if (components.Item(i).Name() == name) return components.Item(i);
    }
    throw std::runtime_error("no component " + name);
  }
  void SetAddInLoaded(bool loaded) {
    AddInManagerDialog dialog(window.AddIns(), prompts, &window);
    ASSERT_TRUE(dialog.Select(kProgId));
    EXPECT_EQ(dialog.LoadedCheck()->isChecked(), !loaded);
    dialog.LoadedCheck()->setChecked(loaded);
    dialog.accept();
  }

  testing::ScratchDir scratch;
  std::filesystem::path registry;
  std::filesystem::path vbp;
  RecordingPrompts prompts;
  MainWindow window{prompts};
  DialogAnswerer answers;
};

TEST_F(EndToEndTest, TheUsersWayThroughTheAddIn) {
  StartEnvironment();
  ASSERT_TRUE(window.AddIns().IsConnected(kProgId)) << window.AddIns().LastError(kProgId);
  ASSERT_NE(Entry(), nullptr);
  EXPECT_FALSE(Entry()->icon().isNull());
  EXPECT_EQ(ReferenceWindow(), nullptr);

  // ---- The entry: the analysed tree.
  ChooseEntry();
  QWidget* reference = ReferenceWindow();
  ASSERT_NE(reference, nullptr);
  EXPECT_TRUE(reference->isVisible());
  EXPECT_TRUE(reference->isEnabled());
  EXPECT_EQ(reference->windowTitle(), "Zarno's VB Cross Reference");
  // Owned by the environment's main window, so that it stays above it.
  EXPECT_EQ(reference->parentWidget(), &window);
  EXPECT_TRUE(reference->isWindow());
  EXPECT_FALSE(DirtyLabelShown(reference));
  QTreeView* view = Tree(reference);
  ASSERT_NE(view, nullptr);
  QAbstractItemModel& model = *view->model();
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.index(0, 0).data().toString(), "Sample (Project)");
  EXPECT_EQ(ChildTexts(model, model.index(0, 0)),
            (std::vector<std::string>{"cCounter (Class)", "fFrame (MDI-Form)", "fMain (Form)", "mSample (Module)",
                                      "ppGauge (Property Page)", "ucGauge (User Control)"}));
  const QModelIndex counter = Node(model, {"Sample (Project)", "cCounter (Class)"});
  // Members and component references side by side, in order without regard to case.
  EXPECT_THAT(ChildTexts(model, counter),
              ::testing::IsSupersetOf({"Caption (Public)", "Changed (Public)", "fMain (L0004 C0032)",
                                       "Increment (Public)", "mSample (L0012 C0020)", "Value (Public)"}));
  EXPECT_EQ(ChildTexts(model, Child(model, counter, "Increment (Public)")),
            (std::vector<std::string>{"fMain.cmdAdd_Click (L0013 C0014)", "Increment (L0039 C0012)"}));
  EXPECT_EQ(ChildTexts(model, Child(model, counter, "Owner (Public)")),
            (std::vector<std::string>{"Owner (L0031 C0021)", "Owner (L0032 C0009)", "Owner (L0035 C0021)"}));
  const std::vector<std::string> counterChildren = ChildTexts(model, counter);
  EXPECT_LT(std::find(counterChildren.begin(), counterChildren.end(), "fMain (L0004 C0032)"),
            std::find(counterChildren.begin(), counterChildren.end(), "Increment (Public)"));

  // ---- Copy to Clipboard: the listing that the command-line tool prints.
  QGuiApplication::clipboard()->clear();
  QAction* copy = Command(reference, "Copy to Clipboard");
  ASSERT_NE(copy, nullptr);
  copy->trigger();
  const std::string listing = QGuiApplication::clipboard()->text().toStdString();
  EXPECT_THAT(listing, ::testing::StartsWith("'Cross Reference Listing for Sample (Project)\r\n"));
  EXPECT_EQ(listing, XrefListing());
  ASSERT_FALSE(answers.Messages().empty());
  EXPECT_EQ(answers.Messages().back(), "Cross Reference Listing transferred to Clipboard.");

  // ---- Save: the report, as the command-line tool writes it (but for the time of day).
  const std::filesystem::path report = scratch.Path() / "Sample report.rtf";
  answers.SaveAs(QString::fromStdString(report.string()));
  QAction* save = Command(reference, "Save");
  ASSERT_NE(save, nullptr);
  save->trigger();
  EXPECT_EQ(answers.SaveTitles(), std::vector<QString>{"Save Cross Reference"});
  ASSERT_TRUE(std::filesystem::exists(report));
  EXPECT_EQ(answers.Messages().back().toStdString().rfind("File SAMPLE REPORT.RTF saved; ", 0), 0u)
      << answers.Messages().back().toStdString();
  const std::filesystem::path xrefReport = scratch.Path() / "xref.rtf";
  const Outcome written = Program(PLIXO_XREF, {"--rtf", QString::fromStdString(xrefReport.string()),
                                           QString::fromStdString(vbp.string())});
  ASSERT_EQ(written.status, 0) << written.err;
  // The date and time stand after the title: "\\ulnone" and five blanks before them.
  const QRegularExpression dateLine(QStringLiteral(R"(\\ulnone {5}[^\\\r\n]*\d[^\\\r\n]*\\par)"));
  QString saved = QString::fromStdString(ReadAll(report));
  QString expected = QString::fromStdString(ReadAll(xrefReport));
  EXPECT_TRUE(saved.startsWith("{\\rtf1"));
  EXPECT_THAT(saved.toStdString(), HasSubstr("End of Cross Reference Listing for Sample"));
  EXPECT_EQ(saved.count(dateLine), 1);
  EXPECT_EQ(saved.replace(dateLine, "(date)").toStdString(), expected.replace(dateLine, "(date)").toStdString());

  // ---- An edit in the code window: the next choice builds the tree anew.
  int resets = 0;
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
  EditComponent& sample = Component("mSample");
  window.ShowComponent(sample);
  QTextCursor top(window.CodeEditor()->document()->firstBlock());
  window.CodeEditor()->setTextCursor(top);
  QTest::keyClicks(window.CodeEditor(), "' edited here");
  QTest::keyClick(window.CodeEditor(), Qt::Key_Return);
  ASSERT_TRUE(window.Vbe().ActiveVBProject()->IsDirty());
  ChooseEntry();
  EXPECT_GT(resets, 0);
  EXPECT_TRUE(DirtyLabelShown(reference));
  const QModelIndex value = Node(model, {"Sample (Project)", "cCounter (Class)", "Value (Public)"});
  // A use in mSample's declarations, one line further down now.
  const std::vector<std::string> valueRefs = ChildTexts(model, value);
  EXPECT_THAT(valueRefs, ::testing::Contains("mSample (L0024 C0005)"));
  EXPECT_THAT(valueRefs, ::testing::Not(::testing::Contains("mSample (L0023 C0005)")));

  // Saved: the tree is kept and the label goes.
  QAction* saveProject = ActionWithText(window.FileMenu()->actions(), "&Save Project");
  ASSERT_NE(saveProject, nullptr);
  saveProject->trigger();
  ASSERT_FALSE(window.Vbe().ActiveVBProject()->IsDirty());
  EXPECT_THAT(ReadAll(vbp.parent_path() / "mSample.bas"), HasSubstr("' edited here\r\n"));
  view->expand(counter);
  resets = 0;
  ChooseEntry();
  EXPECT_EQ(resets, 0);
  EXPECT_FALSE(DirtyLabelShown(reference));
  EXPECT_TRUE(view->isExpanded(counter));
  EXPECT_EQ(ReferenceWindow(), reference);
  copy->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), XrefListing());

  // ---- Going to the code: the use, with the name selected, in the code window.
  DoubleClick(view, Node(model, {"Sample (Project)", "cCounter (Class)", "Increment (Public)",
                                 "fMain.cmdAdd_Click (L0013 C0014)"}));
  EXPECT_EQ(Selection(), "fMain 13:14 Increment");
  EXPECT_EQ(window.PositionText(), "Ln 13, Col 23");
  EXPECT_TRUE(window.isVisible());
  // The code window has the keys; the reference window is still shown above it.
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_EQ(window.focusWidget(), window.CodeEditor());
  EXPECT_TRUE(reference->isVisible());
  EXPECT_FALSE(reference->isMinimized());
  DoubleClick(view, Node(model, {"Sample (Project)", "cCounter (Class)", "Value (Public)", "mSample (L0024 C0005)"}));
  EXPECT_EQ(Selection(), "mSample 24:5 Value");
  // A member node goes nowhere.
  DoubleClick(view, Node(model, {"Sample (Project)", "fMain (Form)"}));
  EXPECT_EQ(Selection(), "mSample 24:5 Value");
  EXPECT_TRUE(prompts.warnings.empty()) << prompts.warnings.front();
}

TEST_F(EndToEndTest, TheAddInManagerUnloadsAndLoadsTheAddIn) {
  StartEnvironment();
  ASSERT_NE(Entry(), nullptr);
  ChooseEntry();
  QWidget* reference = ReferenceWindow();
  ASSERT_NE(reference, nullptr);

  SetAddInLoaded(false);
  EXPECT_FALSE(window.AddIns().IsConnected(kProgId));
  EXPECT_EQ(Entry(), nullptr);
  // The reference window stays, and its nodes lead nowhere without the add-in.
  ASSERT_EQ(ReferenceWindow(), reference);
  QTreeView* view = Tree(reference);
  const QModelIndex use = Node(*view->model(), {"Sample (Project)", "cCounter (Class)", "Increment (Public)",
                                                "fMain.cmdAdd_Click (L0013 C0014)"});
  const std::string before = Selection();
  DoubleClick(view, use);
  EXPECT_EQ(Selection(), before);
  EXPECT_NE(before, "fMain 13:14 Increment");

  SetAddInLoaded(true);
  EXPECT_TRUE(window.AddIns().IsConnected(kProgId));
  ASSERT_NE(Entry(), nullptr);
  const QList<QAction*> entries = window.AddInsMenu()->actions();
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](QAction* a) { return a->text() == kEntry; }), 1);
  ChooseEntry();
  EXPECT_EQ(ReferenceWindow(), reference);
  DoubleClick(view, use);
  EXPECT_EQ(Selection(), "fMain 13:14 Increment");
  EXPECT_TRUE(prompts.warnings.empty()) << prompts.warnings.front();
}

}  // namespace
}  // namespace vbhost
