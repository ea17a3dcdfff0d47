// Reading a whole project from its files: the .vbp, then every component file read,
// decoded from the code page, split into header, attributes and code, its members and
// procedures found and its words indexed. The projects are generated once into a
// temporary folder and look like real ones: forms with designer blocks and event
// handlers, classes with properties and member attributes, modules with declarations,
// Declare statements, Type and Enum blocks; comments, strings and continued lines.
//
// Items are code lines (as the code window counts them). The counters give the project's
// size and the memory it takes: rss_MB is the growth of the resident set while one read
// project is held, model_MB what the modules report (decoded text, word index and
// procedure map), peak_rss_MB the process' high-water mark so far.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/project_reader.h"

namespace {

namespace fs = std::filesystem;

// The draws in Noun, Verb and Form use fixed upper bounds (19, 13 and 5), so adding or removing an
// entry in one of these three tables means changing the matching bound too.
const char* const kNouns[] = {"Item", "Count", "Name", "Value", "Index", "Total", "Buffer", "Key",
                              "Record", "Field", "Order", "Customer", "Price", "Text", "Flag",
                              "Handle", "Invoice", "Address", "Balance", "Report"};
const char* const kVerbs[] = {"Get", "Set", "Load", "Save", "Compute", "Find", "Update",
                              "Check", "Format", "Parse", "Show", "Clear", "Print", "Post"};
// Each entry is a control type, one space and a name prefix; Form cuts it at that space.
const char* const kControls[] = {"VB.CommandButton cmd", "VB.TextBox txt", "VB.Label lbl",
                                 "VB.CheckBox chk", "VB.ComboBox cbo", "VB.ListBox lst"};

/// One component file, written line by line with CR LF in Windows-1252.
class FileWriter {
 public:
  // The generator is held by reference and must outlive the writer. Its state runs on from file to
  // file, so the text of one file depends on the draws made for those before it.
  FileWriter(std::mt19937& rng, int index) : rng_(rng), index_(index) {}

  // Both ends are included. An added or removed call shifts the later draws and so changes the
  // rest of the generated project.
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::string Noun() { return kNouns[Int(0, 19)]; }
  std::string Verb() { return kVerbs[Int(0, 13)]; }

  // Designer and version lines go through here and stay out of codeLines_, because BM_ReadProject
  // compares that count with what the modules report as their lines.
  void Header(const std::string& line) { Put(line); }
  // Counts one line per call, so the text must hold no line break of its own; a continued
  // statement takes one call per physical line.
  void Code(const std::string& line) {
    Put(line);
    ++codeLines_;
  }
  // May be called between code lines, as for properties and WithEvents variables, without changing
  // the count.
  void Attribute(const std::string& rest) { Put("Attribute " + rest); }

  /// A procedure of about `lines` code lines; its name is kept for calls from later ones.
  void Procedure(int lines, bool inClass) {
    // The file index and the running number keep names apart within the project: the third
    // procedure of file 7 may be LoadItem7_2.
    const std::string name = Verb() + Noun() + std::to_string(index_) + "_" + std::to_string(procs_.size());
    const bool isFunction = Int(0, 1) == 1;
    const std::string kw = isFunction ? "Function" : "Sub";
    Code("");
    Code("' " + name + ": " + Verb() + " the " + Noun() + " of the current record (\xE9tat, " +
         "r\xE9sum\xE9).");
    // Two in three procedures are Public. The rest are Private in a module, while in a class or
    // form about half of them become Friend, which Visual Basic allows only there.
    Code(std::string(Int(0, 2) ? "Public " : inClass && Int(0, 1) ? "Friend " : "Private ") +
         (Int(0, 15) == 0 ? "Static " : "") + kw + " " + name + "(ByVal value As Long, _");
    Code("    Optional ByVal scale As Double = 1#)" + std::string(isFunction ? " As Double" : ""));
    Code("    Dim i As Long, total As Double, label$");
    Code("    On Error GoTo ErrHandler");
    // Six code lines are out by now and four follow the loop, five for a function, hence the 10
    // taken off below. A statement group of up to four lines may overshoot by three, so a call
    // with lines = 12 yields 12 to 16 lines, and a value of 10 or less gives an empty body.
    const int start = codeLines_;
    while (codeLines_ - start < lines - 10) {
      switch (Int(0, 9)) {
        case 0:
          // The word Sub inside the string, like the words in the trailing comment, must not be
          // taken for the start of a procedure.
          Code("    label = \"" + Noun() + ": value=\" & CStr(value) & \" (Sub " + Noun() +
               ")\"   ' " + Noun() + " for the log");
          break;
        case 1:
          Code("    For i = 1 To value");
          Code("        total = total + " + Callee() + "(i) * scale");
          Code("    Next i");
          break;
        case 2:
          Code("    If total > MAX_" + Upper(Noun()) + " Then");
          Code("        m" + Noun() + " = m" + Noun() + " + 1: RaiseEvent Changed(i)");
          Code("    End If");
          break;
        case 3:
          Code("");
          break;
        case 4:
          // The underscore carries the comment over to the next line, which has no apostrophe of
          // its own. Both count as code lines.
          Code("    ' " + Noun() + " and " + Noun() + " stay as they are _");
          Code("      until the " + Noun() + " is posted");
          break;
        case 5:
          Code("    Call " + Callee() + "(value, \"" + Noun() + "\")");
          break;
        case 6:
          Code("    Select Case value");
          Code("        Case 1 To 9: total = #12:00:00 AM#");
          // A colon does not end a Rem comment, so Dim x declares nothing here.
          Code("        Case Else: Rem nothing to do: Dim x");
          Code("    End Select");
          break;
        case 7:
          Code("    MsgBox \"The " + Noun() + " could not be \" & _");
          Code("        \"" + Verb() + "ed.\", vbExclamation, App.Title");
          break;
        case 8:
          // Starts the line with a numeric line label from 10 to 990, which may repeat within the
          // procedure.
          Code(std::to_string(Int(1, 99) * 10) + "   total = total * scale + Len(label) - " +
               std::to_string(Int(0, 9999)));
          break;
        default:
          Code("    With m" + Noun() + "Rec: ." + Noun() + " = " + Callee() + "(.Index): End With");
          break;
      }
    }
    if (isFunction) Code("    " + name + " = total");
    Code("    Exit " + kw);
    Code("ErrHandler:");
    Code("    Err.Raise Number:=Err.Number, Description:=\"" + name + " failed\"");
    Code("End " + kw);
    // Added last, so Callee cannot pick the procedure that is still being written.
    procs_.push_back(name);
  }

  void Declarations(bool inClass) {
    Code("Option Explicit");
    Code("' Component " + std::to_string(index_) + " of the generated project");
    Code("");
    // The bound is drawn again before every pass, so the loop makes between 2 and 6 passes with
    // the lower counts more likely. The pass number in the names keeps them distinct within the
    // file even when a noun repeats.
    for (int i = 0; i < Int(2, 6); ++i) {
      // Class and form modules cannot hold public constants in Visual Basic, hence Private there.
      Code(std::string(inClass ? "Private" : "Public") + " Const MAX_" + Upper(Noun()) + std::to_string(i) +
           " As Long = " + std::to_string(Int(1, 999)) + ", DEFAULT_" + Upper(Noun()) +
           std::to_string(i) + " As String = \"" + Noun() + ", default\"");
    }
    for (int i = 0; i < Int(3, 10); ++i) {
      Code((Int(0, 1) ? "Private m" : "Dim m") + Noun() + std::to_string(i) + " As Long, m" + Noun() +
           "Text" + std::to_string(i) + "(1 To 9) As String");
    }
  }

  void WithEvents() {
    Code("Private WithEvents mTimer" + std::to_string(index_) + " As Timer");
    // Follows the declaration it describes, in the middle of the code, and is not counted as a
    // code line.
    Attribute("mTimer" + std::to_string(index_) + ".VB_VarHelpID = -1");
  }

  /// Procedures until the file holds `lines` code lines.
  void Body(int lines, bool inClass) {
    while (codeLines_ < lines) Procedure(std::min(Int(12, 60), lines - codeLines_ + 10), inClass);
  }

  int CodeLines() const { return codeLines_; }
  const std::string& Bytes() const { return bytes_; }

 private:
  void Put(const std::string& line) {
    bytes_ += line;
    bytes_ += "\r\n";
  }
  // Changes ASCII letters alone, whatever the locale, by the fixed distance of 32: 'i' (105)
  // becomes 'I' (73). That is enough for the nouns.
  static std::string Upper(std::string s) {
    for (char& c : s) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return s;
  }
  std::string Callee() {
    // The test for an empty list comes first because the draw below would otherwise have the
    // invalid range 0 to -1. With names at hand, one call in four still goes to Format$.
    if (procs_.empty() || Int(0, 3) == 0) return "Format$";
    return procs_[static_cast<size_t>(Int(0, static_cast<int>(procs_.size()) - 1))];
  }

  std::mt19937& rng_;
  int index_;
  int codeLines_ = 0;
  std::string bytes_;
  std::vector<std::string> procs_;
};

// Builds a standard module as text and sets codeLines to the lines really written, which may
// exceed `lines`. The name in VB_Name has to match the one Project enters in the .vbp.
std::string Module(std::mt19937& rng, int index, int lines, int& codeLines) {
  FileWriter w(rng, index);
  w.Attribute("VB_Name = \"mModule" + std::to_string(index) + "\"");
  w.Declarations(false);
  w.Code("Public Declare Function GetTickCount Lib \"kernel32\" () As Long");
  w.Code("Private Declare Function SendMessage Lib \"user32\" Alias \"SendMessageA\" _");
  w.Code("    (ByVal hWnd As Long, ByVal wMsg As Long, ByVal wParam As Long, lParam As Any) As Long");
  w.Code("Public Type T" + std::to_string(index) + "Record");
  w.Code("    Name As String * 40");
  w.Code("    Value As Double");
  w.Code("End Type");
  w.Code("Public Enum E" + std::to_string(index) + "State");
  w.Code("    stIdle = 0");
  w.Code("    stBusy");
  w.Code("End Enum");
  w.Code("Global g" + w.Noun() + std::to_string(index) + " As Long");
  // Adds nothing if the declarations already reach `lines`. Otherwise the last procedure is asked
  // for at most ten lines more than are missing, so that it comes out whole, and the file may end
  // up to 14 lines over its target.
  w.Body(lines, false);
  codeLines = w.CodeLines();
  return w.Bytes();
}

// Lays out the version block, the file's attributes and then the code, in the order of a saved
// class file. The block and the attributes are left out of codeLines.
std::string Class(std::mt19937& rng, int index, int lines, int& codeLines) {
  FileWriter w(rng, index);
  w.Header("VERSION 1.0 CLASS");
  w.Header("BEGIN");
  w.Header("  MultiUse = -1  'True");
  w.Header("  Persistable = 0  'NotPersistable");
  w.Header("  DataBindingBehavior = 0  'vbNone");
  w.Header("  DataSourceBehavior  = 0  'vbNone");
  w.Header("  MTSTransactionMode  = 0  'NotAnMTSObject");
  w.Header("END");
  w.Attribute("VB_Name = \"cClass" + std::to_string(index) + "\"");
  w.Attribute("VB_GlobalNameSpace = False");
  w.Attribute("VB_Creatable = True");
  w.Attribute("VB_PredeclaredId = False");
  w.Attribute("VB_Exposed = False");
  w.Attribute("VB_Ext_KEY = \"SavedWithClassBuilder6\" ,\"Yes\"");
  w.Declarations(true);
  w.WithEvents();
  w.Code("Public Event Changed(ByVal Index As Long)");
  for (int p = 0; p < w.Int(2, 5); ++p) {
    const std::string name = w.Noun() + std::to_string(p);
    w.Code("");
    w.Code("Public Property Get " + name + "() As Long");
    // A procedure's attributes stand right below its header line. The value 0 marks the default
    // member, of which a class has one, so the first property alone gets it.
    if (p == 0) w.Attribute(name + ".VB_UserMemId = 0");
    w.Attribute(name + ".VB_Description = \"The " + name + "\"");
    w.Code("    " + name + " = m" + name);
    w.Code("End Property");
    w.Code("Public Property Let " + name + "(ByVal NewValue As Long)");
    w.Code("    m" + name + " = NewValue: RaiseEvent Changed(NewValue)");
    w.Code("End Property");
  }
  w.Body(lines, true);
  codeLines = w.CodeLines();
  return w.Bytes();
}

// Builds the designer block first and remembers its control names, so that the event handlers in
// the code below refer to controls that exist.
std::string Form(std::mt19937& rng, int index, int lines, int& codeLines) {
  FileWriter w(rng, index);
  const std::string name = "fForm" + std::to_string(index);
  w.Header("VERSION 5.00");
  w.Header("Object = \"{831FDD16-0C5C-11D2-A9FC-0000F8754DA1}#2.0#0\"; \"MSCOMCTL.OCX\"");
  w.Header("Begin VB.Form " + name + " ");
  // The literal is split after \xE9 because a hex escape takes in all hex digits that follow, and
  // the d of "dition" is one.
  w.Header("   Caption         =   \"" + w.Noun() + " \xE9" "dition\"");
  w.Header("   ClientHeight    =   6360");
  w.Header("   ClientWidth     =   9120");
  w.Header("   LinkTopic       =   \"Form1\"");
  w.Header("   MaxButton       =   0   'False");
  w.Header("   StartUpPosition =   3  'Windows Default");
  const int controls = w.Int(5, 30);
  std::vector<std::string> names;
  for (int c = 0; c < controls; ++c) {
    const std::string kind = kControls[w.Int(0, 5)];
    // For "VB.TextBox txt" the space is at 10: the part from 11 on gives "txt" and, with a noun
    // and the number, a control such as txtName3. The first 11 characters, space included, go into
    // the Begin line.
    const std::string control = kind.substr(kind.find(' ') + 1) + w.Noun() + std::to_string(c);
    names.push_back(control);
    w.Header("   Begin " + kind.substr(0, kind.find(' ') + 1) + control + " ");
    w.Header("      Caption         =   \"&" + w.Noun() + "\"");
    w.Header("      Height          =   375");
    w.Header("      Left            =   " + std::to_string(120 * c));
    w.Header("      TabIndex        =   " + std::to_string(c));
    w.Header("      Top             =   240");
    w.Header("      Width           =   1215");
    // About one control in three gets a nested block, closed by EndProperty instead of End.
    if (w.Int(0, 2) == 0) {
      w.Header("      BeginProperty Font ");
      w.Header("         Name            =   \"Tahoma\"");
      w.Header("         Size            =   8.25");
      w.Header("         Charset         =   0");
      w.Header("         Weight          =   700");
      w.Header("      EndProperty");
    }
    w.Header("   End");
  }
  w.Header("End");
  w.Attribute("VB_Name = \"" + name + "\"");
  w.Attribute("VB_GlobalNameSpace = False");
  w.Attribute("VB_Creatable = False");
  w.Attribute("VB_PredeclaredId = True");
  w.Attribute("VB_Exposed = False");
  w.Declarations(true);
  w.WithEvents();
  w.Code("");
  w.Code("Private Sub Form_Load()");
  w.Code("    Me.Caption = App.Title & \" - " + w.Noun() + "\"");
  w.Code("End Sub");
  // Handlers go to the first six controls at most; as a form has at least five, there are five or
  // six.
  for (size_t c = 0; c < names.size() && c < 6; ++c) {
    w.Code("");
    w.Code("Private Sub " + names[c] + "_Click()");
    w.Code("    " + names[c] + ".Tag = \"clicked\"   ' remember the " + w.Noun());
    w.Code("End Sub");
  }
  w.Body(lines, true);
  codeLines = w.CodeLines();
  return w.Bytes();
}

// Totals of what was written, not of what was asked for. The .vbp itself counts in files and bytes
// but not in codeLines.
struct Generated {
  std::string vbp;
  int codeLines = 0;
  int files = 0;
  size_t bytes = 0;
};

/// The folder that holds the generated projects; removed when the program ends.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the six X in place, so the template has to be a writable string.
    std::string tmpl = (fs::temp_directory_path() / "plixo_read_bench_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    path_ = tmpl;
  }
  ~TempFolder() {
    std::error_code ec;
    // The overload with an error code reports a failure there instead of throwing, which in a
    // destructor would end the program.
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

/// A project of about `lines` code lines in files of about `perFile` code lines, written
/// once per size.
const Generated& Project(int lines, int perFile) {
  // Created on the first call, so a run that filters out the project benchmarks leaves the disk
  // alone.
  static TempFolder folder;
  // A map keeps its entries in place when others are added, so the references handed out stay
  // valid.
  static std::map<std::pair<int, int>, Generated> made;
  auto [it, fresh] = made.try_emplace({lines, perFile});
  Generated& g = it->second;
  if (!fresh) return g;
  const fs::path dir = folder.Path() / ("p" + std::to_string(lines) + "_" + std::to_string(perFile));
  fs::create_directories(dir / "Forms");
  fs::create_directories(dir / "Classes");
  // A fixed seed per size gives the same project on every run with the same standard library,
  // which keeps timings comparable.
  std::mt19937 rng(static_cast<unsigned>(lines) ^ 0x5EED);
  std::string vbp = "Type=Exe\r\n"
                    "Reference=*\\G{00020430-0000-0000-C000-000000000046}#2.0#0#..\\..\\..\\Windows\\"
                    "System32\\stdole2.tlb#OLE Automation\r\n";
  auto write = [&](const fs::path& path, const std::string& bytes) {
    // Binary mode keeps the CR LF as built. The temporary stream closes at the end of the
    // statement, so the file is complete before anything reads it.
    std::ofstream(path, std::ios::binary) << bytes;
    g.bytes += bytes.size();
    ++g.files;
  };
  for (int i = 0; g.codeLines < lines; ++i) {
    // Sizes cycle through three quarters, all and five quarters of perFile: 150, 200 and 250 for
    // 200. The last file is cut to the lines still missing, though its fixed parts may take it
    // past that.
    const int want = std::min(perFile + (perFile / 4) * (i % 3 - 1), lines - g.codeLines);
    int got = 0;
    // Out of five files in a row two are modules, two classes and one a form.
    switch (i % 5) {
      case 0:
      case 1: {
        const std::string file = "mModule" + std::to_string(i) + ".bas";
        write(dir / file, Module(rng, i, want, got));
        vbp += "Module=mModule" + std::to_string(i) + "; " + file + "\r\n";
        break;
      }
      case 2:
      case 3: {
        const std::string file = "cClass" + std::to_string(i) + ".cls";
        write(dir / "Classes" / file, Class(rng, i, want, got));
        // The .vbp names the file with a backslash, as on Windows, although it lies in the
        // subfolder Classes of the local file system.
        vbp += "Class=cClass" + std::to_string(i) + "; Classes\\" + file + "\r\n";
        break;
      }
      default: {
        const std::string file = "fForm" + std::to_string(i) + ".frm";
        write(dir / "Forms" / file, Form(rng, i, want, got));
        vbp += "Form=Forms\\" + file + "\r\n";
        // File 4 is the first form, so the control library is listed once, and not at all in a
        // project of fewer than five components.
        if (i == 4) vbp += "Object={831FDD16-0C5C-11D2-A9FC-0000F8754DA1}#2.0#0; MSCOMCTL.OCX\r\n";
        break;
      }
    }
    g.codeLines += got;
  }
  vbp += "Startup=\"Sub Main\"\r\nName=\"Generated\"\r\nFavorPentiumPro(tm)=0\r\n"
         "MaxNumberOfThreads=1\r\n\r\n[MS Transaction Server]\r\nAutoRefresh=1\r\n";
  g.vbp = (dir / "Generated.vbp").string();
  write(g.vbp, vbp);
  return g;
}

// The second field of statm is the resident set in pages, hence the page size. Gives 0 when the
// file cannot be opened or parsed.
size_t ResidentBytes() {
  long pages = 0;
  long resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Args: code lines of the project, code lines per file.
void BM_ReadProject(benchmark::State& state) {
  const Generated& g = Project(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  size_t modelBytes = 0;
  size_t residentGrowth = 0;
  size_t lines = 0;
  size_t members = 0;
  // Hands free heap pages left from generating the project back to the system, so that the first
  // read has to take them again and they show up as growth.
  malloc_trim(0);
  for (auto _ : state) {
    const size_t before = ResidentBytes();
    host::ReadResult r = host::ReadProjectFile(g.vbp);
    state.PauseTiming();
    // Taken while r still holds the project. The largest growth of all iterations is reported.
    residentGrowth = std::max(residentGrowth, ResidentBytes() - before);
    // A warning fails the run as well, since a project read with parts left out would give a
    // misleading time.
    if (!r.ok() || !r.warnings.empty()) {
      state.SkipWithError((r.ok() ? r.warnings.front() : r.error).c_str());
      break;
    }
    // The sums start over in each iteration; the counters show those of the last one.
    modelBytes = 0;
    lines = 0;
    members = 0;
    const host::FileComponents& components = r.ActiveProject()->Components();
    for (int i = 1; i <= components.Count(); ++i) {
      const host::FileCodeModule* m = components.Item(i).Module();
      modelBytes += m->Text().ByteSize() + m->IndexBytes();
      lines += static_cast<size_t>(m->CountOfLines());
      members += static_cast<size_t>(m->Members().Count());
    }
    // Frees the model while the clock is stopped, so that its destruction is not timed and the
    // next reading of the resident set does not include it.
    r = host::ReadResult();
    malloc_trim(0);  // so that the next read's growth is measured from the heap's floor
    state.ResumeTiming();
  }
  // Guards against a fast time for a wrong read: lines lost, or attributes taken for code, would
  // change the count.
  if (lines != static_cast<size_t>(g.codeLines)) {
    state.SkipWithError("the model holds another number of code lines than were written");
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * g.codeLines);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g.bytes));
  state.counters["lines"] = g.codeLines;
  state.counters["files"] = g.files;
  state.counters["members"] = static_cast<double>(members);
  state.counters["source_MB"] = static_cast<double>(g.bytes) / 1e6;
  state.counters["model_MB"] = static_cast<double>(modelBytes) / 1e6;
  state.counters["rss_MB"] = static_cast<double>(residentGrowth) / 1e6;
  // Linux gives ru_maxrss in kilobytes, hence 1e3 where the byte counts are divided by 1e6.
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1e3;
}
// About 50, 200 and 500 component files. The sizes rise because the peak of the process never
// falls: after the largest project, smaller ones would merely repeat its figure.
BENCHMARK(BM_ReadProject)
    ->Args({10000, 200})
    ->Args({100000, 500})
    ->Args({1000000, 2000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/// Shapes of module that real code never has but a hostile or broken file may: a
/// statement continued over every line, a one-line procedure per line, a constant per
/// line, long lines of short words. Ten times the lines should take about ten times as
/// long; with hundreds of thousands of names the tables outgrow the caches and lines
/// read two to three times slower, but nothing grows with the square.
std::string HostileModule(int shape, int lines) {
  std::string out = "Attribute VB_Name = \"mHostile\"\r\n";
  out.reserve(static_cast<size_t>(lines) * 48);
  for (int i = 0; i < lines; ++i) {
    const std::string n = std::to_string(i);
    switch (shape) {
      // The last line ends in a continuation too, with nothing after it.
      case 0: out += i == 0 ? "Dim a _\r\n" : ", b" + n + " _\r\n"; break;
      // Each procedure names one at half its number, so P7 refers to P3 and P0 to itself; the name
      // is always already declared.
      case 1: out += "Public Sub P" + n + "(): x = P" + std::to_string(i / 2) + ": End Sub\r\n"; break;
      case 2: out += "Const C" + n + " = " + n + "\r\n"; break;
      // The number overwrites the first letters and the word stays 50 characters long, so each
      // line has a distinct word, while the word "a" recurs throughout the file.
      default: out += std::string(50, 'a').replace(0, n.size(), n) + " a a a a a a a a a a a a a a a a\r\n"; break;
    }
  }
  return out;
}

// Args: shape (see HostileModule), lines.
void BM_HostileModule(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(1));
  const std::string bytes = HostileModule(static_cast<int>(state.range(0)), lines);
  const auto codec = host::AnsiCodec::Get(1252);
  size_t members = 0;
  for (auto _ : state) {
    std::string error;
    const auto file = host::SourceFile::Parse(bytes, "mHostile.bas", codec, error);
    if (!file) {
      state.SkipWithError(error.c_str());
      break;
    }
    const host::FileCodeModule module(file->DecodeCode());
    members = static_cast<size_t>(module.Members().Count());
    // Keeps the compiler from dropping the work because its result is otherwise unused within the
    // loop.
    benchmark::DoNotOptimize(members);
  }
  // With lines as items, the rates at both sizes can be compared directly: linear cost keeps them
  // about equal, quadratic cost would make the larger one ten times slower per line.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * lines);
  state.counters["members"] = static_cast<double>(members);
}
// Runs all four shapes at both sizes, eight runs in all.
BENCHMARK(BM_HostileModule)
    ->ArgsProduct({{0, 1, 2, 3}, {60000, 600000}})
    ->Unit(benchmark::kMillisecond);

/// Groups inside groups, each naming the next twice, the last a project: the check for
/// groups that lead back to themselves reads each once, so the time grows with the number
/// of groups (it once doubled with each). Args: groups.
void BM_NestedGroups(benchmark::State& state) {
  const int levels = static_cast<int>(state.range(0));
  const fs::path dir = fs::temp_directory_path() / ("plixo-bench-groups-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "One.vbp", std::ios::binary) << "Type=Exe\r\nName=\"One\"\r\n";
  for (int k = 0; k < levels; ++k) {
    const std::string next = k + 1 < levels ? "G" + std::to_string(k + 1) + ".vbg" : "One.vbp";
    std::ofstream(dir / ("G" + std::to_string(k) + ".vbg"), std::ios::binary)
        << "VBGROUP 5.0\r\nProject=" << next << "\r\nProject=" << next << "\r\nStartupProject=One.vbp\r\n";
  }
  size_t reads = 0;
  for (auto _ : state) {
    const host::ReadResult r = host::ReadProjectFile((dir / "G0.vbg").string());
    if (!r.ok()) {
      state.SkipWithError(r.error.c_str());
      break;
    }
    reads = r.projectFilesRead;
  }
  fs::remove_all(dir);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * levels);
  state.counters["files_read"] = static_cast<double>(reads);
}
BENCHMARK(BM_NestedGroups)->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
