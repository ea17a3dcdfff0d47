#pragma once
// A code module over the code lines of a component file: its members, its procedures
// and a word index for Find, all built once on construction and then only read.
//
// Ownership: the module owns its text, outline, members and index; references handed
// out (Text, Outline, Members, Item) stay valid as long as the module lives.

#include <memory>
#include <string>
#include <vector>

#include "host/code_text.h"
#include "host/declarations.h"
#include "vbide/vbide.h"

namespace host {

class FileMember : public vbide::Member {
 public:
  explicit FileMember(MemberDecl decl) : decl_(std::move(decl)) {}
  std::string Name() const override { return decl_.name; }
  int Type() const override { return decl_.type; }
  int Scope() const override { return decl_.scope; }
  bool Static() const override { return decl_.isStatic; }
  /// Line of the name in the member's first declaration.
  int Line() const override { return decl_.line; }

 private:
  MemberDecl decl_;
};

class FileMembers : public vbide::Members {
 public:
  explicit FileMembers(const std::vector<MemberDecl>& decls);
  int Count() const override { return static_cast<int>(items_.size()); }
  /// 1 to Count; anything else throws HostError.
  const FileMember& Item(int index) const override;

 private:
  std::vector<FileMember> items_;
};

class FileCodeModule : public vbide::CodeModule {
 public:
  explicit FileCodeModule(CodeText text);
  ~FileCodeModule() override;
  FileCodeModule(const FileCodeModule&) = delete;
  FileCodeModule& operator=(const FileCodeModule&) = delete;

  int CountOfLines() const override;
  /// Throws HostError unless 1 <= startLine, 0 <= count and the lines exist.
  std::string Lines(int startLine, int count) const override;
  /// Semantics in plain_find.h. Whole word is answered from the word index; without whole
  /// word the lines are scanned. Pattern search is not offered and throws HostError.
  bool Find(const std::string& target, int& startLine, int& startColumn, int& endLine,
            int& endColumn, bool wholeWord, bool matchCase, bool patternSearch) const override;
  /// O(log n); the answer for the line asked for last is kept, so calls on one module
  /// must not run at the same time (Snapshot() answers without keeping anything). Lines after the last procedure's End belong to it; a
  /// line of the declarations section gives "" and kind 0. Throws HostError for a line
  /// outside the module. The kind passed in is not read.
  std::string ProcOfLine(int line, int& kind) const override;
  const FileMembers& Members() const override;
  /// Throws: a module read from files has no code window; the environment supplies one.
  vbide::CodePane& CodePane() override;
  /// The module itself (its code never changes), readable from any number of threads.
  const vbide::CodeSnapshot* Snapshot() override;

  const CodeText& Text() const;
  const ModuleOutline& Outline() const;
  /// Bytes held by the word index and the procedure map (not the text).
  size_t IndexBytes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
