#pragma once
// Diagnostics from the binding, per file: declarations nothing uses (members, locals and
// parameters; never an event handler, an interface implementation, a parameter of either,
// nor what someone outside the workspace may call), variables used but not declared under
// Option Explicit, names no declaration answers, and two declarations of one name in one
// scope.
//
// Pure functions of a read-only BinderIndex: safe from any thread that holds it. The
// BindingDiagnostics object keeps what the rules need from the whole binding (worked out
// once, in one pass over its references) and a reference to the index, which must outlive it.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "binder/symbols.h"
#include "lsp/binder_index.h"
#include "lsp/positions.h"

namespace lsp {

/// The protocol's severities.
enum class Severity : int { kError = 1, kWarning = 2, kInformation = 3, kHint = 4 };

/// One diagnostic at a place of a component's file (binder places; the protocol's ranges
/// come with Json()).
struct BindingDiagnostic {
  binder::Place place;
  std::int32_t length = 0;  ///< characters of the name
  Severity severity = Severity::kWarning;
  std::string code;     ///< "unused", "undeclared-variable", "unknown-name", "duplicate-declaration"
  std::string message;
  bool unnecessary = false;  ///< tagged Unnecessary (the unused ones)
  /// The other declaration of a duplicate: its component (-1: none) and its name's place.
  std::int32_t relatedComponent = -1;
  binder::Place relatedPlace;
  std::int32_t relatedLength = 0;
  std::string relatedMessage;
  friend bool operator==(const BindingDiagnostic&, const BindingDiagnostic&) = default;
};

class BindingDiagnostics {
 public:
  explicit BindingDiagnostics(const BinderIndex& index);

  /// The diagnostics of one component, in the order of its code.
  std::vector<BindingDiagnostic> Of(std::int32_t component) const;
  /// Diagnostic[] of a file (its first component, as the other answers take it); [] for a
  /// file the binding does not hold.
  nlohmann::json Json(const std::string& fileKey, PositionEncoding encoding) const;
  /// The diagnostics Json(fileKey) writes: those of the file's first component, an unused
  /// declaration only where it is unused in every project holding the file.
  std::vector<BindingDiagnostic> ListOf(const std::string& fileKey) const;
  /// Names (folded) used late-bound anywhere in the binding.
  const std::unordered_set<std::string>& LooseNames() const { return looseNames_; }
  std::unordered_set<std::string> TakeLooseNames() { return std::move(looseNames_); }
  /// Diagnostic[] of a list of component `component`'s.
  nlohmann::json Json(std::int32_t component, const std::vector<BindingDiagnostic>& list,
                      PositionEncoding encoding) const;
  /// Diagnostic[] of each of these files (for the files whose binding changed after an edit).
  std::map<std::string, nlohmann::json> Json(const std::set<std::string>& fileKeys, PositionEncoding encoding) const;

 private:
  bool Used(binder::DeclId id) const;
  std::string Where(binder::DeclId id) const;

  const BinderIndex& index_;
  /// Names (folded) of late-bound members (on an Object or Variant): a public member of a
  /// class or form so named may be what they call.
  std::unordered_set<std::string> looseNames_;
};

/// The components whose binding diagnostics the code of `components` can change: those
/// components, the ones declaring what their names bind to, and the ones declaring a public
/// member named as one of their late-bound uses. Called on the binding before an
/// update and on the one after it, the union is what to compute again.
std::set<std::int32_t> ComponentsTouchedBy(const BinderIndex& index, const std::vector<std::int32_t>& components);

/// A file's diagnostics as published: the tree's (its unused-member hints only while the
/// binding does not hold the file: the binding's `unused` replaces them, with its
/// exceptions), then the binding's.
nlohmann::json WithBindingDiagnostics(nlohmann::json tree, nlohmann::json binding, bool bindingHoldsTheFile);

}  // namespace lsp
