/*
 * Walks the workspace folders with a stack of its own, gathers the paths of .vbp and .vbg files,
 * and turns each group into the project it starts with. Groups are resolved only after the walk,
 * so that their projects join the list of those found directly; one sort and one pass by file key
 * then drop the doubles. A folder or group that fails adds a warning and the loop moves on to the
 * next.
 */
#include "lsp/workspace.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "host/encoding.h"
#include "host/project_file.h"
#include "host/project_reader.h"
#include "host/source_file.h"
#include "lsp/reference_index.h"
#include "platform/path.h"

namespace lsp {

namespace fs = std::filesystem;

namespace {

// Folds ASCII letters only, by adding 32 ('V' is 86, 'v' is 118), so the locale plays no part and
// the bytes of other UTF-8 characters stay as they are: "A.VBP" gives ".vbp".
std::string LowerExtension(const fs::path& path) {
  std::string e = platform::Utf8FromPath(path.extension());
  for (char& c : e) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return e;
}

/// The start-up project of a group (its first project when none is marked).
std::string StartupProject(const std::string& group, int codePage, std::string& error) {
  const auto codec = host::AnsiCodec::Get(codePage);
  std::string bytes;
  if (!codec || !host::ReadFileBytes(group, 16u << 20, bytes, error)) return "";
  std::string_view view = bytes;
  host::StripUtf8Bom(view);
  host::VbgFile vbg;
  if (!host::LooksLikeVbg(view)) {
    error = group + ": not a project group: it does not start with VBGROUP";
    return "";
  }
  if (!host::ParseVbg(view, group, *codec, vbg, error)) return "";
  if (vbg.projects.empty()) {
    error = group + ": the group names no project";
    return "";
  }
  // Without a marked entry the first one stands; with several marked, the first of them wins.
  const host::VbgEntry* chosen = &vbg.projects.front();
  for (const host::VbgEntry& entry : vbg.projects) {
    if (entry.startup) {
      chosen = &entry;
      break;
    }
  }
  const auto resolved =
      host::ResolveProjectPath(platform::Utf8FromPath(platform::PathFromUtf8(group).parent_path()),
                               chosen->path, chosen->rawPath);
  if (!resolved) {
    error = group + ": line " + std::to_string(chosen->line) + ": project " + chosen->path + " not found";
    return "";
  }
  return *resolved;
}

}  // namespace

WorkspaceProjects FindWorkspaceProjects(const std::vector<std::string>& folders, int codePage) {
  WorkspaceProjects result;
  std::vector<std::string> projects, groups;
  for (const std::string& folder : folders) {
    std::error_code ec;
    const fs::path root = platform::PathFromUtf8(folder);
    if (!fs::is_directory(root, ec)) {
      result.warnings.push_back(folder + ": not a folder");
      continue;
    }
    // Folder by folder (not one recursive iterator, which ends at its first error): a
    // folder that cannot be listed (for want of permission too), or stops being listable,
    // is a warning, and the walk goes on with the others.
    std::vector<std::pair<fs::path, int>> pending{{root, 0}};
    while (!pending.empty()) {
      // The pair is moved out before the pop, not referred to: the pushes below may reallocate the
      // vector while this folder is still being listed.
      const auto [dir, depth] = std::move(pending.back());
      pending.pop_back();
      fs::directory_iterator it(dir, ec);
      // After the loop `ec` is set both when opening failed and when a later step failed; this
      // tells the two warnings apart.
      const bool listed = !ec;
      for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const std::string name = platform::Utf8FromPath(entry.path().filename());
        // Kept apart from `ec`, so that an entry whose type cannot be told is skipped without
        // ending the listing of its folder.
        std::error_code typeError;
        if (entry.is_directory(typeError)) {
          // is_directory follows links, hence the separate link test. The root has depth 0: a
          // folder at depth 31 still pushes its subfolders, one at depth 32 is listed but pushes
          // none.
          if (!name.starts_with(".") && !entry.is_symlink(typeError) && depth < 32) {
            pending.emplace_back(entry.path(), depth + 1);
          }
          continue;
        }
        if (!entry.is_regular_file(typeError)) continue;
        const std::string ext = LowerExtension(entry.path());
        if (ext == ".vbp") projects.push_back(platform::Utf8FromPath(entry.path()));
        if (ext == ".vbg") groups.push_back(platform::Utf8FromPath(entry.path()));
      }
      if (ec) {
        result.warnings.push_back(platform::Utf8FromPath(dir) + ": " + ec.message() +
                                  (listed ? "; the rest of the folder is left out" : "; the folder is left out"));
        ec.clear();
      }
    }
  }
  std::sort(groups.begin(), groups.end());
  for (const std::string& group : groups) {
    std::string error;
    const std::string startup = StartupProject(group, codePage, error);
    if (startup.empty()) result.warnings.push_back(error);
    else projects.push_back(startup);
  }
  std::sort(projects.begin(), projects.end());
  // A project met both in the walk and through a group appears once; of several spellings with one
  // key, the first in sorted order stays.
  std::set<std::string> seen;
  for (const std::string& project : projects) {
    if (seen.insert(FileKey(project)).second) result.projects.push_back(project);
  }
  return result;
}

}  // namespace lsp
