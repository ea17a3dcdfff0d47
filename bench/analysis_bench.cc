// The whole headless run (read the project's files, build the code modules and their
// word indexes, analyse, write the listing) on generated projects that look like real
// ones: modules, classes and forms of about 400 lines with 20 members each, procedures
// with locals, comments and strings, calls within the component and across components.
// The baseline runs the same analysis over a plain-scan Find.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/headless_view.h"
#include "analysis/project_analysis.h"
#include "host/plain_find.h"
#include "host/project_reader.h"
#include "listing/listing.h"
#include "shared/mplixo.h"

namespace {

namespace fs = std::filesystem;

const char* const kNouns[] = {"Order", "Customer", "Invoice", "Price", "Total", "Account", "Item",
                              "Stock", "Report", "Record", "Field", "Buffer", "Record", "Tax",
                              "Address", "Payment"};
const char* const kVerbs[] = {"Get", "Set", "Load", "Save", "Calc", "Find", "Update", "Check",
                              "Format", "Parse", "Show", "Clear", "Post", "Print"};

constexpr int kMembersPerComponent = 20;
constexpr int kLinesPerComponent = 400;

struct ComponentPlan {
  std::string name;
  std::string file;
  int kind;  // 0 module, 1 class, 2 form
  std::vector<std::string> publicProcedures;
  std::string publicVariable;
  std::string publicConstant;
};

class ProjectWriter {
 public:
  explicit ProjectWriter(int lines) : rng_(4711u + static_cast<unsigned>(lines)) {
    const int count = std::max(1, lines / kLinesPerComponent);
    for (int k = 0; k < count; ++k) {
      ComponentPlan plan;
      plan.kind = k % 10 < 6 ? 0 : k % 10 < 9 ? 1 : 2;
      const std::string noun = kNouns[k % 16];
      plan.name = (plan.kind == 0 ? "m" : plan.kind == 1 ? "c" : "frm") + noun + std::to_string(k);
      plan.file = plan.name + (plan.kind == 0 ? ".bas" : plan.kind == 1 ? ".cls" : ".frm");
      for (int p = 0; p < 8; ++p) {
        plan.publicProcedures.push_back(std::string(kVerbs[(k + p) % 14]) + kNouns[(k * 7 + p) % 16] +
                                        std::to_string(k));
      }
      plan.publicVariable = "g" + noun + "Count" + std::to_string(k);
      plan.publicConstant = "MAX_" + std::string(kNouns[(k + 3) % 16]) + "_" + std::to_string(k);
      for (char& c : plan.publicConstant) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      plans_.push_back(std::move(plan));
    }
  }

  /// Writes P.vbp and the component files into `dir`; returns the number of code lines.
  long Write(const fs::path& dir) {
    fs::create_directories(dir);
    std::ofstream vbp(dir / "P.vbp", std::ios::binary);
    vbp << "Type=Exe\r\n";
    long lines = 0;
    for (size_t k = 0; k < plans_.size(); ++k) {
      const ComponentPlan& plan = plans_[k];
      if (plan.kind == 0) vbp << "Module=" << plan.name << "; " << plan.file << "\r\n";
      if (plan.kind == 1) vbp << "Class=" << plan.name << "; " << plan.file << "\r\n";
      if (plan.kind == 2) vbp << "Form=" << plan.file << "\r\n";
      std::ofstream out(dir / plan.file, std::ios::binary);
      out << Component(k, lines);
    }
    vbp << "Name=\"Generated\"\r\n";
    return lines;
  }

 private:
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  const ComponentPlan& Other(size_t self) {
    if (plans_.size() == 1) return plans_[0];
    size_t k;
    do k = static_cast<size_t>(Int(0, static_cast<int>(plans_.size()) - 1)); while (k == self);
    return plans_[k];
  }

  std::string Component(size_t k, long& lineCount) {
    const ComponentPlan& plan = plans_[k];
    std::string header;
    if (plan.kind == 2) {
      header = "VERSION 5.00\r\nBegin VB.Form " + plan.name +
               " \r\n   Caption         =   \"" + plan.name +
               "\"\r\n   Begin VB.CommandButton cmdOK \r\n      Caption         =   \"OK\"\r\n"
               "   End\r\nEnd\r\n";
    } else if (plan.kind == 1) {
      header = "VERSION 1.0 CLASS\r\nBEGIN\r\n  MultiUse = -1  'True\r\nEND\r\n";
    }
    header += "Attribute VB_Name = \"" + plan.name + "\"\r\n";
    if (plan.kind != 0) header += "Attribute VB_GlobalNameSpace = False\r\nAttribute VB_Creatable = True\r\n";

    std::vector<std::string> code;
    // Declarations: 3 private variables, 1 public variable, 2 constants (6 members).
    code.push_back("Option Explicit");
    code.push_back("' " + plan.name + ": keeps the " + kNouns[k % 16] + " records of the ledger.");
    code.push_back("Private m_lngCount As Long");
    code.push_back("Private m_strName As String, m_dblRate As Double");
    code.push_back("Public " + plan.publicVariable + " As Long");
    code.push_back("Private Const MAX_ITEMS As Long = 100");
    code.push_back("Public Const " + plan.publicConstant + " As Long = " + std::to_string(Int(1, 999)));
    code.push_back("");

    // 14 procedures: the 8 public ones and 6 private helpers.
    std::vector<std::string> privates;
    for (int p = 0; p < 6; ++p) privates.push_back(std::string(kVerbs[(p * 5 + 1) % 14]) + "Helper" + std::to_string(p));
    const int bodyLines = (kLinesPerComponent - 8) / 14 - 5;
    for (int p = 0; p < 14; ++p) {
      const bool isPublic = p < 8;
      const std::string& name = isPublic ? plan.publicProcedures[static_cast<size_t>(p)] : privates[static_cast<size_t>(p - 8)];
      const bool isFunction = p % 2 == 0;
      const std::string kw = isFunction ? "Function" : "Sub";
      code.push_back(std::string(isPublic ? "Public " : "Private ") + kw + " " + name +
                     "(ByVal lngIndex As Long)" + (isFunction ? " As Long" : ""));
      code.push_back("    Dim lngValue As Long, strText As String");
      code.push_back("    ' " + std::string(kVerbs[Int(0, 13)]) + " the " + kNouns[Int(0, 15)] + " of the current record.");
      for (int b = 0; b < bodyLines; ++b) {
        switch (Int(0, 9)) {
          case 0:
            code.push_back("    m_lngCount = m_lngCount + lngIndex");
            break;
          case 1:
            code.push_back("    lngValue = " + privates[static_cast<size_t>(Int(0, 5))] + "(lngIndex) + MAX_ITEMS");
            break;
          case 2: {
            const ComponentPlan& other = Other(k);
            if (other.kind == 0) {
              code.push_back("    lngValue = " + other.name + "." +
                             other.publicProcedures[static_cast<size_t>(Int(0, 7))] + "(lngValue)");
            } else {
              code.push_back("    lngValue = lngValue + " + other.publicConstant);
            }
            break;
          }
          case 3:
            code.push_back("    strText = \"Total of \" & m_strName & \": \" & CStr(lngValue)  ' for the log");
            break;
          case 4:
            code.push_back("    If lngValue > MAX_ITEMS Then m_dblRate = m_dblRate * 1.5");
            break;
          case 5: {
            const ComponentPlan& other = Other(k);
            code.push_back("    " + other.publicVariable + " = " + other.publicVariable + " + 1");
            break;
          }
          case 6:
            code.push_back("    Call " + plan.publicProcedures[static_cast<size_t>(Int(0, 7))] + "(lngIndex - 1)");
            break;
          case 7:
            code.push_back("    For lngValue = 1 To lngIndex: strText = strText & \",\": Next");
            break;
          case 8:
            code.push_back("    ' The " + std::string(kNouns[Int(0, 15)]) + " stays as it is.");
            break;
          default:
            code.push_back("    lngValue = lngValue * " + std::to_string(Int(2, 99)) + " + m_lngCount");
            break;
        }
      }
      if (isFunction) code.push_back("    " + name + " = lngValue");
      code.push_back("End " + kw);
      code.push_back("");
    }
    lineCount += static_cast<long>(code.size());
    std::string text = header;
    for (const std::string& line : code) {
      text += line;
      text += "\r\n";
    }
    return text;
  }

  std::mt19937 rng_;
  std::vector<ComponentPlan> plans_;
};

/// The generated project of about `lines` code lines, written once per process.
const fs::path& ProjectFile(int lines) {
  static std::map<int, fs::path> files;
  auto it = files.find(lines);
  if (it != files.end()) return it->second;
  const fs::path dir = fs::temp_directory_path() /
                       ("plixo-bench-" + std::to_string(::getpid()) + "-" + std::to_string(lines));
  ProjectWriter(lines).Write(dir);
  return files.emplace(lines, dir / "P.vbp").first->second;
}

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ec)) {
      if (entry.path().filename().string().rfind("plixo-bench-" + std::to_string(::getpid()) + "-", 0) == 0) {
        fs::remove_all(entry.path(), ec);
      }
    }
  }
} cleanup;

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
/// (else the machine's cores). The counters readMs,
/// analyseMs, listingMs and freeMs split the last iteration's time (freeMs: letting go of
/// the tree, the listing and the project).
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
      auto result = std::make_unique<host::ReadResult>(host::ReadProjectFile(path));
      if (!result->ok()) {
        state.SkipWithError(result->error.c_str());
        return;
      }
      read = Clock::now();
      auto view = std::make_unique<plixo::HeadlessView>();
      plixo::HeadlessVBE vbe(result->ActiveProject());
      plixo::ProjectAnalysis analysis;
      analysis.AnalyseProject(vbe, *view);
      analysed = Clock::now();
      std::string listing = plixo::ListingText(view->Tree(), plixo::kVersion, analysis.Threads());
      benchmark::DoNotOptimize(listing.data());
      listed = Clock::now();
      state.PauseTiming();
      Count(state, *view, *result->ActiveProject(), listing.size());
      state.ResumeTiming();
    }
    const Clock::time_point freed = Clock::now();
    state.counters["readMs"] = ms(start, read);
    state.counters["analyseMs"] = ms(read, analysed);
    state.counters["listingMs"] = ms(analysed, listed);
    state.counters["freeMs"] = ms(listed, freed);
  }
}
BENCHMARK(BM_WholeRun)->Arg(10000)->Arg(100000)->Arg(400000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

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
