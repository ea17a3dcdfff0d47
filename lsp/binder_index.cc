/*
 * Turns loaded projects into binder input, has them bound, and answers position and name queries
 * over the result: what stands at a cursor, what it declares, who uses it, and where that lies as
 * JSON ranges. One component index is shared by sources_, files_, the binder's components and the
 * front slots of uses_, so their order must stay in step. Binding comes first, then the sorted
 * occurrences of each component, then the use lists grouped by declaring component. A second
 * constructor derives an index from an earlier one, rebinding what changed and sharing the rest,
 * and falls back to binding whole when the projects no longer line up. Queries work in 1-based
 * lines and character columns, and client positions are converted at the edges.
 */
#include "lsp/binder_index.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstdint>
#include <tuple>

#include "analysis/parallel.h"

#include "host/encoding.h"
#include "host/project_file.h"
#include "host/source_file.h"
#include "host/text_chars.h"
#include "platform/path.h"

namespace lsp {

using binder::DeclId;
using binder::DeclKind;
using nlohmann::json;

namespace {

// Accepts CR, LF and CRLF, a CRLF counting as one break because both tests run in turn. Blank
// lines in between are kept, so an index plus one is still the line number, but a final break adds
// no empty line: "a\r\n\nb\n" gives "a", "" and "b". Empty text gives no lines.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find_first_of("\r\n", pos);
    if (eol == std::string_view::npos) eol = text.size();
    lines.emplace_back(text.substr(pos, eol - pos));
    pos = eol;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
  return lines;
}

// Kinds that have a body of their own. For these DeclarationText shows the opening statement and
// ignores where the extent ends, while other kinds are cut at their extent's end.
bool IsBlock(DeclKind kind) {
  switch (kind) {
    case DeclKind::kSub:
    case DeclKind::kFunction:
    case DeclKind::kPropertyGet:
    case DeclKind::kPropertyLet:
    case DeclKind::kPropertySet:
    case DeclKind::kType:
    case DeclKind::kEnum:
      return true;
    default:
      return false;
  }
}

/// The part of a line from column `from` (1-based characters) to before column `to`
/// (0: the end).
std::string_view Columns(std::string_view line, int from, int to) {
  // Columns count decoded characters, so the text has to be walked from its start rather than
  // indexed. Columns("Dim ab, cd", 5, 7) gives "ab".
  size_t pos = 0;
  int column = 1;
  size_t start = line.size();
  size_t end = line.size();
  // The end of the line is visited too, so that the column just past the last character can match.
  // A `from` beyond that leaves start at the line's size and gives an empty view.
  while (pos <= line.size()) {
    if (column == from) start = pos;
    if (to > 0 && column == to) {
      end = pos;
      break;
    }
    if (pos == line.size()) break;
    host::DecodeUtf8(line, pos);
    ++column;
  }
  // Happens when `to` is reached before `from`: the loop stops early and start still holds the
  // line's size.
  if (start > end) return {};
  return line.substr(start, end - start);
}

std::string Trimmed(std::string_view text) {
  const size_t a = text.find_first_not_of(" \t");
  if (a == std::string_view::npos) return "";
  const size_t b = text.find_last_not_of(" \t");
  return std::string(text.substr(a, b - a + 1));
}

// The underscore must follow a blank to continue a line: "a, _" does, while a name such as
// "total_" at the end of a line does not. Blanks after the underscore are ignored.
bool EndsWithContinuation(std::string_view line) {
  const size_t b = line.find_last_not_of(" \t");
  return b != std::string_view::npos && b >= 1 && line[b] == '_' && (line[b - 1] == ' ' || line[b - 1] == '\t');
}

}  // namespace

// Header and attribute text is copied in decoded form, but the code is passed as a pointer into
// the component's module. The component therefore has to outlive the input and any File made from
// it.
binder::ComponentInput InputOfComponent(const host::FileComponent& component) {
  binder::ComponentInput ci;
  ci.name = component.Name();
  ci.type = component.Type();
  ci.filePath = component.FilePath();
  if (const host::SourceFile* src = component.Source()) {
    // With a UTF-8 byte order mark the bytes are taken as they are; otherwise they go through the
    // file's own codec.
    auto decode = [&](std::string_view b) { return src->HasUtf8Bom() ? std::string(b) : src->Codec().Decode(b); };
    ci.header = decode(src->HeaderBytes());
    ci.headerLines = src->HeaderLineCount();
    for (const host::AttributeLine& a : src->Attributes()) ci.attributes.push_back({a.afterCodeLine, a.fileLine, decode(a.bytes)});
  }
  if (const host::FileCodeModule* m = component.Module()) ci.code = &m->Text();
  return ci;
}

// Reads each project file from disk again to get its constants, type and references. When there is
// no codec for the code page, or reading or parsing fails, the project is still returned with its
// name, path and components, and those settings keep their defaults.
std::vector<binder::ProjectInput> InputsOfStates(const std::vector<std::shared_ptr<const ProjectState>>& states) {
  std::vector<binder::ProjectInput> out;
  for (const auto& state : states) {
    if (!state || !state->read) continue;
    const host::FileProject* project = state->read->ActiveProject();
    if (!project) continue;
    binder::ProjectInput in;
    in.name = project->Name();
    in.filePath = project->FilePath();
    const auto codec = host::AnsiCodec::Get(project->CodePage());
    std::string bytes, error;
    host::VbpFile vbp;
    // The size limit passed for a project file is 16 MiB (16 << 20 bytes).
    if (codec && host::ReadFileBytes(project->FilePath(), 16u << 20, bytes, error) &&
        host::ParseVbp(bytes, project->FilePath(), *codec, vbp, error)) {
      in.constants = binder::ParseCondComp(vbp.condComp);
      in.type = vbp.type;
      for (const std::string& lib : vbp.typeLibraries) {
        const std::string folded = host::FoldText(lib);
        // The names are compared in folded form and anywhere in the entry, so a path in front of
        // the file name does not matter. One library other than these two is enough to set the
        // flag.
        const bool own = folded.find("stdole2.tlb") != std::string::npos || folded.find("stdole32.tlb") != std::string::npos;
        if (!own) in.outsideLibraries = true;
      }
      const std::string baseDir = platform::Utf8FromPath(platform::PathFromUtf8(project->FilePath()).parent_path());
      for (const host::VbpEntry& ref : vbp.projectReferences) {
        // A reference whose path cannot be resolved is left out of the list.
        if (auto resolved = host::ResolveProjectPath(baseDir, ref.path, ref.rawPath)) in.referencedFiles.push_back(*resolved);
      }
    }
    for (const host::FileComponent* fc : state->components) in.components.push_back(InputOfComponent(*fc));
    out.push_back(std::move(in));
  }
  return out;
}

namespace {

// Compares what a project brings besides its components. The incremental constructor checks those
// separately, by path and type, since a change in their text alone does not call for binding
// whole.
bool SameProject(const binder::ProjectInput& a, const binder::ProjectInput& b) {
  return a.name == b.name && a.filePath == b.filePath && a.type == b.type && a.constants == b.constants &&
         a.referencedFiles == b.referencedFiles && a.outsideLibraries == b.outsideLibraries;
}

}  // namespace

namespace {

// Numbers start at 1 and differ between indexes even when several are built on different threads,
// because the increment is atomic.
std::uint64_t NextGeneration() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

}  // namespace

BinderIndex::BinderIndex(std::vector<std::shared_ptr<const ProjectState>> states, int threads)
    : states_(std::move(states)), generation_(NextGeneration()) {
  BindWhole(threads);
}

// Builds all state from states_. The order matters: files_ and projects_ are taken from the inputs
// before these are moved into the binder, and the occurrences need the finished symbols.
void BinderIndex::BindWhole(int threads) {
  std::vector<binder::ProjectInput> inputs = InputsOfStates(states_);
  sources_.clear();
  files_.clear();
  projects_.clear();
  for (const auto& state : states_) {
    // Skips the same states as InputsOfStates. If the two tests differed, sources_ would shift
    // against files_ and the binder's components, and an index would name the wrong file.
    if (!state || !state->read || !state->read->ActiveProject()) continue;
    for (const host::FileComponent* fc : state->components) sources_.push_back(fc);
  }
  for (binder::ProjectInput& p : inputs) {
    for (const binder::ComponentInput& c : p.components) files_.push_back(MakeFile(c));
    // Kept without components, so that a later index can compare the settings with SameProject.
    binder::ProjectInput alone = p;
    alone.components.clear();
    projects_.push_back(std::move(alone));
  }
  binder_ = std::make_unique<binder::Binder>(std::move(inputs), std::max(1, threads));
  const binder::Symbols& symbols = binder_->Result();
  std::vector<std::shared_ptr<const std::vector<Occurrence>>> occurrences(symbols.components.size());
  // Each task writes just its own slot, so no lock is needed; the same holds for the other
  // parallel loops here.
  plixo::ParallelFor(symbols.components.size(), std::max(1, threads),
                     [&](size_t c) { occurrences[c] = Occurrences(static_cast<std::int32_t>(c)); });
  for (size_t c = 0; c < files_.size(); ++c) {
    // Files are shared as const, so adding the occurrences means copying the File and replacing
    // the pointer.
    auto file = std::make_shared<File>(*files_[c]);
    file->occurrences = std::move(occurrences[c]);
    files_[c] = std::move(file);
  }
  IndexFilesByKey();
  // Uses by the declaring component, in component and code order, then by declaration.
  std::vector<Uses> uses(symbols.components.size() + 1);
  for (size_t c = 0; c < symbols.components.size(); ++c) {
    const auto& refs = symbols.components[c].references;
    for (size_t r = 0; r < refs.size(); ++r) {
      if (!refs[r].declaration.Valid()) continue;
      const size_t owner = OwnerOf(refs[r].declaration);
      if (owner < uses.size()) uses[owner].push_back(Use{refs[r].declaration.index, static_cast<std::int32_t>(c), static_cast<std::int32_t>(r)});
    }
  }
  uses_.assign(uses.size(), nullptr);
  plixo::ParallelFor(uses.size(), std::max(1, threads), [&](size_t o) {
    // Sorting by declaration alone is enough because the uses were appended in component and
    // reference order and a stable sort keeps that among equals. UsesOf searches by declaration
    // and relies on this order.
    std::stable_sort(uses[o].begin(), uses[o].end(), [](const Use& a, const Use& b) { return a.declaration < b.declaration; });
    uses_[o] = std::make_shared<const Uses>(std::move(uses[o]));
  });
}

// Makes a new index out of `before` without altering it. Unchanged files and use lists are shared
// between the two through their pointers.
BinderIndex::BinderIndex(const BinderIndex& before, std::vector<std::shared_ptr<const ProjectState>> states, int threads)
    : states_(std::move(states)), generation_(NextGeneration()) {
  // The same projects with the same component files in the same order, else bound whole.
  std::vector<const host::FileComponent*> sources;
  std::vector<const ProjectState*> active;
  for (const auto& state : states_) {
    if (!state || !state->read || !state->read->ActiveProject()) continue;
    active.push_back(state.get());
    for (const host::FileComponent* fc : state->components) sources.push_back(fc);
  }
  // The counts are compared first because the loops below index into before's lists with the
  // positions of the new ones.
  bool same = sources.size() == before.sources_.size() && active.size() == before.projects_.size();
  for (size_t c = 0; same && c < sources.size(); ++c) {
    same = sources[c]->FilePath() == before.sources_[c]->FilePath() && sources[c]->Type() == before.sources_[c]->Type();
  }
  for (size_t p = 0; same && p < active.size(); ++p) {
    same = active[p]->read->ActiveProject()->FilePath() == before.projects_[p].filePath;
    // A project read again whole: its .vbp may say otherwise now.
    const bool readAgain = std::none_of(before.states_.begin(), before.states_.end(),
                                        [&](const auto& s) { return s && s->read == active[p]->read; });
    if (same && readAgain) {
      // InputsOfStates takes a list, so the one state is wrapped in it. This goes back to disk,
      // which is why it is done just for projects whose `read` object is not found among before's
      // states.
      std::vector<std::shared_ptr<const ProjectState>> one{states_[static_cast<size_t>(std::find_if(states_.begin(), states_.end(), [&](const auto& s) { return s.get() == active[p]; }) - states_.begin())]};
      std::vector<binder::ProjectInput> in = InputsOfStates(one);
      same = !in.empty() && SameProject(in.front(), before.projects_[p]);
    }
  }
  if (!same) {
    BindWhole(threads);
    return;
  }
  fromBefore_ = true;
  madeFrom_ = before.generation_;
  sources_ = std::move(sources);
  projects_ = before.projects_;
  files_ = before.files_;
  std::vector<binder::Binder::ComponentChange> changes;
  for (size_t c = 0; c < sources_.size(); ++c) {
    // Identity of the component object decides whether it changed: the same pointer means the same
    // content, so a new object is bound again even if its text is equal.
    if (sources_[c] == before.sources_[c]) continue;
    binder::ComponentInput input = InputOfComponent(*sources_[c]);
    auto file = MakeFile(input);
    changes.push_back(binder::Binder::ComponentChange{static_cast<int>(c), std::move(input)});
    // Its occurrences stay those of before's until it is bound anew.
    auto kept = std::make_shared<File>(*file);
    kept->occurrences = before.files_[c]->occurrences;
    files_[c] = std::move(kept);
  }
  // The update is made on a fork, so `before` can go on answering from its own symbols. Update
  // returns the indexes of the components it bound, which need not be just the changed ones.
  binder_ = before.binder_->Fork();
  boundAnew_ = binder_->Update(std::move(changes));
  const binder::Symbols& symbols = binder_->Result();
  const binder::Symbols& was = before.Symbols();
  std::vector<std::shared_ptr<const std::vector<Occurrence>>> occurrences(boundAnew_.size());
  plixo::ParallelFor(boundAnew_.size(), std::max(1, threads),
                     [&](size_t k) { occurrences[k] = Occurrences(boundAnew_[k]); });
  for (size_t k = 0; k < boundAnew_.size(); ++k) {
    auto file = std::make_shared<File>(*files_[static_cast<size_t>(boundAnew_[k])]);
    file->occurrences = std::move(occurrences[k]);
    files_[static_cast<size_t>(boundAnew_[k])] = std::move(file);
  }
  IndexFilesByKey();
  // The uses: the lists of the declaring components that the references bound anew reached
  // before or reach now are made again; the others are shared.
  uses_ = before.uses_;
  std::vector<char> anew(symbols.components.size(), 0);
  for (const int c : boundAnew_) anew[static_cast<size_t>(c)] = 1;
  // Marks the use lists to be rebuilt. Both the old and the new references count: a name that
  // moved from a declaration in component 1 to one in component 3 must leave the first list and
  // enter the second.
  std::vector<char> owners(uses_.size(), 0);
  for (const int c : boundAnew_) {
    for (const binder::Reference& r : was.components[static_cast<size_t>(c)].references) {
      if (r.declaration.Valid() && OwnerOf(r.declaration) < owners.size()) owners[OwnerOf(r.declaration)] = 1;
    }
    for (const binder::Reference& r : symbols.components[static_cast<size_t>(c)].references) {
      if (r.declaration.Valid() && OwnerOf(r.declaration) < owners.size()) owners[OwnerOf(r.declaration)] = 1;
    }
  }
  std::vector<size_t> redo;
  // Maps an owner to its place in redo. Unmarked owners stay at 0, which is also a real place, so
  // a slot may be read only where owners[o] is set.
  std::vector<size_t> slot(owners.size(), 0);
  for (size_t o = 0; o < owners.size(); ++o) {
    if (!owners[o]) continue;
    slot[o] = redo.size();
    redo.push_back(o);
  }
  // The new references of each, in component and code order.
  std::vector<Uses> added(redo.size());
  for (const int c : boundAnew_) {
    const auto& refs = symbols.components[static_cast<size_t>(c)].references;
    for (size_t r = 0; r < refs.size(); ++r) {
      if (!refs[r].declaration.Valid()) continue;
      const size_t owner = OwnerOf(refs[r].declaration);
      // The slot is valid here because the loop above marked the owner of each new reference.
      if (owner < owners.size()) added[slot[owner]].push_back(Use{refs[r].declaration.index, c, static_cast<std::int32_t>(r)});
    }
  }
  // Each list: the old one without the uses of the components bound anew, merged with the
  // new ones; kept as it was when it comes out the same.
  std::vector<char> unchanged(redo.size(), 0);
  plixo::ParallelFor(redo.size(), std::max(1, threads), [&](size_t k) {
    const auto inOrder = [](const Use& x, const Use& y) {
      return std::tie(x.declaration, x.component, x.reference) < std::tie(y.declaration, y.component, y.reference);
    };
    // The merge below needs its input ordered by declaration, component and reference. This sort
    // settles the declaration; the other two come from the order of appending, so boundAnew_ has
    // to be ascending.
    std::stable_sort(added[k].begin(), added[k].end(), [](const Use& x, const Use& y) { return x.declaration < y.declaration; });
    const Uses& old = *uses_[redo[k]];
    Uses kept;
    kept.reserve(old.size());
    // Say the old list holds (declaration 2, component 0, reference 5) and (2, 1, 3), and
    // component 1 was bound anew with one reference to declaration 2, now its fourth index. Then
    // (2, 0, 5) is kept, (2, 1, 3) goes, and the merge gives (2, 0, 5), (2, 1, 4).
    for (const Use& u : old) {
      if (!anew[static_cast<size_t>(u.component)]) kept.push_back(u);
    }
    Uses merged;
    merged.reserve(kept.size() + added[k].size());
    std::merge(kept.begin(), kept.end(), added[k].begin(), added[k].end(), std::back_inserter(merged), inOrder);
    // Equality is by index, not by position in the text. A use that merely moved leaves the list
    // shared, and its own component is reported as bound anew anyway.
    const bool equal = merged.size() == old.size() &&
                       std::equal(merged.begin(), merged.end(), old.begin(), [](const Use& x, const Use& y) {
                         return x.declaration == y.declaration && x.component == y.component && x.reference == y.reference;
                       });
    if (equal) {
      unchanged[k] = 1;
      return;
    }
    uses_[redo[k]] = std::make_shared<const Uses>(std::move(merged));
  });
  // Lists components that were bound anew or whose declarations gained or lost uses. The loop
  // stops before the extra slot for component -1, since that is no component.
  for (size_t o = 0; o < anew.size(); ++o) {
    const bool usesChanged = owners[o] && !unchanged[slot[o]];
    if (anew[o] || usesChanged) changed_.push_back(static_cast<int>(o));
  }
}

// Leaves occurrences unset, because they depend on the binding; both constructors fill them in
// before the index is used. The code pointer is borrowed from the component.
std::shared_ptr<const BinderIndex::File> BinderIndex::MakeFile(const binder::ComponentInput& c) {
  auto file = std::make_shared<File>();
  file->key = FileKey(c.filePath);
  file->path = c.filePath;
  file->headerLines = SplitLines(c.header);
  for (const auto& a : c.attributes) file->attributeLines[a.fileLine] = a.text;
  file->code = c.code;
  return file;
}

// An occurrence packs an index and the kDeclaration bit into one number: with the bit set the rest
// indexes declarations, without it references. The bit must be masked off before indexing.
BinderIndex::Spot BinderIndex::SpotOf(const binder::ComponentSymbols& cs, Occurrence o) const {
  if (o & kDeclaration) {
    const binder::Declaration& d = cs.declarations[o & ~kDeclaration];
    return Spot{d.place.fileLine, d.place.column, NameLength(d)};
  }
  const binder::Reference& r = cs.references[o];
  return Spot{r.place.fileLine, r.place.column, r.length};
}

// Lists the names in a component by place, for the binary search in At. Reads the binder's result,
// so it may run only after binding.
std::shared_ptr<const std::vector<BinderIndex::Occurrence>> BinderIndex::Occurrences(std::int32_t component) const {
  auto out = std::make_shared<std::vector<Occurrence>>();
  const binder::ComponentSymbols& cs = Symbols().components[static_cast<size_t>(component)];
  struct Keyed {
    Spot spot;
    Occurrence o;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(cs.declarations.size() + cs.references.size());
  for (size_t d = 0; d < cs.declarations.size(); ++d) {
    // Declarations without a line in the file have nowhere to be pointed at and are left out.
    if (cs.declarations[d].place.fileLine <= 0) continue;
    const Occurrence o = static_cast<Occurrence>(d) | kDeclaration;
    keyed.push_back({SpotOf(cs, o), o});
  }
  for (size_t r = 0; r < cs.references.size(); ++r) keyed.push_back({SpotOf(cs, static_cast<Occurrence>(r)), static_cast<Occurrence>(r)});
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.spot.fileLine != b.spot.fileLine) return a.spot.fileLine < b.spot.fileLine;
    if (a.spot.column != b.spot.column) return a.spot.column < b.spot.column;
    // Where a declaration and a reference start at the same spot the declaration comes first, and
    // At returns the first that covers the position.
    return (a.o & kDeclaration) > (b.o & kDeclaration);
  });
  out->reserve(keyed.size());
  for (const Keyed& k : keyed) out->push_back(k.o);
  return out;
}

// A key can map to several components, for instance when two projects include the same file. Must
// run again whenever files_ is replaced as a whole.
void BinderIndex::IndexFilesByKey() {
  componentsByKey_.clear();
  for (size_t c = 0; c < files_.size(); ++c) componentsByKey_[files_[c]->key].push_back(static_cast<std::int32_t>(c));
}

// Turns a declaration's component into a slot of uses_. With 5 components, component 3 gives 3 and
// -1 gives 5; any other negative gives SIZE_MAX, which the callers' bounds checks then reject.
size_t BinderIndex::OwnerOf(DeclId id) const {
  if (id.component == -1) return Symbols().components.size();
  return id.component < 0 ? SIZE_MAX : static_cast<size_t>(id.component);
}

// Counted in characters, not bytes, to match the columns it is added to.
std::int32_t BinderIndex::NameLength(const binder::Declaration& declaration) {
  return static_cast<std::int32_t>(host::CountChars(declaration.name));
}

const std::vector<std::int32_t>* BinderIndex::ComponentsOf(const std::string& fileKey) const {
  const auto it = componentsByKey_.find(fileKey);
  return it == componentsByKey_.end() ? nullptr : &it->second;
}

// Finds the name under a client position, over all components that share the file. A name covering
// the position wins at once; one that ends exactly there is remembered and returned if nothing
// covers it. For a name at column 5 of length 3, columns 5 to 7 are inside and column 8 is just
// after.
BoundName BinderIndex::At(const std::string& fileKey, TextPosition position, PositionEncoding encoding) const {
  const auto* components = ComponentsOf(fileKey);
  // The upper bound keeps the step from 0-based to 1-based lines from overflowing.
  if (!components || position.line < 0 || position.line >= INT32_MAX - 1) return {};
  const std::int32_t fileLine = position.line + 1;
  BoundName after;  // a name that ends just before the position
  for (std::int32_t c : *components) {
    const File& file = *files_[static_cast<size_t>(c)];
    const std::vector<Occurrence>& occurrences = *file.occurrences;
    const binder::ComponentSymbols& cs = Symbols().components[static_cast<size_t>(c)];
    auto it = std::lower_bound(occurrences.begin(), occurrences.end(), fileLine,
                               [&](Occurrence o, std::int32_t line) { return SpotOf(cs, o).fileLine < line; });
    std::string_view text;
    bool haveText = false;
    int column = 0;
    // The component's name in its Attribute VB_Name line (a form's declaration is its
    // Begin line) stands for the component.
    if (const auto a = file.attributeLines.find(fileLine); a != file.attributeLines.end()) {
      const std::string_view attribute = a->second;
      const size_t q = attribute.find('"');
      const size_t r = q == std::string_view::npos ? q : attribute.find('"', q + 1);
      if (attribute.find("VB_Name") != std::string_view::npos && r != std::string_view::npos) {
        const int at = ColumnOfCharacter(attribute, position.character, encoding);
        // The first column of the name: the characters before the quote, plus one for the quote
        // and one for counting from 1. In Attribute VB_Name = "Form1" 20 characters precede the
        // quote, so the name starts at column 22 and `end` is 27, the closing quote, where the
        // cursor still counts as on the name.
        const int first = static_cast<int>(host::CountChars(attribute.substr(0, q))) + 2;
        const int end = first + static_cast<int>(host::CountChars(attribute.substr(q + 1, r - q - 1)));
        // Declaration 0 is taken to be that of the component itself.
        if (at >= first && at <= end) return BoundName{c, 0, true};
      }
    }
    for (; it != occurrences.end(); ++it) {
      const Spot spot = SpotOf(cs, *it);
      if (spot.fileLine != fileLine) break;
      const bool isDeclaration = (*it & kDeclaration) != 0;
      const std::int32_t index = static_cast<std::int32_t>(*it & ~kDeclaration);
      // The occurrences visited here share one file line, so the text is fetched and the position
      // converted once, and not at all for lines without names.
      if (!haveText) {
        const binder::Place place = isDeclaration ? cs.declarations[static_cast<size_t>(index)].place : cs.references[static_cast<size_t>(index)].place;
        text = LineText(c, place);
        column = ColumnOfCharacter(text, position.character, encoding);
        haveText = true;
      }
      if (column >= spot.column && column < spot.column + spot.length) return BoundName{c, index, isDeclaration};
      if (column == spot.column + spot.length && !after.Valid()) after = BoundName{c, index, isDeclaration};
    }
  }
  return after;
}

const binder::Declaration& BinderIndex::DeclarationOf(const BoundName& name) const {
  return binder_->Result().components[static_cast<size_t>(name.component)].declarations[static_cast<size_t>(name.index)];
}

const binder::Reference& BinderIndex::ReferenceOf(const BoundName& name) const {
  return binder_->Result().components[static_cast<size_t>(name.component)].references[static_cast<size_t>(name.index)];
}

// Follows a reference to what it is bound to, and gives an invalid id if it is unbound or the name
// itself is invalid.
DeclId BinderIndex::DeclarationMeant(const BoundName& name) const {
  if (!name.Valid()) return {};
  if (name.isDeclaration) return DeclId{name.component, name.index};
  const binder::Reference& ref = ReferenceOf(name);
  return ref.unbound == binder::Unbound::kBound ? ref.declaration : DeclId{};
}

// Uses come back in component and reference order, found by binary search in the owner's list.
// With declarations 2, 2, 4 in the list, index 2 yields the first two and index 3 none.
std::vector<BoundName> BinderIndex::UsesOf(DeclId id) const {
  if (!id.Valid() || !Symbols().Find(id)) return {};
  const size_t owner = OwnerOf(id);
  if (owner >= uses_.size()) return {};
  const Uses& uses = *uses_[owner];
  auto first = std::lower_bound(uses.begin(), uses.end(), id.index, [](const Use& u, std::int32_t d) { return u.declaration < d; });
  std::vector<BoundName> out;
  for (; first != uses.end() && first->declaration == id.index; ++first) out.push_back(BoundName{first->component, first->reference, false});
  return out;
}

// Gathers the accessors that make up one property, which share the same `property` id, along with
// the declaration that id names. A declaration without one comes back alone, and so does an id
// that is not found.
std::vector<DeclId> BinderIndex::PropertyOf(DeclId id) const {
  const binder::Declaration* decl = binder_->Result().Find(id);
  if (!decl || !decl->property.Valid()) return {id};
  std::vector<DeclId> out;
  const auto& decls = binder_->Result().components[static_cast<size_t>(id.component)].declarations;
  for (size_t d = 0; d < decls.size(); ++d) {
    const DeclId other{id.component, static_cast<std::int32_t>(d)};
    if (decls[d].property == decl->property || other == decl->property) out.push_back(other);
  }
  if (out.empty()) out.push_back(id);
  return out;
}

// Picks the source of the text by how the place is given: a positive `line` counts in the code
// module, otherwise `fileLine` is looked up in the header and then among the attribute lines. The
// view points into the stored file, so it must not outlive the index; an unknown place gives an
// empty view.
std::string_view BinderIndex::LineText(std::int32_t component, const binder::Place& place) const {
  if (component < 0 || component >= static_cast<std::int32_t>(files_.size())) return {};
  const File& file = *files_[static_cast<size_t>(component)];
  if (place.line > 0) {
    if (file.code && place.line <= file.code->LineCount()) return file.code->Line(place.line);
    return {};
  }
  if (place.fileLine >= 1 && place.fileLine <= static_cast<std::int32_t>(file.headerLines.size())) {
    return file.headerLines[static_cast<size_t>(place.fileLine - 1)];
  }
  const auto it = file.attributeLines.find(place.fileLine);
  return it == file.attributeLines.end() ? std::string_view() : std::string_view(it->second);
}

// Gives a declaration's source as a single line, with continued lines joined by one space. "Sub
// A(x, _" followed by "y)" comes out as "Sub A(x, y)". A parameter shows the text of its parent
// instead.
std::string BinderIndex::DeclarationText(DeclId id) const {
  const binder::Declaration* decl = binder_->Result().Find(id);
  if (!decl) return "";
  if (decl->kind == DeclKind::kParameter && decl->parent.Valid()) return DeclarationText(decl->parent);
  if (decl->kind == DeclKind::kComponent || decl->kind == DeclKind::kProject) return decl->name;
  const std::int32_t c = id.component;
  if (decl->place.line <= 0) return Trimmed(LineText(c, decl->place));  // a control's Begin line
  const File& file = *files_[static_cast<size_t>(c)];
  if (!file.code) return decl->name;
  const int first = decl->extentStart.line > 0 ? decl->extentStart.line : decl->place.line;
  std::string out;
  const bool block = IsBlock(decl->kind);
  // At most 25 lines are joined, which bounds the result for a very long run of continuations.
  for (int line = first; line <= file.code->LineCount() && line < first + 25; ++line) {
    std::string_view text = file.code->Line(line);
    if (line == first) text = Columns(text, decl->extentStart.line > 0 ? decl->extentStart.column : 1, 0);
    if (!block && decl->extentEnd.line == line) {
      const int from = line == first && decl->extentStart.line > 0 ? decl->extentStart.column : 1;
      // Cut from the full line again, not from the shortened text, because extentEnd's column
      // counts from the start of the line. For several variables on one line this leaves just the
      // one asked for.
      text = Columns(file.code->Line(line), from, decl->extentEnd.column);
    }
    const bool more = EndsWithContinuation(text);
    std::string piece = Trimmed(text);
    // The trimmed piece ends in the underscore, so dropping one character removes it and the
    // second trim takes the blank before it.
    if (more) piece = Trimmed(piece.substr(0, piece.size() - 1));
    if (!out.empty()) out += ' ';
    out += piece;
    if (!more || (!block && decl->extentEnd.line == line)) break;
  }
  return out;
}

std::string BinderIndex::UriOf(std::int32_t component) const {
  return UriOfPath(CanonicalPath(files_[static_cast<size_t>(component)]->path));
}

// Both ends lie on the same line. The 1-based file line becomes 0-based, with a place that has no
// line clamped to 0, and columns are converted against the line's text because the client's
// character offsets depend on the encoding.
json BinderIndex::RangeOf(std::int32_t component, const binder::Place& place, std::int32_t length,
                          PositionEncoding encoding) const {
  const std::string_view text = LineText(component, place);
  const int line = std::max(0, place.fileLine - 1);
  return json{{"start", {{"line", line}, {"character", CharacterOfColumn(text, place.column, encoding)}}},
              {"end", {{"line", line}, {"character", CharacterOfColumn(text, place.column + length, encoding)}}}};
}

json BinderIndex::LocationOf(std::int32_t component, const binder::Place& place, std::int32_t length,
                             PositionEncoding encoding) const {
  return json{{"uri", UriOf(component)}, {"range", RangeOf(component, place, length, encoding)}};
}

// Gives JSON null when there is nothing to jump to: an unknown id, a declaration outside the
// components, or one without a line in its file.
json BinderIndex::LocationOf(DeclId id, PositionEncoding encoding) const {
  const binder::Declaration* decl = binder_->Result().Find(id);
  if (!decl || id.component < 0 || decl->place.fileLine <= 0) return nullptr;
  return LocationOf(id.component, decl->place, NameLength(*decl), encoding);
}

}  // namespace lsp

