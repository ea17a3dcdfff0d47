#pragma once
// Which projects a workspace folder holds.

#include <string>
#include <vector>

namespace lsp {

struct WorkspaceProjects {
  /// The .vbp files under the folders and the start-up projects of their .vbg files, each
  /// once (by file key), in path order.
  std::vector<std::string> projects;
  /// What was skipped, each naming the file.
  std::vector<std::string> warnings;
};

/// Walks the folders (not into hidden folders, not through links to folders, at most 32
/// levels deep) for project and group files. A folder that cannot be listed, or stops
/// being listable on the way, is a warning naming it, and the walk goes on with the rest.
/// A group's start-up project is read from the group file (code page `codePage`); a group
/// that cannot be read is a warning.
WorkspaceProjects FindWorkspaceProjects(const std::vector<std::string>& folders, int codePage);

}  // namespace lsp
