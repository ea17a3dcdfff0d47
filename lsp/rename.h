#pragma once
// Rename of a declaration the binder knows, with every use that binds to it: all accessors
// of a property, the event handlers named after a renamed control, WithEvents variable or
// event (Text1_Change becomes txtName_Change), the I_Member procedures that implement a
// renamed interface member or belong to a renamed interface, a control's Begin lines in the
// form's header and a component's Attribute VB_Name (and its form's Begin line).
//
// Refused: a new name that is no identifier of the language or is a keyword; a name from an
// outside library or one nothing declares; a new name that another declaration of the same
// scope has; and a rename after which any use in the group would bind to another
// declaration than now (the edited components are bound again, with what names their
// declarations, and compared use by use), or any procedure would handle another event
// than now.
//
// Pure functions of a read-only index (the check binds the edited components again on a
// fork of the index's binding, which shares the rest with it).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/binder_index.h"

namespace lsp {

struct RenameOutcome {
  nlohmann::json result;  ///< when error is empty
  std::string error;      ///< why the rename is refused
};

/// Why `name` is no identifier that a declaration may take ("" when it is one): it must
/// start with a letter, go on with letters, digits and underscores, have at most 255
/// characters and be no keyword of the language.
std::string IdentifierProblem(std::string_view name);

/// The range and the name to rename at the place; refused as for Rename.
RenameOutcome PrepareRename(const BinderIndex& index, const BoundName& name, PositionEncoding encoding);

/// The edits of a rename of the declaration meant by `name` to `newName`, as they would
/// change the files; `error` says why there are none.
std::vector<NameEdit> RenameEdits(const BinderIndex& index, binder::DeclId declaration, const std::string& newName,
                                  std::string& error);

/// Binds the edited components again (binder::Binder::Update on a fork of the index's
/// binding) and compares what they and the components that name their declarations bind
/// with the index's binding: "" when every use binds as before (the renamed declarations'
/// uses to them), else why not (the fork binds on the threads of the index's binding).
std::string CheckRebinding(const BinderIndex& index, const std::vector<NameEdit>& edits);

/// The WorkspaceEdit of the rename (documentChanges, each with the open document's version
/// or null), or why it is refused.
RenameOutcome Rename(const BinderIndex& index, const BoundName& name, const std::string& newName,
                     PositionEncoding encoding,
                     const std::function<std::optional<std::int64_t>(const std::string& uri)>& versionOf);

}  // namespace lsp
