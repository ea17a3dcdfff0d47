// The binder: declarations read per component (in parallel), the project's names put
// together, then every statement's names bound per component (in parallel).

#include "binder/binder.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>

#include "binder/binder_impl.h"
#include "host/project_file.h"
#include "host/source_file.h"
#include "platform/path.h"

namespace binder {

// Runs work(i) once for each i below count and returns only when all are done. The calling thread
// works too: with count 5 and threads 8, n is 5, so four helpers start. Indexes are handed out in
// no fixed relation to threads, so work(i) may write only what belongs to i.
void ParallelFor(size_t count, int threads, const std::function<void(size_t)>& work) {
  const size_t n = std::min(count, static_cast<size_t>(std::max(1, threads)));
  if (n <= 1) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<size_t> next{0};
  auto run = [&] {
    // Each fetch of the counter claims one index, so a slow item holds up one thread while the
    // others go on. A thread ends on its first index at or past count.
    for (size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::thread> helpers;
  try {
    for (size_t t = 1; t < n; ++t) helpers.emplace_back(run);
  } catch (const std::system_error&) {
    // No more threads: the ones started and this one do the work.
  }
  run();
  // The helpers use next and work by reference, so they must end before this frame does.
  for (std::thread& helper : helpers) helper.join();
}

// The Binder.

Binder::Binder(std::vector<ProjectInput> projects, int threads) : impl_(std::make_unique<Impl>()) {
  Impl& b = *impl_;
  b.threads = std::max(1, threads);
  // Filled locally because b.projs holds it as const once it is complete.
  std::vector<ProjState> projs(projects.size());
  for (size_t pi = 0; pi < projects.size(); ++pi) {
    ProjectInput& in = projects[pi];
    ProjectSymbols ps;
    ps.name = in.name;
    ps.filePath = in.filePath;
    ps.type = in.type;
    ps.declaration.name = in.name;
    ps.declaration.kind = DeclKind::kProject;
    ps.declaration.scope = Scope::kProject;
    b.symbols.projects.push_back(std::move(ps));
    b.constants.push_back(in.constants);
    b.outsideLibraries.push_back(in.outsideLibraries);
    // Components of all projects go into one flat list, and symbols.components and comps grow
    // together, so one index means the same component in both. With projects of 3 and 2
    // components, the second project's are 3 and 4, with project 1.
    for (ComponentInput& comp : in.components) {
      ComponentSymbols cs;
      cs.name = comp.name;
      cs.type = comp.type;
      cs.project = static_cast<int>(pi);
      cs.filePath = comp.filePath;
      b.symbols.components.push_back(std::move(cs));
      CompState st;
      // The move comes last: the name, type and path above are copied out of comp first.
      st.input = std::move(comp);
      st.project = static_cast<int>(pi);
      b.comps.push_back(std::move(st));
    }
  }
  // References between the projects: by the file each names.
  namespace fs = std::filesystem;
  // The file system decides first, so two spellings of or links to one file match. If it can't
  // tell, for instance because a file is missing, the normalized paths are compared as text:
  // "a/../P.vbp" equals "P.vbp".
  auto same = [](const std::string& a, const std::string& b2) {
    std::error_code ec;
    const fs::path pa = platform::PathFromUtf8(a), pb = platform::PathFromUtf8(b2);
    if (fs::equivalent(pa, pb, ec) && !ec) return true;
    return pa.lexically_normal() == pb.lexically_normal();
  };
  for (size_t pi = 0; pi < projects.size(); ++pi) {
    for (const std::string& file : projects[pi].referencedFiles) {
      for (size_t other = 0; other < projects.size(); ++other) {
        if (other != pi && same(file, projects[other].filePath)) {
          projs[pi].refs.push_back(static_cast<int>(other));
          b.symbols.projects[pi].references.push_back(static_cast<int>(other));
        }
      }
    }
  }
  // Constant from here on, so a copied Impl can share the list instead of duplicating it.
  b.projs = std::make_shared<const std::vector<ProjState>>(std::move(projs));
  const size_t n = b.comps.size();
  // Each phase needs the one before it finished for all components: the declarations are read, the
  // project tables are built from them on one thread, types are resolved against those tables, and
  // only then are statements bound.
  ParallelFor(n, b.threads, [&](size_t ci) { b.ReadComponent(static_cast<int>(ci)); });
  b.BuildProjects();
  ParallelFor(n, b.threads, [&](size_t ci) {
    b.ResolveModuleTypes(static_cast<int>(ci));
    b.comps.Edit(ci).signature = b.Signature(static_cast<int>(ci));
  });
  ParallelFor(n, b.threads, [&](size_t ci) { b.BindComponent(static_cast<int>(ci)); });
  // A pass of its own, so that no component is still being bound when pending results are taken.
  ParallelFor(n, b.threads, [&](size_t ci) { b.TakePending(static_cast<int>(ci)); });
}

Binder::~Binder() = default;

const Symbols& Binder::Result() const { return impl_->symbols; }

Binder::Binder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<Binder> Binder::Fork() const {
  // The copy shares its component entries with this Binder until one side calls Edit on an entry,
  // which gives that side its own.
  return std::unique_ptr<Binder>(new Binder(std::make_unique<Impl>(*impl_)));
}

// The index must be valid; unlike Update, this does no range check.
const ComponentInput& Binder::Input(int component) const {
  return impl_->comps[static_cast<size_t>(component)].input;
}

// Returns how many components were bound again: 0 for a bad index or an unchanged text. Only the
// pointer is kept, so the text must outlive its use here, including the comparison made by the
// next Update.
int Binder::Update(int component, const host::CodeText* code) {
  if (component < 0 || static_cast<size_t>(component) >= impl_->comps.size()) return 0;
  ComponentInput input = impl_->comps[static_cast<size_t>(component)].input;
  input.code = code;
  std::vector<ComponentChange> changes;
  changes.push_back(ComponentChange{component, std::move(input)});
  return static_cast<int>(Update(std::move(changes)).size());
}

// Reads the changed components again and binds them, plus those others that their changed
// signatures can affect; returns the indexes bound, ascending. Each component may appear only once
// in changes, since every entry is read on its own, possibly in parallel.
std::vector<int> Binder::Update(std::vector<ComponentChange> changes) {
  Impl& b = *impl_;
  std::erase_if(changes, [&](const ComponentChange& c) {
    return c.component < 0 || static_cast<size_t>(c.component) >= b.comps.size();
  });
  // An input that reads as the one before (the same text elsewhere, after a whole read)
  // only takes its place.
  std::erase_if(changes, [&](ComponentChange& c) {
    const ComponentInput& now = b.comps[static_cast<size_t>(c.component)].input;
    // An empty name stands for "keep the present one" and so is no difference.
    if (!c.input.name.empty() && c.input.name != now.name) return false;
    if (c.input.type != now.type || c.input.filePath != now.filePath || c.input.header != now.header ||
        c.input.headerLines != now.headerLines || c.input.attributes.size() != now.attributes.size() ||
        (c.input.code == nullptr) != (now.code == nullptr)) {
      return false;
    }
    for (size_t a = 0; a < now.attributes.size(); ++a) {
      const auto& x = c.input.attributes[a];
      const auto& y = now.attributes[a];
      if (x.afterCodeLine != y.afterCodeLine || x.fileLine != y.fileLine || x.text != y.text) return false;
    }
    // The same pointer counts as the same text without a look at its lines, so an edited text has
    // to arrive as another CodeText.
    if (c.input.code && c.input.code != now.code) {
      if (c.input.code->LineCount() != now.code->LineCount()) return false;
      for (int l = 1; l <= now.code->LineCount(); ++l) {
        if (c.input.code->Line(l) != now.code->Line(l)) return false;
      }
    }
    b.comps.Edit(static_cast<size_t>(c.component)).input.code = c.input.code;
    return true;
  });
  if (changes.empty()) return {};
  std::vector<bool> changed(b.comps.size(), false);
  for (const ComponentChange& c : changes) changed[static_cast<size_t>(c.component)] = true;
  // What other modules can name of the changed ones, before and after: the component, its
  // public members, its controls.
  std::vector<std::uint64_t> names;
  // Called before and after the reading, so a public Foo renamed to Bar puts both names in the
  // list: users of Foo must lose it, and modules that mention Bar may now find it.
  auto collect = [&](int component) {
    const CompState& c = b.comps[static_cast<size_t>(component)];
    const auto& decls = b.symbols.components[static_cast<size_t>(component)].declarations;
    for (int k = 0; k < c.moduleLevel; ++k) {
      const Declaration& d = decls[static_cast<size_t>(k)];
      if (k == 0 || d.scope != Scope::kPrivate) names.push_back(NameHash(Fold(d.name)));
    }
  };
  std::vector<std::uint64_t> before;
  for (ComponentChange& change : changes) {
    const int ci = change.component;
    collect(ci);
    // Kept in step with changes, so before[k] is the old signature of changes[k]; it must be taken
    // before the component is read again.
    before.push_back(b.comps[static_cast<size_t>(ci)].signature);
    // Made this Binder's own before any thread reads another's.
    CompState& c = b.comps.Edit(static_cast<size_t>(ci));
    ComponentSymbols& cs = b.symbols.components.Edit(static_cast<size_t>(ci));
    if (change.input.name.empty()) change.input.name = cs.name;
    cs.name = change.input.name;
    cs.type = change.input.type;
    cs.filePath = change.input.filePath;
    c.input = std::move(change.input);
  }
  ParallelFor(changes.size(), b.threads, [&](size_t k) { b.ReadComponent(changes[k].component); });
  bool signatures = false;
  for (size_t k = 0; k < changes.size(); ++k) {
    const int ci = changes[k].component;
    collect(ci);
    b.ResolveModuleTypes(ci);
    CompState& c = b.comps.Edit(static_cast<size_t>(ci));
    c.signature = b.Signature(ci);
    // If every signature stays as it was, as after an edit that shows nothing outside, the other
    // components keep their bindings and the whole block below is skipped.
    signatures = signatures || c.signature != before[k];
  }
  std::vector<int> rebind;
  for (const ComponentChange& c : changes) rebind.push_back(c.component);
  if (signatures) {
    b.BuildProjects();
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // Chars and not vector<bool>: threads write neighbouring elements below, and packed bits would
    // share a byte.
    std::vector<char> retyped(b.comps.size(), 0);
    // Only those whose types come out otherwise are written (and so copied from a fork).
    for (size_t ci = 0; ci < b.comps.size(); ++ci) {
      if (changed[ci]) {
        // Their first resolution ran against the project tables from before BuildProjects, so it
        // is repeated against the new ones.
        b.ResolveModuleTypes(static_cast<int>(ci));
        b.comps.Edit(ci).signature = b.Signature(static_cast<int>(ci));
      }
    }
    // Each thread fills only its own slot here and merely reads comps; the Edit calls follow on
    // one thread.
    std::vector<std::vector<TypeRef>> types(b.comps.size());
    std::vector<std::vector<int>> interfaces(b.comps.size());
    ParallelFor(b.comps.size(), b.threads, [&](size_t ci) {
      if (changed[ci]) return;
      b.ModuleTypes(static_cast<int>(ci), types[ci], interfaces[ci]);
      // The module's own declarations (the binding resolves the locals' again).
      const CompState& c = b.comps[ci];
      const size_t own = static_cast<size_t>(c.moduleLevel);
      // The sizes are checked first, so the comparison can't run past either list.
      const bool same = types[ci].size() >= own && c.types.size() >= own &&
                        std::equal(types[ci].begin(), types[ci].begin() + static_cast<std::ptrdiff_t>(own), c.types.begin());
      retyped[ci] = !same || interfaces[ci] != c.implementsComps ? 1 : 0;
    });
    for (size_t ci = 0; ci < b.comps.size(); ++ci) {
      if (retyped[ci] == 0) continue;
      CompState& c = b.comps.Edit(ci);
      c.types = std::move(types[ci]);
      c.implementsComps = std::move(interfaces[ci]);
    }
    for (size_t ci = 0; ci < b.comps.size(); ++ci) {
      if (changed[ci]) continue;
      const auto& used = b.comps[ci].usedNames;
      // Names are compared by hash in usedNames, which must be sorted for the search. Two names
      // with one hash can only cause a needless binding, not a missed one.
      const bool depends = retyped[ci] != 0 || std::any_of(names.begin(), names.end(), [&](std::uint64_t h) {
        return std::binary_search(used.begin(), used.end(), h);
      });
      if (depends) rebind.push_back(static_cast<int>(ci));
    }
  }
  // Changed components were skipped in the loop above, so none is listed twice.
  std::sort(rebind.begin(), rebind.end());
  for (const int ci : rebind) {
    // This Binder's own, and what the last binding declared let go of, before any thread
    // binds: the others read their declarations' lists (not what binding adds to them).
    CompState& c = b.comps.Edit(static_cast<size_t>(ci));
    ComponentSymbols& cs = b.symbols.components.Edit(static_cast<size_t>(ci));
    // With a pass1Count of 40 and 52 declarations after the last binding, 12 are dropped;
    // otherwise the next binding would append to them. The types are cut to the same length to
    // stay parallel.
    cs.declarations.resize(static_cast<size_t>(c.pass1Count));
    c.types.resize(static_cast<size_t>(c.pass1Count));
  }
  ParallelFor(rebind.size(), b.threads, [&](size_t k) { b.BindComponent(rebind[k]); });
  for (const int ci : rebind) b.TakePending(ci);
  return rebind;
}

int DefaultThreads() {
  // The library returns 0 when it can't tell the number.
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

// Its inputs from the projects read.

std::vector<ProjectInput> InputsFromRead(const host::ReadResult& read) {
  // A project whose file can't be read or parsed here still gets its entry with name, path and
  // components; it only lacks what the file would add.
  std::vector<ProjectInput> out;
  for (const auto& project : read.projects) {
    ProjectInput in;
    in.name = project->Name();
    in.filePath = project->FilePath();
    const auto codec = host::AnsiCodec::Get(project->CodePage());
    std::string bytes, error;
    host::VbpFile vbp;
    // Files are read up to a limit of 16 MiB (16 << 20 bytes).
    if (codec && host::ReadFileBytes(project->FilePath(), 16u << 20, bytes, error) &&
        host::ParseVbp(bytes, project->FilePath(), *codec, vbp, error)) {
      in.constants = ParseCondComp(vbp.condComp);
      in.type = vbp.type;
      for (const std::string& lib : vbp.typeLibraries) {
        std::string folded = Fold(lib);
        const bool own = folded.find("stdole2.tlb") != std::string::npos || folded.find("stdole32.tlb") != std::string::npos;
        // One library other than these two is enough to set the flag for the project.
        if (!own) in.outsideLibraries = true;
      }
      const std::string baseDir =
          platform::Utf8FromPath(platform::PathFromUtf8(project->FilePath()).parent_path());
      for (const host::VbpEntry& ref : vbp.projectReferences) {
        // A reference that can't be resolved to a path is left out.
        if (auto resolved = host::ResolveProjectPath(baseDir, ref.path, ref.rawPath)) {
          in.referencedFiles.push_back(*resolved);
        }
      }
    }
    const host::FileComponents& comps = project->Components();
    // Item counts from 1.
    for (int i = 1; i <= comps.Count(); ++i) {
      const host::FileComponent& fc = comps.Item(i);
      ComponentInput ci;
      ci.name = fc.Name();
      ci.type = fc.Type();
      ci.filePath = fc.FilePath();
      if (const host::SourceFile* src = fc.Source()) {
        auto decode = [&](std::string_view b2) {
          // With a byte order mark the bytes are UTF-8 already; otherwise they are converted from
          // the file's code page.
          return src->HasUtf8Bom() ? std::string(b2) : src->Codec().Decode(b2);
        };
        ci.header = decode(src->HeaderBytes());
        ci.headerLines = src->HeaderLineCount();
        for (const host::AttributeLine& a : src->Attributes()) {
          ci.attributes.push_back({a.afterCodeLine, a.fileLine, decode(a.bytes)});
        }
      }
      // Points into the project that was read, so that project must stay alive as long as the
      // input is used.
      if (const host::FileCodeModule* m = fc.Module()) ci.code = &m->Text();
      in.components.push_back(std::move(ci));
    }
    out.push_back(std::move(in));
  }
  return out;
}

}  // namespace binder
