#pragma once
// The symbols as JSON, for plixo-xref --symbols (the format is in the README): projects,
// components, every declaration and every reference, one declaration or reference a line.

#include <cstdio>
#include <functional>
#include <string_view>
#include <vector>

#include "binder/symbols.h"
#include "host/code_text.h"
#include "host/project_reader.h"

namespace binder {

/// Writes `symbols` in pieces through `write`. `texts` gives each component's code (in the
/// order of symbols.components; nullptr for one without code), from which each reference's
/// name is taken. Components are formatted on up to `threads` threads and written in order.
void WriteSymbolsJson(const Symbols& symbols, const std::vector<const host::CodeText*>& texts,
                      const std::function<void(std::string_view)>& write, int threads);

/// Binds the projects of `read` and writes their symbols to `out`; false when the output
/// cannot be written.
bool PrintSymbols(const host::ReadResult& read, int threads, std::FILE* out);

}  // namespace binder
