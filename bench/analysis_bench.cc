// The whole headless run (read the project's files, build the code modules and their
// word indexes, analyse, write the listing) on generated projects that look like real
// ones: modules, classes and forms of about 400 lines with 20 members each, procedures
// with locals, comments and strings, calls within the component and across components.
// The baseline runs the same analysis over a plain-scan Find.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/headless_view.h"
#include "bench/generated_project.h"
#include "analysis/project_analysis.h"
#include "host/plain_find.h"
#include "host/project_reader.h"
#include "listing/listing.h"
#include "shared/mplixo.h"

namespace {

namespace fs = std::filesystem;

using bench::ProjectFile;


long PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// ---- the baseline: the same project, Find as a plain scan of the lines ----

class PlainScanModule : public vbide::CodeModule {
 public:
  explicit PlainScanModule(host::FileCodeModule& inner) : inner_(inner) {}
  int CountOfLines() const override { return inner_.CountOfLines(); }
  std::string Lines(int startLine, int count) const override { return inner_.Lines(startLine, count); }
  bool Find(const std::string& target, int& startLine, int& startColumn, int& endLine,
            int& endColumn, bool wholeWord, bool matchCase, bool) const override {
    return host::PlainFind(inner_.Text(), target, startLine, startColumn, endLine, endColumn,
                           wholeWord, matchCase);
  }
  std::string ProcOfLine(int line, int& kind) const override { return inner_.ProcOfLine(line, kind); }
  const vbide::Members& Members() const override { return inner_.Members(); }
  vbide::CodePane& CodePane() override { return inner_.CodePane(); }

 private:
  host::FileCodeModule& inner_;
};

class PlainScanComponent : public vbide::VBComponent {
 public:
  explicit PlainScanComponent(host::FileComponent& inner)
      : inner_(inner), module_(inner.Module() ? std::make_unique<PlainScanModule>(*inner.Module()) : nullptr) {}
  std::string Name() const override { return inner_.Name(); }
  int Type() const override { return inner_.Type(); }
  vbide::CodeModule& CodeModule() override {
    if (!module_) return inner_.CodeModule();  // throws
    return *module_;
  }

 private:
  host::FileComponent& inner_;
  std::unique_ptr<PlainScanModule> module_;
};

class PlainScanComponents : public vbide::VBComponents {
 public:
  explicit PlainScanComponents(host::FileComponents& inner) {
    for (int i = 1; i <= inner.Count(); ++i) items_.push_back(std::make_unique<PlainScanComponent>(inner.Item(i)));
  }
  int Count() const override { return static_cast<int>(items_.size()); }
  vbide::VBComponent& Item(int index) override { return *items_.at(static_cast<size_t>(index - 1)); }

 private:
  std::vector<std::unique_ptr<PlainScanComponent>> items_;
};

class PlainScanProject : public vbide::VBProject {
 public:
  explicit PlainScanProject(host::FileProject& inner) : inner_(inner), components_(inner.VBComponents()) {}
  std::string Name() const override { return inner_.Name(); }
  bool IsDirty() const override { return false; }
  vbide::VBComponents& VBComponents() override { return components_; }

 private:
  host::FileProject& inner_;
  PlainScanComponents components_;
};

void Count(benchmark::State& state, const plixo::HeadlessView& view, const host::FileProject& project,
           size_t listingBytes) {
  long lines = 0, members = 0;
  const host::FileComponents& components = project.Components();
  for (int i = 1; i <= components.Count(); ++i) {
    if (const host::FileCodeModule* m = components.Item(i).Module()) {
      lines += m->CountOfLines();
      members += m->Members().Count();
    }
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["components"] = components.Count();
  state.counters["members"] = static_cast<double>(members);
  state.counters["nodes"] = view.Tree().Count();
  state.counters["listingMB"] = static_cast<double>(listingBytes) / 1e6;
  state.counters["peakRssMB"] = static_cast<double>(PeakRssMb());
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
}

/// Read, index, analyse and list: the whole run of plixo-xref, on PLIXO_THREADS threads
/// (else the machine's cores). The time is that of reading to the end of the listing:
/// plixo-xref ends there without letting go of the tree and the project, which freeMs
/// gives apart. The counters readMs, analyseMs and listingMs split the last iteration's
/// time.
void BM_WholeRun(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
  };
  const std::string path = ProjectFile(static_cast<int>(state.range(0))).string();
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    Clock::time_point read, analysed, listed;
    {
      host::ReadOptions options;
      options.keepFileBytes = false;  // as plixo-xref
      auto result = std::make_unique<host::ReadResult>(host::ReadProjectFile(path, options));
      if (!result->ok()) {
        state.SkipWithError(result->error.c_str());
        return;
      }
      read = Clock::now();
      auto view = std::make_unique<plixo::HeadlessView>();
      plixo::HeadlessVBE vbe(result->ActiveProject());
      plixo::ProjectAnalysis analysis;
      analysis.SetRecordPlaces(false);  // as plixo-xref
      analysis.AnalyseProject(vbe, *view);
      analysed = Clock::now();
      // Written out in pieces as plixo-xref writes it (the pieces go nowhere here).
      size_t listingBytes = 0;
      plixo::WriteListing(view->Tree(), [&](std::string_view piece) {
        benchmark::DoNotOptimize(piece.data());
        listingBytes += piece.size();
      }, analysis.Threads());
      listed = Clock::now();
      state.PauseTiming();
      Count(state, *view, *result->ActiveProject(), listingBytes);
      state.ResumeTiming();
    }
    const Clock::time_point freed = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(listed - start).count());
    state.counters["readMs"] = ms(start, read);
    state.counters["analyseMs"] = ms(read, analysed);
    state.counters["listingMs"] = ms(analysed, listed);
    state.counters["freeMs"] = ms(listed, freed);
  }
}
BENCHMARK(BM_WholeRun)->Arg(10000)->Arg(100000)->Arg(400000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

/// Reading alone: the project's files, their code modules and word indexes.
void BM_Read(benchmark::State& state) {
  const std::string path = ProjectFile(static_cast<int>(state.range(0))).string();
  for (auto _ : state) {
    host::ReadResult read = host::ReadProjectFile(path);
    benchmark::DoNotOptimize(read.projects.data());
  }
}
BENCHMARK(BM_Read)->Arg(400000)->Unit(benchmark::kMillisecond);

/// The analysis alone over the modules' word index (the project read once). Args: lines,
/// and 1 to let the analysis scan the project for the names first (its default), 0 to
/// have every component searched for every name.
void BM_AnalyseIndexed(benchmark::State& state) {
  host::ReadResult read = host::ReadProjectFile(ProjectFile(static_cast<int>(state.range(0))).string());
  plixo::HeadlessView view;
  plixo::HeadlessVBE vbe(read.ActiveProject());
  plixo::ProjectAnalysis analysis;
  analysis.SetNameIndex(state.range(1) != 0);
  for (auto _ : state) analysis.AnalyseProject(vbe, view);
  Count(state, view, *read.ActiveProject(), 0);
}
BENCHMARK(BM_AnalyseIndexed)
    ->Args({10000, 1})->Args({100000, 1})->Args({400000, 1})->Args({1000000, 1})
    ->Args({10000, 0})->Args({100000, 0})
    ->Unit(benchmark::kMillisecond);

/// The baseline: the same analysis with Find as a plain scan of the lines. Args as above.
void BM_AnalysePlainScan(benchmark::State& state) {
  host::ReadResult read = host::ReadProjectFile(ProjectFile(static_cast<int>(state.range(0))).string());
  PlainScanProject project(*read.ActiveProject());
  plixo::HeadlessView view;
  plixo::HeadlessVBE vbe(&project);
  plixo::ProjectAnalysis analysis;
  analysis.SetNameIndex(state.range(1) != 0);
  for (auto _ : state) analysis.AnalyseProject(vbe, view);
  Count(state, view, *read.ActiveProject(), 0);
}
BENCHMARK(BM_AnalysePlainScan)
    ->Args({10000, 1})->Args({100000, 1})->Args({10000, 0})
    ->Unit(benchmark::kMillisecond)->Iterations(1);

/// The listing alone, from a finished tree.
void BM_Listing(benchmark::State& state) {
  host::ReadResult read = host::ReadProjectFile(ProjectFile(static_cast<int>(state.range(0))).string());
  plixo::HeadlessView view;
  plixo::HeadlessVBE vbe(read.ActiveProject());
  plixo::ProjectAnalysis analysis;
  analysis.AnalyseProject(vbe, view);
  for (auto _ : state) {
    const std::string listing = plixo::ListingText(view.Tree(), plixo::kVersion, analysis.Threads());
    benchmark::DoNotOptimize(listing.data());
  }
  state.counters["nodes"] = view.Tree().Count();
}
BENCHMARK(BM_Listing)->Arg(400000)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

/// A hostile shape: a module whose lines are 65,000 bytes long and each hold 16,248 uses
/// of one member name (so about 16,000 reference nodes per line). The cost must grow
/// with the number of uses, not with uses times the line's length. Arg: the lines.
void BM_ManyUsesOnALine(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const fs::path dir = fs::temp_directory_path() /
                       ("plixo-bench-" + std::to_string(::getpid()) + "-uses-" + std::to_string(lines));
  fs::create_directories(dir);
  {
    std::ofstream vbp(dir / "P.vbp", std::ios::binary);
    vbp << "Type=Exe\r\nModule=mUses; mUses.bas\r\nName=\"Uses\"\r\n";
    std::ofstream out(dir / "mUses.bas", std::ios::binary);
    out << "Attribute VB_Name = \"mUses\"\r\nPublic Foo As Long\r\nPublic Sub Main()\r\n";
    for (int l = 0; l < lines; ++l) {
      std::string line = "    Foo = Foo";
      while (line.size() + 4 < 65000) line += "+Foo";
      out << line << "\r\n";
    }
    out << "End Sub\r\n";
  }
  const std::string path = (dir / "P.vbp").string();
  host::ReadResult read = host::ReadProjectFile(path);
  if (!read.ok()) {
    state.SkipWithError(read.error.c_str());
    return;
  }
  for (auto _ : state) {
    plixo::HeadlessView view;
    plixo::HeadlessVBE vbe(read.ActiveProject());
    plixo::ProjectAnalysis analysis;
    analysis.AnalyseProject(vbe, view);
    state.counters["nodes"] = view.Tree().Count();
  }
  state.counters["uses/s"] = benchmark::Counter(static_cast<double>(lines) * 16248,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ManyUsesOnALine)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
