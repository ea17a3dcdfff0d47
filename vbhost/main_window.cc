/*
 * Builds the main window and keeps its explorer, code window, title and status bar in step with
 * the one project that env_ holds. Opening and closing a project both end in ReplaceProject, which
 * drops every pointer into the old project before env_ takes the new one. A component's code is
 * copied into a text document when it is first needed, and edits travel back as a callback handed
 * to SetEditedSource. Explorer clicks and code pane requests meet in ShowComponent, which sets
 * shown_. While gate_ is busy, opening, closing and exiting queue themselves with WhenIdle and
 * refuse for the moment.
 */
#include "vbhost/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeWidget>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "vbhost/addin_manager_dialog.h"
#include "vbhost/prompts.h"

namespace vbhost {
namespace {

// The explorer's folders, in its order, with the component types each holds.
struct Folder {
  const char* caption;
  // A component whose type is in no folder's list gets no item in the explorer.
  std::vector<int> types;
};
const std::vector<Folder>& Folders() {
  static const std::vector<Folder> folders{
      {"Forms", {vbide::kVBForm, vbide::kVBMDIForm}},
      {"Modules", {vbide::kStdModule}},
      {"Class Modules", {vbide::kClassModule}},
      {"User Controls", {vbide::kUserControl}},
      {"Property Pages", {vbide::kPropPage}},
      {"User Documents", {vbide::kDocObject}},
      {"Designers", {vbide::kActiveXDesigner, vbide::kMSForm}},
      {"Related Documents", {vbide::kResFile, vbide::kRelatedDocument}},
  };
  return folders;
}

// A small badge for a component kind: a coloured tile with the kind's letter.
QIcon KindIcon(int type) {
  struct Badge {
    QChar letter;
    QColor color;
  };
  // Stays as it is for types without a case below, such as kResFile and kRelatedDocument: a grey
  // tile with a question mark.
  Badge badge{'?', QColor(110, 110, 110)};
  switch (type) {
    case vbide::kVBForm: badge = {'F', QColor(40, 110, 190)}; break;
    case vbide::kVBMDIForm: badge = {'M', QColor(25, 80, 150)}; break;
    case vbide::kStdModule: badge = {'B', QColor(60, 140, 70)}; break;
    case vbide::kClassModule: badge = {'C', QColor(180, 110, 30)}; break;
    case vbide::kUserControl: badge = {'U', QColor(130, 70, 160)}; break;
    case vbide::kPropPage: badge = {'P', QColor(160, 60, 90)}; break;
    case vbide::kDocObject: badge = {'D', QColor(50, 130, 140)}; break;
    case vbide::kActiveXDesigner:
    case vbide::kMSForm: badge = {'X', QColor(120, 100, 60)}; break;
    default: break;
  }
  QPixmap pixmap(16, 16);
  // A new pixmap's pixels are uninitialised; without the fill, the margin and the rounded corners
  // would show leftovers.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(badge.color);
  painter.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
  QFont font = painter.font();
  // Sized in pixels, not points, so the letter fits the 16-pixel tile at any screen resolution.
  font.setPixelSize(10);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(badge.letter));
  return QIcon(pixmap);
}

QFont CodeFont() {
  // The code window's customary face; fontconfig stands in a metric twin where it is missing.
  QFont font("Courier New", 10);
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  return font;
}

// Characters (code points) in the first `units` UTF-16 units of `text`.
int CharactersIn(const QString& text, int units) {
  int count = 0;
  for (int i = 0; i < units && i < text.size(); ++i) {
    // A surrogate pair counts once, at its high half. If `units` ends between the halves, the pair
    // is still counted.
    if (!text.at(i).isLowSurrogate()) ++count;
  }
  return count;
}

// The UTF-16 offset of character `characters` (from 0) in `text`, at most its end.
int UnitsFor(const QString& text, int characters) {
  int i = 0;
  for (int seen = 0; i < text.size() && seen < characters; ++seen) {
    // A pair advances by two units. The bound check keeps a lone high surrogate at the end from
    // pushing the offset past the text. For a pair followed by one plain letter, 1 character gives
    // offset 2, 2 give 3, and 99 also give 3.
    i += text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
  }
  return i;
}

// The code lines of a code window's document: one per block, a lone empty block none.
host::CodeText DocumentLines(const QTextDocument* doc) {
  host::CodeText text;
  // A QTextDocument has at least one block even when empty, so without this test a cleared code
  // window would yield one blank line instead of none. A null document, which the QPointer in
  // DocumentOf's callback can turn into, also gives no lines.
  if (!doc || (doc->blockCount() == 1 && doc->firstBlock().text().isEmpty())) return text;
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    QString line = block.text();
    // A block can hold soft line breaks, which Qt stores as U+2028 within the block. They and
    // stray carriage returns become line ends here, so no code line carries a break inside it.
    line.replace(QChar::LineSeparator, QChar('\n'));
    line.replace(QChar('\r'), QChar('\n'));
    // Splitting an empty block still gives one empty part, so blank lines in the code are kept.
    for (const QString& part : line.split(QChar('\n'))) text.AddLine(part.toStdString());
  }
  return text;
}

// Treats the lone empty block as DocumentLines does, so SelectCode finds 0 lines in an empty
// document and rejects every position. Unlike there, `doc` must not be null.
int DocumentLineCount(const QTextDocument* doc) {
  if (doc->blockCount() == 1 && doc->firstBlock().text().isEmpty()) return 0;
  return doc->blockCount();
}

}  // namespace

// Unknown types get a general word instead of an error, since the result is only shown in tooltips
// and in the caption of components without code.
std::string ComponentKind(int type) {
  switch (type) {
    case vbide::kStdModule: return "Module";
    case vbide::kClassModule: return "Class Module";
    case vbide::kMSForm: return "Designer";
    case vbide::kResFile: return "Resource File";
    case vbide::kVBForm: return "Form";
    case vbide::kVBMDIForm: return "MDI Form";
    case vbide::kPropPage: return "Property Page";
    case vbide::kUserControl: return "User Control";
    case vbide::kDocObject: return "User Document";
    case vbide::kRelatedDocument: return "Related Document";
    case vbide::kActiveXDesigner: return "Designer";
    default: return "Component";
  }
}

// Members are initialised in the order the header declares them: gate_ has to come before env_,
// which is constructed from it.
MainWindow::MainWindow(Prompts& prompts, QWidget* parent)
    : QMainWindow(parent), prompts_(prompts), gate_(prompts), env_(gate_) {
  setObjectName("vbhostMainWindow");
  BuildMenus();
  BuildWidgets();
  // The menu pointers are null until BuildMenus has run, so the bars can only be registered after
  // it.
  env_.AddBar("File", fileMenu_);
  env_.AddBar("Add-Ins", addInsMenu_);
  env_.SetMainWindow(this);
  // Created once env_ knows its menus and main window, so that whatever the connections reach
  // through env_ is already there.
  addIns_ = std::make_unique<AddInConnections>(env_, gate_, prompts_);
  resize(1040, 700);
  UpdateTitle();
  UpdateActions();
}

MainWindow::~MainWindow() {
  // Goes first, while the environment, the project and the widgets that an add-in may still use on
  // disconnecting all exist.
  addIns_.reset();  // disconnects what is still connected
  env_.SetMainWindow(nullptr);
  // The project is released in this body, before the base class destructors delete the child
  // widgets. The editor is put back on the empty document ahead of that.
  editor_->setDocument(emptyDocument_);
  env_.SetProject(nullptr);
}

void MainWindow::BuildMenus() {
  fileMenu_ = menuBar()->addMenu("&File");
  fileMenu_->setSeparatorsCollapsible(true);
  openAction_ = fileMenu_->addAction("&Open Project...");
  openAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  // Save must stay the second entry of this menu: the tests trigger it by index 1.
  saveAction_ = fileMenu_->addAction("&Save Project");
  saveAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  closeAction_ = fileMenu_->addAction("&Close Project");
  fileMenu_->addSeparator();
  exitAction_ = fileMenu_->addAction("E&xit");
  connect(openAction_, &QAction::triggered, this, &MainWindow::ChooseProject);
  // The results of SaveProject and CloseProject matter to callers that must stop on false. From
  // the menu they can be dropped, as both methods tell the user themselves.
  connect(saveAction_, &QAction::triggered, this, [this] { SaveProject(); });
  connect(closeAction_, &QAction::triggered, this, [this] { CloseProject(); });
  connect(exitAction_, &QAction::triggered, this, &MainWindow::Exit);

  addInsMenu_ = menuBar()->addMenu("&Add-Ins");
  // The separator added below ends the menu until an add-in appends an entry; collapsing hides it
  // meanwhile.
  addInsMenu_->setSeparatorsCollapsible(true);
  managerAction_ = addInsMenu_->addAction("&Add-In Manager...");
  // The entries that add-ins append form a group of their own below.
  addInsMenu_->addSeparator();
  connect(managerAction_, &QAction::triggered, this, &MainWindow::ShowAddInManager);
}

void MainWindow::BuildWidgets() {
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  // Keeps either pane from being dragged down to zero width.
  splitter->setChildrenCollapsible(false);

  auto* left = new QWidget(splitter);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(6, 6, 0, 6);
  leftLayout->setSpacing(4);
  auto* explorerCaption = new QLabel("Project", left);
  QFont bold = explorerCaption->font();
  bold.setBold(true);
  explorerCaption->setFont(bold);
  explorer_ = new QTreeWidget(left);
  explorer_->setObjectName("projectExplorer");
  explorer_->setHeaderHidden(true);
  explorer_->setColumnCount(1);
  explorer_->setUniformRowHeights(true);
  leftLayout->addWidget(explorerCaption);
  leftLayout->addWidget(explorer_);

  auto* right = new QWidget(splitter);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 6, 6, 6);
  rightLayout->setSpacing(4);
  codeCaption_ = new QLabel(right);
  codeCaption_->setFont(bold);
  editor_ = new QPlainTextEdit(right);
  editor_->setObjectName("codeWindow");
  editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
  editor_->setFont(CodeFont());
  // A tab is as wide as four spaces of the code font; Qt's own default is a fixed pixel distance
  // unrelated to the font.
  editor_->setTabStopDistance(4 * QFontMetricsF(CodeFont()).horizontalAdvance(QChar(' ')));
  emptyDocument_ = new QTextDocument(this);
  // QPlainTextEdit accepts only documents with this layout class, so each document made for the
  // editor needs it, here and in DocumentOf.
  emptyDocument_->setDocumentLayout(new QPlainTextDocumentLayout(emptyDocument_));
  emptyDocument_->setDefaultFont(CodeFont());
  editor_->setDocument(emptyDocument_);
  editor_->setReadOnly(true);
  rightLayout->addWidget(codeCaption_);
  rightLayout->addWidget(editor_);

  splitter->addWidget(left);
  splitter->addWidget(right);
  // Extra width goes to the code pane; the explorer keeps its own when the window is resized.
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({260, 780});
  setCentralWidget(splitter);

  position_ = new QLabel(this);
  position_->setMinimumWidth(140);
  position_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // A permanent widget stays visible while showMessage displays its temporary texts.
  statusBar()->addPermanentWidget(position_);

  connect(editor_, &QPlainTextEdit::cursorPositionChanged, this, &MainWindow::UpdatePosition);
  connect(explorer_, &QTreeWidget::currentItemChanged, this, &MainWindow::ExplorerSelectionChanged);
  connect(explorer_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    auto it = explorerItems_.find(item);
    if (it != explorerItems_.end()) ShowCode(*it->second);
  });
}

void MainWindow::FillExplorer() {
  // The map's keys are the tree items that clear() deletes, so both are always emptied together.
  explorer_->clear();
  explorerItems_.clear();
  EditProject* project = env_.Project();
  if (!project) return;
  QStyle* s = style();
  auto* root = new QTreeWidgetItem(explorer_);
  root->setText(0, QString("%1 (%2)").arg(QString::fromStdString(project->Name()),
                                          QFileInfo(QString::fromStdString(project->FilePath())).fileName()));
  root->setIcon(0, s->standardIcon(QStyle::SP_DirHomeIcon));
  root->setToolTip(0, QString::fromStdString(project->FilePath()));
  for (const Folder& folder : Folders()) {
    std::vector<EditComponent*> members;
    EditComponents& components = project->VBComponents();
    // Components are numbered from 1, here and in the other loops over them.
    for (int i = 1; i <= components.Count(); ++i) {
      EditComponent& c = components.Item(i);
      if (std::find(folder.types.begin(), folder.types.end(), c.Type()) != folder.types.end()) members.push_back(&c);
    }
    // Folders without members are left out, so an item's index under the root depends on the
    // project.
    if (members.empty()) continue;
    // Compares without regard to case, so "fFrame" comes before "fMain". Names that compare equal
    // keep the project's order.
    std::stable_sort(members.begin(), members.end(), [](EditComponent* a, EditComponent* b) {
      return QString::fromStdString(a->Name()).compare(QString::fromStdString(b->Name()), Qt::CaseInsensitive) < 0;
    });
    auto* folderItem = new QTreeWidgetItem(root);
    folderItem->setText(0, folder.caption);
    folderItem->setIcon(0, s->standardIcon(QStyle::SP_DirIcon));
    for (EditComponent* c : members) {
      auto* item = new QTreeWidgetItem(folderItem);
      item->setText(0, QString("%1 (%2)").arg(QString::fromStdString(c->Name()),
                                              QFileInfo(QString::fromStdString(c->FilePath())).fileName()));
      item->setIcon(0, KindIcon(c->Type()));
      item->setToolTip(0, QString("%1: %2").arg(QString::fromStdString(ComponentKind(c->Type())),
                                                QString::fromStdString(c->FilePath())));
      // Only component items enter the map. The root and the folders are missing from it, which is
      // how the click handlers tell them apart.
      explorerItems_[item] = c;
    }
  }
  explorer_->expandAll();
}

void MainWindow::ExplorerSelectionChanged() {
  // A null current item, the root and the folders all miss in the map and leave the code window as
  // it is.
  auto it = explorerItems_.find(explorer_->currentItem());
  if (it != explorerItems_.end() && it->second != shown_) ShowComponent(*it->second);
}

QTextDocument* MainWindow::DocumentOf(EditComponent& component) {
  // Creates an empty slot on first use, filled below. The QPointer turns null if the document is
  // deleted, and the next call then builds a new one.
  QPointer<QTextDocument>& slot = documents_[&component];
  if (slot) return slot;
  // Owned by the window, not the editor: setDocument deletes a document that is the editor's
  // child, which would lose its undo history on each switch of component.
  auto* doc = new QTextDocument(this);
  doc->setDocumentLayout(new QPlainTextDocumentLayout(doc));
  doc->setDefaultFont(CodeFont());
  const host::CodeText& code = component.Code();
  QString text;
  text.reserve(static_cast<qsizetype>(code.ByteSize() + static_cast<size_t>(code.LineCount())));
  for (int line = 1; line <= code.LineCount(); ++line) {
    // Line ends go between lines, not after the last, so n lines make n blocks and block numbers
    // match code lines. No lines leave one empty block, which DocumentLineCount reads as 0.
    if (line > 1) text += QChar('\n');
    const std::string_view bytes = code.Line(line);
    text += QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  }
  doc->setPlainText(text);
  doc->setModified(false);
  slot = doc;
  EditComponent* c = &component;
  QPointer<QTextDocument> guarded(doc);
  // Connected only after setPlainText; otherwise loading the code would itself report an edit. The
  // raw component pointer holds because ReplaceProject deletes the documents before the project
  // they belong to.
  connect(doc, &QTextDocument::contentsChanged, this, [this, c, guarded] {
    // Hands over a way to fetch the lines, not the lines, so this handler does not walk the whole
    // document at each keystroke.
    c->SetEditedSource([guarded] { return DocumentLines(guarded.data()); });
    UpdateTitle();
  });
  return doc;
}

void MainWindow::ShowComponent(EditComponent& component) {
  // A component of a project that is not the open one is ignored without an error; shown_ would
  // otherwise point outside the project that ReplaceProject guards.
  if (&component.Project() != env_.Project()) return;
  shown_ = &component;
  const QString name = QString::fromStdString(component.Name());
  if (component.HasCode()) {
    editor_->setDocument(DocumentOf(component));
    editor_->setReadOnly(false);
    codeCaption_->setText(QString("%1 - %2 (Code)")
                              .arg(QString::fromStdString(component.Project().Name()), name));
  } else {
    editor_->setDocument(emptyDocument_);
    editor_->setReadOnly(true);
    codeCaption_->setText(QString("%1 - %2 (%3, no code)")
                              .arg(QString::fromStdString(component.Project().Name()), name,
                                   QString::fromStdString(ComponentKind(component.Type()))));
  }
  for (const auto& [item, c] : explorerItems_) {
    if (c == &component && explorer_->currentItem() != item) {
      // Without the blocker, setCurrentItem would emit currentItemChanged and come back in through
      // ExplorerSelectionChanged.
      const QSignalBlocker block(explorer_);
      explorer_->setCurrentItem(item);
    }
  }
  UpdatePosition();
}

void MainWindow::ShowCode(EditComponent& component) {
  ShowComponent(component);
  // show() alone leaves a minimised window minimised.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
  editor_->setFocus();
}

void MainWindow::SelectCode(EditComponent& component, int startLine, int startColumn, int endLine, int endColumn) {
  if (!component.HasCode()) {
    throw vbide::HostError(vbide::kErrObjectRequired, "The component " + component.Name() + " has no code");
  }
  QTextDocument* doc = DocumentOf(component);
  const int lines = DocumentLineCount(doc);
  // Checked before ShowComponent, so a rejected call leaves the view unchanged. Lines must exist,
  // but columns have only a lower bound: UnitsFor clips those past the line's end. An end equal to
  // the start is allowed and only places the caret.
  if (startLine < 1 || startLine > lines || endLine < startLine || endLine > lines || startColumn < 1 ||
      endColumn < 1 || (endLine == startLine && endColumn < startColumn)) {
    throw vbide::HostError(vbide::kErrInvalidArgument,
                           "Invalid procedure call or argument: no such place in " + component.Name() + " (" +
                               std::to_string(startLine) + ", " + std::to_string(startColumn) + ") to (" +
                               std::to_string(endLine) + ", " + std::to_string(endColumn) + ")");
  }
  ShowComponent(component);
  const QTextBlock first = doc->findBlockByNumber(startLine - 1);
  const QTextBlock last = doc->findBlockByNumber(endLine - 1);
  QTextCursor cursor(doc);
  // Lines and columns count from 1, blocks and characters from 0. The end column is exclusive: on
  // a line without surrogates, columns 21 to 26 become offsets 20 and 25 and select five
  // characters.
  cursor.setPosition(first.position() + UnitsFor(first.text(), startColumn - 1));
  // Moving with KeepAnchor leaves the caret at the end of the selection, so the status bar shows
  // the end position.
  cursor.setPosition(last.position() + UnitsFor(last.text(), endColumn - 1), QTextCursor::KeepAnchor);
  editor_->setTextCursor(cursor);
  editor_->centerCursor();
  UpdatePosition();
}

QString MainWindow::PositionText() const { return position_->text(); }

void MainWindow::UpdatePosition() {
  if (!shown_ || !shown_->HasCode()) {
    position_->clear();
    return;
  }
  const QTextCursor cursor = editor_->textCursor();
  const QTextBlock block = cursor.block();
  // The caret's offset is in UTF-16 units, so it is converted to characters first. With a
  // surrogate pair before the caret, offset 2 becomes Col 2, not Col 3.
  position_->setText(QString("Ln %1, Col %2")
                         .arg(cursor.blockNumber() + 1)
                         .arg(CharactersIn(block.text(), cursor.positionInBlock()) + 1));
}

void MainWindow::UpdateTitle() {
  EditProject* project = env_.Project();
  if (project) {
    // Qt replaces "[*]" on screen with the platform's modified mark, switched by
    // setWindowModified; windowTitle() still returns the placeholder itself.
    setWindowTitle(QString("%1 - vbhost [*]").arg(QString::fromStdString(project->Name())));
    setWindowModified(project->IsDirty());
  } else {
    setWindowTitle("vbhost");
    setWindowModified(false);
  }
}

void MainWindow::UpdateActions() {
  // Depends on a project being open, not on its being changed, so only ReplaceProject and the
  // constructor need to call this.
  const bool open = env_.Project() != nullptr;
  saveAction_->setEnabled(open);
  closeAction_->setEnabled(open);
}

void MainWindow::ReplaceProject(std::unique_ptr<EditProject> project) {
  // The editor must let go of the shown document before the loop below deletes it.
  editor_->setDocument(emptyDocument_);
  editor_->setReadOnly(true);
  shown_ = nullptr;
  for (auto& [component, doc] : documents_) delete doc.data();
  documents_.clear();
  explorer_->clear();
  explorerItems_.clear();
  codeCaption_->clear();
  // shown_, documents_ and explorerItems_ hold plain pointers into the old project. All are
  // cleared above because this call gives that project up.
  env_.SetProject(std::move(project));
  if (EditProject* open = env_.Project()) {
    // Lets the project's code panes reach ShowCode and SelectCode of this window.
    open->SetCodeWindow(this);
    FillExplorer();
    EditComponents& components = open->VBComponents();
    // Shows the first component that has code, in project order rather than explorer order. If
    // none has, the caption stays blank and the editor read-only.
    for (int i = 1; i <= components.Count(); ++i) {
      if (components.Item(i).HasCode()) {
        ShowComponent(components.Item(i));
        break;
      }
    }
  }
  UpdatePosition();
  UpdateTitle();
  UpdateActions();
}

bool MainWindow::OpenProject(const std::string& path) {
  if (gate_.Busy()) {
    statusBar()->showMessage("The project opens once the add-in at work has finished.", 5000);
    // The path is captured by value since the caller's string may be gone by then. The false
    // returned here means "not yet": the project may still open later.
    gate_.WhenIdle([this, path] { OpenProject(path); });
    return false;
  }
  // Read first: a project that cannot be read leaves the open one as it is.
  std::vector<std::string> warnings;
  std::string error;
  std::unique_ptr<EditProject> project = EditProject::Open(path, readOptions_, warnings, error);
  if (!project) {
    prompts_.Warn(error);
    return false;
  }
  // On Cancel or a failed save the old project stays, and the one just read is discarded with its
  // unique_ptr.
  if (!CloseProject()) return false;
  // Told only after the old project has closed, so an opening that the user cancels gives no
  // warnings about it.
  if (!warnings.empty()) {
    std::string text = "The project was opened without some of its parts:";
    for (const std::string& w : warnings) text += "\n" + w;
    prompts_.Warn(text);
  }
  ReplaceProject(std::move(project));
  statusBar()->showMessage(QString("Opened %1").arg(QString::fromStdString(path)), 5000);
  return true;
}

void MainWindow::ChooseProject() {
  QString start;
  if (EditProject* project = env_.Project()) start = QFileInfo(QString::fromStdString(project->FilePath())).path();
  const QString path = QFileDialog::getOpenFileName(this, "Open Project", start,
                                                    "Visual Basic projects (*.vbp *.vbg);;All files (*)");
  // The path is empty when the dialog was cancelled.
  if (!path.isEmpty()) OpenProject(path.toStdString());
}

bool MainWindow::SaveProject() {
  EditProject* project = env_.Project();
  if (!project) return true;
  const EditProject::SaveReport report = project->Save(prompts_);
  for (const std::string& failure : report.failed) prompts_.Warn(failure);
  // Refreshed even after failures, since the files that were written can have changed the dirty
  // state.
  UpdateTitle();
  // A declined file gives no warning but still makes the result false, which keeps CloseProject
  // from dropping its changes.
  if (report.failed.empty() && report.declined == 0) {
    statusBar()->showMessage(report.written == 0 ? QString("Nothing to save")
                                                 : QString("Saved %1 file(s)").arg(report.written),
                             5000);
    return true;
  }
  return false;
}

bool MainWindow::CloseProject() {
  EditProject* project = env_.Project();
  // Nothing open counts as closed, so OpenProject and closeEvent can call this without checking.
  if (!project) return true;
  if (gate_.Busy()) {
    statusBar()->showMessage("The project closes once the add-in at work has finished.", 5000);
    gate_.WhenIdle([this] { CloseProject(); });
    return false;
  }
  if (project->IsDirty()) {
    // Negative cancels, zero discards the changes, positive saves them. A save that is incomplete
    // also stops the closing.
    const int answer = prompts_.AskSaveChanges(project->Name());
    if (answer < 0) return false;
    if (answer > 0 && !SaveProject()) return false;
  }
  ReplaceProject(nullptr);
  return true;
}

// Goes through closeEvent, so the menu entry and the window's own close button take the same path.
void MainWindow::Exit() { close(); }

void MainWindow::closeEvent(QCloseEvent* event) {
  // Once shut down, another close is accepted at once, without a second disconnect or Exited
  // signal.
  if (closed_) {
    event->accept();
    return;
  }
  if (gate_.Busy()) {
    event->ignore();
    // Repeated attempts while an add-in runs queue a single retry. The flag is cleared before that
    // retry closes, so a later attempt can queue again if the user cancels this one.
    if (!exiting_) {
      exiting_ = true;
      statusBar()->showMessage("vbhost exits once the add-in at work has finished.");
      gate_.WhenIdle([this] {
        exiting_ = false;
        close();
      });
    }
    return;
  }
  // Comes before the add-ins are disconnected: on Cancel the window stays open with its add-ins
  // still connected.
  if (!CloseProject()) {
    event->ignore();
    return;
  }
  addIns_->DisconnectAll(AddInDesignerObjects::ext_dm_HostShutdown);
  // Set before Exited is emitted, so a slot that calls close() takes the short way out above.
  closed_ = true;
  event->accept();
  emit Exited();
}

void MainWindow::ShowAddInManager() {
  AddInManagerDialog dialog(*addIns_, prompts_, this);
  dialog.exec();
}

}  // namespace vbhost
