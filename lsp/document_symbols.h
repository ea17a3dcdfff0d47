#pragma once
// The document symbols of a file, nested, for a client that shows them as a hierarchy: the
// component, and inside it its members (procedures with their parameters, locals and
// constants), its Types with their fields, its Enums with their members, and a form's or
// user control's controls (a control array once; a control inside a frame or a menu inside
// a menu under it).
//
// A pure function of a read-only BinderIndex.

#include <string>

#include <nlohmann/json.hpp>

#include "lsp/binder_index.h"
#include "lsp/positions.h"

namespace lsp {

/// DocumentSymbol[] of the file: one symbol, its component, whose children are `members`
/// (the tree's members as the server answers them, DocumentSymbol[]) and, from the binding,
/// the Types, Enums and controls that are not among them, all in the file's order. `members`
/// alone when the binding does not hold the file.
nlohmann::json NestedDocumentSymbols(const BinderIndex& index, const std::string& fileKey, nlohmann::json members,
                                     PositionEncoding encoding);

}  // namespace lsp
