// The diagnostics from binding on the generated 400,000-line project: what the rules need
// from the whole binding (one pass over its references), every file's diagnostics as the
// server publishes them, and one file's after an edit.

#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/generated_project.h"
#include "lsp/binder_index.h"
#include "lsp/binding_diagnostics.h"
#include "lsp/reference_index.h"

namespace {

constexpr int kLines = 400000;

const lsp::BinderIndex& Index() {
  static const std::unique_ptr<lsp::BinderIndex> index = [] {
    std::string error;
    auto analysed = lsp::AnalyseProjectFile(bench::ProjectFile(kLines).string(), host::ReadOptions{}, 6, error);
    if (!analysed) throw std::runtime_error(error);
    return std::make_unique<lsp::BinderIndex>(
        std::vector<std::shared_ptr<const lsp::ProjectState>>{lsp::StateOf(std::move(analysed))}, 6);
  }();
  return *index;
}

std::set<std::string> AllFiles() {
  std::set<std::string> keys;
  for (std::int32_t c = 0; c < static_cast<std::int32_t>(Index().Symbols().components.size()); ++c) keys.insert(Index().KeyOf(c));
  return keys;
}

void BM_BindingDiagnosticsWholeBinding(benchmark::State& state) {
  const std::set<std::string> keys = AllFiles();
  size_t count = 0;
  for (auto _ : state) {
    const lsp::BindingDiagnostics diagnostics(Index());
    count = 0;
    for (const auto& [key, list] : diagnostics.Json(keys, lsp::PositionEncoding::kUtf16)) count += list.size();
  }
  state.counters["files"] = static_cast<double>(keys.size());
  state.counters["diagnostics"] = static_cast<double>(count);
}
BENCHMARK(BM_BindingDiagnosticsWholeBinding)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BindingDiagnosticsLooseNames(benchmark::State& state) {
  Index();
  for (auto _ : state) benchmark::DoNotOptimize(lsp::BindingDiagnostics(Index()));
}
BENCHMARK(BM_BindingDiagnosticsLooseNames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BindingDiagnosticsOneFileAndWhatItTouches(benchmark::State& state) {
  const lsp::BindingDiagnostics diagnostics(Index());
  size_t touched = 0;
  for (auto _ : state) {
    const std::set<std::int32_t> components = lsp::ComponentsTouchedBy(Index(), {3});
    touched = components.size();
    for (std::int32_t c : components) benchmark::DoNotOptimize(diagnostics.Json(Index().KeyOf(c), lsp::PositionEncoding::kUtf16));
  }
  state.counters["touched"] = static_cast<double>(touched);
}
BENCHMARK(BM_BindingDiagnosticsOneFileAndWhatItTouches)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BindingDiagnosticsOfOnly(benchmark::State& state) {
  const lsp::BindingDiagnostics diagnostics(Index());
  for (auto _ : state) {
    for (std::int32_t c = 0; c < static_cast<std::int32_t>(Index().Symbols().components.size()); ++c) benchmark::DoNotOptimize(diagnostics.Of(c));
  }
}
BENCHMARK(BM_BindingDiagnosticsOfOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
}
