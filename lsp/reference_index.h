#pragma once
// The answers' source: what the analyses of a workspace's projects found (their facts,
// analysis_result.h), kept per component (ProjectState), and an index over it that finds,
// for a place in a file, the component or member whose use it is, and for a component or
// member, its uses, its declaration and its marks.
//
// A state is taken from a whole analysis' facts, or made from an earlier state after an
// edit by the same walk, told to search again only where the edit can change its result;
// a component whose uses come out the same keeps the earlier facts' list of them (shared,
// not copied). An index is built once, on one thread, and then only read: any number
// of threads may read it at once. It shares the states it is built from (they are
// immutable), reads the references' places and marks where the facts keep them (a
// reference's target is found by binary search among its component's targets) and stays
// valid as long as it lives. Building it costs one pass over every
// use of every project; building it from the index of the states before an edit (the
// same projects with the same files) takes the targets of the components whose uses and
// text are unchanged, and whose file no project read again, as they were (a copy), numbers
// their references anew (no search of their places) and sorts only the new references into
// the files' lists; `before` is only read while the new index is made.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/analysis_result.h"
#include "host/project_reader.h"
#include "lsp/positions.h"

namespace lsp {

/// One project read from its files (with the open documents' texts in place of theirs)
/// and analysed whole: its facts.
struct AnalysedProject {
  std::string path;  ///< the .vbp, as given
  host::ReadResult read;
  plixo::AnalysisResult facts;

  const host::FileProject& Project() const { return *read.ActiveProject(); }
};

/// Reads the .vbp (or the start-up project of the .vbg) at `path` and analyses it; nothing,
/// with `error` naming the file and why, when it cannot be read or analysed. Warnings of
/// the read are in the result's read.warnings. Touches no shared state: any number of
/// threads may analyse projects at once (each its own).
/// `threads`: the threads of the read and of the analysis, the calling one included
/// (plixo::DefaultAnalysisThreads() as a rule; 1: none besides it); options.threads is not
/// used.
std::unique_ptr<AnalysedProject> AnalyseProjectFile(const std::string& path,
                                                    const host::ReadOptions& options, int threads,
                                                    std::string& error);

/// What one project's analysis found, by component: for every component and member name,
/// its node's text and its uses, in the facts' order, read where the facts keep them (the
/// facts' list of the component's uses, shared). Taken from a whole analysis' facts
/// (StateOf), or made from an earlier state by the same walk searching again only where a
/// change can matter (Reanalyse); both give the same state for the same texts. Immutable
/// once made.
struct ProjectState {
  /// A component or member name and its uses: (*found).uses[first, first + count) of its
  /// Component.
  struct Name {
    std::string text;  ///< the node's text
    std::int32_t first = 0;
    std::int32_t count = 0;
    bool unreferenced = false;  ///< found at most once (members)
    friend bool operator==(const Name&, const Name&) = default;
  };
  /// The component's name, then each member, with their uses in the tree's order: the
  /// name's uses come first in `found`, then each member's (so an index numbers them as
  /// they stand).
  struct Component {
    Name name;
    std::vector<Name> members;  ///< in the code module's order
    /// The facts' list of the component's uses (nullptr: none); the same object as long as
    /// the walks take it over unchanged.
    std::shared_ptr<const plixo::ComponentUses> found;

    std::size_t FoundCount() const { return found ? found->uses.size() : 0; }
    const plixo::UseFacts& Found(std::size_t k) const { return found->uses[k]; }
    /// The uses of the name.
    std::int32_t UseCount(const Name& n) const { return n.count; }
    friend bool operator==(const Component&, const Component&) = default;
  };

  std::string path;         ///< the .vbp, as given
  std::string projectName;
  /// In the host's order; owned by `read` or, once read again, by `replaced`. Only read
  /// (the object model's interfaces are not const).
  std::vector<host::FileComponent*> components;
  /// Each component's FileKey and CanonicalPath, worked out once.
  std::vector<std::string> keys;
  std::vector<std::string> canonicalPaths;
  /// By component ordinal; shared with the states made from this one where unchanged.
  std::vector<std::shared_ptr<const Component>> uses;
  std::shared_ptr<host::ReadResult> read;
  std::vector<std::shared_ptr<host::FileComponent>> replaced;
  std::vector<std::string> warnings;
  /// The analysis' facts, which the next Reanalyse takes where nothing changed.
  std::shared_ptr<const plixo::AnalysisResult> facts;
};

/// The state of a whole analysis, taken from its facts. The state keeps the project as read
/// and the facts.
std::shared_ptr<const ProjectState> StateOf(std::unique_ptr<AnalysedProject> analysed);

/// The state after the component files with these keys have changed (their new text by
/// `options.replacement`, else from disk): those components are read again, and the walk
/// of a whole analysis runs with before's facts to reuse: their names are searched in
/// every component and every name in them; everything else is taken from `before` (a
/// component whose uses come out the same keeps before's object). Nothing when a changed
/// file cannot be read or now names another component (another VB_Name or kind): then only
/// a whole analysis tells. `threads`: the walk's threads.
std::shared_ptr<const ProjectState> Reanalyse(std::shared_ptr<const ProjectState> before,
                                              const std::vector<std::string>& changedKeys,
                                              const host::ReadOptions& options, std::string& error,
                                              int threads = 1);

/// A file's absolute path (UTF-8, "/" between its parts) with "." and ".." resolved and
/// links followed, so that a URI's path and a project's component path meet.
std::string CanonicalPath(const std::string& path);
/// The key of a file: its canonical path, on Windows without regard to letter case.
std::string FileKey(const std::string& path);

/// Where a use or a declaration stands: a code line, the column of its first character
/// and its length in characters, as the tree counts them. Code line 0 is the component's
/// `Attribute VB_Name` line (its name between the quotes).
struct Place {
  std::int32_t file = -1;
  std::int32_t codeLine = 0;
  std::int32_t column = 1;
  std::int32_t length = 0;
  friend bool operator==(const Place&, const Place&) = default;
};

enum class TargetKind { kComponent, kMember };

/// A component node or a member node of one project's tree.
struct Target {
  std::int32_t project = 0;
  TargetKind kind = TargetKind::kComponent;
  std::string name;       ///< the component's or member's name
  std::string_view text;  ///< its node's text (kept by the project's state)
  std::string component;  ///< the owning component's name
  int componentType = 0;  ///< the host's component type
  int memberType = 0;     ///< the host's member type; 0 for a component
  std::int32_t file = -1;  ///< the owner's file; -1 for a component without code
  Place declaration;       ///< file -1 when unknown
  /// Its reference nodes: [firstRef, firstRef + refCount), in the tree's insertion order.
  std::int32_t firstRef = 0;
  std::int32_t refCount = 0;
  /// The reference that is the declaration's own line (the search finds it like any other
  /// use); -1 when none is.
  std::int32_t declarationRef = -1;
  bool unreferenced = false;  ///< the tree's unreferenced mark (member nodes only)
  /// Of a member: from the header line to the End line of its procedure(s); else its line.
  std::int32_t firstLine = 0;
  std::int32_t lastLine = 0;
};

/// One reference node.
struct Reference {
  Place place;
  std::int32_t target = 0;
  bool duplicated = false;  ///< the tree's duplicated mark
};

struct FileInfo {
  std::string key;  ///< FileKey of the file
  std::string uri;
  LineMap lines;
  const host::FileCodeModule* module = nullptr;
  /// The `Attribute VB_Name` line as text, its 0-based file line (-1: none) and the
  /// column and length of the name in it.
  std::string nameLine;
  std::int32_t nameFileLine = -1;
  std::int32_t nameColumn = 1;
  std::int32_t nameLength = 0;
  /// Reference nodes whose use lies here, by code line and column.
  std::vector<std::int32_t> uses;
  /// The component and member targets declared here, for each project holding the file.
  std::vector<std::int32_t> declared;
  /// The projects (indexes into Projects()) that hold the file.
  std::vector<std::int32_t> projects;
  /// Why each duplicated reference here was marked: (reference, reason).
  std::vector<std::pair<std::int32_t, std::string>> duplicates;
};

class ReferenceIndex {
 public:
  ReferenceIndex() = default;
  explicit ReferenceIndex(std::vector<std::shared_ptr<const ProjectState>> projects);
  /// The same index as ReferenceIndex(projects), made from `before` where a component's
  /// state (its file and its uses) is the same object as in before's projects. Built whole
  /// when the projects or their files differ from before's.
  ReferenceIndex(const ReferenceIndex& before, std::vector<std::shared_ptr<const ProjectState>> projects);

  const std::vector<std::shared_ptr<const ProjectState>>& Projects() const { return projects_; }
  const std::vector<Target>& Targets() const { return targets_; }
  /// The reference nodes are numbered from 0 to ReferenceCount() - 1.
  std::int32_t ReferenceCount() const { return refCount_; }
  Reference ReferenceAt(std::int32_t r) const;
  Place PlaceOfReference(std::int32_t r) const;
  const std::vector<FileInfo>& Files() const { return files_; }
  /// The file of a FileKey; nullptr when no project holds it.
  const FileInfo* FindFile(const std::string& key) const;

  /// The targets whose uses (or, on the VB_Name line, whose component name) cover column
  /// `column` of code line `codeLine` (0: the VB_Name line, column in its characters).
  /// A column just after a use counts when no use covers it.
  std::vector<std::int32_t> TargetsAt(const FileInfo& file, int codeLine, int column) const;

  /// The code text of a place's line ("" when there is none).
  std::string_view LineText(const Place& place) const;
  /// The node text of a target.
  std::string_view NodeText(const Target& target) const { return target.text; }
  /// The colour-key label of a target's class ("Sub or Function", ...; "" for a
  /// component, whose node has none).
  static std::string_view ClassLabel(const Target& target);

 private:
  /// One component's targets and references, and its file (-1: none). Its references are
  /// the refCount uses of its state, read where the facts keep them; an index made
  /// from this one numbers them anew while the component stays unchanged.
  struct Block {
    std::int32_t project = 0;
    std::int32_t file = -1;
    std::int32_t firstTarget = 0;
    std::int32_t targetCount = 0;
    std::int32_t firstRef = 0;
    std::int32_t refCount = 0;
    const ProjectState::Component* uses = nullptr;  ///< owned by the project's state
  };

  /// The block that holds reference r: the last to start at r or before, found from the
  /// one that holds the last multiple of kRefStep up to r.
  size_t BlockIndexOf(std::int32_t r) const {
    size_t b = static_cast<size_t>(blockAtStep_[static_cast<size_t>(r / kRefStep)]);
    while (b + 1 < blocks_.size() && blocks_[b + 1].firstRef <= r) ++b;
    return b;
  }
  const Block& BlockOf(std::int32_t r) const { return blocks_[BlockIndexOf(r)]; }
  const plixo::UseFacts& FoundOf(std::int32_t r) const {
    const Block& block = BlockOf(r);
    return block.uses->Found(static_cast<size_t>(r - block.firstRef));
  }
  /// The target of reference `r` of the block.
  std::int32_t TargetOf(const Block& block, std::int32_t r) const;
  /// Appends a block (its references numbered from ReferenceCount() on).
  void PushBlock(Block block);

  void AddProject(std::int32_t p);
  void AddComponent(std::int32_t p, size_t c);
  std::int32_t FileOf(const host::FileComponent& component, const std::string& key,
                      const std::string& canonicalPath);
  static FileInfo MakeFile(const host::FileComponent& component, const std::string& key,
                           const std::string& canonicalPath);
  /// Whether the projects hold the same files, in the same order, as before's.
  bool SameFiles(const ReferenceIndex& before) const;
  /// A file's uses in order: by code line, column, then reference.
  bool UseBefore(std::int32_t a, std::int32_t b) const;
  void SortUses(std::vector<std::int32_t>& uses) const;
  /// Why the duplicated reference `r` was marked.
  std::string ReasonOf(std::int32_t r) const;

  std::vector<std::shared_ptr<const ProjectState>> projects_;
  std::vector<Target> targets_;
  std::vector<FileInfo> files_;
  std::unordered_map<std::string, std::int32_t> fileByKey_;
  std::vector<Block> blocks_;  ///< every project's, by component
  std::vector<std::int32_t> firstBlock_;  ///< by project: its first block
  static constexpr std::int32_t kRefStep = 64;
  std::int32_t refCount_ = 0;
  /// By every kRefStep-th reference: its block.
  std::vector<std::int32_t> blockAtStep_;
  /// By project, by component ordinal: the component's file (-1: none).
  std::vector<std::vector<std::int32_t>> fileOfComponent_;
};

/// Why the duplicate rules marked the use at `column` (1-based, in characters) of `line`,
/// found in procedure `procedure` ("" for the declarations section), when searching for a
/// member of `owner`; `inOwner` when the line lies in the owner itself. Only explains a
/// mark that the tree set.
std::string DuplicateReason(std::string_view line, int column, const std::string& name,
                            const std::string& procedure, const std::string& owner, bool inOwner);
/// The same from the rules that marked the use (plixo::DuplicateRule bits, as the facts
/// hold them).
std::string DuplicateReason(unsigned rules, const std::string& name, const std::string& procedure,
                            const std::string& owner);

}  // namespace lsp
