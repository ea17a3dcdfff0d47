#include "analysis/project_analysis.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "analysis/code_line.h"
#include "analysis/color_key.h"
#include "analysis/editor_font.h"
#include "analysis/parallel.h"
#include "platform/cores.h"
#include "shared/mplixo.h"

namespace plixo {
namespace {

/// "0000": at least four digits.
void AppendPadded(std::string& out, int number) {
  char digits[16];
  int n = 0;
  unsigned value = number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (number < 0) out += '-';
  for (int i = n; i < 4; ++i) out += '0';
  while (n > 0) out += digits[--n];
}

/// Appends the text of a reference node: the component part (the searched component's
/// name and, before a procedure name, a dot; nothing in the owning component), the
/// procedure name, line and column; leading blanks of the whole text dropped.
void AppendReferenceText(std::string& out, bool inOwner, std::string_view componentName,
                         std::string_view procedure, int line, int column) {
  const size_t begin = out.size();
  if (!inOwner) {
    out += componentName;
    if (!procedure.empty()) out += '.';
  }
  out += procedure;
  out += " (L";
  AppendPadded(out, line);
  out += " C";
  AppendPadded(out, column);
  out += ')';
  size_t firstNonBlank = begin;
  while (out[firstNonBlank] == ' ') ++firstNonBlank;
  if (firstNonBlank != begin) out.erase(begin, firstNonBlank - begin);
}

/// A module read through the host's object model (the calling thread only).
class HostReader {
 public:
  explicit HostReader(vbide::CodeModule& module) : module_(module) {}
  bool Find(const std::string& target, int& startLine, int& startColumn, int& endLine, int& endColumn) {
    return module_.Find(target, startLine, startColumn, endLine, endColumn, true, false, false);
  }
  std::string_view Line(int line) {
    line_ = module_.Lines(line, 1);
    return line_;
  }
  /// ProcOfLine; false when it fails, `procedure` then unchanged.
  bool Lookup(int line, int kind, std::string& procedure) {
    try {
      procedure = module_.ProcOfLine(line, kind);
      return true;
    } catch (const vbide::HostError&) {
      return false;
    }
  }

 private:
  vbide::CodeModule& module_;
  std::string line_;
};

/// A module read through its snapshot (any thread).
class SnapshotReader {
 public:
  explicit SnapshotReader(const vbide::CodeSnapshot& snapshot) : snapshot_(snapshot) {}
  bool Find(const std::string& target, int& startLine, int& startColumn, int& endLine, int& endColumn) {
    return snapshot_.Find(target, startLine, startColumn, endLine, endColumn, true, false);
  }
  std::string_view Line(int line) { return snapshot_.Line(line); }
  bool Lookup(int line, int kind, std::string& procedure) {
    try {
      procedure.assign(snapshot_.ProcOfLine(line, kind));
      return true;
    } catch (const vbide::HostError&) {
      return false;
    }
  }

 private:
  const vbide::CodeSnapshot& snapshot_;
};

/// The search of one name in one module: every use found that is real code goes to
/// onUse(line, column, endColumn, marked), `procedure` (ProcedureName) holding the
/// procedure of its line. withMarks: apply the duplicate rules (member names).
/// maxMatches bounds the matches Find can give (-1: unknown). `procedureKnown` false
/// means ProcedureName as it stood before is not known here: the search then stops,
/// answering false, at the first use whose procedure lookups all fail (it would need
/// that value); otherwise it answers true.
template <class Reader, class OnUse>
bool SearchUses(Reader& reader, const std::string& target, bool inOwner, bool withMarks,
                int maxMatches, std::string& procedure, bool& procedureKnown, CodeLine& line,
                OnUse&& onUse) {
  int startLine = 1;
  int startColumn = 1;
  int endLine = -1;
  int endColumn = -1;
  std::string shadowingProcedure = "0";
  int matches = 0;
  // The line read last and the line whose procedure was looked up last: a second use on
  // the same line reads and looks up nothing again (the host's answers would be the same).
  int readLine = 0;
  int lookedUpLine = 0;
  for (;;) {
    if (maxMatches >= 0 && matches >= maxMatches) break;
    endLine = -1;
    endColumn = -1;
    const int fromLine = startLine;
    const int fromColumn = startColumn;
    if (!reader.Find(target, startLine, startColumn, endLine, endColumn)) break;
    // A match that does not lie past the search start would be found again and again.
    if (startLine < fromLine || (startLine == fromLine && startColumn < fromColumn) ||
        endColumn <= startColumn) {
      break;
    }
    ++matches;

    if (startLine != readLine) {
      line.Read(reader.Line(startLine));
      readLine = startLine;
    }
    if (line.IsCodeOccurrence(startColumn, endColumn)) {
      if (startLine != lookedUpLine) {
        bool found = false;
        for (int kind : {vbide::kProcGet, vbide::kProcLet, vbide::kProcProc, vbide::kProcSet}) {
          // A failing lookup keeps the name found before.
          if (reader.Lookup(startLine, kind, procedure)) found = true;
        }
        if (found) {
          procedureKnown = true;
        } else if (!procedureKnown) {
          return false;
        }
        lookedUpLine = startLine;
      }
      bool marked = false;
      if (withMarks) {
        const bool notAs = !line.PrecededByAs(startColumn);
        if (procedure == shadowingProcedure) marked = true;
        if (!inOwner && (line.HasDim() || line.HasPrivate()) && notAs) marked = true;
        if (line.HasDim() && notAs) {
          if (procedure.empty()) {
            shadowingProcedure = "0";
          } else {
            marked = true;
            shadowingProcedure = procedure;
          }
        }
      }
      onUse(startLine, startColumn, endColumn, marked);
    }
    startColumn = endColumn;
  }
  return true;
}

/// Items appended one by one into blocks of 2^kBits that never move, so that the blocks
/// of the items nobody reads any more can be let go of while the rest is still read (by
/// other threads too: letting go touches only the blocks let go of).
template <class T, int kBits>
class Blocks {
 public:
  T& emplace_back() {
    if ((size_ >> kBits) == blocks_.size()) blocks_.push_back(std::make_unique<T[]>(kSize));
    return (*this)[size_++];
  }
  void push_back(T item) { emplace_back() = std::move(item); }
  T& back() { return (*this)[size_ - 1]; }
  T& operator[](std::size_t i) { return blocks_[i >> kBits][i & (kSize - 1)]; }
  const T& operator[](std::size_t i) const { return blocks_[i >> kBits][i & (kSize - 1)]; }
  std::size_t size() const { return size_; }
  /// Lets go of the blocks that hold only items before `first`.
  void ReleaseBefore(std::size_t first) {
    for (; released_ < (first >> kBits) && released_ < blocks_.size(); ++released_) blocks_[released_].reset();
  }

 private:
  static constexpr std::size_t kSize = std::size_t{1} << kBits;
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t size_ = 0;
  std::size_t released_ = 0;  // blocks let go of
};

/// Puts the view back to its idle display when an analysis ends by an error.
class IdleOnError {
 public:
  explicit IdleOnError(ReferenceView& view) : view_(view) {}
  IdleOnError(const IdleOnError&) = delete;
  IdleOnError& operator=(const IdleOnError&) = delete;
  ~IdleOnError() {
    if (!done_) {
      try {
        view_.SetProgressVisible(false);
        view_.SetStatusVisible(false);
        view_.SetLogoVisible(true);
        view_.SetBusyPointer(false);
      } catch (...) {
        // The first error is the one that passes on.
      }
    }
  }
  void Done() { done_ = true; }

 private:
  ReferenceView& view_;
  bool done_ = false;
};

}  // namespace

int DefaultAnalysisThreads() {
  if (const char* setting = std::getenv("PLIXO_THREADS")) {
    char* end = nullptr;
    const long value = std::strtol(setting, &end, 10);
    if (end != setting && *end == '\0' && value >= 1 && value <= 1024) return static_cast<int>(value);
  }
  return std::min(platform::DefaultWorkerThreads(), 1024);
}

/// The searches of a whole analysis, in the order in which their nodes are added: per
/// component one task for its name, then one per member. Everything a worker reads is
/// here or in the snapshots, and none of it changes while the workers run.
struct ProjectAnalysis::Plan {
  struct Search {
    std::int32_t component;   // ordinal of the searched component
    std::int32_t maxMatches;  // -1: unknown
  };
  struct Task {
    std::string name;  // searched for
    std::int32_t owner;
    std::int32_t level;  // 2: a component name, 3: a member name
    std::uint32_t firstSearch = 0;
    std::uint32_t searchCount = 0;
    std::string nodeText;  // members: the member node's text
    int colorClass = 0;    // members: the colour-key class (0: none)
  };
  struct Component {
    std::string name;
    std::string nodeText;
    std::size_t firstTask = 0;
    std::size_t memberCount = 0;
  };
  std::vector<vbide::VBComponent*> components;       // by ordinal
  std::vector<std::string> names;                    // by ordinal
  std::vector<const vbide::CodeSnapshot*> snapshots;  // by ordinal; nullptr: no code
  std::vector<std::int32_t> placeSlots;              // by ordinal, see RecordPlace
  std::vector<Component> walk;
  // Let go of block by block as the calling thread takes the tasks.
  Blocks<Task, 10> tasks;
  Blocks<Search, 12> searches;
};

/// What the tasks of a plan found, and who runs which: a task is claimed once, by a
/// worker or by the calling thread, whichever comes first; workers run at most `window`
/// tasks ahead of the one the calling thread takes next.
struct ProjectAnalysis::Results {
  struct Found {
    std::uint32_t textStart;
    std::uint32_t textLength;
    std::int32_t component;
    std::int32_t line;
    std::int32_t column;
    std::int32_t length;
    bool marked;
  };
  struct Task {
    std::string texts;  // the node texts back to back
    std::vector<Found> found;
    std::string procedure;  // ProcedureName after the task, when procedureSet
    bool procedureSet = false;
    bool replay = false;  // the answers need ProcedureName as it stood before the task
    std::exception_ptr error;
    std::atomic<std::size_t> readyFor{SIZE_MAX};  // the task whose results these are
  };
  explicit Results(std::size_t count)
      : taskCount(count), window(std::max<std::size_t>(1, std::min<std::size_t>(1024, count))),
        slots(new Task[window]) {}
  /// Task t's results live in slot t % window: a task is run only once the one that used
  /// its slot before has been taken, and the slot's buffers are used again.
  Task& Slot(std::size_t task) { return slots[task % window]; }
  bool Ready(std::size_t task) { return Slot(task).readyFor.load() == task; }

  std::size_t taskCount;
  std::size_t window;
  std::unique_ptr<Task[]> slots;
  std::atomic<std::size_t> next{0};   // the first task nobody claimed
  std::atomic<std::size_t> taken{0};  // tasks the calling thread has taken
  std::atomic<bool> stop{false};
  std::atomic<bool> waiting{false};  // the calling thread sleeps until a task is ready
  std::mutex mutex;
  std::condition_variable readyChanged;   // the calling thread waits for a task
  std::condition_variable windowMoved;    // workers wait for room ahead
};

ProjectAnalysis::ProjectAnalysis() : threads_(DefaultAnalysisThreads()) {}
ProjectAnalysis::~ProjectAnalysis() = default;

std::string ProjectAnalysis::ComponentTypeLabel(int type) {
  switch (type) {
    case 1: return "Module";
    case 2: return "Class";
    case 5: return "Form";
    case 6: return "MDI-Form";
    case 7: return "Property Page";
    case 8: return "User Control";
    case 9: return "Document";
    case 11: return "Designer";
    default: return "Unknown Component Type " + std::to_string(type);
  }
}

std::string_view ProjectAnalysis::ScopeWord(int scope) {
  switch (scope) {
    case 1: return "Private";
    case 2: return "Public";
    case 3: return "Friend";
    default: return "";
  }
}

void ProjectAnalysis::MemberNodeText(const vbide::Member& member, std::string_view name, int type,
                                     int scope, std::string& text) {
  text = name;
  text += " (";
  text += ScopeWord(scope);
  if ((type == vbide::kMemberMethod || type == vbide::kMemberProperty) && member.Static()) text += " Static";
  text += ')';
}

void ProjectAnalysis::ReleaseNameIndex() {
  presence_ = NamePresence();
  usePresence_ = false;
  components_ = {};
  namesIndexed_ = 0;
}

void ProjectAnalysis::ResetCounters() {
  componentCounter_.Reset();
  memberCounter_.Reset();
  referenceCounter_.Reset();
}

bool ProjectAnalysis::IsCodeOccurrence(std::string_view line, int startColumn, int endColumn) {
  CodeLine facts;
  facts.Read(line);
  return facts.IsCodeOccurrence(startColumn, endColumn);
}

void ProjectAnalysis::FindReferences(ReferenceView& view, vbide::VBComponent& searchComponent,
                                     vbide::VBComponent& ownerComponent,
                                     const std::string& targetName, int referenceLevel) {
  Search(view, searchComponent, ownerComponent, targetName, referenceLevel, -1);
}

void ProjectAnalysis::Search(ReferenceView& view, vbide::VBComponent& searchComponent,
                             vbide::VBComponent& ownerComponent, const std::string& targetName,
                             int referenceLevel, int maxMatches) {
  vbide::CodeModule& module = searchComponent.CodeModule();
  const bool inOwner = &searchComponent == &ownerComponent;
  std::string componentName;  // SearchComponent's Name, read at its first use
  bool haveComponentName = false;
  std::string text;
  std::int32_t placeSlot = -1;  // searchComponent's entry among the place components
  HostReader reader(module);
  CodeLine line;
  bool known = true;
  SearchUses(reader, targetName, inOwner, referenceLevel == 3, maxMatches, procedureName_, known, line,
             [&](int lineNumber, int column, int endColumn, bool marked) {
               if (!inOwner && !haveComponentName) {
                 componentName = searchComponent.Name();
                 haveComponentName = true;
               }
               text.clear();
               AppendReferenceText(text, inOwner, componentName, procedureName_, lineNumber, column);
               const NodeIndex index = AddReference(view, referenceLevel, text, marked);
               RecordPlace(index, searchComponent, placeSlot, lineNumber, column, endColumn - column);
             });
}

NodeIndex ProjectAnalysis::AddReference(ReferenceView& view, int referenceLevel, std::string_view text,
                                        bool marked) {
  ReferenceTree& tree = view.Tree();
  KeyCounter& counter = referenceLevel == 3 ? referenceCounter_ : memberCounter_;
  const std::string_view parentKey = referenceLevel == 3 ? memberCounter_.Key() : componentCounter_.Key();
  if (!referenceTexts_) text = {};
  // The counter's key as it comes, unless a node has it already (which the adding tells).
  NodeIndex index = tree.TryAdd(parentKey, counter.Step(), text);
  if (index == 0) index = tree.Add(parentKey, counter.Derive(), text);
  Node& node = tree.Mutable(index);
  node.backColor = kWhite;
  if (marked) {
    node.backColor = kLightRed;
    mPlixo::HasMarkedNodes = true;
  }
  node.foreColor = ClassColor(kReferenceClass);
  static const std::string kReferenceLabel(kColorKeyLabels[kReferenceClass]);
  view.Colorkey(kReferenceClass, kReferenceLabel);

  Node& parent = tree.Mutable(node.parent);
  if (parent.children > 1) {
    parent.backColor = kWhite;
  } else {
    mPlixo::HasMarkedNodes = true;
  }
  return index;
}

void ProjectAnalysis::RecordPlace(NodeIndex index, const vbide::VBComponent& component,
                                  std::int32_t& slot, int line, int column, int length) {
  if (index < 1 || !recordPlaces_) return;
  if (slot < 0) {
    const auto [at, added] =
        placeSlots_.try_emplace(&component, static_cast<std::int32_t>(placeComponents_.size()));
    if (added) placeComponents_.push_back(component.Name());
    slot = at->second;
  }
  const auto i = static_cast<size_t>(index - 1);
  if (places_.size() <= i) places_.resize(i + 1);
  constexpr int kNarrow = std::numeric_limits<std::uint16_t>::max();
  const bool fits = line >= 1 && column >= 0 && column <= kNarrow && length >= 0 && length <= kNarrow;
  if (!fits || index <= lastPlaced_) {
    places_[i] = Place{kWidePlace, 0, 0};
    widePlaces_[index] = WidePlace{slot, line, column, length};
    return;
  }
  if (placeRuns_.empty() || placeRuns_.back().component != slot) placeRuns_.push_back(PlaceRun{index, slot});
  lastPlaced_ = index;
  places_[i] = Place{line, static_cast<std::uint16_t>(column), static_cast<std::uint16_t>(length)};
}

std::optional<ReferencePlace> ProjectAnalysis::PlaceOf(NodeIndex index) const {
  if (index < 1 || static_cast<size_t>(index) > places_.size()) return std::nullopt;
  const Place& place = places_[static_cast<size_t>(index - 1)];
  if (place.line == 0) return std::nullopt;
  if (place.line == kWidePlace) {
    const WidePlace& wide = widePlaces_.at(index);
    return ReferencePlace{placeComponents_[static_cast<size_t>(wide.component)], wide.line, wide.column,
                          wide.length};
  }
  // The last run that starts at or before the node.
  const auto run = std::upper_bound(placeRuns_.begin(), placeRuns_.end(), index,
                                    [](NodeIndex n, const PlaceRun& r) { return n < r.first; }) - 1;
  return ReferencePlace{placeComponents_[static_cast<size_t>(run->component)], place.line, place.column,
                        place.length};
}

bool ProjectAnalysis::HasCode(const vbide::VBComponent& component) const {
  return codeless_.empty() ||
         std::find(codeless_.begin(), codeless_.end(), &component) == codeless_.end();
}

void ProjectAnalysis::IndexNames(vbide::VBProject& project) {
  components_.clear();
  presence_.Clear();
  namesIndexed_ = 0;
  usePresence_ = nameIndex_;
  if (!usePresence_) return;
  vbide::VBComponents& components = project.VBComponents();
  const int count = components.Count();
  for (int i = 1; i <= count; ++i) {
    vbide::VBComponent& component = components.Item(i);
    components_.push_back(&component);
    presence_.AddName(component.Name());
    if (!HasCode(component)) continue;
    const vbide::Members& members = component.CodeModule().Members();
    const int memberCount = members.Count();
    for (int m = 1; m <= memberCount; ++m) presence_.AddName(members.Item(m).Name());
    namesIndexed_ += 1 + static_cast<std::size_t>(memberCount);
  }
  // With snapshots of every module, the components are scanned on several threads and
  // their counts taken in order.
  std::vector<const vbide::CodeSnapshot*> snapshots(static_cast<size_t>(count), nullptr);
  bool snapshotted = true;
  for (int i = 1; i <= count && snapshotted; ++i) {
    vbide::VBComponent& component = *const_cast<vbide::VBComponent*>(components_[static_cast<size_t>(i - 1)]);
    if (!HasCode(component)) continue;
    snapshots[static_cast<size_t>(i - 1)] = component.CodeModule().Snapshot();
    snapshotted = snapshots[static_cast<size_t>(i - 1)] != nullptr;
  }
  if (snapshotted) {
    std::vector<NamePresence::Counts> counts(static_cast<size_t>(count));
    // Each thread takes every n-th component, with buffers of its own.
    const auto threads = static_cast<size_t>(std::max(1, std::min(threads_, count)));
    ParallelFor(threads, static_cast<int>(threads), [&](size_t first) {
      NamePresence::Scratch scratch;
      std::string code;
      for (size_t i = first; i < static_cast<size_t>(count); i += threads) {
        const vbide::CodeSnapshot* snapshot = snapshots[i];
        if (snapshot == nullptr) continue;
        // The lines joined as the host would hand them out, counted at once.
        code.clear();
        const int lines = snapshot->CountOfLines();
        for (int l = 1; l <= lines; ++l) {
          if (l > 1) code += "\r\n";
          code += snapshot->Line(l);
        }
        presence_.Count(code, counts[i], scratch);
      }
    });
    for (int i = 0; i < count; ++i) presence_.Merge(i, counts[static_cast<size_t>(i)]);
    presence_.SettleAll(threads_);
    return;
  }
  for (int i = 1; i <= count; ++i) {
    vbide::VBComponent& component = *const_cast<vbide::VBComponent*>(components_[static_cast<size_t>(i - 1)]);
    if (!HasCode(component)) continue;
    vbide::CodeModule& module = component.CodeModule();
    const int lines = module.CountOfLines();
    if (lines > 0) presence_.ScanCode(i - 1, module.Lines(1, lines));
  }
}

bool ProjectAnalysis::MayHold(const vbide::VBComponent& component, int ordinal,
                              const std::string& name, int& maxMatches) {
  maxMatches = -1;
  if (!HasCode(component)) return false;
  if (!usePresence_) return true;
  if (ordinal < 0 || static_cast<size_t>(ordinal) >= components_.size() ||
      components_[static_cast<size_t>(ordinal)] != &component) {
    return true;
  }
  const std::vector<int>* candidates = nullptr;
  const std::vector<int>* counts = nullptr;
  if (!presence_.Lookup(name, candidates, counts)) return true;
  const auto found = std::lower_bound(candidates->begin(), candidates->end(), ordinal);
  if (found == candidates->end() || *found != ordinal) return false;
  if (counts != nullptr) maxMatches = (*counts)[static_cast<size_t>(found - candidates->begin())];
  return true;
}

template <class SearchFn>
void ProjectAnalysis::ForEachComponentWith(vbide::VBProject& project, const std::string& name,
                                           SearchFn search) {
  vbide::VBComponents& components = project.VBComponents();
  const int count = components.Count();
  const std::vector<int>* candidates = nullptr;
  const std::vector<int>* counts = nullptr;
  if (usePresence_) presence_.Lookup(name, candidates, counts);
  if (usePresence_ && static_cast<size_t>(count) != components_.size()) usePresence_ = false;
  int next = 1;  // the first component not yet visited
  if (usePresence_ && candidates != nullptr) {
    for (size_t c = 0; c < candidates->size(); ++c) {
      const int ordinal = (*candidates)[c];
      vbide::VBComponent& component = components.Item(ordinal + 1);
      next = ordinal + 2;
      if (&component != components_[static_cast<size_t>(ordinal)]) {
        // The project changed under the analysis: search the rest everywhere.
        usePresence_ = false;
        next = ordinal + 1;
        break;
      }
      if (HasCode(component)) search(component, ordinal, counts ? (*counts)[c] : -1);
    }
    if (usePresence_) return;
  }
  for (int d = next; d <= components.Count(); ++d) {
    vbide::VBComponent& component = components.Item(d);
    if (HasCode(component)) search(component, d - 1, -1);
  }
}

void ProjectAnalysis::AnalyseProject(vbide::VBE& hostIde, ReferenceView& view) {
  // 1. The editor font.
  const EditorFont font = ReadEditorFont();

  IdleOnError idle(view);
  // 2. The window.
  view.SetLogoVisible(false);
  view.SetProgressValue(0);
  view.SetProgressVisible(true);
  view.SetStatusVisible(true);
  view.ShowWindow();
  view.SetTreeFontName(font.face);
  view.SetTreeFontSize(font.size);
  view.SetReportFontName("Arial");
  view.SetReportFontSize(9);
  view.SetBusyPointer(true);

  // 3. Reset.
  ResetCounters();
  mPlixo::HasMarkedNodes = false;
  view.Yield();

  vbide::VBProject* project = hostIde.ActiveVBProject();
  if (project == nullptr) {
    throw vbide::HostError(vbide::kErrObjectRequired, "There is no active project");
  }
  Analyse(*project, view);
  // The display order, while the workers are at hand (the window would sort on its
  // first look otherwise).
  view.Tree().Settle(threads_);

  // 8. Finish.
  view.Repaint();
  view.Sleep(333);
  view.SetProgressVisible(false);
  view.SetStatusVisible(false);
  view.SetLogoVisible(true);
  view.SetBusyPointer(false);
  idle.Done();
}

void ProjectAnalysis::Analyse(vbide::VBProject& project, ReferenceView& view) {
  ReferenceTree& tree = view.Tree();
  // 4. and 5.
  tree.Clear();
  places_.clear();
  placeRuns_.clear();
  widePlaces_.clear();
  lastPlaced_ = 0;
  placeComponents_.clear();
  placeSlots_.clear();
  placesProject_ = project.Name();
  std::int32_t progressSum = 0;
  const NodeIndex root = tree.Add("", std::string(kRootKey), placesProject_ + " (Project)");
  {
    Node& node = tree.Mutable(root);
    node.foreColor = kBlack;
    node.backColor = kWhite;
    node.sorted = true;
  }
  // 6.
  mPlixo::HasComponents = false;

  // Components without a code module (a resource file, a related document) get their
  // node but are neither searched nor give members.
  codeless_.clear();
  {
    vbide::VBComponents& components = project.VBComponents();
    const int count = components.Count();
    for (int i = 1; i <= count; ++i) {
      vbide::VBComponent& component = components.Item(i);
      try {
        component.CodeModule();
      } catch (const vbide::HostError&) {
        codeless_.push_back(&component);
      }
    }
  }

  IndexNames(project);
  {
    // Room for about as many nodes as the scan saw uses, within reason.
    const std::size_t expected = std::min<std::size_t>(presence_.Occurrences() + namesIndexed_, 1u << 26);
    tree.Reserve(expected);
    if (recordPlaces_) places_.reserve(expected);
  }

  if (MakePlan(project)) {
    // The plan holds all that the scan told; its counts would only sit beside the tree.
    ReleaseNameIndex();
    RunPlan(project, view);
    plan_.reset();
    return;
  }

  // 7.
  vbide::VBComponents& components = project.VBComponents();
  for (int c = 1; c <= components.Count(); ++c) {
    vbide::VBComponent& component = components.Item(c);
    mPlixo::HasComponents = true;
    const std::string componentName = component.Name();
    const std::string label = ComponentTypeLabel(component.Type());

    {
      const std::string& key = componentCounter_.Advance(tree);
      const NodeIndex index = tree.Add(kRootKey, key, componentName + " (" + label + ")");
      Node& node = tree.Mutable(index);
      node.foreColor = kRed;
      node.backColor = kWhite;
      node.sorted = true;
    }

    view.SetStatusCaption("Loading " + componentName);
    view.Yield();

    ForEachComponentWith(project, componentName, [&](vbide::VBComponent& other, int, int maxMatches) {
      Search(view, other, component, componentName, 2, maxMatches);
    });

    if (HasCode(component)) {
      const vbide::Members& members = component.CodeModule().Members();
      const int memberCount = members.Count();
      std::string text;
      for (int i = 1; i <= memberCount; ++i) {
        const vbide::Member& member = members.Item(i);
        const std::string memberName = member.Name();
        const std::string& key = memberCounter_.Advance(tree);

        const int type = member.Type();
        const int colorClass = MemberClass(type);
        if (colorClass != 0) {
          view.Colorkey(colorClass, std::string(kColorKeyLabels[static_cast<size_t>(colorClass)]));
        }
        const int scope = member.Scope();
        MemberNodeText(member, memberName, type, scope, text);

        const NodeIndex index = tree.Add(componentCounter_.Key(), key, text);
        {
          Node& node = tree.Mutable(index);
          node.backColor = kLightGrey;
          // A member type without a class keeps the default text colour, black.
          node.foreColor = ClassColor(colorClass);
          node.sorted = true;
        }

        int maxMatches = -1;
        if (MayHold(component, c - 1, memberName, maxMatches)) {
          Search(view, component, component, memberName, 3, maxMatches);
        }
        if (scope != vbide::kScopePrivate) {
          ForEachComponentWith(project, memberName, [&](vbide::VBComponent& other, int, int bound) {
            if (&other != &component) Search(view, other, component, memberName, 3, bound);
          });
        }
        view.Yield();
      }
    }

    progressSum += static_cast<std::int32_t>(std::lround(static_cast<double>(view.ProgressMax())));
    const int count = project.VBComponents().Count();
    if (count > 0) {
      view.SetProgressValue(static_cast<float>(static_cast<double>(progressSum) / count));
    }
    view.Yield();
  }
}

bool ProjectAnalysis::MakePlan(vbide::VBProject& project) {
  plan_.reset();
  auto plan = std::make_unique<Plan>();
  vbide::VBComponents& components = project.VBComponents();
  const int count = components.Count();
  std::unordered_map<const vbide::VBComponent*, std::int32_t> ordinals;
  for (int i = 1; i <= count; ++i) {
    vbide::VBComponent& component = components.Item(i);
    plan->components.push_back(&component);
    plan->names.push_back(component.Name());
    ordinals.emplace(&component, i - 1);
    const vbide::CodeSnapshot* snapshot = nullptr;
    if (HasCode(component)) {
      snapshot = component.CodeModule().Snapshot();
      if (snapshot == nullptr) return false;
    }
    plan->snapshots.push_back(snapshot);
  }
  if (ordinals.size() != static_cast<std::size_t>(count)) return false;
  plan->placeSlots.assign(static_cast<std::size_t>(count), -1);

  bool known = true;  // every component handed out is one of the plan's
  const auto addSearch = [&](vbide::VBComponent& component, int ordinal, int maxMatches) {
    if (ordinal < 0 || ordinal >= count || plan->components[static_cast<std::size_t>(ordinal)] != &component) {
      known = false;
      return;
    }
    plan->searches.push_back(Plan::Search{ordinal, maxMatches});
    ++plan->tasks.back().searchCount;
  };
  const auto newTask = [&](const std::string& name, int owner, int level) -> Plan::Task& {
    Plan::Task& task = plan->tasks.emplace_back();
    task.name = name;
    task.owner = owner;
    task.level = level;
    task.firstSearch = static_cast<std::uint32_t>(plan->searches.size());
    return task;
  };

  for (int c = 0; c < count; ++c) {
    vbide::VBComponent& component = *plan->components[static_cast<std::size_t>(c)];
    Plan::Component& walk = plan->walk.emplace_back();
    walk.name = plan->names[static_cast<std::size_t>(c)];
    walk.nodeText = walk.name + " (" + ComponentTypeLabel(component.Type()) + ")";
    walk.firstTask = plan->tasks.size();
    newTask(walk.name, c, 2);
    ForEachComponentWith(project, walk.name, addSearch);
    if (!HasCode(component)) continue;
    const vbide::Members& members = component.CodeModule().Members();
    const int memberCount = members.Count();
    walk.memberCount = static_cast<std::size_t>(memberCount);
    for (int i = 1; i <= memberCount; ++i) {
      const vbide::Member& member = members.Item(i);
      Plan::Task& task = newTask(member.Name(), c, 3);
      const int type = member.Type();
      task.colorClass = MemberClass(type);
      const int scope = member.Scope();
      MemberNodeText(member, task.name, type, scope, task.nodeText);
      const std::string name = task.name;  // `task` moves as tasks grow
      int maxMatches = -1;
      if (MayHold(component, c, name, maxMatches)) addSearch(component, c, maxMatches);
      if (scope != vbide::kScopePrivate) {
        ForEachComponentWith(project, name, [&](vbide::VBComponent& other, int ordinal, int bound) {
          if (&other != &component) addSearch(other, ordinal, bound);
        });
      }
    }
  }
  if (!known) return false;
  plan_ = std::move(plan);
  return true;
}

void ProjectAnalysis::RunTask(std::size_t index, Results& results, CodeLine& line) const {
  const Plan& plan = *plan_;
  const Plan::Task& task = plan.tasks[index];
  Results::Task& result = results.Slot(index);
  result.texts.clear();
  result.found.clear();
  result.procedureSet = false;
  result.replay = false;
  result.error = nullptr;
  std::string procedure;
  bool known = false;  // ProcedureName as it stands before the task is not known here
  try {
    for (std::uint32_t s = task.firstSearch; s < task.firstSearch + task.searchCount; ++s) {
      const Plan::Search& search = plan.searches[s];
      const auto d = static_cast<std::size_t>(search.component);
      const bool inOwner = search.component == task.owner;
      SnapshotReader reader(*plan.snapshots[d]);
      const std::string& componentName = plan.names[d];
      const bool complete = SearchUses(
          reader, task.name, inOwner, task.level == 3, search.maxMatches, procedure, known, line,
          [&](int lineNumber, int column, int endColumn, bool marked) {
            const std::size_t begin = result.texts.size();
            AppendReferenceText(result.texts, inOwner, componentName, procedure, lineNumber, column);
            result.found.push_back(Results::Found{static_cast<std::uint32_t>(begin),
                                                  static_cast<std::uint32_t>(result.texts.size() - begin),
                                                  search.component, lineNumber, column,
                                                  endColumn - column, marked});
          });
      if (!complete) {
        result.replay = true;
        break;
      }
    }
  } catch (...) {
    result.error = std::current_exception();
  }
  result.procedure = std::move(procedure);
  result.procedureSet = known;
}

void ProjectAnalysis::TakeTask(std::size_t index, Results& results, ReferenceView& view, CodeLine& line) {
  Results::Task& result = results.Slot(index);
  std::size_t unclaimed = index;
  if (results.next.compare_exchange_strong(unclaimed, index + 1)) {
    RunTask(index, results, line);
  } else {
    // A worker has it. Meanwhile this thread runs tasks nobody has claimed yet (within
    // the window), and only sleeps when there are none.
    while (!results.Ready(index)) {
      std::size_t ahead = results.next.load();
      if (ahead < results.taskCount && ahead < index + results.window &&
          results.next.compare_exchange_strong(ahead, ahead + 1)) {
        RunTask(ahead, results, line);
        results.Slot(ahead).readyFor.store(ahead);
        continue;
      }
      std::unique_lock<std::mutex> lock(results.mutex);
      results.waiting.store(true);
      results.windowMoved.notify_all();
      results.readyChanged.wait(lock, [&] { return results.Ready(index); });
      results.waiting.store(false);
    }
  }

  const Plan& plan = *plan_;
  const Plan::Task& task = plan.tasks[index];
  const auto record = [&](NodeIndex node, std::int32_t component, int lineNumber, int column, int length) {
    const auto d = static_cast<std::size_t>(component);
    RecordPlace(node, *plan.components[d], plan_->placeSlots[d], lineNumber, column, length);
  };
  if (result.replay) {
    // Run again here, where ProcedureName is known.
    std::string text;
    bool known = true;
    for (std::uint32_t s = task.firstSearch; s < task.firstSearch + task.searchCount; ++s) {
      const Plan::Search& search = plan.searches[s];
      const auto d = static_cast<std::size_t>(search.component);
      const bool inOwner = search.component == task.owner;
      SnapshotReader reader(*plan.snapshots[d]);
      SearchUses(reader, task.name, inOwner, task.level == 3, search.maxMatches, procedureName_, known,
                 line, [&](int lineNumber, int column, int endColumn, bool marked) {
                   text.clear();
                   AppendReferenceText(text, inOwner, plan.names[d], procedureName_, lineNumber, column);
                   record(AddReference(view, task.level, text, marked), search.component, lineNumber,
                          column, endColumn - column);
                 });
    }
  } else {
    const std::string_view texts = result.texts;
    for (const Results::Found& found : result.found) {
      const NodeIndex node =
          AddReference(view, task.level, texts.substr(found.textStart, found.textLength), found.marked);
      record(node, found.component, found.line, found.column, found.length);
    }
    if (result.procedureSet) procedureName_ = result.procedure;
    if (result.error) std::rethrow_exception(result.error);
  }
  // The slot's buffers serve the next task in it, unless this one made them very large
  // or no task is left for the slot.
  const bool lastInSlot = index + results.window >= results.taskCount;
  if (lastInSlot || result.texts.capacity() > (1u << 20)) std::string().swap(result.texts);
  if (lastInSlot || result.found.capacity() > (1u << 16)) std::vector<Results::Found>().swap(result.found);
  if (lastInSlot) std::string().swap(result.procedure);
  // No thread reads the tasks taken, nor their searches, again.
  const std::size_t searchesDone = task.firstSearch + task.searchCount;
  plan_->searches.ReleaseBefore(searchesDone);
  plan_->tasks.ReleaseBefore(index + 1);
  results.taken.store(index + 1, std::memory_order_release);
  if (index % 32 == 0) {
    std::lock_guard<std::mutex> lock(results.mutex);
    results.windowMoved.notify_all();
  }
}

void ProjectAnalysis::RunPlan(vbide::VBProject& project, ReferenceView& view) {
  const Plan& plan = *plan_;
  ReferenceTree& tree = view.Tree();
  Results results(plan.tasks.size());

  // The workers: each claims the next task, waits while it lies too far ahead, runs it.
  std::vector<std::thread> workers;
  const auto work = [this, &results] {
    CodeLine line;  // this thread's
    for (;;) {
      const std::size_t index = results.next.fetch_add(1);
      if (index >= results.taskCount) return;
      if (index >= results.taken.load(std::memory_order_acquire) + results.window) {
        std::unique_lock<std::mutex> lock(results.mutex);
        results.windowMoved.wait(lock, [&] {
          return results.stop.load() || index < results.taken.load(std::memory_order_acquire) + results.window;
        });
      }
      if (results.stop.load()) return;
      RunTask(index, results, line);
      results.Slot(index).readyFor.store(index);
      // Seen after the store above: a calling thread that is not yet waiting checks
      // `ready` again before it sleeps.
      if (results.waiting.load()) {
        {
          std::lock_guard<std::mutex> lock(results.mutex);
        }
        results.readyChanged.notify_one();
      }
    }
  };
  struct Join {
    std::vector<std::thread>& workers;
    Results& results;
    ~Join() {
      {
        std::lock_guard<std::mutex> lock(results.mutex);
        results.stop.store(true);
      }
      results.windowMoved.notify_all();
      for (std::thread& worker : workers) worker.join();
    }
  } join{workers, results};
  const std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(threads_) - 1, plan.tasks.size());
  try {
    for (std::size_t w = 0; w < wanted; ++w) workers.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads to be had: the workers started and this thread do the searches.
  }

  CodeLine line;  // the calling thread's
  std::int32_t progressSum = 0;
  for (const Plan::Component& component : plan.walk) {
    mPlixo::HasComponents = true;
    {
      const std::string& key = componentCounter_.Advance(tree);
      const NodeIndex index = tree.Add(kRootKey, key, component.nodeText);
      Node& node = tree.Mutable(index);
      node.foreColor = kRed;
      node.backColor = kWhite;
      node.sorted = true;
    }
    view.SetStatusCaption("Loading " + component.name);
    view.Yield();

    std::size_t t = component.firstTask;
    TakeTask(t++, results, view, line);
    for (std::size_t m = 0; m < component.memberCount; ++m, ++t) {
      const Plan::Task& task = plan.tasks[t];
      const std::string& key = memberCounter_.Advance(tree);
      if (task.colorClass != 0) {
        view.Colorkey(task.colorClass, std::string(kColorKeyLabels[static_cast<size_t>(task.colorClass)]));
      }
      const NodeIndex index = tree.Add(componentCounter_.Key(), key, task.nodeText);
      {
        Node& node = tree.Mutable(index);
        node.backColor = kLightGrey;
        // A member type without a class keeps the default text colour, black.
        node.foreColor = ClassColor(task.colorClass);
        node.sorted = true;
      }
      TakeTask(t, results, view, line);
      view.Yield();
    }

    progressSum += static_cast<std::int32_t>(std::lround(static_cast<double>(view.ProgressMax())));
    const int count = project.VBComponents().Count();
    if (count > 0) {
      view.SetProgressValue(static_cast<float>(static_cast<double>(progressSum) / count));
    }
    view.Yield();
  }
}

}  // namespace plixo
