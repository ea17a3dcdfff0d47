#pragma once
// Folding ranges of a file: its procedures, Type and Enum blocks (from the binder's
// declarations), #If ... #End If blocks, runs of two or more comment lines, and the form
// header of a form, user control or other designer file.
//
// Pure functions of a read-only index.

#include <string>

#include <nlohmann/json.hpp>

#include "lsp/binder_index.h"

namespace lsp {

/// FoldingRange[] of the file (lines of the whole file, from 0), sorted by start line.
nlohmann::json FoldingRanges(const BinderIndex& index, const std::string& fileKey);

/// The file line (from 1) of each code line of a component (index 0 unused).
std::vector<std::int32_t> FileLinesOfCode(const BinderIndex& index, std::int32_t component);

}  // namespace lsp
