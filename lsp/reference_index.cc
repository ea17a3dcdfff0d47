#include "lsp/reference_index.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iterator>

#include "analysis/code_line.h"
#include "analysis/color_key.h"
#include "host/encoding.h"
#include "host/text_chars.h"
#include "lsp/documents.h"
#include "platform/memory.h"
#include "platform/path.h"

namespace lsp {

namespace fs = std::filesystem;

namespace {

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

std::string CanonicalPath(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(platform::PathFromUtf8(path), ec);
  fs::path p = fs::weakly_canonical(absolute, ec);
  if (ec) p = platform::NormalPath(absolute);
  return platform::WithForwardSlashes(platform::Utf8FromPath(p));
}

std::string FileKey(const std::string& path) {
  std::string key = CanonicalPath(path);
  // Names on Windows are the same file whatever their letter case.
  if (platform::FileNamesIgnoreCase()) key = host::FoldText(key);
  return key;
}

std::unique_ptr<AnalysedProject> AnalyseProjectFile(const std::string& path,
                                                    const host::ReadOptions& options, int threads,
                                                    std::string& error) {
  auto result = std::make_unique<AnalysedProject>();
  result->path = path;
  result->read = host::ReadProjectFile(path, options);
  if (!result->read.ok()) {
    error = result->read.error.empty() ? path + ": no project" : result->read.error;
    return nullptr;
  }
  plixo::HeadlessVBE vbe(result->read.ActiveProject());
  result->analysis.SetThreads(threads);
  // The state reads the reference nodes' places and marks, never their texts.
  result->analysis.SetReferenceTexts(false);
  try {
    result->analysis.AnalyseProject(vbe, result->view);
  } catch (const std::exception& e) {
    error = path + ": the analysis failed: " + e.what();
    return nullptr;
  }
  // The word counts of the scan are not needed to read the tree.
  result->analysis.ReleaseNameIndex();
  // What the analysis' threads let go of goes back to the system before the state is made.
  platform::ReturnFreeMemory();
  return result;
}

std::string DuplicateReason(std::string_view line, int column, const std::string& name,
                            const std::string& procedure, const std::string& owner, bool inOwner) {
  // The same reading of the line as the search's, which set the mark.
  plixo::CodeLine code;
  code.Read(line);
  const bool notAs = !code.PrecededByAs(column);
  std::string reason;
  if (!inOwner && (code.HasDim() || code.HasPrivate()) && notAs) {
    reason = "declares " + name + " again outside " + owner + ", which declares the member";
  }
  if (code.HasDim() && notAs && !procedure.empty()) {
    if (!reason.empty()) reason += "; ";
    reason += "a local declaration of " + name + " in " + procedure + " hides the member " + owner +
              "." + name;
  }
  if (reason.empty()) {
    reason = "a use of the local " + name + (procedure.empty() ? "" : " of " + procedure) +
             ", which hides the member " + owner + "." + name;
  }
  return reason;
}

std::int32_t ProjectState::Component::UseCount(const Name& n) const {
  std::int32_t count = 0;
  for (const Search* s = SearchesBegin(n); s != SearchesEnd(n); ++s) count += s->count;
  return count;
}

std::shared_ptr<const ProjectState> StateOf(std::unique_ptr<AnalysedProject> analysed) {
  auto state = std::make_shared<ProjectState>();
  const plixo::ReferenceTree& tree = analysed->view.Tree();
  const host::FileComponents& components = analysed->Project().Components();
  state->path = analysed->path;
  state->projectName = analysed->Project().Name();
  state->warnings = analysed->read.warnings;
  std::unordered_map<std::string, std::int32_t> ordinalOf;
  for (int c = 1; c <= components.Count(); ++c) {
    const host::FileComponent& component = components.Item(c);
    state->components.push_back(&component);
    state->canonicalPaths.push_back(CanonicalPath(component.FilePath()));
    state->keys.push_back(FileKey(component.FilePath()));
    ordinalOf.emplace(component.Name(), c - 1);
  }
  std::vector<ProjectState::Component> uses(state->components.size());
  // First the names and what each node is, then, the tree let go of, the uses from the
  // places alone: the state grows into the room the tree leaves.
  enum Kind : std::uint8_t { kOther, kComponent, kMember, kUse, kDuplicatedUse };
  std::vector<Kind> kinds(static_cast<size_t>(tree.Count()) + 1, kOther);
  {
    std::vector<size_t> found(uses.size(), 0);
    ProjectState::Component* owner = nullptr;
    int component = -1;
    for (plixo::NodeIndex i = 1; i <= tree.Count(); ++i) {
      const plixo::Node& node = tree[i];
      Kind& kind = kinds[static_cast<size_t>(i)];
      if (node.level == 1) {
        kind = kComponent;
        ++component;
        owner = component < static_cast<int>(uses.size()) ? &uses[static_cast<size_t>(component)] : nullptr;
        if (owner) owner->name.text = node.text;
        continue;
      }
      if (node.level < 2) continue;
      if (analysed->analysis.PlaceOf(i)) {
        kind = node.backColor == plixo::kLightRed ? kDuplicatedUse : kUse;
        if (owner) ++found[static_cast<size_t>(component)];
      } else if (node.level == 2) {
        kind = kMember;
        if (!owner) continue;
        ProjectState::Name& member = owner->members.emplace_back();
        member.text = node.text;
        member.unreferenced = node.backColor == plixo::kLightGrey;
      }
    }
    analysed->view.Tree().Clear();
    for (size_t c = 0; c < uses.size(); ++c) uses[c].found.reserve(found[c]);
  }
  ProjectState::Component* owner = nullptr;
  ProjectState::Name* current = nullptr;
  int component = -1;
  size_t members = 0;  // of the owner, met so far
  for (size_t i = 1; i < kinds.size(); ++i) {
    switch (kinds[i]) {
      case kOther:
        continue;
      case kComponent:
        ++component;
        owner = component < static_cast<int>(uses.size()) ? &uses[static_cast<size_t>(component)] : nullptr;
        current = owner ? &owner->name : nullptr;
        members = 0;
        continue;
      case kMember:
        current = owner ? &owner->members[members++] : nullptr;
        if (current) current->first = static_cast<std::int32_t>(owner->searches.size());
        continue;
      case kUse:
      case kDuplicatedUse:
        break;
    }
    if (!current) continue;
    const auto place = analysed->analysis.PlaceOf(static_cast<plixo::NodeIndex>(i));
    const auto in = ordinalOf.find(place->component);
    if (in == ordinalOf.end()) continue;
    // The uses of one search stand together; a search of another component starts anew.
    if (current->count == 0 || owner->searches.back().in != in->second) {
      owner->searches.push_back(
          ProjectState::Search{in->second, static_cast<std::int32_t>(owner->found.size()), 0});
      ++current->count;
    }
    owner->found.push_back(ProjectState::Found{place->line, place->column, place->length,
                                               kinds[i] == kDuplicatedUse});
    ++owner->searches.back().count;
  }
  for (ProjectState::Component& built : uses) {
    built.members.shrink_to_fit();
    built.searches.shrink_to_fit();
    state->uses.push_back(std::make_shared<const ProjectState::Component>(std::move(built)));
  }
  state->read = std::make_shared<const host::ReadResult>(std::move(analysed->read));
  return state;
}

namespace {

/// FindReferences into a tree of its own, to learn what one search finds.
class ScratchSearch {
 public:
  explicit ScratchSearch(int level) : level_(level) {
    analysis_.SetReferenceTexts(false);
    analysis_.ResetCounters();
    plixo::ReferenceTree& tree = view_.Tree();
    tree.Add("", "X0Root", "");
    tree.Add("X0Root", analysis_.ComponentCounter().Key(), "");
    if (level == 3) tree.Add(analysis_.ComponentCounter().Key(), analysis_.MemberCounter().Key(), "");
  }
  std::vector<ProjectState::Found> Find(const host::FileComponent& in, const host::FileComponent& owner,
                                        const std::string& name) {
    plixo::ReferenceTree& tree = view_.Tree();
    const plixo::NodeIndex before = tree.Count();
    analysis_.FindReferences(view_, const_cast<host::FileComponent&>(in), const_cast<host::FileComponent&>(owner),
                             name, level_);
    std::vector<ProjectState::Found> found;
    for (plixo::NodeIndex i = before + 1; i <= tree.Count(); ++i) {
      const auto place = analysis_.PlaceOf(i);
      if (!place) continue;
      found.push_back(ProjectState::Found{place->line, place->column, place->length,
                                          tree[i].backColor == plixo::kLightRed});
    }
    return found;
  }

 private:
  int level_;
  plixo::ProjectAnalysis analysis_;
  plixo::HeadlessView view_;
};

}  // namespace

std::shared_ptr<const ProjectState> Reanalyse(std::shared_ptr<const ProjectState> before,
                                              const std::vector<std::string>& changedKeys,
                                              const host::ReadOptions& options, std::string& error) {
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
    std::optional<std::string> bytes = options.replacement ? options.replacement(old.FilePath()) : std::nullopt;
    std::optional<host::SourceFile> source;
    if (bytes) source = host::SourceFile::Parse(*bytes, old.FilePath(), codec, error);
    else source = host::SourceFile::Read(old.FilePath(), codec, error);
    if (!source) return nullptr;
    int type = old.Type();
    if (type == vbide::kVBForm || type == vbide::kVBMDIForm) {
      type = source->IsMdiForm() ? vbide::kVBMDIForm : vbide::kVBForm;
    }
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
    state->replaced.push_back(std::move(fresh));
    changed[c] = true;
  }
  // Components read again earlier and now replaced once more are let go.
  std::erase_if(state->replaced, [&](const std::shared_ptr<const host::FileComponent>& component) {
    return std::find(state->components.begin(), state->components.end(), component.get()) == state->components.end();
  });

  ScratchSearch names(2);
  ScratchSearch members(3);
  auto hasCode = [&](size_t d) { return state->components[d]->Module() != nullptr; };
  std::vector<size_t> changedOrdinals;
  for (size_t d = 0; d < n; ++d) {
    if (changed[d]) changedOrdinals.push_back(d);
  }
  // One search's uses while a name's searches are put together.
  struct FoundIn {
    std::int32_t in = 0;
    std::vector<ProjectState::Found> found;
  };
  // A name's searches stand in the analysis' order: a member's own component first, then
  // the others in the host's order; a component name's in the host's order.
  // `everywhere` false: the name is searched in its own component alone.
  auto position = [](bool member, size_t owner, size_t d) {
    return member && d == owner ? -1L : static_cast<long>(d);
  };
  auto searchIn = [&](size_t d, size_t owner, const std::string& target, ScratchSearch& scratch) {
    if (!hasCode(d)) return std::vector<ProjectState::Found>{};
    return scratch.Find(*state->components[d], *state->components[owner], target);
  };
  // Every search of a name afresh (its component has changed).
  auto searchAll = [&](bool member, bool everywhere, const std::string& target, size_t owner,
                       ScratchSearch& scratch) {
    std::vector<size_t> order;
    for (size_t d = 0; d < n; ++d) {
      if (everywhere || d == owner) order.push_back(d);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t x, size_t y) { return position(member, owner, x) < position(member, owner, y); });
    std::vector<FoundIn> searches;
    for (size_t d : order) {
      std::vector<ProjectState::Found> found = searchIn(d, owner, target, scratch);
      if (!found.empty()) searches.push_back(FoundIn{static_cast<std::int32_t>(d), std::move(found)});
    }
    return searches;
  };
  // The searches of a name of an unchanged component in the changed ones; nothing when
  // they find what they found before, else all of the name's searches.
  auto searchChanged = [&](const ProjectState::Component& uses, const ProjectState::Name& name, bool member,
                           bool everywhere, const std::string& target, size_t owner,
                           ScratchSearch& scratch) -> std::optional<std::vector<FoundIn>> {
    std::vector<FoundIn> fresh;
    bool same = true;
    for (size_t d : changedOrdinals) {
      if (!everywhere && d != owner) continue;
      std::vector<ProjectState::Found> found = searchIn(d, owner, target, scratch);
      const ProjectState::Search* old =
          std::find_if(uses.SearchesBegin(name), uses.SearchesEnd(name),
                       [&](const ProjectState::Search& s) { return static_cast<size_t>(s.in) == d; });
      if (old == uses.SearchesEnd(name)
              ? !found.empty()
              : !std::equal(uses.FoundBegin(*old), uses.FoundEnd(*old), found.begin(), found.end())) {
        same = false;
      }
      if (!found.empty()) fresh.push_back(FoundIn{static_cast<std::int32_t>(d), std::move(found)});
    }
    if (same) return std::nullopt;
    std::vector<FoundIn> searches;
    for (const ProjectState::Search* s = uses.SearchesBegin(name); s != uses.SearchesEnd(name); ++s) {
      if (!changed[static_cast<size_t>(s->in)]) {
        searches.push_back(FoundIn{s->in, {uses.FoundBegin(*s), uses.FoundEnd(*s)}});
      }
    }
    for (FoundIn& s : fresh) searches.push_back(std::move(s));
    std::stable_sort(searches.begin(), searches.end(), [&](const FoundIn& x, const FoundIn& y) {
      return position(member, owner, static_cast<size_t>(x.in)) < position(member, owner, static_cast<size_t>(y.in));
    });
    return searches;
  };
  // Appends a name with these searches to the component being made (names in order).
  auto append = [](ProjectState::Component& to, ProjectState::Name& name, const std::vector<FoundIn>& searches) {
    name.first = static_cast<std::int32_t>(to.searches.size());
    name.count = static_cast<std::int32_t>(searches.size());
    for (const FoundIn& s : searches) {
      to.searches.push_back(ProjectState::Search{s.in, static_cast<std::int32_t>(to.found.size()),
                                                 static_cast<std::int32_t>(s.found.size())});
      to.found.insert(to.found.end(), s.found.begin(), s.found.end());
    }
  };
  // The same with a name's searches as another component holds them.
  auto appendAsIn = [](ProjectState::Component& to, ProjectState::Name& name, const ProjectState::Component& from,
                       const ProjectState::Name& old) {
    name.first = static_cast<std::int32_t>(to.searches.size());
    name.count = old.count;
    for (const ProjectState::Search* s = from.SearchesBegin(old); s != from.SearchesEnd(old); ++s) {
      to.searches.push_back(ProjectState::Search{s->in, static_cast<std::int32_t>(to.found.size()), s->count});
      to.found.insert(to.found.end(), from.FoundBegin(*s), from.FoundEnd(*s));
    }
  };
  auto countUnreferenced = [](const ProjectState::Component& uses, ProjectState::Name& name) {
    name.unreferenced = uses.UseCount(name) <= 1;
  };

  for (size_t c = 0; c < n; ++c) {
    const host::FileComponent& owner = *state->components[c];
    const host::FileCodeModule* module = owner.Module();
    if (changed[c]) {
      auto uses = std::make_shared<ProjectState::Component>();
      uses->name.text = state->uses[c]->name.text;
      append(*uses, uses->name, searchAll(false, true, owner.Name(), c, names));
      const host::FileMembers& list = module->Members();
      for (int m = 1; m <= list.Count(); ++m) {
        const host::FileMember& member = list.Item(m);
        ProjectState::Name name;
        plixo::ProjectAnalysis::MemberNodeText(member, member.Name(), member.Type(), member.Scope(),
                                               name.text);
        append(*uses, name, searchAll(true, member.Scope() != vbide::kScopePrivate, member.Name(), c, members));
        countUnreferenced(*uses, name);
        uses->members.push_back(std::move(name));
      }
      uses->members.shrink_to_fit();
      uses->searches.shrink_to_fit();
      uses->found.shrink_to_fit();
      state->uses[c] = std::move(uses);
      continue;
    }
    // Made anew only when a search in a changed component finds something else now.
    const ProjectState::Component& old = *state->uses[c];
    std::optional<std::vector<FoundIn>> nameSearches =
        searchChanged(old, old.name, false, true, owner.Name(), c, names);
    bool same = !nameSearches;
    std::vector<std::optional<std::vector<FoundIn>>> memberSearches;
    if (module) {
      const host::FileMembers& list = module->Members();
      if (static_cast<int>(old.members.size()) != list.Count()) {
        error = owner.FilePath() + ": its members differ from the tree's";
        return nullptr;
      }
      for (int m = 1; m <= list.Count(); ++m) {
        const host::FileMember& member = list.Item(m);
        memberSearches.push_back(searchChanged(old, old.members[static_cast<size_t>(m - 1)], true,
                                               member.Scope() != vbide::kScopePrivate, member.Name(), c, members));
        if (memberSearches.back()) same = false;
      }
    }
    if (same) continue;
    auto uses = std::make_shared<ProjectState::Component>();
    uses->name.text = old.name.text;
    uses->name.unreferenced = old.name.unreferenced;
    if (nameSearches) append(*uses, uses->name, *nameSearches);
    else appendAsIn(*uses, uses->name, old, old.name);
    for (size_t m = 0; m < old.members.size(); ++m) {
      ProjectState::Name name;
      name.text = old.members[m].text;
      name.unreferenced = old.members[m].unreferenced;
      if (m < memberSearches.size() && memberSearches[m]) {
        append(*uses, name, *memberSearches[m]);
        countUnreferenced(*uses, name);
      } else {
        appendAsIn(*uses, name, old, old.members[m]);
      }
      uses->members.push_back(std::move(name));
    }
    uses->searches.shrink_to_fit();
    uses->found.shrink_to_fit();
    state->uses[c] = std::move(uses);
  }
  return state;
}

namespace {

size_t CountReferences(const std::vector<std::shared_ptr<const ProjectState>>& projects) {
  size_t refs = 0;
  for (const auto& p : projects) {
    for (const auto& c : p->uses) refs += c->found.size();
  }
  return refs;
}

}  // namespace

ReferenceIndex::ReferenceIndex(std::vector<std::shared_ptr<const ProjectState>> projects)
    : projects_(std::move(projects)) {
  blockAtStep_.reserve(CountReferences(projects_) / kRefStep + 1);
  for (std::int32_t p = 0; p < static_cast<std::int32_t>(projects_.size()); ++p) AddProject(p);
  for (FileInfo& file : files_) SortUses(file.uses);
}

bool ReferenceIndex::SameFiles(const ReferenceIndex& before) const {
  if (before.projects_.size() != projects_.size() || before.firstBlock_.size() != projects_.size()) return false;
  for (size_t p = 0; p < projects_.size(); ++p) {
    const ProjectState& now = *projects_[p];
    const ProjectState& then = *before.projects_[p];
    const size_t first = static_cast<size_t>(before.firstBlock_[p]);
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
      const std::int32_t file = oldBlocks[c].file;
      fileOfComponent.push_back(file);
      if (file < 0) continue;
      FileInfo& info = files_[static_cast<size_t>(file)];
      // The component that first meets a file gives it its text, as in a whole build.
      if (!met[static_cast<size_t>(file)] && state.components[c]->Module() != info.module) {
        FileInfo fresh = MakeFile(*state.components[c], state.keys[c], state.canonicalPaths[c]);
        fresh.projects = std::move(info.projects);
        info = std::move(fresh);
        reread[static_cast<size_t>(file)] = true;
      }
      met[static_cast<size_t>(file)] = true;
      if (info.projects.empty() || info.projects.back() != p) info.projects.push_back(p);
    }
    firstBlock_.push_back(static_cast<std::int32_t>(blocks_.size()));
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
      const std::int32_t refShift = block.firstRef - old.firstRef;
      for (std::int32_t k = old.firstTarget; k < old.firstTarget + old.targetCount; ++k) {
        Target t = before.targets_[static_cast<size_t>(k)];
        t.project = p;
        t.firstRef += refShift;
        if (t.declarationRef >= 0) t.declarationRef += refShift;
        if (t.declaration.file >= 0 && t.kind == TargetKind::kComponent) {
          // The VB_Name line's place comes from the file, which may have been read again.
          const FileInfo& file = files_[static_cast<size_t>(t.file)];
          t.declaration = Place{t.file, 0, file.nameFileLine >= 0 ? file.nameColumn : 1,
                                file.nameFileLine >= 0 ? file.nameLength : 0};
        }
        if (t.file >= 0) files_[static_cast<size_t>(t.file)].declared.push_back(static_cast<std::int32_t>(targets_.size()));
        targets_.push_back(std::move(t));
      }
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
    std::merge(kept.begin(), kept.end(), fresh.begin(), fresh.end(), std::back_inserter(file.uses),
               [&](std::int32_t a, std::int32_t b) { return UseBefore(a, b); });
    std::vector<std::pair<std::int32_t, std::string>> duplicates = std::move(file.duplicates);
    for (const auto& [r, reason] : old.duplicates) {
      const std::int32_t now = newRef(r);
      if (now < 0) continue;
      duplicates.emplace_back(now, reread[f] ? ReasonOf(now) : reason);
    }
    std::sort(duplicates.begin(), duplicates.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    file.duplicates = std::move(duplicates);
  }
}

bool ReferenceIndex::UseBefore(std::int32_t a, std::int32_t b) const {
  const ProjectState::Found& x = FoundOf(a);
  const ProjectState::Found& y = FoundOf(b);
  return x.line != y.line ? x.line < y.line
         : x.column != y.column   ? x.column < y.column
                                  : a < b;
}

void ReferenceIndex::SortUses(std::vector<std::int32_t>& uses) const {
  // By a key of line and column with the reference beside it: no reference is looked up
  // while sorting.
  std::vector<std::pair<std::uint64_t, std::int32_t>> keyed;
  keyed.reserve(uses.size());
  for (std::int32_t r : uses) {
    const ProjectState::Found& place = FoundOf(r);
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
  file.module = component.Module();
  for (const host::AttributeLine& attribute : source->Attributes()) {
    if (!StartsWithNoCase(attribute.bytes, "Attribute VB_Name")) continue;
    std::string text;
    if (source->HasUtf8Bom()) host::AppendUtf8Checked(attribute.bytes, text);
    else source->Codec().AppendDecoded(attribute.bytes, text);
    const size_t open = text.find('"');
    if (open == std::string::npos) continue;
    size_t close = text.find('"', open + 1);
    if (close == std::string::npos) close = text.size();
    file.nameFileLine = attribute.fileLine - 1;
    file.nameColumn = static_cast<std::int32_t>(host::CountChars(std::string_view(text).substr(0, open))) + 2;
    file.nameLength = static_cast<std::int32_t>(
        host::CountChars(std::string_view(text).substr(open + 1, close - open - 1)));
    file.nameLine = std::move(text);
    break;
  }
  return file;
}

std::int32_t ReferenceIndex::FileOf(const host::FileComponent& component, const std::string& key,
                                    const std::string& canonicalPath) {
  if (!component.Source() || !component.Module()) return -1;
  const auto [at, fresh] = fileByKey_.try_emplace(key, static_cast<std::int32_t>(files_.size()));
  if (!fresh) return at->second;
  files_.push_back(MakeFile(component, key, canonicalPath));
  return at->second;
}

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
  return DuplicateReason(LineText(ref.place), ref.place.column, t.name, procedure, t.component,
                         ref.place.file == t.file);
}

void ReferenceIndex::AddProject(std::int32_t p) {
  const ProjectState& state = *projects_[static_cast<size_t>(p)];
  std::vector<std::int32_t>& fileOfComponent = fileOfComponent_.emplace_back();
  for (size_t c = 0; c < state.components.size(); ++c) {
    const std::int32_t file = FileOf(*state.components[c], state.keys[c], state.canonicalPaths[c]);
    fileOfComponent.push_back(file);
    if (file >= 0) {
      std::vector<std::int32_t>& holders = files_[static_cast<size_t>(file)].projects;
      if (holders.empty() || holders.back() != p) holders.push_back(p);
    }
  }
  firstBlock_.push_back(static_cast<std::int32_t>(blocks_.size()));
  for (size_t c = 0; c < state.components.size(); ++c) AddComponent(p, c);
}

void ReferenceIndex::AddComponent(std::int32_t p, size_t c) {
  const ProjectState& state = *projects_[static_cast<size_t>(p)];
  const std::vector<std::int32_t>& fileOfComponent = fileOfComponent_[static_cast<size_t>(p)];
  Block block;
  block.project = p;
  block.file = fileOfComponent[c];
  block.firstTarget = static_cast<std::int32_t>(targets_.size());
  block.firstRef = ReferenceCount();
  block.uses = state.uses[c].get();
  const host::FileComponent& component = *state.components[c];
  const ProjectState::Component& uses = *state.uses[c];
  // The names' uses follow one another in the state: a target's references are the next
  // ones.
  std::int32_t next = block.firstRef;
  auto addReferences = [&](Target& t, const ProjectState::Name& name) {
    t.firstRef = next;
    for (const ProjectState::Search* search = uses.SearchesBegin(name); search != uses.SearchesEnd(name); ++search) {
      const std::int32_t file = fileOfComponent[static_cast<size_t>(search->in)];
      for (std::int32_t k = 0; k < search->count; ++k, ++next) {
        if (file >= 0) files_[static_cast<size_t>(file)].uses.push_back(next);
      }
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
  bool extentsRead = false;
  std::unordered_map<std::string, Extent> extents;
  for (size_t k = static_cast<size_t>(block.firstTarget); k < targets_.size(); ++k) {
    Target& t = targets_[k];
    if (t.file >= 0) files_[static_cast<size_t>(t.file)].declared.push_back(static_cast<std::int32_t>(k));
    for (std::int32_t r = t.firstRef; r < t.firstRef + t.refCount; ++r) {
      if (!FoundOf(r).duplicated) continue;
      const Place place = PlaceOfReference(r);
      if (place.file >= 0) files_[static_cast<size_t>(place.file)].duplicates.emplace_back(r, ReasonOf(r));
    }
    if (t.kind != TargetKind::kMember || t.file < 0) continue;
    for (std::int32_t r = t.firstRef; r < t.firstRef + t.refCount; ++r) {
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
    if (it != extents.end() && it->second.first <= t.firstLine && t.firstLine <= it->second.last) {
      t.firstLine = it->second.first;
      t.lastLine = it->second.last;
    }
  }
}

void ReferenceIndex::PushBlock(Block block) {
  const auto b = static_cast<std::int32_t>(blocks_.size());
  for (std::int32_t r = (block.firstRef + kRefStep - 1) / kRefStep * kRefStep; r < block.firstRef + block.refCount;
       r += kRefStep) {
    blockAtStep_.push_back(b);
  }
  refCount_ += block.refCount;
  blocks_.push_back(std::move(block));
}

const ProjectState::Search& ReferenceIndex::SearchOf(const Block& block, std::int32_t k) {
  const std::vector<ProjectState::Search>& searches = block.uses->searches;
  // The last search that starts at k or before (every kept search found something).
  const auto it = std::upper_bound(searches.begin(), searches.end(), k,
                                   [](std::int32_t at, const ProjectState::Search& s) { return at < s.first; });
  return *(it - 1);
}

std::int32_t ReferenceIndex::TargetOf(const Block& block, std::int32_t r) const {
  // The last of the block's targets whose references start at r or before: targets without
  // references stand before the one that starts where they would.
  const auto first = targets_.begin() + block.firstTarget;
  const auto it = std::upper_bound(first, first + block.targetCount, r,
                                   [](std::int32_t at, const Target& t) { return at < t.firstRef; });
  return static_cast<std::int32_t>(it - 1 - targets_.begin());
}

Place ReferenceIndex::PlaceOfReference(std::int32_t r) const {
  const Block& block = BlockOf(r);
  const std::int32_t k = r - block.firstRef;
  const ProjectState::Found& found = block.uses->found[static_cast<size_t>(k)];
  const std::int32_t file =
      fileOfComponent_[static_cast<size_t>(block.project)][static_cast<size_t>(SearchOf(block, k).in)];
  return Place{file, found.line, found.column, found.length};
}

Reference ReferenceIndex::ReferenceAt(std::int32_t r) const {
  const Block& block = BlockOf(r);
  return Reference{PlaceOfReference(r), TargetOf(block, r),
                   block.uses->found[static_cast<size_t>(r - block.firstRef)].duplicated};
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
  const auto first = std::lower_bound(file.uses.begin(), file.uses.end(), codeLine,
                                      [&](std::int32_t r, int line) {
                                        return FoundOf(r).line < line;
                                      });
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

std::string_view ReferenceIndex::LineText(const Place& place) const {
  if (place.file < 0) return {};
  const FileInfo& file = files_[static_cast<size_t>(place.file)];
  if (place.codeLine == 0) return file.nameLine;
  if (place.codeLine < 1 || place.codeLine > file.module->Text().LineCount()) return {};
  return file.module->Text().Line(place.codeLine);
}

std::string_view ReferenceIndex::ClassLabel(const Target& target) {
  if (target.kind == TargetKind::kComponent) return "";
  return plixo::kColorKeyLabels[static_cast<size_t>(plixo::MemberClass(target.memberType))];
}

}  // namespace lsp
