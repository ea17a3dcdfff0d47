#pragma once
// The binder's answers for the language server: the workspace's projects as analysed
// (their states) bound by the binder, and an index over the result that finds, for a place
// in a file, the declaration or the use of a name written there, and for a declaration
// every use that binds to it.
//
// Built on the analysis thread from the states of one snapshot (it shares them: the code
// texts it reads live in them), whole or from the index before an edit (sharing with it
// what the edit did not change), then only read: any number of threads may read it.
// Places: binder::Place (file lines from 1, columns in characters from 1); the protocol's
// positions come from the line texts kept here (code lines from the states, header and
// attribute lines as read).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "binder/binder.h"
#include "binder/symbols.h"
#include "lsp/documents.h"
#include "lsp/positions.h"
#include "lsp/reference_index.h"

namespace lsp {

/// A declaration's name or a use of a name, at a place of a component's file.
struct BoundName {
  std::int32_t component = -1;  ///< index into Symbols::components
  std::int32_t index = -1;      ///< into its declarations (isDeclaration) or references
  bool isDeclaration = false;
  bool Valid() const { return component >= 0; }
};

/// One edit of a component's file: the characters [column, column + length) of file line
/// `fileLine` (code line `line`, 0 in the header or on an attribute line) become `text`.
struct NameEdit {
  std::int32_t component = 0;
  binder::Place place;
  std::int32_t length = 0;
  std::string text;
  /// An edit of another file than the component's (a project file's entry of the
  /// component): its path and the text of the edited line.
  std::string otherFile;
  std::string otherLine;
};

class BinderIndex {
 public:
  /// Binds the projects of the states (all of them in one group: references between them
  /// are resolved) on `threads` threads.
  BinderIndex(std::vector<std::shared_ptr<const ProjectState>> states, int threads);
  /// The index of the states after an edit, made from the index before it: before's
  /// binding is forked and only the components whose file was read again are bound anew
  /// (with what names their declarations, binder::Binder::Update); what they leave as it
  /// was is shared with `before`. Bound whole when the projects or their components are
  /// not the same as before's. The same answers as BinderIndex(states, threads).
  BinderIndex(const BinderIndex& before, std::vector<std::shared_ptr<const ProjectState>> states, int threads);
  BinderIndex(const BinderIndex&) = delete;
  BinderIndex& operator=(const BinderIndex&) = delete;

  const binder::Symbols& Symbols() const { return binder_->Result(); }
  /// The binding, to fork for binding an edited copy (it is not changed once made).
  const binder::Binder& Binding() const { return *binder_; }
  /// Whether this index was made from an earlier one, and the components it bound anew.
  bool MadeFromBefore() const { return fromBefore_; }
  const std::vector<int>& BoundAnew() const { return boundAnew_; }
  /// Each index's own number, and that of the index it was made from (0: bound whole).
  std::uint64_t Generation() const { return generation_; }
  std::uint64_t MadeFrom() const { return madeFrom_; }
  /// The components whose symbols or whose declarations' uses may differ from those of
  /// the index it was made from (ascending): those bound anew, and those whose
  /// declarations' uses (which references of which components bind to them) came out
  /// otherwise. What depends on nothing else of a component is the same as before for the
  /// others.
  const std::vector<int>& ChangedComponents() const { return changed_; }

  /// The name written at the position of the file (its first character up to just after
  /// its last); the declaration's name when both are there. Invalid when there is none.
  BoundName At(const std::string& fileKey, TextPosition position, PositionEncoding encoding) const;
  /// The components whose file that is.
  const std::vector<std::int32_t>* ComponentsOf(const std::string& fileKey) const;

  const binder::Declaration& DeclarationOf(const BoundName& name) const;
  const binder::Reference& ReferenceOf(const BoundName& name) const;
  /// The declaration a name means: itself for a declaration, the bound one for a use;
  /// invalid for an unbound use.
  binder::DeclId DeclarationMeant(const BoundName& name) const;
  /// The uses (as BoundNames) that bind to the declaration, in component and code order.
  std::vector<BoundName> UsesOf(binder::DeclId id) const;
  /// The accessors of the property `id` belongs to (Get, Let, Set), or `id` alone.
  std::vector<binder::DeclId> PropertyOf(binder::DeclId id) const;

  /// The text of a component file's line (code, header or attribute line); "" when unknown.
  std::string_view LineText(std::int32_t component, const binder::Place& place) const;
  /// The declaration's statement as written (a procedure's header with its continuation
  /// lines, a variable's or constant's statement, a control's Begin line).
  std::string DeclarationText(binder::DeclId id) const;
  /// Characters of a declaration's name as written at its place.
  static std::int32_t NameLength(const binder::Declaration& declaration);

  /// A component file's header lines (file lines 1 to n) and its attribute lines by file line.
  const std::vector<std::string>& HeaderLines(std::int32_t component) const {
    return files_[static_cast<size_t>(component)]->headerLines;
  }
  const std::unordered_map<std::int32_t, std::string>& AttributeLines(std::int32_t component) const {
    return files_[static_cast<size_t>(component)]->attributeLines;
  }
  /// A component's code as bound; nullptr for one without code.
  const host::CodeText* CodeOf(std::int32_t component) const { return files_[static_cast<size_t>(component)]->code; }

  std::string UriOf(std::int32_t component) const;
  std::string KeyOf(std::int32_t component) const { return files_[static_cast<size_t>(component)]->key; }
  /// A Range of the protocol for `length` characters at a place of a component's file.
  nlohmann::json RangeOf(std::int32_t component, const binder::Place& place, std::int32_t length,
                         PositionEncoding encoding) const;
  nlohmann::json LocationOf(std::int32_t component, const binder::Place& place, std::int32_t length,
                            PositionEncoding encoding) const;
  /// Location of a declaration's name; null when it has no place in a file.
  nlohmann::json LocationOf(binder::DeclId id, PositionEncoding encoding) const;

 private:
  /// A declaration's name (kDeclaration set) or a reference of the component, by its index
  /// (4 bytes: its place and length are read from the symbols).
  using Occurrence = std::uint32_t;
  static constexpr std::uint32_t kDeclaration = 0x80000000u;
  /// An occurrence's place: file line, column and length.
  struct Spot {
    std::int32_t fileLine = 0;
    std::int32_t column = 0;
    std::int32_t length = 0;
  };
  Spot SpotOf(const binder::ComponentSymbols& cs, Occurrence o) const;
  struct File {
    std::string key;
    std::string path;
    std::vector<std::string> headerLines;
    std::unordered_map<std::int32_t, std::string> attributeLines;  ///< by file line
    const host::CodeText* code = nullptr;
    /// By file line, then column; shared by the indexes that did not bind it anew.
    std::shared_ptr<const std::vector<Occurrence>> occurrences;
  };
  /// A use of a declaration of one component (or of a project): the declaration's index,
  /// the using component and its reference.
  struct Use {
    std::int32_t declaration = 0;
    std::int32_t component = 0;
    std::int32_t reference = 0;
  };
  using Uses = std::vector<Use>;  ///< by declaration, then component and reference

  void BindWhole(int threads);
  static std::shared_ptr<const File> MakeFile(const binder::ComponentInput& input);
  std::shared_ptr<const std::vector<Occurrence>> Occurrences(std::int32_t component) const;
  void IndexFilesByKey();
  size_t OwnerOf(binder::DeclId id) const;

  std::vector<std::shared_ptr<const ProjectState>> states_;
  /// By component: the host's component its input was taken from.
  std::vector<const host::FileComponent*> sources_;
  /// The projects' inputs without their components (name, file, constants, references).
  std::vector<binder::ProjectInput> projects_;
  std::unique_ptr<binder::Binder> binder_;
  bool fromBefore_ = false;
  std::vector<int> boundAnew_;
  std::vector<int> changed_;
  std::uint64_t generation_ = 0;
  std::uint64_t madeFrom_ = 0;
  std::vector<std::shared_ptr<const File>> files_;  ///< by component
  std::unordered_map<std::string, std::vector<std::int32_t>> componentsByKey_;
  /// By the declaring component; the projects' declarations after the last component's.
  std::vector<std::shared_ptr<const Uses>> uses_;
};

/// The binder's input for the projects of the states: each active project with the
/// components of its state (as last read), its .vbp's conditional constants and references.
std::vector<binder::ProjectInput> InputsOfStates(const std::vector<std::shared_ptr<const ProjectState>>& states);
/// The binder's input of one component as the host read it.
binder::ComponentInput InputOfComponent(const host::FileComponent& component);

}  // namespace lsp
