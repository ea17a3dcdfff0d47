/*
 * Keeps a project's code editable in memory and writes it back to its files. Questions about the
 * code go through EditComponent::Current, which first turns a waiting edit into a new
 * FileCodeModule and then answers from that; pane calls go to whatever code window the project has
 * at that moment. SetCode and SetEditedSource mark a component as edited, and Save compares the
 * composed bytes with the last known file before replacing it. Calls on the object model fail with
 * vbide::HostError, while opening and saving hand back error strings.
 */
#include "vbhost/edit_project.h"

#include "platform/files.h"
#include "vbhost/prompts.h"
#include "vbhost/source_writer.h"

namespace vbhost {

// ---- code pane and module ----

void EditCodePane::SetSelection(int startLine, int startColumn, int endLine, int endColumn) {
  // Looked up on each call rather than stored, since SetCodeWindow can change it or set it to null
  // at any time.
  CodeWindowHost* window = component_.Project().CodeWindow();
  if (!window) throw vbide::HostError(vbide::kErrObjectRequired, "The environment has no code window");
  window->SelectCode(component_, startLine, startColumn, endLine, endColumn);
}

void EditCodePane::Show() {
  CodeWindowHost* window = component_.Project().CodeWindow();
  if (!window) throw vbide::HostError(vbide::kErrObjectRequired, "The environment has no code window");
  window->ShowCode(component_);
}

// Const here does not reach the component, which is held by reference: even this call can fetch a
// waiting edit and build a module.
int EditCodeModule::CountOfLines() const { return component_.Current().CountOfLines(); }

std::string EditCodeModule::Lines(int startLine, int count) const {
  return component_.Current().Lines(startLine, count);
}

bool EditCodeModule::Find(const std::string& target, int& startLine, int& startColumn, int& endLine,
                          int& endColumn, bool wholeWord, bool matchCase, bool patternSearch) const {
  return component_.Current().Find(target, startLine, startColumn, endLine, endColumn, wholeWord, matchCase,
                                   patternSearch);
}

std::string EditCodeModule::ProcOfLine(int line, int& kind) const {
  return component_.Current().ProcOfLine(line, kind);
}

// The reference belongs to the module that is current now. A later edit adds another module to
// built_ and leaves this one alive.
const vbide::Members& EditCodeModule::Members() const { return component_.Current().Members(); }

const vbide::CodeSnapshot* EditCodeModule::Snapshot() { return component_.Current().Snapshot(); }

vbide::CodePane& EditCodeModule::CodePane() {
  // Checked before the pane is handed out; the pane's own methods check again, as the window may
  // be gone by then.
  if (!component_.Project().CodeWindow()) {
    throw vbide::HostError(vbide::kErrObjectRequired, "The environment has no code window");
  }
  return component_.pane_;
}

// ---- component ----

EditComponent::EditComponent(EditProject& project, host::FileComponent& read)
    : project_(project),
      name_(read.Name()),
      type_(read.Type()),
      filePath_(read.FilePath()),
      module_(read.Module()),
      codeModule_(*this),
      pane_(*this) {
  // A copy of its own, because Save replaces it with what was written.
  if (read.Source()) source_ = *read.Source();
}

vbide::CodeModule& EditComponent::CodeModule() {
  if (!module_) {
    throw vbide::HostError(vbide::kErrObjectRequired, "The component " + name_ + " has no code module");
  }
  return codeModule_;
}

// Code questions and Save pass through here, so they agree on one module. Each fetched edit adds
// to built_: after three fetched edits it holds three modules, and module_ points at the last.
host::FileCodeModule& EditComponent::Current() {
  if (pendingSource_) {
    std::function<host::CodeText()> source = std::move(pendingSource_);
    // Cleared before source() runs, so a fetch that asks this component something finds nothing
    // waiting and is answered from the previous module instead of recursing.
    pendingSource_ = nullptr;
    built_.push_back(std::make_unique<host::FileCodeModule>(source()));
    module_ = built_.back().get();
  }
  if (!module_) {
    throw vbide::HostError(vbide::kErrObjectRequired, "The component " + name_ + " has no code module");
  }
  return *module_;
}

const host::CodeText& EditComponent::Code() { return Current().Text(); }

void EditComponent::SetCode(host::CodeText code) {
  if (!module_) {
    throw vbide::HostError(vbide::kErrObjectRequired, "The component " + name_ + " has no code module");
  }
  // Otherwise the next Current() would fetch the older waiting text and put it over this code.
  pendingSource_ = nullptr;
  built_.push_back(std::make_unique<host::FileCodeModule>(std::move(code)));
  module_ = built_.back().get();
  edited_ = true;
}

void EditComponent::SetEditedSource(std::function<host::CodeText()> source) {
  if (!module_) {
    throw vbide::HostError(vbide::kErrObjectRequired, "The component " + name_ + " has no code module");
  }
  // Only the latest source is kept: after ten changes with no question in between, the next
  // question calls just the tenth. The function must stay callable until then. edited_ is set at
  // once, so IsDirty needs no fetch.
  pendingSource_ = std::move(source);
  edited_ = true;
}

EditComponent::SaveOutcome EditComponent::Save(Prompts& prompts, std::string& error) {
  if (!edited_ || !source_) return SaveOutcome::kUnchanged;
  const host::CodeText& code = Code();
  std::string bytes;
  if (!ComposeSource(*source_, code, bytes, error)) return SaveOutcome::kFailed;
  const std::string asRead = source_->Serialize();
  // Edits that cancel out end here: the file is not touched and the component counts as unedited
  // again.
  if (bytes == asRead) {
    edited_ = false;
    return SaveOutcome::kUnchanged;
  }
  std::string onDisk, readError;
  const bool readable = host::ReadFileBytes(filePath_, host::SourceFile::kMaxFileBytes, onDisk, readError);
  // A file that cannot be read, for example a deleted one, also leads to the question, as it
  // cannot be shown to be unchanged. Declining keeps edited_ set, so the next save asks again.
  if ((!readable || onDisk != asRead) && !prompts.AskOverwrite(filePath_)) return SaveOutcome::kDeclined;
  // An empty reason means success. On failure edited_ stays set and the project remains dirty.
  if (const std::string reason = platform::ReplaceFile(filePath_, bytes); !reason.empty()) {
    error = filePath_ + ": cannot be saved: " + reason;
    return SaveOutcome::kFailed;
  }
  std::string parseError;
  std::optional<host::SourceFile> saved =
      host::SourceFile::Parse(bytes, source_->FileName(), host::AnsiCodec::Get(source_->Codec().CodePage()), parseError);
  // The written bytes become the baseline; with the old one the next save would take our own file
  // for a change by someone else.
  if (saved) source_ = std::move(saved);  // ComposeSource read it back already
  edited_ = false;
  return SaveOutcome::kWritten;
}

// ---- components and project ----

EditComponent& EditComponents::Item(int index) {
  if (index < 1 || index > Count()) {
    throw vbide::HostError(vbide::kErrSubscriptOutOfRange,
                           "Subscript out of range: there is no component " + std::to_string(index));
  }
  return *items_[static_cast<size_t>(index - 1)];
}

const EditComponent& EditComponents::Item(int index) const {
  return const_cast<EditComponents*>(this)->Item(index);
}

std::unique_ptr<EditProject> EditProject::Open(const std::string& path, const host::ReadOptions& options,
                                               std::vector<std::string>& warnings, std::string& error) {
  host::ReadResult result = host::ReadProjectFile(path, options);
  // Handed over before the check, so the caller gets them even when opening fails.
  warnings = result.warnings;
  if (!result.ok()) {
    error = result.error.empty() ? path + ": no project could be read" : result.error;
    return nullptr;
  }
  return std::make_unique<EditProject>(std::move(result.projects[static_cast<size_t>(result.active)]));
}

// The components keep a reference to this project, which is why it cannot be copied. They are
// declared after read_ and so are destroyed before the modules they point into.
EditProject::EditProject(std::unique_ptr<host::FileProject> read) : read_(std::move(read)) {
  host::FileComponents& all = read_->VBComponents();
  for (int i = 1; i <= all.Count(); ++i) components_.Add(std::make_unique<EditComponent>(*this, all.Item(i)));
}

std::string EditProject::Name() const { return read_->Name(); }

bool EditProject::IsDirty() const {
  // Looks at flags, not text: an edit undone by hand still counts as dirty until Save compares the
  // bytes.
  for (int i = 1; i <= components_.Count(); ++i) {
    if (components_.Item(i).Edited()) return true;
  }
  return false;
}

const std::string& EditProject::FilePath() const { return read_->FilePath(); }

int EditProject::CodePage() const { return read_->CodePage(); }

EditProject::SaveReport EditProject::Save(Prompts& prompts) {
  SaveReport report;
  // A failed or declined file does not stop the loop; the remaining components are still saved.
  for (int i = 1; i <= components_.Count(); ++i) {
    std::string error;
    switch (components_.Item(i).Save(prompts, error)) {
      case EditComponent::SaveOutcome::kUnchanged: break;
      case EditComponent::SaveOutcome::kWritten: ++report.written; break;
      case EditComponent::SaveOutcome::kDeclined: ++report.declined; break;
      case EditComponent::SaveOutcome::kFailed: report.failed.push_back(error); break;
    }
  }
  return report;
}

}  // namespace vbhost
