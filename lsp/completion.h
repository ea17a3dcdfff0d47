#pragma once
// Completion from the binder: after `name.` the members of what the name's declared type is
// (a component of the project: its members, a form's controls too; a Type: its fields; an
// Enum: its members; Me: the component's own); after a chain (a.b., f(1).g.) those of the
// last name's type, each name's declared type (or result type) taken in turn; after a With
// block's leading dot those of the block's object; else the names in scope at the place (the
// procedure's parameters and locals, the module's declarations, the project's components
// and the public members of its standard modules and public Enums) and, at the start of a
// statement, the statement keywords. Each item has the declaration as written as detail.
//
// The line's text is the editor's (it may be newer than the last binding); the names, and
// the lines before it that a With block is looked for in, are those of the last binding.
// Pure function of a read-only index.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lsp/binder_index.h"

namespace lsp {

/// CompletionList for the position of the file whose line (the editor's text) is `line`.
nlohmann::json Completion(const BinderIndex& index, const std::string& fileKey, TextPosition position,
                          std::string_view line, PositionEncoding encoding);

/// SignatureHelp for the call whose argument list holds the position (`Name(...` or
/// `obj.Name(...`, or a statement `Name a, b`): the procedure's header as written, its
/// parameters, the active one by the commas before the position or by `name:=`; null when
/// the position is in no call of a procedure the project declares.
nlohmann::json SignatureHelp(const BinderIndex& index, const std::string& fileKey, TextPosition position,
                             std::string_view line, PositionEncoding encoding);

}  // namespace lsp
