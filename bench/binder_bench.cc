// The binder on the generated projects: binding the whole 400,000-line project on all
// cores, and binding anew after one module changes (a change inside a procedure, and a
// new public declaration that other modules may name). The memory counters compare the
// process's resident memory after reading the project with the growth that binding adds.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/generated_project.h"
#include "binder/binder.h"
#include "host/project_reader.h"

namespace {

long ResidentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

struct Loaded {
  host::ReadResult read;
  long readMb = 0;
  explicit Loaded(int lines) {
    host::ReadOptions options;
    options.keepFileBytes = false;
    read = host::ReadProjectFile(bench::ProjectFile(lines).string(), options);
    readMb = ResidentMb();
  }
};

Loaded& Project(int lines) {
  static std::map<int, std::unique_ptr<Loaded>> loaded;
  auto& slot = loaded[lines];
  if (!slot) slot = std::make_unique<Loaded>(lines);
  return *slot;
}

void BM_BindProject(benchmark::State& state) {
  Loaded& p = Project(static_cast<int>(state.range(0)));
  const int threads = state.range(1) == 0 ? binder::DefaultThreads() : static_cast<int>(state.range(1));
  size_t references = 0;
  long grownMb = 0;
  for (auto _ : state) {
    const long before = ResidentMb();
    const binder::Binder b(binder::InputsFromRead(p.read), threads);
    grownMb = std::max(grownMb, ResidentMb() - before);
    references = 0;
    for (const auto& c : b.Result().components) references += c.references.size();
    benchmark::DoNotOptimize(references);
  }
  state.counters["threads"] = threads;
  state.counters["references"] = static_cast<double>(references);
  state.counters["readMB"] = static_cast<double>(p.readMb);
  state.counters["bindGrowthMB"] = static_cast<double>(grownMb);
}
BENCHMARK(BM_BindProject)->Args({400000, 0})->Args({400000, 1})->Args({40000, 0})->Unit(benchmark::kMillisecond);

/// A copy of a module's code with one line changed or added.
host::CodeText Changed(const host::CodeText& text, bool newDeclaration) {
  host::CodeText out;
  for (int line = 1; line <= text.LineCount(); ++line) {
    out.AddLine(text.Line(line));
    if (line == 3 && newDeclaration) out.AddLine("Public gAddedByTheBenchmark As Long");
  }
  if (!newDeclaration) out.AddLine("' a comment added at the end");
  return out;
}

void BM_RebindOneModule(benchmark::State& state) {
  Loaded& p = Project(400000);
  const bool newDeclaration = state.range(0) != 0;
  binder::Binder b(binder::InputsFromRead(p.read), binder::DefaultThreads());
  const int component = 7;  // a module
  const host::CodeText& original = p.read.projects[0]->Components().Item(component + 1).Module()->Text();
  const host::CodeText changed = Changed(original, newDeclaration);
  bool flip = false;
  int bound = 0;
  for (auto _ : state) {
    flip = !flip;
    bound = b.Update(component, flip ? &changed : &original);
    benchmark::DoNotOptimize(bound);
  }
  state.counters["componentsBound"] = bound;
}
BENCHMARK(BM_RebindOneModule)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
