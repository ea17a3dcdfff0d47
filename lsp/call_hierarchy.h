#pragma once
// Call hierarchy from the binder: the procedures (Sub, Function, Property accessors,
// Declare, Event) that call a procedure and that it calls, with the places of the calls.
// A use counts as a call of the procedure it binds to (also a property's read or
// assignment, a RaiseEvent), but not a function's assignment to its own name nor a
// handler's name. Uses outside every procedure (a module's declarations) are left out.
//
// Items carry {"component", "index", "name"} as data; an item that no longer names the
// same declaration (after a new binding) gets no calls. Pure functions of a read-only index.

#include <nlohmann/json.hpp>

#include "lsp/binder_index.h"

namespace lsp {

/// CallHierarchyItem[] for the procedure named at the place; null when it names none.
nlohmann::json PrepareCallHierarchy(const BinderIndex& index, const BoundName& name, PositionEncoding encoding);
/// CallHierarchyIncomingCall[] / CallHierarchyOutgoingCall[] of an item.
nlohmann::json IncomingCalls(const BinderIndex& index, const nlohmann::json& item, PositionEncoding encoding);
nlohmann::json OutgoingCalls(const BinderIndex& index, const nlohmann::json& item, PositionEncoding encoding);

}  // namespace lsp
