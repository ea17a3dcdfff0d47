// Building code modules (members, procedure map, word index) and answering Find, on
// generated modules that look like real ones: declarations, procedures with locals,
// comments, strings, calls between members.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "host/code_module.h"
#include "host/plain_find.h"

namespace {

// The random index bounds, 0 to 15 here and 0 to 11 for the verbs, are literals and must follow
// the table sizes.
const char* const kNouns[] = {"Item", "Count", "Name", "Value", "Index", "Total", "Buffer", "Key",
                              "Record", "Field", "Order", "Customer", "Price", "Text", "Flag", "Handle"};
const char* const kVerbs[] = {"Get", "Set", "Load", "Save", "Compute", "Find", "Update", "Check",
                              "Format", "Parse", "Show", "Clear"};

// Builds one module per object. Lines, names and the byte count accumulate and are not reset, so a
// second Write would return the first module's lines as well.
class ModuleWriter {
 public:
  ModuleWriter(unsigned seed, int moduleIndex) : rng_(seed), m_(moduleIndex) {}

  /// About `lines` code lines of one module.
  host::CodeText Write(int lines) {
    host::CodeText text;
    Add("Option Explicit");
    Add("' Module " + std::to_string(m_) + ": generated for measuring");
    // Two constants share one line, and the comma inside the string literal does not separate
    // declarations.
    Add("Private Const MAX_ITEMS As Long = 100, DEFAULT_NAME As String = \"item, default\"");
    Add("Private Declare Function GetTickCount Lib \"kernel32\" () As Long");
    Add("Public Declare Sub Sleep Lib \"kernel32\" (ByVal dwMilliseconds As Long)");
    // Gives 16 variables, two to a line; the index keeps their names distinct whatever nouns are
    // drawn.
    for (int i = 0; i < 8; ++i) {
      Add("Private m" + Noun() + std::to_string(i) + " As Long, m" + Noun() + "Text" +
          std::to_string(i) + " As String");
    }
    Add("Private WithEvents mTimer As Timer");
    Add("Public Event Changed(ByVal Index As Long)");
    Add("");
    // Only whole procedures are added, so the result can exceed the request. The longest has 133
    // lines: 7 before the body, 120 in it and 6 after, which allows up to 132 lines too many.
    int proc = 0;
    while (static_cast<int>(out_.size()) < lines) WriteProcedure(proc++);
    // bytes_ is the sum of the line lengths without line ends.
    text.Reserve(bytes_, out_.size());
    for (const std::string& l : out_) text.AddLine(l);
    return text;
  }

  std::vector<std::string> ProcedureNames() const { return names_; }

 private:
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::string Noun() { return kNouns[Int(0, 15)]; }
  void Add(std::string line) {
    bytes_ += line.size();
    out_.push_back(std::move(line));
  }
  std::string Callee() {
    // One call in four goes to the built-in function, as do all calls while no procedure is
    // finished yet; the others pick an earlier procedure.
    if (names_.empty() || Int(0, 3) == 0) return "Format$";
    return names_[static_cast<size_t>(Int(0, static_cast<int>(names_.size()) - 1))];
  }

  void WriteProcedure(int p) {
    // The module number and procedure number make the name unique in a project, for example
    // GetItem7_0.
    const std::string name = std::string(kVerbs[Int(0, 11)]) + Noun() + std::to_string(m_) + "_" + std::to_string(p);
    const bool isFunction = Int(0, 1) == 1;
    Add("' " + name + ": " + kVerbs[Int(0, 11)] + " the " + Noun() + " of the current record.");
    Add("' Returns 0 when the " + Noun() + " is missing.");
    const std::string kw = isFunction ? "Function" : "Sub";
    // Two in three are Public. The trailing underscore continues the declaration on the next line,
    // so a signature spans two lines.
    Add(std::string(Int(0, 2) ? "Public " : "Private ") + kw + " " + name + "(ByVal value As Long, _");
    Add("    Optional ByVal scale As Double = 1#)" + std::string(isFunction ? " As Double" : ""));
    Add("    Dim i As Long, total As Double");
    Add("    Dim label As String");
    Add("    On Error GoTo ErrHandler");
    // Counts steps, not lines: a step adds one or three lines, so the body has 4 to 120.
    const int body = Int(4, 40);
    for (int b = 0; b < body; ++b) {
      switch (Int(0, 7)) {
        case 0:
          Add("    label = \"" + Noun() + ": value=\" & CStr(value)   ' " + Noun() + " for the log");
          break;
        case 1:
          Add("    For i = 1 To value");
          Add("        total = total + " + Callee() + "(i) * scale");
          Add("    Next i");
          break;
        case 2:
          Add("    If total > MAX_ITEMS Then");
          Add("        m" + Noun() + "0 = m" + Noun() + "0 + 1: RaiseEvent Changed(i)");
          Add("    End If");
          break;
        case 3:
          Add("");
          break;
        case 4:
          Add("    ' " + Noun() + " and " + Noun() + " stay as they are");
          break;
        case 5:
          Add("    Call " + Callee() + "(value, \"" + Noun() + "\")");
          break;
        case 6:
          Add("    mTimer.Interval = GetTickCount() Mod 1000: Sleep 10");
          break;
        default:
          Add("    total = total * scale + Len(label) - " + std::to_string(Int(0, 9999)));
          break;
      }
    }
    if (isFunction) Add("    " + name + " = total");
    Add("    Exit " + kw);
    Add("ErrHandler:");
    Add("    Err.Raise Number:=Err.Number, Description:=\"" + name + " failed\"");
    Add("End " + kw);
    Add("");
    // Registered only after the body is written, so a procedure does not call itself and calls
    // point backwards only.
    names_.push_back(name);
  }

  std::mt19937 rng_;
  int m_;
  std::vector<std::string> out_;
  std::vector<std::string> names_;
  size_t bytes_ = 0;
};

// Progress is measured by the lines really produced, so overshoot in one module reduces what is
// left for the next. The last module may be shorter, and each has its own seed, so their texts
// differ.
std::vector<host::CodeText> Project(int totalLines, int linesPerModule) {
  std::vector<host::CodeText> modules;
  for (int m = 0, done = 0; done < totalLines; ++m) {
    const int lines = std::min(linesPerModule, totalLines - done);
    modules.push_back(ModuleWriter(1234u + static_cast<unsigned>(m), m).Write(lines));
    done += modules.back().LineCount();
  }
  return modules;
}

// Args: total lines, lines per module.
void BM_BuildModules(benchmark::State& state) {
  const std::vector<host::CodeText> project =
      Project(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  size_t lines = 0, bytes = 0;
  for (const host::CodeText& t : project) {
    lines += static_cast<size_t>(t.LineCount());
    bytes += t.ByteSize();
  }
  size_t indexBytes = 0;
  size_t members = 0;
  for (auto _ : state) {
    // Building consumes the texts by move, so each iteration needs fresh copies, made while the
    // clock is stopped.
    state.PauseTiming();
    std::vector<host::CodeText> copies = project;
    std::vector<std::unique_ptr<host::FileCodeModule>> modules;
    // Reserved in advance so that growth of the vector is not measured.
    modules.reserve(copies.size());
    state.ResumeTiming();
    for (host::CodeText& t : copies) modules.push_back(std::make_unique<host::FileCodeModule>(std::move(t)));
    state.PauseTiming();
    // Reset in each iteration, so the counters report one build and not the sum over all.
    indexBytes = 0;
    members = 0;
    for (const auto& m : modules) {
      indexBytes += m->IndexBytes();
      members += static_cast<size_t>(m->Members().Count());
    }
    // Destroys the modules while the clock is stopped.
    modules.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["modules"] = static_cast<double>(project.size());
  state.counters["members"] = static_cast<double>(members);
  state.counters["source_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["index_MB"] = static_cast<double>(indexBytes) / 1e6;
}
// The last two sizes hold the same million lines, once in modules of 2,000 and once as a single
// module, which shows the effect of module size.
BENCHMARK(BM_BuildModules)
    ->Args({10000, 2000})
    ->Args({100000, 2000})
    ->Args({1000000, 2000})
    ->Args({1000000, 1000000})
    ->Unit(benchmark::kMillisecond);

/// The analysis' walk: every member name of a module searched through the module, each
/// search going on after the last match. Items are Find calls.
template <bool kIndexed>
void FindWalk(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  ModuleWriter writer(99u, 7);
  host::CodeText text = writer.Write(lines);
  // The module gets its own copy because the plain scan reads text directly. Parentheses in place
  // of the braces would make this a function declaration.
  const host::FileCodeModule module{host::CodeText(text)};
  std::vector<std::string> targets;
  // The collection counts from 1, so the last index is Count itself.
  for (int i = 1; i <= module.Members().Count(); ++i) targets.push_back(module.Members().Item(i).Name());
  targets.push_back("Changed");
  // Occurs nowhere in the generated text, so it measures a search that fails.
  targets.push_back("NotThere");
  int64_t calls = 0;
  int64_t found = 0;
  for (auto _ : state) {
    for (const std::string& target : targets) {
      int sl = 1, sc = 1;
      for (;;) {
        // Set back to -1 for each call, as the previous one left the end of its match here.
        int el = -1, ec = -1;
        // Failed searches count too: a walk makes one call per match plus one per target.
        ++calls;
        const bool hit = kIndexed ? module.Find(target, sl, sc, el, ec, true, false, false)
                                  : host::PlainFind(text, target, sl, sc, el, ec, true, false);
        if (!hit) break;
        ++found;
        // Only the column is moved here; the line is whatever the search left in sl.
        sc = ec;
      }
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(calls);
  state.counters["targets"] = static_cast<double>(targets.size());
  // Both variants search the same text from the same seed, so this value should agree between
  // them.
  state.counters["matches_per_walk"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
void BM_FindIndexed(benchmark::State& state) { FindWalk<true>(state); }
void BM_FindPlainScan(benchmark::State& state) { FindWalk<false>(state); }
BENCHMARK(BM_FindIndexed)->Arg(2000)->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPlainScan)->Arg(2000)->Arg(60000)->Unit(benchmark::kMillisecond);

}  // namespace
