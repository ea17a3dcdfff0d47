#pragma once
// The answers to the protocol's requests, worked out from a reference index alone, as the
// protocol's JSON values. Positions are converted by positions.h; every answer for a place
// outside the index (a file no project holds, a header or attribute line, a line beyond
// the file, a word the tree lists no use of) is empty.
//
// Pure functions of a read-only index: safe from any thread that holds the index.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/documents.h"
#include "lsp/reference_index.h"

namespace lsp {

class Answers {
 public:
  Answers(const ReferenceIndex& index, PositionEncoding encoding) : index_(index), encoding_(encoding) {}

  /// The component and member targets at a position of the file with that key.
  std::vector<std::int32_t> TargetsAt(const std::string& fileKey, TextPosition position) const;

  /// Location[]: every use the trees list for the targets; with includeDeclaration also
  /// their declarations (the member's own declaration line, the component's VB_Name).
  nlohmann::json References(const std::vector<std::int32_t>& targets, bool includeDeclaration) const;
  /// Location[] of the targets' declarations; null when there is none.
  nlohmann::json Definition(const std::vector<std::int32_t>& targets) const;
  /// Hover with the node texts and colour-key classes; null for no target.
  nlohmann::json Hover(const std::vector<std::int32_t>& targets) const;
  /// DocumentSymbol[]: the members the file declares, with their kinds.
  nlohmann::json DocumentSymbols(const std::string& fileKey) const;
  /// SymbolInformation[]: every component and member whose name holds `query` (letter
  /// case aside); all of them for an empty query.
  nlohmann::json WorkspaceSymbols(const std::string& query) const;
  /// Diagnostic[] of the file: unreferenced members (hints, tagged unnecessary) and
  /// duplicated references (information, with the rule's reason).
  nlohmann::json Diagnostics(const FileInfo& file) const;
  /// CodeLens[]: "N references" on each member the file declares.
  nlohmann::json CodeLenses(const std::string& fileKey) const;

  nlohmann::json RangeOf(const Place& place) const;
  nlohmann::json LocationOf(const Place& place) const;

  /// References the lens counts and references answers without the declaration: every
  /// reference but the declaration's own line.
  static std::int32_t UseCount(const Target& target);

 private:
  /// The project name to add to a text when the workspace has more than one project.
  std::string ProjectSuffix(const Target& target) const;

  const ReferenceIndex& index_;
  PositionEncoding encoding_;
};

/// The protocol's symbol kind of a target.
int SymbolKindOf(const Target& target);

}  // namespace lsp
