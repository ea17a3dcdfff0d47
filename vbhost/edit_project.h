#pragma once
// The open project as the environment edits it: the components read from files, whose
// code the code window changes, and saving the changed files back.
//
// Ownership: the project owns its components, their code modules and panes; references
// handed out stay valid while the project is open. An edit does not replace a component's
// code module object: the module answers from the edited code the next time it is asked,
// and the module state it answered from before (members and all) is kept until the
// project closes, so that an add-in that holds on to it while the user types is safe.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/code_module.h"
#include "host/project_reader.h"
#include "host/source_file.h"
#include "vbide/vbide.h"

namespace vbhost {

class EditComponent;
class Prompts;

/// The code window, as the code panes of the project's modules reach it.
class CodeWindowHost {
 public:
  virtual ~CodeWindowHost() = default;
  /// Shows the component's code in the code window and brings the window up.
  virtual void ShowCode(EditComponent& component) = 0;
  /// Shows the component's code and selects from (startLine, startColumn) to just before
  /// (endLine, endColumn); throws vbide::HostError for a position outside the code.
  virtual void SelectCode(EditComponent& component, int startLine, int startColumn, int endLine,
                          int endColumn) = 0;
};

class EditCodePane : public vbide::CodePane {
 public:
  explicit EditCodePane(EditComponent& component) : component_(component) {}
  void SetSelection(int startLine, int startColumn, int endLine, int endColumn) override;
  void Show() override;

 private:
  EditComponent& component_;
};

class EditCodeModule : public vbide::CodeModule {
 public:
  explicit EditCodeModule(EditComponent& component) : component_(component) {}
  int CountOfLines() const override;
  std::string Lines(int startLine, int count) const override;
  bool Find(const std::string& target, int& startLine, int& startColumn, int& endLine,
            int& endColumn, bool wholeWord, bool matchCase, bool patternSearch) const override;
  std::string ProcOfLine(int line, int& kind) const override;
  const vbide::Members& Members() const override;
  /// Throws vbide::HostError when the environment has no code window.
  vbide::CodePane& CodePane() override;
  /// The code as it stands now; later edits answer from a new module and leave this one
  /// as it is until the project closes.
  const vbide::CodeSnapshot* Snapshot() override;

 private:
  EditComponent& component_;
};

class EditProject;

class EditComponent : public vbide::VBComponent {
 public:
  /// `read` belongs to the project read from files, which the EditProject keeps.
  EditComponent(EditProject& project, host::FileComponent& read);
  EditComponent(const EditComponent&) = delete;
  EditComponent& operator=(const EditComponent&) = delete;

  std::string Name() const override { return name_; }
  int Type() const override { return type_; }
  /// Throws vbide::HostError (kErrObjectRequired) for a component without code.
  vbide::CodeModule& CodeModule() override;

  bool HasCode() const { return source_.has_value(); }
  const std::string& FilePath() const { return filePath_; }
  EditProject& Project() { return project_; }

  /// The code lines as they stand now (the edited ones once an edit came in).
  const host::CodeText& Code();
  /// The code module answering for the code as it stands now.
  host::FileCodeModule& Current();
  /// An edit: `code` is the component's whole code now.
  void SetCode(host::CodeText code);
  /// An edit whose text is fetched only when someone needs it (the code window calls this
  /// on every change; the text is taken when the model is next asked or saved).
  void SetEditedSource(std::function<host::CodeText()> source);
  /// Whether the code was edited since it was read or last saved.
  bool Edited() const { return edited_; }
  /// The file's parts as read or last saved; nullptr for a component without code.
  const host::SourceFile* Source() const { return source_ ? &*source_ : nullptr; }

  enum class SaveOutcome { kUnchanged, kWritten, kDeclined, kFailed };
  /// Writes the edited code back (see EditProject::Save).
  SaveOutcome Save(Prompts& prompts, std::string& error);

 private:
  EditProject& project_;
  std::string name_;
  int type_;
  std::string filePath_;
  std::optional<host::SourceFile> source_;
  host::FileCodeModule* module_ = nullptr;  // current; the read one or one of built_
  std::vector<std::unique_ptr<host::FileCodeModule>> built_;
  std::function<host::CodeText()> pendingSource_;
  bool edited_ = false;
  EditCodeModule codeModule_;
  EditCodePane pane_;
  friend class EditCodeModule;
};

class EditComponents : public vbide::VBComponents {
 public:
  int Count() const override { return static_cast<int>(items_.size()); }
  /// 1 to Count; throws vbide::HostError (kErrSubscriptOutOfRange) otherwise.
  EditComponent& Item(int index) override;
  const EditComponent& Item(int index) const;
  void Add(std::unique_ptr<EditComponent> component) { items_.push_back(std::move(component)); }

 private:
  std::vector<std::unique_ptr<EditComponent>> items_;
};

class EditProject : public vbide::VBProject {
 public:
  /// Reads the .vbp or .vbg at `path` (for a group, its start-up project is the one
  /// opened); nullptr with `error` set when it cannot be read. `warnings` gets what the
  /// reader skipped.
  static std::unique_ptr<EditProject> Open(const std::string& path, const host::ReadOptions& options,
                                           std::vector<std::string>& warnings, std::string& error);
  explicit EditProject(std::unique_ptr<host::FileProject> read);
  EditProject(const EditProject&) = delete;
  EditProject& operator=(const EditProject&) = delete;

  std::string Name() const override;
  /// True from the first edit until a save that wrote every changed file.
  bool IsDirty() const override;
  EditComponents& VBComponents() override { return components_; }

  /// The .vbp file.
  const std::string& FilePath() const;
  int CodePage() const;

  struct SaveReport {
    int written = 0;                  ///< files written
    std::vector<std::string> failed;  ///< why a file was not written, one per file
    int declined = 0;                 ///< files changed on disk that the user kept
  };
  /// Writes every component file whose code was edited and now differs from the file as
  /// read (or last saved); an unchanged file is not touched. A file that changed on disk
  /// since it was read is overwritten only when prompts.AskOverwrite agrees. Every file is
  /// written as platform::ReplaceFile does (through links; a read-only file or one that is
  /// not a regular file is refused and counted as failed).
  SaveReport Save(Prompts& prompts);

  /// Where the code panes show code; nullptr when there is no code window.
  void SetCodeWindow(CodeWindowHost* window) { codeWindow_ = window; }
  CodeWindowHost* CodeWindow() const { return codeWindow_; }

 private:
  std::unique_ptr<host::FileProject> read_;
  EditComponents components_;
  CodeWindowHost* codeWindow_ = nullptr;
};

}  // namespace vbhost
