/*
 * Turns analysed projects into a searchable index of names, their declarations and their uses. A
 * project file is read and walked into an AnalysedProject, StateOf makes that an immutable
 * ProjectState, and Reanalyse derives the next state while sharing what did not change.
 * ReferenceIndex lays the states out as one block per component, with consecutive target and
 * reference numbers, and gathers each file's uses across projects. Source places stay in the
 * shared states, so the index holds numbers and looks places up through the blocks. Sharing is
 * recognised by pointer identity, which lets a second index copy the blocks of unchanged
 * components.
 */
#include "lsp/reference_index.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iterator>

#include "analysis/code_line.h"
#include "analysis/color_key.h"
#include "analysis/project_analysis.h"
#include "host/encoding.h"
#include "host/text_chars.h"
#include "lsp/documents.h"
#include "platform/memory.h"
#include "platform/path.h"

namespace lsp {

namespace fs = std::filesystem;

namespace {

// Folds ASCII letters alone, by adding 32 ('V', 86, becomes 'v', 118), so the result does not
// depend on the locale and other bytes must match exactly. An empty prefix matches any text.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    char p = prefix[i];
    if (p >= 'A' && p <= 'Z') p = static_cast<char>(p + 32);
    if (c != p) return false;
  }
  return true;
}

}  // namespace

// The path is made absolute first, then weakly_canonical resolves the part that exists and
// normalises the rest, so a file not yet on disk gets a result too. If resolving fails, the
// absolute path is normalised without the disk's help.
std::string CanonicalPath(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(platform::PathFromUtf8(path), ec);
  fs::path p = fs::weakly_canonical(absolute, ec);
  if (ec) p = platform::NormalPath(absolute);
  return platform::WithForwardSlashes(platform::Utf8FromPath(p));
}

// Two spellings of one file must give the same key, since the index merges files by it and
// Reanalyse matches changed files with it. The key may be case folded, so the URI shown to a
// client is made from CanonicalPath instead.
std::string FileKey(const std::string& path) {
  std::string key = CanonicalPath(path);
  // Names on Windows are the same file whatever their letter case.
  if (platform::FileNamesIgnoreCase()) key = host::FoldText(key);
  return key;
}

// Returns null with error set when the read or the analysis fails, and otherwise hands the caller
// sole ownership of both the read and its facts. The facts are gathered from the components of
// that read, which is why the two travel together.
std::unique_ptr<AnalysedProject> AnalyseProjectFile(const std::string& path,
                                                    const host::ReadOptions& options, int threads,
                                                    std::string& error) {
  auto result = std::make_unique<AnalysedProject>();
  result->path = path;
  host::ReadOptions read = options;
  read.threads = threads;  // the read keeps to the analysis' threads too
  result->read = host::ReadProjectFile(path, read);
  if (!result->read.ok()) {
    // A read may fail without a message of its own, for which a plain one naming the path is made.
    error = result->read.error.empty() ? path + ": no project" : result->read.error;
    return nullptr;
  }
  plixo::ProjectAnalysis walk;
  walk.SetThreads(threads);
  plixo::AnalysisSink facts;  // the facts alone: no tree, no window
  try {
    walk.Analyse(*result->read.ActiveProject(), result->facts, facts);
  } catch (const std::exception& e) {
    error = path + ": the analysis failed: " + e.what();
    return nullptr;
  }
  // What the analysis' threads let go of goes back to the system before the state is made.
  platform::ReturnFreeMemory();
  return result;
}

// Works the rules out from the text of the line, then leaves the wording to the overload that
// takes rule bits. A name that follows As is a type being used rather than something declared, so
// it sets neither declaration rule.
std::string DuplicateReason(std::string_view line, int column, const std::string& name,
                            const std::string& procedure, const std::string& owner, bool inOwner) {
  // The same reading of the line as the search's, which set the mark.
  plixo::CodeLine code;
  code.Read(line);
  const bool notAs = !code.PrecededByAs(column);
  unsigned rules = 0;
  if (!inOwner && (code.HasDim() || code.HasPrivate()) && notAs) rules |= plixo::kDeclaredElsewhere;
  // Both rules can hold at once: a Dim inside a procedure of another component declares the name
  // elsewhere and is a local declaration as well. Outside a procedure there is nothing local to
  // report.
  if (code.HasDim() && notAs && !procedure.empty()) rules |= plixo::kLocalDeclaration;
  // Neither: the mark can only be that of a use the local hides.
  if (rules == 0) rules = plixo::kHiddenUse;
  return DuplicateReason(rules, name, procedure, owner);
}

// Joins the clauses of the rules that are set, with "; " between them. With both declaration
// rules, a name Count, a procedure Run and an owner Main, it gives "declares Count again outside
// Main, which declares the member; a local declaration of Count in Run hides the member
// Main.Count".
std::string DuplicateReason(unsigned rules, const std::string& name, const std::string& procedure,
                            const std::string& owner) {
  std::string reason;
  if (rules & plixo::kDeclaredElsewhere) {
    reason = "declares " + name + " again outside " + owner + ", which declares the member";
  }
  if (rules & plixo::kLocalDeclaration) {
    if (!reason.empty()) reason += "; ";
    reason += "a local declaration of " + name + " in " + procedure + " hides the member " + owner +
              "." + name;
  }
  // With neither declaration bit set the text is that of a hidden use. The procedure may be empty
  // here, and then its part is left out.
  if (reason.empty()) {
    reason = "a use of the local " + name + (procedure.empty() ? "" : " of " + procedure) +
             ", which hides the member " + owner + "." + name;
  }
  return reason;
}

namespace {

/// What the facts say of one component: its names' texts and marks, and their uses where
/// the facts keep them.
ProjectState::Component ComponentState(const plixo::AnalysisResult& facts, size_t c) {
  const plixo::ComponentFacts& component = facts.components[c];
  ProjectState::Component state;
  // The list of uses is shared with the facts, not rebuilt. Reanalyse compares this pointer to see
  // whether the walk took the list over.
  state.found = facts.uses[c];
  state.name.text = plixo::ProjectAnalysis::ComponentNodeText(component);
  // first and count mark a range in the found list. The ranges of the component's name and of its
  // members in turn are what AddComponent numbers its references by.
  state.name.first = component.firstUse;
  state.name.count = component.useCount;
  state.members.reserve(component.members.size());
  for (const plixo::MemberFacts& member : component.members) {
    ProjectState::Name& name = state.members.emplace_back();
    plixo::ProjectAnalysis::MemberNodeText(member, name.text);
    name.unreferenced = member.Unreferenced();
    name.first = member.firstUse;
    name.count = member.useCount;
  }
  return state;
}

/// The components of a state as the object model's project, for the walk (which only
/// reads them).
class StateComponents : public vbide::VBComponents {
 public:
  // Keeps a reference to the caller's vector of borrowed pointers, so both the vector and the
  // components must outlive this object.
  explicit StateComponents(const std::vector<host::FileComponent*>& components) : components_(components) {}
  int Count() const override { return static_cast<int>(components_.size()); }
  vbide::VBComponent& Item(int index) override {
    // The object model counts from 1, so index 1 is components_[0]. Zero, negative and too large
    // indexes raise the host's error before the cast to size_t, which would turn a negative one
    // into a huge offset.
    if (index < 1 || index > Count()) {
      throw vbide::HostError(vbide::kErrSubscriptOutOfRange, "Subscript out of range");
    }
    return *components_[static_cast<size_t>(index - 1)];
  }

 private:
  const std::vector<host::FileComponent*>& components_;
};

// Lets the walk run over a state whose components come partly from the first read and partly from
// files read again. It lives for the length of one Analyse call in Reanalyse, with the state's
// vector beneath it.
class StateProject : public vbide::VBProject {
 public:
  StateProject(std::string name, const std::vector<host::FileComponent*>& components)
      : name_(std::move(name)), components_(components) {}
  std::string Name() const override { return name_; }
  bool IsDirty() const override { return false; }
  vbide::VBComponents& VBComponents() override { return components_; }

 private:
  std::string name_;
  StateComponents components_;
};

}  // namespace

// Consumes the analysis and builds vectors that run parallel by component number: components,
// canonicalPaths, keys and uses share one index. The name and warnings are taken before the read
// is moved away.
std::shared_ptr<const ProjectState> StateOf(std::unique_ptr<AnalysedProject> analysed) {
  auto state = std::make_shared<ProjectState>();
  host::FileComponents& components = analysed->read.ActiveProject()->VBComponents();
  state->path = analysed->path;
  state->projectName = analysed->Project().Name();
  state->warnings = analysed->read.warnings;
  // The host's collection counts from 1 while the state's vectors count from 0, so component 1
  // lands in slot 0 of each.
  for (int c = 1; c <= components.Count(); ++c) {
    host::FileComponent& component = components.Item(c);
    state->components.push_back(&component);
    state->canonicalPaths.push_back(CanonicalPath(component.FilePath()));
    state->keys.push_back(FileKey(component.FilePath()));
  }
  auto facts = std::make_shared<const plixo::AnalysisResult>(std::move(analysed->facts));
  // A component beyond the end of the facts gets an empty entry, so that uses stays as long as
  // components and can be indexed without a check.
  for (size_t c = 0; c < state->components.size(); ++c) {
    state->uses.push_back(std::make_shared<const ProjectState::Component>(
        c < facts->components.size() ? ComponentState(*facts, c) : ProjectState::Component()));
  }
  state->facts = std::move(facts);
  // The pointers in components are borrowed from this read, so the state must hold it. States
  // copied by Reanalyse share it.
  state->read = std::make_shared<host::ReadResult>(std::move(analysed->read));
  return state;
}

// Reads the changed files again and returns a new state, or null with error set when they cannot
// simply be swapped in. The state passed in is left untouched in every case, so readers may go on
// using it.
std::shared_ptr<const ProjectState> Reanalyse(std::shared_ptr<const ProjectState> before,
                                              const std::vector<std::string>& changedKeys,
                                              const host::ReadOptions& options, std::string& error,
                                              int threads) {
  // The copy shares the read, the uses and the replaced components with before. Slots are then
  // exchanged one by one, and what is not exchanged keeps its pointer, which the index later takes
  // as unchanged.
  auto state = std::make_shared<ProjectState>(*before);
  const size_t n = state->components.size();
  std::vector<bool> changed(n, false);
  const auto codec = host::AnsiCodec::Get(options.codePage);
  if (!codec) {
    error = "code page " + std::to_string(options.codePage) + " is not supported";
    return nullptr;
  }
  for (size_t c = 0; c < n; ++c) {
    const host::FileComponent& old = *state->components[c];
    if (!old.Source()) continue;
    if (std::find(changedKeys.begin(), changedKeys.end(), state->keys[c]) == changedKeys.end()) continue;
    // Text supplied through the replacement callback goes before the file on disk. Without a
    // callback, or when it gives nothing, the file is read.
    std::optional<std::string> bytes = options.replacement ? options.replacement(old.FilePath()) : std::nullopt;
    std::optional<host::SourceFile> source;
    if (bytes) source = host::SourceFile::Parse(*bytes, old.FilePath(), codec, error);
    else source = host::SourceFile::Read(old.FilePath(), codec, error);
    if (!source) return nullptr;
    int type = old.Type();
    // For forms the type is worked out again from the new text, as an edit can turn a form into an
    // MDI form or back. Such a turn then fails the comparison below.
    if (type == vbide::kVBForm || type == vbide::kVBMDIForm) {
      type = source->IsMdiForm() ? vbide::kVBMDIForm : vbide::kVBForm;
    }
    // Other components refer to this one by name, and its slot was set up for its old type. A
    // change of either ends the partial update, and the caller gets null.
    if (source->VbName() != old.Name() || type != old.Type()) {
      error = old.FilePath() + ": it now names another component";
      return nullptr;
    }
    std::shared_ptr<host::FileComponent> fresh;
    try {
      fresh = std::make_shared<host::FileComponent>(old.Name(), old.Type(), old.FilePath(), std::move(*source),
                                                  options.keepFileBytes);
    } catch (const std::exception& e) {
      error = old.FilePath() + ": " + e.what();
      return nullptr;
    }
    state->components[c] = fresh.get();
    // components holds a bare pointer, so this list is what keeps the new component alive.
    state->replaced.push_back(std::move(fresh));
    changed[c] = true;
  }
  // Components read again earlier and now replaced once more are let go.
  std::erase_if(state->replaced, [&](const std::shared_ptr<host::FileComponent>& component) {
    // Dropping an entry frees it here alone: before has its own list and still owns the component
    // if it uses it.
    return std::find(state->components.begin(), state->components.end(), component.get()) == state->components.end();
  });

  // The one walk, with before's facts for whatever no changed component can alter.
  plixo::ProjectAnalysis walk;
  walk.SetThreads(threads);
  const plixo::WalkReuse reuse{before->facts.get(), changed};
  auto facts = std::make_shared<plixo::AnalysisResult>();
  plixo::AnalysisSink sink;  // the facts alone
  StateProject project(state->projectName, state->components);
  try {
    walk.Analyse(project, *facts, sink, before->facts ? &reuse : nullptr);
  } catch (const std::exception& e) {
    error = state->path + ": the analysis failed: " + e.what();
    return nullptr;
  }
  // The loop below indexes the facts, the changed flags and the state's vectors by the same
  // number, which holds only if the walk returned one entry per component.
  if (facts->components.size() != n) {
    error = state->path + ": its components differ from the analysis'";
    return nullptr;
  }
  // A component that did not change and whose uses the walk took over as they were (the
  // same list) stays the same object (the index takes it as it was).
  for (size_t c = 0; c < n; ++c) {
    if (!changed[c] && before->facts && c < before->facts->uses.size() && facts->uses[c] == before->facts->uses[c] &&
        state->uses[c]->found == facts->uses[c]) {
      continue;
    }
    ProjectState::Component fresh = ComponentState(*facts, c);
    // A fresh list with equal contents is dropped in favour of the old object. The index compares
    // pointers, so replacing it would make the component's block be built anew for nothing.
    if (fresh == *state->uses[c]) continue;
    state->uses[c] = std::make_shared<const ProjectState::Component>(std::move(fresh));
  }
  state->facts = std::move(facts);
  return state;
}

namespace {

// Used as a size hint for the step table, which gets one entry per kRefStep references.
size_t CountReferences(const std::vector<std::shared_ptr<const ProjectState>>& projects) {
  size_t refs = 0;
  for (const auto& p : projects) {
    for (const auto& c : p->uses) refs += c->FoundCount();
  }
  return refs;
}

}  // namespace

// Adds the projects in order, which fixes the numbers of files, blocks, targets and references.
// Uses are sorted only at the end, because a file shared by several projects goes on collecting
// them until the last one is added.
ReferenceIndex::ReferenceIndex(std::vector<std::shared_ptr<const ProjectState>> projects)
    : projects_(std::move(projects)) {
  blockAtStep_.reserve(CountReferences(projects_) / kRefStep + 1);
  for (std::int32_t p = 0; p < static_cast<std::int32_t>(projects_.size()); ++p) AddProject(p);
  for (FileInfo& file : files_) SortUses(file.uses);
}

// Tells whether the numbers of files and blocks in before still hold for the new states: the same
// projects in the same order, with the same component count and keys. The incremental constructor
// relies on it when it uses an old block or file number directly.
bool ReferenceIndex::SameFiles(const ReferenceIndex& before) const {
  if (before.projects_.size() != projects_.size() || before.firstBlock_.size() != projects_.size()) return false;
  for (size_t p = 0; p < projects_.size(); ++p) {
    const ProjectState& now = *projects_[p];
    const ProjectState& then = *before.projects_[p];
    const size_t first = static_cast<size_t>(before.firstBlock_[p]);
    // A project's blocks run up to the next project's first, and the last project's to the end.
    // With firstBlock_ {0, 3} and 5 blocks, project 0 has blocks 0 to 2 and project 1 has 3 and 4.
    const size_t end = p + 1 < projects_.size() ? static_cast<size_t>(before.firstBlock_[p + 1]) : before.blocks_.size();
    if (now.keys != then.keys || now.components.size() != then.components.size() ||
        end - first != now.components.size()) {
      return false;
    }
    for (size_t c = 0; c < now.components.size(); ++c) {
      // Whether a component has a file of its own must not have changed.
      const bool file = now.components[c]->Source() && now.components[c]->Module();
      if (file != (before.blocks_[first + c].file >= 0)) return false;
    }
  }
  return true;
}

// Gives the index a whole build would give, but searches again only components whose own pointer,
// uses or file changed. It works in two stages: blocks and targets first, then each file's uses
// and duplicate marks, which need the final reference numbers. The old index is only read.
ReferenceIndex::ReferenceIndex(const ReferenceIndex& before,
                               std::vector<std::shared_ptr<const ProjectState>> projects)
    : projects_(std::move(projects)) {
  if (!SameFiles(before)) {
    *this = ReferenceIndex(std::move(projects_));
    return;
  }
  blockAtStep_.reserve(CountReferences(projects_) / kRefStep + 1);
  // The files stand in the same order; those read again are made anew, the others copied
  // without their uses and marks, which are carried over below.
  files_.reserve(before.files_.size());
  fileByKey_ = before.fileByKey_;
  std::vector<bool> reread(before.files_.size(), false);
  std::vector<bool> met(before.files_.size(), false);
  // By block: whether it was taken from before as it was.
  std::vector<bool> keptBlock(before.blocks_.size(), false);
  for (const FileInfo& old : before.files_) {
    FileInfo file;
    file.key = old.key;
    file.uri = old.uri;
    file.lines = old.lines;
    // Provisional: the loop below compares this pointer with the module of the first component
    // that meets the file, and makes the entry anew if they differ.
    file.module = old.module;
    file.nameLine = old.nameLine;
    file.nameFileLine = old.nameFileLine;
    file.nameColumn = old.nameColumn;
    file.nameLength = old.nameLength;
    files_.push_back(std::move(file));
  }
  for (std::int32_t p = 0; p < static_cast<std::int32_t>(projects_.size()); ++p) {
    const ProjectState& state = *projects_[static_cast<size_t>(p)];
    const ProjectState& then = *before.projects_[static_cast<size_t>(p)];
    const Block* oldBlocks = before.blocks_.data() + before.firstBlock_[static_cast<size_t>(p)];
    std::vector<std::int32_t>& fileOfComponent = fileOfComponent_.emplace_back();
    for (size_t c = 0; c < state.components.size(); ++c) {
      // File numbers carry over as they are, since files_ was filled in the old order. A component
      // without a file keeps its negative number.
      const std::int32_t file = oldBlocks[c].file;
      fileOfComponent.push_back(file);
      if (file < 0) continue;
      FileInfo& info = files_[static_cast<size_t>(file)];
      // The component that first meets a file gives it its text, as in a whole build.
      if (!met[static_cast<size_t>(file)] && state.components[c]->Module() != info.module) {
        FileInfo fresh = MakeFile(*state.components[c], state.keys[c], state.canonicalPaths[c]);
        // The new entry knows no projects, so those already noted must be handed on before it
        // takes the old one's place.
        fresh.projects = std::move(info.projects);
        info = std::move(fresh);
        reread[static_cast<size_t>(file)] = true;
      }
      met[static_cast<size_t>(file)] = true;
      if (info.projects.empty() || info.projects.back() != p) info.projects.push_back(p);
    }
    firstBlock_.push_back(static_cast<std::int32_t>(blocks_.size()));
    // A second pass, because AddComponent and the test on reread need every file of this project
    // settled first: a use in one component may lie in another's file.
    for (size_t c = 0; c < state.components.size(); ++c) {
      const Block& old = oldBlocks[c];
      // A file read again changes its declarations' extents, whichever project read it.
      if (state.components[c] != then.components[c] || state.uses[c] != then.uses[c] ||
          (old.file >= 0 && reread[static_cast<size_t>(old.file)])) {
        AddComponent(p, c);
        continue;
      }
      // Unchanged: its targets as they were, at their new places; its references shared.
      Block block = old;
      block.project = p;
      block.firstTarget = static_cast<std::int32_t>(targets_.size());
      block.firstRef = ReferenceCount();
      // Earlier blocks may have grown or shrunk, which moves all later references by the same
      // amount. If a block that began at 100 now begins at 103, a target whose references began at
      // 105 has them from 108.
      const std::int32_t refShift = block.firstRef - old.firstRef;
      for (std::int32_t k = old.firstTarget; k < old.firstTarget + old.targetCount; ++k) {
        Target t = before.targets_[static_cast<size_t>(k)];
        t.project = p;
        t.firstRef += refShift;
        // A negative declarationRef means there is none and must not be shifted into a real
        // number.
        if (t.declarationRef >= 0) t.declarationRef += refShift;
        if (t.declaration.file >= 0 && t.kind == TargetKind::kComponent) {
          // The VB_Name line's place comes from the file, which may have been read again.
          const FileInfo& file = files_[static_cast<size_t>(t.file)];
          t.declaration = Place{t.file, 0, file.nameFileLine >= 0 ? file.nameColumn : 1,
                                file.nameFileLine >= 0 ? file.nameLength : 0};
        }
        // The declared lists were not copied with the files, so kept targets enter themselves
        // here, under their new numbers, as AddComponent does for new ones.
        if (t.file >= 0) files_[static_cast<size_t>(t.file)].declared.push_back(static_cast<std::int32_t>(targets_.size()));
        targets_.push_back(std::move(t));
      }
      // Must come before PushBlock, while size() is still the number this block will get. That
      // number is also its number in before, as SameFiles made sure.
      keptBlock[blocks_.size()] = true;
      PushBlock(std::move(block));
    }
  }
  // The new number of a reference of `before`; -1 for those of components searched again
  // (their blocks are made anew).
  auto newRef = [&](std::int32_t r) -> std::int32_t {
    const size_t b = before.BlockIndexOf(r);
    return keptBlock[b] ? blocks_[b].firstRef + (r - before.blocks_[b].firstRef) : -1;
  };
  // Each file's uses: those kept, in their order, merged with the new ones; its marks'
  // reasons carried over, or worked out again where the file was read again.
  for (size_t f = 0; f < files_.size(); ++f) {
    FileInfo& file = files_[f];
    const FileInfo& old = before.files_[f];
    // At this point the list holds just the uses that AddComponent entered, in no useful order.
    // The kept ones need no sorting: blocks keep their order, so renumbering leaves even ties on
    // one place as they were.
    std::vector<std::int32_t> fresh = std::move(file.uses);
    SortUses(fresh);
    std::vector<std::int32_t> kept;
    kept.reserve(old.uses.size());
    for (std::int32_t r : old.uses) {
      const std::int32_t now = newRef(r);
      if (now >= 0) kept.push_back(now);
    }
    file.uses.clear();
    file.uses.reserve(kept.size() + fresh.size());
    // Merging needs both lists in the order of UseBefore, which is the order SortUses gives.
    // TargetsAt later searches the result by halving.
    std::merge(kept.begin(), kept.end(), fresh.begin(), fresh.end(), std::back_inserter(file.uses),
               [&](std::int32_t a, std::int32_t b) { return UseBefore(a, b); });
    std::vector<std::pair<std::int32_t, std::string>> duplicates = std::move(file.duplicates);
    for (const auto& [r, reason] : old.duplicates) {
      const std::int32_t now = newRef(r);
      if (now < 0) continue;
      // In a file read again the line may now lie in another procedure, or one with another name,
      // so the old wording cannot be kept.
      duplicates.emplace_back(now, reread[f] ? ReasonOf(now) : reason);
    }
    std::sort(duplicates.begin(), duplicates.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    file.duplicates = std::move(duplicates);
  }
}

// Orders by line, then column, then reference number. The last makes the order total when several
// projects use the same place, and must agree with the pairs sorted in SortUses.
bool ReferenceIndex::UseBefore(std::int32_t a, std::int32_t b) const {
  const plixo::UseFacts& x = FoundOf(a);
  const plixo::UseFacts& y = FoundOf(b);
  return x.line != y.line ? x.line < y.line
         : x.column != y.column   ? x.column < y.column
                                  : a < b;
}

// Gives the same order as UseBefore, but fetches each place once instead of at every comparison.
void ReferenceIndex::SortUses(std::vector<std::int32_t>& uses) const {
  // By a key of line and column with the reference beside it: no reference is looked up
  // while sorting.
  std::vector<std::pair<std::uint64_t, std::int32_t>> keyed;
  keyed.reserve(uses.size());
  for (std::int32_t r : uses) {
    const plixo::UseFacts& place = FoundOf(r);
    // (The sign bits flipped, so that the unsigned key orders as the signed numbers.)
    keyed.emplace_back((static_cast<std::uint64_t>(static_cast<std::uint32_t>(place.line) ^ 0x80000000u) << 32) |
                           (static_cast<std::uint32_t>(place.column) ^ 0x80000000u),
                       r);
  }
  std::sort(keyed.begin(), keyed.end());
  for (size_t i = 0; i < keyed.size(); ++i) uses[i] = keyed[i].second;
}

FileInfo ReferenceIndex::MakeFile(const host::FileComponent& component, const std::string& key,
                                  const std::string& canonicalPath) {
  const host::SourceFile* source = component.Source();
  FileInfo file;
  file.uri = UriOfPath(canonicalPath);
  file.key = key;
  file.lines = LineMap(*source);
  // Borrowed from the component, which the states in projects_ keep alive.
  file.module = component.Module();
  for (const host::AttributeLine& attribute : source->Attributes()) {
    if (!StartsWithNoCase(attribute.bytes, "Attribute VB_Name")) continue;
    std::string text;
    // Columns are counted in characters, so the bytes must be decoded first, as UTF-8 after a byte
    // order mark and by the file's code page otherwise.
    if (source->HasUtf8Bom()) host::AppendUtf8Checked(attribute.bytes, text);
    else source->Codec().AppendDecoded(attribute.bytes, text);
    const size_t open = text.find('"');
    if (open == std::string::npos) continue;
    size_t close = text.find('"', open + 1);
    // Without a closing quote the name runs to the end of the line.
    if (close == std::string::npos) close = text.size();
    file.nameFileLine = attribute.fileLine - 1;
    // Adds one for the quote and one because columns count from 1. In Attribute VB_Name = "Foo" 20
    // characters stand before the quote, so the name is at column 22 with length 3.
    file.nameColumn = static_cast<std::int32_t>(host::CountChars(std::string_view(text).substr(0, open))) + 2;
    file.nameLength = static_cast<std::int32_t>(
        host::CountChars(std::string_view(text).substr(open + 1, close - open - 1)));
    file.nameLine = std::move(text);
    break;
  }
  return file;
}

// Returns the file's number, or -1 for a component without source or module. The key is entered
// with the current size of files_, which is the index the entry gets by the push that follows.
// Later components with the same key, in this or another project, share that entry.
std::int32_t ReferenceIndex::FileOf(const host::FileComponent& component, const std::string& key,
                                    const std::string& canonicalPath) {
  if (!component.Source() || !component.Module()) return -1;
  const auto [at, fresh] = fileByKey_.try_emplace(key, static_cast<std::int32_t>(files_.size()));
  if (!fresh) return at->second;
  files_.push_back(MakeFile(component, key, canonicalPath));
  return at->second;
}

// Needs the reference's block, target and file in place already, as it looks up all three. If the
// module cannot name a procedure for the line, the reason is worded without one.
std::string ReferenceIndex::ReasonOf(std::int32_t r) const {
  const Reference ref = ReferenceAt(r);
  const Target& t = targets_[static_cast<size_t>(ref.target)];
  const FileInfo& where = files_[static_cast<size_t>(ref.place.file)];
  std::string procedure;
  int kind = 0;
  try {
    procedure = where.module->ProcOfLine(ref.place.codeLine, kind);
  } catch (const std::exception&) {
  }
  // The rules as the search that marked it found them.
  return DuplicateReason(FoundOf(r).rules, t.name, procedure, t.component);
}

// Gives every component its file number before adding any block, because a component's uses may
// lie in the files of components that come later.
void ReferenceIndex::AddProject(std::int32_t p) {
  const ProjectState& state = *projects_[static_cast<size_t>(p)];
  std::vector<std::int32_t>& fileOfComponent = fileOfComponent_.emplace_back();
  for (size_t c = 0; c < state.components.size(); ++c) {
    const std::int32_t file = FileOf(*state.components[c], state.keys[c], state.canonicalPaths[c]);
    fileOfComponent.push_back(file);
    if (file >= 0) {
      std::vector<std::int32_t>& holders = files_[static_cast<size_t>(file)].projects;
      // Looking at the last entry is enough to avoid duplicates, since projects are added one
      // after another in rising order.
      if (holders.empty() || holders.back() != p) holders.push_back(p);
    }
  }
  firstBlock_.push_back(static_cast<std::int32_t>(blocks_.size()));
  for (size_t c = 0; c < state.components.size(); ++c) AddComponent(p, c);
}

// Runs in two stages around PushBlock. The first numbers the targets and references and enters the
// uses into their files; the second looks references up by number, for declarations, extents and
// duplicate reasons, which works only once the block is in the index.
void ReferenceIndex::AddComponent(std::int32_t p, size_t c) {
  const ProjectState& state = *projects_[static_cast<size_t>(p)];
  const std::vector<std::int32_t>& fileOfComponent = fileOfComponent_[static_cast<size_t>(p)];
  Block block;
  block.project = p;
  block.file = fileOfComponent[c];
  block.firstTarget = static_cast<std::int32_t>(targets_.size());
  block.firstRef = ReferenceCount();
  // Borrowed from the state, which projects_ holds for as long as the index lives.
  block.uses = state.uses[c].get();
  const host::FileComponent& component = *state.components[c];
  const ProjectState::Component& uses = *state.uses[c];
  // The names' uses follow one another in the state: a target's references are the next
  // ones.
  std::int32_t next = block.firstRef;
  auto addReferences = [&](Target& t, const ProjectState::Name& name) {
    t.firstRef = next;
    // k indexes the state's list while next numbers the index's references, and PlaceOfReference
    // goes back by subtracting firstRef. This agrees because the ranges start at 0 and have no
    // gaps: in a block from 100, a member with first 2 and count 3 gets 102 to 104, and 103 reads
    // entry 3.
    for (std::int32_t k = name.first; k < name.first + name.count; ++k, ++next) {
      const std::int32_t file = fileOfComponent[static_cast<size_t>(uses.Found(static_cast<size_t>(k)).component)];
      if (file >= 0) files_[static_cast<size_t>(file)].uses.push_back(next);
    }
    t.refCount = next - t.firstRef;
  };
  {
    Target t;
    t.project = p;
    t.kind = TargetKind::kComponent;
    t.name = component.Name();
    t.text = uses.name.text;
    t.component = t.name;
    t.componentType = component.Type();
    t.file = fileOfComponent[c];
    if (t.file >= 0) {
      const FileInfo& file = files_[static_cast<size_t>(t.file)];
      t.declaration = Place{t.file, 0, file.nameFileLine >= 0 ? file.nameColumn : 1,
                            file.nameFileLine >= 0 ? file.nameLength : 0};
    }
    addReferences(t, uses.name);
    targets_.push_back(std::move(t));
  }
  if (const host::FileCodeModule* module = component.Module()) {
    // Bounded by both counts, so a module with fewer members than the facts, or more, is not read
    // past its end. The module's items count from 1.
    for (size_t m = 0; m < uses.members.size() && static_cast<int>(m) < module->Members().Count(); ++m) {
      const host::FileMember& member = module->Members().Item(static_cast<int>(m) + 1);
      Target mt;
      mt.project = p;
      mt.kind = TargetKind::kMember;
      mt.name = member.Name();
      mt.text = uses.members[m].text;
      mt.component = component.Name();
      mt.componentType = component.Type();
      mt.memberType = member.Type();
      mt.file = fileOfComponent[c];
      mt.declaration = Place{mt.file, member.Line(), 1, 0};
      mt.firstLine = mt.lastLine = member.Line();
      mt.unreferenced = uses.members[m].unreferenced;
      addReferences(mt, uses.members[m]);
      targets_.push_back(std::move(mt));
    }
  }
  block.targetCount = static_cast<std::int32_t>(targets_.size()) - block.firstTarget;
  block.refCount = next - block.firstRef;
  PushBlock(block);

  // Declarations, procedure extents, and why the duplicated references were marked.
  struct Extent {
    int first = 0;
    int last = 0;
  };
  // The module's outline is turned into extents at most once per component, and only if a method
  // or property needs them.
  bool extentsRead = false;
  std::unordered_map<std::string, Extent> extents;
  for (size_t k = static_cast<size_t>(block.firstTarget); k < targets_.size(); ++k) {
    Target& t = targets_[k];
    if (t.file >= 0) files_[static_cast<size_t>(t.file)].declared.push_back(static_cast<std::int32_t>(k));
    for (std::int32_t r = t.firstRef; r < t.firstRef + t.refCount; ++r) {
      if (!FoundOf(r).Duplicated()) continue;
      const Place place = PlaceOfReference(r);
      if (place.file >= 0) files_[static_cast<size_t>(place.file)].duplicates.emplace_back(r, ReasonOf(r));
    }
    // The component's own target is finished here; what follows concerns members that have a file.
    if (t.kind != TargetKind::kMember || t.file < 0) continue;
    for (std::int32_t r = t.firstRef; r < t.firstRef + t.refCount; ++r) {
      // The member's own name on its declaring line is among its uses and carries the exact column
      // and length. The file must match too, since a use in another file can have the same line
      // number.
      if (FoundOf(r).line != t.declaration.codeLine) continue;
      const Place place = PlaceOfReference(r);
      if (place.file == t.file) {
        t.declarationRef = r;
        t.declaration = place;
        break;
      }
    }
    if (t.memberType != vbide::kMemberMethod && t.memberType != vbide::kMemberProperty) continue;
    const host::FileCodeModule* module = files_[static_cast<size_t>(t.file)].module;
    if (!extentsRead) {
      extentsRead = true;
      for (const host::ProcedureDecl& procedure : module->Outline().procedures) {
        // A procedure without an end line is taken to run to the end of the module.
        const int end = procedure.endLine > 0 ? procedure.endLine : module->CountOfLines();
        auto [at, fresh] = extents.try_emplace(host::FoldText(procedure.name),
                                               Extent{procedure.headerLine, end});
        if (!fresh) {
          at->second.first = std::min(at->second.first, procedure.headerLine);
          at->second.last = std::max(at->second.last, end);
        }
      }
    }
    const auto it = extents.find(host::FoldText(t.name));
    // The extent is taken only if it holds the member's own line; otherwise the target stays at
    // that single line.
    if (it != extents.end() && it->second.first <= t.firstLine && t.firstLine <= it->second.last) {
      t.firstLine = it->second.first;
      t.lastLine = it->second.last;
    }
  }
}

// Appends the block and records it for each multiple of kRefStep among its references, so that the
// block of a reference can be found from a nearby step. Blocks must be pushed in reference order,
// with firstRef equal to the count so far.
void ReferenceIndex::PushBlock(Block block) {
  const auto b = static_cast<std::int32_t>(blocks_.size());
  // Rounds up to the first multiple within the block. With a step of 4, a block of references 5 to
  // 12 is entered for 8 and 12, and one holding 5 to 7 for none.
  for (std::int32_t r = (block.firstRef + kRefStep - 1) / kRefStep * kRefStep; r < block.firstRef + block.refCount;
       r += kRefStep) {
    blockAtStep_.push_back(b);
  }
  refCount_ += block.refCount;
  blocks_.push_back(std::move(block));
}

std::int32_t ReferenceIndex::TargetOf(const Block& block, std::int32_t r) const {
  // The last of the block's targets whose references start at r or before: targets without
  // references stand before the one that starts where they would.
  const auto first = targets_.begin() + block.firstTarget;
  // Finds the first target that starts after r and steps back one. With starts 10, 10 and 12,
  // reference 10 belongs to the second target, the first having none. r must lie in the block, or
  // the step back could leave its targets.
  const auto it = std::upper_bound(first, first + block.targetCount, r,
                                   [](std::int32_t at, const Target& t) { return at < t.firstRef; });
  return static_cast<std::int32_t>(it - 1 - targets_.begin());
}

// The found use names a component by its number within the project, so the file comes from that
// project's own table. It is negative when the component has no file.
Place ReferenceIndex::PlaceOfReference(std::int32_t r) const {
  const Block& block = BlockOf(r);
  const std::int32_t k = r - block.firstRef;
  const plixo::UseFacts& found = block.uses->Found(static_cast<size_t>(k));
  const std::int32_t file = fileOfComponent_[static_cast<size_t>(block.project)][static_cast<size_t>(found.component)];
  return Place{file, found.line, found.column, found.length};
}

Reference ReferenceIndex::ReferenceAt(std::int32_t r) const {
  const Block& block = BlockOf(r);
  return Reference{PlaceOfReference(r), TargetOf(block, r),
                   block.uses->Found(static_cast<size_t>(r - block.firstRef)).Duplicated()};
}

const FileInfo* ReferenceIndex::FindFile(const std::string& key) const {
  const auto it = fileByKey_.find(key);
  return it == fileByKey_.end() ? nullptr : &files_[static_cast<size_t>(it->second)];
}

std::vector<std::int32_t> ReferenceIndex::TargetsAt(const FileInfo& file, int codeLine, int column) const {
  std::vector<std::int32_t> found;
  auto add = [&](std::int32_t target) {
    if (std::find(found.begin(), found.end(), target) == found.end()) found.push_back(target);
  };
  if (codeLine == 0) {
    if (file.nameFileLine < 0 || column < file.nameColumn || column > file.nameColumn + file.nameLength) {
      return found;
    }
    for (std::int32_t t : file.declared) {
      if (targets_[static_cast<size_t>(t)].kind == TargetKind::kComponent) add(t);
    }
    return found;
  }
  // Relies on uses being sorted by line. Both passes start from here and stop at the first use on
  // another line.
  const auto first = std::lower_bound(file.uses.begin(), file.uses.end(), codeLine,
                                      [&](std::int32_t r, int line) {
                                        return FoundOf(r).line < line;
                                      });
  // The second pass runs only if nothing covers the column, and accepts a name that ends right
  // before it. A name at column 5 with length 3 is met at 5 to 7 first, and at 8 only if no other
  // name begins there.
  for (int pass = 0; pass < 2 && found.empty(); ++pass) {
    for (auto it = first; it != file.uses.end(); ++it) {
      const Reference ref = ReferenceAt(*it);
      if (ref.place.codeLine != codeLine) break;
      const int start = ref.place.column;
      const int end = ref.place.column + ref.place.length;
      if (pass == 0 ? start <= column && column < end : column == end) add(ref.target);
    }
  }
  return found;
}

// Gives an empty view for a place without a file or a line outside the module. The text is not
// copied, so the view must not outlive the index.
std::string_view ReferenceIndex::LineText(const Place& place) const {
  if (place.file < 0) return {};
  const FileInfo& file = files_[static_cast<size_t>(place.file)];
  if (place.codeLine == 0) return file.nameLine;
  if (place.codeLine < 1 || place.codeLine > file.module->Text().LineCount()) return {};
  return file.module->Text().Line(place.codeLine);
}

// Components have no member class and get an empty label; for members the class picks the entry in
// the shared label table.
std::string_view ReferenceIndex::ClassLabel(const Target& target) {
  if (target.kind == TargetKind::kComponent) return "";
  return plixo::kColorKeyLabels[static_cast<size_t>(plixo::MemberClass(target.memberType))];
}

}  // namespace lsp
