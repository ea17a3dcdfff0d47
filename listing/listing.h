#pragma once
// The clipboard listing: the whole tree as comment lines of the Visual Basic language.

#include <functional>
#include <string>
#include <string_view>

#include "shared/version_record.h"
#include "analysis/reference_tree.h"

namespace plixo {

/// Strips the leading zeros of "(Lnnnn Cnnnn)" positions in a node text: every "(L0"
/// becomes "(L", three times over the whole text, then every " C0" becomes " C", three
/// times.
std::string CompactPosition(std::string_view text);
/// Appends CompactPosition(text) to out.
void AppendCompactPosition(std::string& out, std::string_view text);

/// The listing text (CR LF + apostrophe between lines, no line break at the end). The
/// components' lines are formatted on up to `threads` threads.
std::string ListingText(const ReferenceTree& tree, const VersionRecord& version = kVersion,
                        int threads = 1);
/// The same text handed to `sink` in pieces, in order, on the calling thread, without
/// ever holding more than the lines of a batch of components: for writing it out.
void WriteListing(const ReferenceTree& tree, const std::function<void(std::string_view)>& sink,
                  int threads = 1, const VersionRecord& version = kVersion);

}  // namespace plixo
