#pragma once
// The environment's main window: the "File" and "Add-Ins" menus, the project explorer,
// the code window and the status bar with the caret's line and column.
//
// Ownership: the window owns the environment (and with it the open project), the add-in
// connections and one text document per component shown so far; the prompts belong to
// the caller and must outlive the window.

#include <QMainWindow>
#include <QPointer>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/project_reader.h"
#include "vbhost/addin_connections.h"
#include "vbhost/call_gate.h"
#include "vbhost/edit_project.h"
#include "vbhost/environment.h"

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTextDocument;
class QTreeWidget;
class QTreeWidgetItem;

namespace vbhost {

class Prompts;

class MainWindow : public QMainWindow, public CodeWindowHost {
  Q_OBJECT

 public:
  explicit MainWindow(Prompts& prompts, QWidget* parent = nullptr);
  ~MainWindow() override;

  /// Opens the .vbp or .vbg in place of the open project (closed once the new one has
  /// been read, asking to save its changes); false when it cannot be read (reported; the
  /// open project stays) or the user kept the old one.
  bool OpenProject(const std::string& path);
  /// Writes the changed files; false when one was not written (reported or declined).
  bool SaveProject();
  /// Closes the open project, asking first to save unsaved changes; false on Cancel.
  bool CloseProject();
  /// Disconnects every add-in and closes the window (what "Exit" does). While an
  /// add-in is at work this waits until it has returned.
  void Exit();

  /// The code page the project files are read with.
  void SetReadOptions(const host::ReadOptions& options) { readOptions_ = options; }

  Environment& Vbe() { return env_; }
  AddInConnections& AddIns() { return *addIns_; }
  CallGate& Gate() { return gate_; }
  QMenu* FileMenu() const { return fileMenu_; }
  QMenu* AddInsMenu() const { return addInsMenu_; }
  QAction* AddInManagerAction() const { return managerAction_; }
  QTreeWidget* Explorer() const { return explorer_; }
  QPlainTextEdit* CodeEditor() const { return editor_; }
  /// The component whose code the code window shows; nullptr when none.
  EditComponent* ShownComponent() const { return shown_; }
  /// "Ln 12, Col 5": the caret's code line and column, both from 1, one character one
  /// column.
  QString PositionText() const;

  /// Shows the component's code in the code window (and selects it in the explorer).
  void ShowComponent(EditComponent& component);
  /// Opens the Add-In Manager (modal).
  void ShowAddInManager();

  // CodeWindowHost
  void ShowCode(EditComponent& component) override;
  void SelectCode(EditComponent& component, int startLine, int startColumn, int endLine,
                  int endColumn) override;

 signals:
  /// The window closed for good (after Exit), with every add-in disconnected.
  void Exited();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  void BuildWidgets();
  void FillExplorer();
  void UpdateTitle();
  void UpdatePosition();
  void UpdateActions();
  void ReplaceProject(std::unique_ptr<EditProject> project);
  QTextDocument* DocumentOf(EditComponent& component);
  void ChooseProject();
  void ExplorerSelectionChanged();

  Prompts& prompts_;
  CallGate gate_;
  Environment env_;
  std::unique_ptr<AddInConnections> addIns_;
  host::ReadOptions readOptions_;

  QMenu* fileMenu_ = nullptr;
  QMenu* addInsMenu_ = nullptr;
  QAction* openAction_ = nullptr;
  QAction* saveAction_ = nullptr;
  QAction* closeAction_ = nullptr;
  QAction* exitAction_ = nullptr;
  QAction* managerAction_ = nullptr;
  QTreeWidget* explorer_ = nullptr;
  QPlainTextEdit* editor_ = nullptr;
  QLabel* codeCaption_ = nullptr;
  QLabel* position_ = nullptr;
  QTextDocument* emptyDocument_ = nullptr;

  EditComponent* shown_ = nullptr;
  std::map<EditComponent*, QPointer<QTextDocument>> documents_;
  std::map<QTreeWidgetItem*, EditComponent*> explorerItems_;
  bool exiting_ = false;
  bool closed_ = false;
};

/// A component's kind as the explorer names it ("Form", "Module", "Class Module", ...).
std::string ComponentKind(int type);

}  // namespace vbhost
