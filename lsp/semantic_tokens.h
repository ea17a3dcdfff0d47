#pragma once
// Semantic tokens of a file from the binder: every declaration's name and every bound use,
// typed by what it is (the protocol's standard token types) with the modifiers
// declaration, readonly (constants and Enum members), static (Static locals and
// procedures) and unused (a declaration nothing uses, other than an event handler, an
// interface implementation or a component). Line labels and unbound names get no token.
//
// Pure functions of a read-only index.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lsp/binder_index.h"

namespace lsp {

struct SemanticRange {
  TextPosition start;
  TextPosition end;
};

/// The legend the server announces: {"tokenTypes": [...], "tokenModifiers": [...]}.
nlohmann::json SemanticTokensLegend();

/// {"data": [...]} of the file's tokens (only those on the range's lines with a range).
nlohmann::json SemanticTokens(const BinderIndex& index, const std::string& fileKey,
                              const std::optional<SemanticRange>& range, PositionEncoding encoding);

}  // namespace lsp
