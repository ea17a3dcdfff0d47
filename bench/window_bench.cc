// The reference window on a generated tree of about a million nodes: showing it, Expand all,
// Collapse all, a Find that misses, and a copy of the listing. And the analysis of a
// generated project into the window, against the same analysis without one.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>

#include "analysis/headless_view.h"
#include "analysis/project_analysis.h"
#include "bench/generated_project.h"
#include "host/project_reader.h"
#include "shared/mplixo.h"
#include "window/qt/ffind.h"
#include "window/qt/fplixo.h"
#include "window/qt/screen_pointer.h"
#include "window/window_services.h"

namespace {

using plixo::fPlixo;

/// Answers every dialog at once; the find dialog is confirmed with `findText`.
class QuietServices : public plixo::WindowServices {
 public:
  QString findText;
  qsizetype clipboardSize = 0;
  std::optional<std::string> saveName;  // the save dialog's answer
  void Message(plixo::WindowHandle, const std::string&, const std::string&,
               plixo::MessageIcon) override {}
  std::optional<std::string> AskSaveFileName(plixo::WindowHandle,
                                             const plixo::SaveDialogSettings&) override {
    return saveName;
  }
  bool ClearClipboard() override { return true; }
  bool SetClipboardText(const std::string& text) override {
    clipboardSize = static_cast<qsizetype>(text.size());
    return true;
  }
  bool OpenUrl(const std::string&) override { return true; }
  void ShowAbout(plixo::WindowHandle, const plixo::AboutTexts&) override {}
  void RunModal(plixo::WindowHandle dialog) override {
    auto* find = static_cast<plixo::fFind*>(static_cast<QWidget*>(dialog));
    find->txFind()->setText(findText);
    find->btOK()->click();
  }
};

QApplication& App() {
  static int argc = 1;
  static char name[] = "window_bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  static QApplication app(argc, argv);
  return app;
}

/// 1 root + 100 components x (1 + 100 members x (1 + 99 references)) = 1,000,101 nodes.
void Generate(plixo::ReferenceTree& tree) {
  constexpr int kComponents = 100, kMembers = 100, kReferences = 99;
  tree.Clear();
  tree.Reserve(1'000'101);
  auto add = [&](const std::string& parent, std::string key, std::string text, bool sorted) {
    const plixo::NodeIndex i = tree.Add(parent, std::move(key), std::move(text));
    tree.SetSorted(i, sorted);
  };
  add("", "X0Root", "Generated (Project)", true);
  int member = 0, reference = 0;
  for (int c = 1; c <= kComponents; ++c) {
    const std::string ck = "C" + std::to_string(c);
    add("X0Root", ck, "Component" + std::to_string(c) + " (Module)", true);
    for (int m = 1; m <= kMembers; ++m) {
      const std::string mk = "M" + std::to_string(++member);
      add(ck, mk, "Member" + std::to_string(m) + " (Public)", true);
      for (int r = 1; r <= kReferences; ++r) {
        add(mk, "R" + std::to_string(++reference),
            "Component" + std::to_string(r) + ".Caller" + std::to_string(r) + " (L" +
                std::to_string(1000 + r) + " C0005)",
            false);
      }
    }
  }
}

struct Fixture {
  QuietServices services;
  fPlixo* window = nullptr;
  Fixture() {
    App();
    window = new fPlixo(&services);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    Generate(window->Tree());
  }
  ~Fixture() { delete window; }
};

void BM_ShowFilledTree(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    f.window->Tree();  // as the analysis leaves it: handed out and changed
    f.window->ShowWindow();
    f.window->Repaint();
    QCoreApplication::processEvents();
    state.PauseTiming();
    f.window->hide();
    state.ResumeTiming();
  }
  state.counters["nodes"] = f.window->Tree().Count();
}
BENCHMARK(BM_ShowFilledTree)->Unit(benchmark::kMillisecond)->Iterations(3);

/// Expand all, then Collapse all untimed; `face`: the tree's font, empty for the default.
void ExpandAll(benchmark::State& state, const std::string& face) {
  Fixture f;
  if (!face.empty()) f.window->SetTreeFontName(face);
  f.window->ShowWindow();
  f.window->Repaint();
  for (auto _ : state) {
    f.window->mnuExpand_Click();
    QCoreApplication::processEvents();
    state.PauseTiming();
    // The last member node (the parent of the last node) is open in the view.
    const plixo::ReferenceTree& tree = f.window->Tree();
    if (!f.window->tvwRef()->isExpanded(f.window->IndexOf(tree[tree.Count()].parent))) {
      state.SkipWithError("Expand all left a node closed");
    }
    f.window->mnuCollapse_Click();
    state.ResumeTiming();
  }
}
void BM_ExpandAll(benchmark::State& state) { ExpandAll(state, ""); }
BENCHMARK(BM_ExpandAll)->Unit(benchmark::kMillisecond)->Iterations(3);

/// In a proportional face the widest row is found by measuring texts one by one.
void BM_ExpandAllProportionalFace(benchmark::State& state) { ExpandAll(state, "Arial"); }
BENCHMARK(BM_ExpandAllProportionalFace)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CollapseAll(benchmark::State& state) {
  Fixture f;
  f.window->ShowWindow();
  f.window->Repaint();
  for (auto _ : state) {
    state.PauseTiming();
    f.window->mnuExpand_Click();
    state.ResumeTiming();
    f.window->mnuCollapse_Click();
    QCoreApplication::processEvents();
    state.PauseTiming();
    if (f.window->tvwRef()->indexBelow(f.window->IndexOf(1)).isValid()) {
      state.SkipWithError("Collapse all left more than the root visible");
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CollapseAll)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FindMiss(benchmark::State& state) {
  Fixture f;
  f.services.findText = "NoSuchName";
  f.window->ShowWindow();
  f.window->Repaint();
  for (auto _ : state) {
    mPlixo::FindPosition = 0;
    f.window->mnuFind_Click();
    if (mPlixo::FindPosition != 0) state.SkipWithError("the find should miss");
  }
}
BENCHMARK(BM_FindMiss)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CopyListing(benchmark::State& state) {
  Fixture f;
  f.window->ShowWindow();
  f.window->Repaint();
  for (auto _ : state) {
    f.window->mnuCopy_Click();
  }
  state.counters["bytes"] = static_cast<double>(f.services.clipboardSize);
}
BENCHMARK(BM_CopyListing)->Unit(benchmark::kMillisecond)->Iterations(3);

/// Save: the report composed with its progress shown and written to a file (the Win32
/// window's figure beside it comes from window/win32/fplixo_bench.cc).
void BM_SaveReport(benchmark::State& state) {
  Fixture f;
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "plixo_window_bench.rtf";
  f.services.saveName = file.string();
  f.window->ShowWindow();
  f.window->Repaint();
  for (auto _ : state) {
    f.window->mnuSave_Click();
  }
  std::error_code ignored;
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file, ignored));
  std::filesystem::remove(file, ignored);
}
BENCHMARK(BM_SaveReport)->Unit(benchmark::kMillisecond)->Iterations(3);

/// From the menu entry to the filled tree, less the reading of the project (the
/// environment has it open): the analysis into the window (its yields, the model kept
/// in step, the 333 ms pause, the first paint of the tree), against the analysis into a
/// view without a window (windowlessMs). Arg: the project's lines.
void BM_AnalyseIntoTheWindow(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  App();
  const host::ReadResult read = host::ReadProjectFile(bench::ProjectFile(static_cast<int>(state.range(0))).string());
  if (!read.ok()) {
    state.SkipWithError(read.error.c_str());
    return;
  }
  plixo::HeadlessVBE vbe(read.ActiveProject());
  QuietServices services;
  for (auto _ : state) {
    state.PauseTiming();
    const Clock::time_point before = Clock::now();
    {
      plixo::HeadlessView view;
      plixo::ProjectAnalysis analysis;
      analysis.AnalyseProject(vbe, view);
    }
    state.counters["windowlessMs"] = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
    auto* window = new fPlixo(&services);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    state.ResumeTiming();
    {
      plixo::ProjectAnalysis analysis;
      analysis.AnalyseProject(vbe, *window);
      QCoreApplication::processEvents();
    }
    state.PauseTiming();
    state.counters["nodes"] = window->Tree().Count();
    delete window;
    const Clock::time_point after = Clock::now();
    {
      plixo::HeadlessView view;
      plixo::ProjectAnalysis analysis;
      analysis.AnalyseProject(vbe, view);
    }
    state.counters["windowlessAfterMs"] = std::chrono::duration<double, std::milli>(Clock::now() - after).count();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AnalyseIntoTheWindow)->Arg(400000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
