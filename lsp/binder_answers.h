#pragma once
// The answers to the protocol's requests about one name, worked out from the binder's
// index: references (of a Property Get its reads, of a Let or Set its assignments),
// definition, declaration (every accessor of a property), document highlights and hover.
//
// Pure functions of a read-only index: safe from any thread that holds it.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/binder_index.h"

namespace lsp {

class BinderAnswers {
 public:
  BinderAnswers(const BinderIndex& index, PositionEncoding encoding) : index_(index), encoding_(encoding) {}

  /// Location[] of the uses that bind to what the name means, and its declaration with
  /// includeDeclaration (a control array's: its first element's Begin line); [] for an
  /// unbound use. In a file that several projects hold, those of the name at the same place
  /// in each.
  nlohmann::json References(const BoundName& name, bool includeDeclaration) const;
  /// Location of the declaration meant; null for an unbound use.
  nlohmann::json Definition(const BoundName& name) const;
  /// Location[] of the declaration meant, for a property all its accessors; null unbound.
  nlohmann::json Declaration(const BoundName& name) const;
  /// DocumentHighlight[] in the name's file: the declaration (Text; a control array's every
  /// Begin line) and every use (Read, or Write for an assignment).
  nlohmann::json Highlights(const BoundName& name, const std::string& fileKey) const;
  /// Hover (markdown): the declaration as written, its kind, module and scope and, when
  /// given, the tree's text and colour-key class; for an unbound use, why.
  nlohmann::json Hover(const BoundName& name, const std::string& treeText) const;

  /// Adds to the tree's document symbols of the file (DocumentSymbol[]) their children: the
  /// parameters, locals and constants of a procedure (and the fields of a Type or the
  /// members of an Enum, should the tree list it).
  void AddChildSymbols(nlohmann::json& symbols, const std::string& fileKey) const;

  /// "Local variable of mSample.DoIt", "Public Function of mSample", ... .
  std::string Describe(binder::DeclId id) const;

  /// The name, and the name at the same place of each other component of its file (a file
  /// that several projects hold).
  std::vector<BoundName> SamePlaceNames(const BoundName& name) const;

  /// A control array's Begin lines in its form's header (one per element), as places of its
  /// name and the name's length; none for any other declaration.
  std::vector<std::pair<binder::Place, std::int32_t>> BeginLines(binder::DeclId id) const;
  /// The control array whose name a later element's Begin line has at the position (the
  /// binder places the array at its first); invalid elsewhere.
  BoundName ControlArrayElementAt(const std::string& fileKey, TextPosition position) const;

 private:
  const BinderIndex& index_;
  PositionEncoding encoding_;
};

/// Whether the tree's node `target` stands for the declaration `id`: the same component, or
/// the same module-level member of the same component (never a local, field or member of
/// an Enum, which the tree has no node of).
bool StandsFor(const BinderIndex& index, binder::DeclId id, const Target& target);

/// "variable", "Property Get", ... as the hover names a declaration's kind.
std::string KindWords(const binder::Declaration& declaration);
/// Why a use is not bound, in words.
std::string UnboundWords(binder::Unbound reason);

}  // namespace lsp
