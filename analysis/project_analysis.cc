// The one walk over a project: its facts, searched on one thread or many, or partly taken
// from an earlier walk.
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
#include "analysis/parallel.h"
#include "platform/cores.h"
#include "platform/thread_pool.h"

namespace plixo {
namespace {

/// A module read through the host's object model (the calling thread only).
class HostReader {
 public:
  explicit HostReader(vbide::CodeModule& module) : module_(module) {}
  bool Find(const std::string& target, int& startLine, int& startColumn, int& endLine, int& endColumn) {
    return module_.Find(target, startLine, startColumn, endLine, endColumn, true, false, false);
  }
  void Read(int line, CodeLine& code) {
    line_ = module_.Lines(line, 1);
    code.Read(line_);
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
  /// `word`: the target's number in the snapshot's words (NamePresence::kNoNumber: none).
  SnapshotReader(const vbide::CodeSnapshot& snapshot, std::uint32_t word) : snapshot_(snapshot), word_(word) {}
  bool Find(const std::string& target, int& startLine, int& startColumn, int& endLine, int& endColumn) {
    if (word_ != NamePresence::kNoNumber) {
      return snapshot_.FindWord(word_, target, startLine, startColumn, endLine, endColumn);
    }
    return snapshot_.Find(target, startLine, startColumn, endLine, endColumn, true, false);
  }
  void Read(int line, CodeLine& code) {
    const std::string_view text = snapshot_.Line(line);
    vbide::LineFacts facts;
    if (snapshot_.Facts(line, facts)) {
      code.Read(text, facts);
    } else {
      code.Read(text);
    }
  }
  bool Lookup(int line, int kind, std::string& procedure) {
    // A snapshot's answer depends on the line alone: the lookups of one line after the
    // first are answered from it.
    if (line != lookedUp_) {
      try {
        found_ = snapshot_.ProcOfLine(line, kind);
        known_ = true;
      } catch (const vbide::HostError&) {
        known_ = false;
      }
      lookedUp_ = line;
    }
    if (known_) procedure.assign(found_);
    return known_;
  }

 private:
  const vbide::CodeSnapshot& snapshot_;
  std::uint32_t word_;
  int lookedUp_ = std::numeric_limits<int>::min();  // the line looked up last
  bool known_ = false;
  std::string_view found_;
};

/// The search of one name in one module: every use found that is real code goes to
/// onUse(line, column, endColumn, rules), `procedure` (ProcedureName) holding the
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
      reader.Read(startLine, line);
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
      std::uint8_t rules = 0;
      if (withMarks) {
        const bool notAs = !line.PrecededByAs(startColumn);
        if (procedure == shadowingProcedure) rules |= kHiddenUse;
        if (!inOwner && (line.HasDim() || line.HasPrivate()) && notAs) rules |= kDeclaredElsewhere;
        if (line.HasDim() && notAs) {
          if (procedure.empty()) {
            shadowingProcedure = "0";
          } else {
            rules |= kLocalDeclaration;
            shadowingProcedure = procedure;
          }
        }
      }
      onUse(startLine, startColumn, endColumn, rules);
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

}  // namespace

int DefaultAnalysisThreads() {
  if (const char* setting = std::getenv("PLIXO_THREADS")) {
    char* end = nullptr;
    const long value = std::strtol(setting, &end, 10);
    if (end != setting && *end == '\0' && value >= 1 && value <= 1024) return static_cast<int>(value);
  }
  return std::min(platform::DefaultWorkerThreads(), 1024);
}


/// The searches of a whole walk, in the order in which their facts are added: per
/// component one task for its name, then one per member. Everything a worker reads is
/// here, in the snapshots or in the earlier facts, and none of it changes while the
/// workers run.
struct ProjectAnalysis::Plan {
  /// maxMatches of a search that takes the earlier walk's uses in its component.
  static constexpr std::int32_t kCopy = -2;
  /// maxMatches of the one search of a name that no changed component can touch: all its
  /// uses are taken from `previous`.
  static constexpr std::int32_t kCopyAll = -3;
  struct Search {
    std::int32_t component;   // ordinal of the searched component
    std::int32_t maxMatches;  // -1: unknown; kCopy, kCopyAll: taken from `previous`
    std::uint32_t word = NamePresence::kNoNumber;  // the name's number in the snapshot's words
  };
  struct Task {
    std::string name;  // searched for
    std::int32_t owner;
    std::int32_t member;  // -1: the owner's own name
    std::uint32_t firstSearch = 0;
    std::uint32_t searchCount = 0;
  };
  std::vector<vbide::VBComponent*> components;        // by ordinal
  std::vector<const vbide::CodeSnapshot*> snapshots;  // by ordinal; nullptr: none
  /// By ordinal: the first ordinal of the same host object (a host may list one twice).
  std::vector<std::int32_t> canonical;
  bool snapshotted = true;  // every component with code offers a snapshot
  std::vector<std::size_t> firstTask;  // by component
  std::vector<std::string> names;  // of the components, by ordinal
  const AnalysisResult* previous = nullptr;
  const AnalysisSink* sink = nullptr;  // whose Prepare the workers call
  // Let go of block by block as the calling thread takes the tasks.
  Blocks<Task, 10> tasks;
  Blocks<Search, 12> searches;

  /// The component a use found by searching d for a name of `owner` lies in, as the facts
  /// name it: the owner itself when d is the same host object.
  std::int32_t UseComponent(std::int32_t d, std::int32_t owner) const {
    return canonical[static_cast<size_t>(d)] == canonical[static_cast<size_t>(owner)]
               ? owner
               : canonical[static_cast<size_t>(d)];
  }
  /// The earlier walk's uses of the task's name; none for a component or member that the
  /// earlier walk did not have (a task of a changed component, which copies nothing).
  void PreviousRange(const Task& task, std::int32_t& first, std::int32_t& end) const {
    // (Indexes into previous->UsesOf(task.owner).)
    first = end = 0;
    if (task.owner < 0 || static_cast<size_t>(task.owner) >= previous->components.size()) return;
    const ComponentFacts& component = previous->components[static_cast<size_t>(task.owner)];
    if (task.member >= 0 && static_cast<size_t>(task.member) >= component.members.size()) return;
    if (task.member < 0) {
      first = component.firstUse;
      end = first + component.useCount;
    } else {
      const MemberFacts& member = component.members[static_cast<size_t>(task.member)];
      first = member.firstUse;
      end = first + member.useCount;
    }
  }
  /// Where the searches of a name in component d stand among its searches: a member's own
  /// component first, then the others in the host's order.
  static long Position(const Task& task, std::int32_t d) {
    return task.member >= 0 && d == task.owner ? -1L : static_cast<long>(d);
  }
  /// Calls take(use) for each of the earlier walk's uses of the task's name in component
  /// d (d -1: all of them); `cursor` walks the name's uses (from PreviousRange's first)
  /// across the copies.
  template <class Take>
  void Copy(const Task& task, std::int32_t d, std::int32_t& cursor, std::int32_t end, Take&& take) const {
    const std::vector<UseFacts>& uses = previous->UsesOf(static_cast<size_t>(task.owner));
    if (d < 0) {
      for (; cursor < end; ++cursor) take(uses[static_cast<size_t>(cursor)]);
      return;
    }
    while (cursor < end && Position(task, uses[static_cast<size_t>(cursor)].component) < Position(task, d)) ++cursor;
    for (; cursor < end && uses[static_cast<size_t>(cursor)].component == d; ++cursor) {
      take(uses[static_cast<size_t>(cursor)]);
    }
  }
};

/// The procedure names the workers meet, each given a number once (any thread), so that
/// the calling thread finds each name's place in the facts by that number alone.
class ProcedureIds {
 public:
  std::int32_t Id(std::string_view name, std::size_t hash) {
    Shard& shard = shards_[hash % kShards];
    std::lock_guard<std::mutex> lock(shard.mutex);
    const auto found = shard.ids.find(Key{name, hash});
    if (found != shard.ids.end()) return found->second;
    const std::int32_t id = next_.fetch_add(1);
    shard.ids.emplace(Entry{std::string(name), hash}, id);
    return id;
  }

 private:
  struct Entry {
    std::string name;
    std::size_t hash;
  };
  struct Key {
    std::string_view name;
    std::size_t hash;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(const Entry& e) const { return e.hash; }
    std::size_t operator()(const Key& k) const { return k.hash; }
  };
  struct Equal {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return a.hash == b.hash && std::string_view(a.name) == std::string_view(b.name);
    }
  };
  struct Shard {
    std::mutex mutex;
    std::unordered_map<Entry, std::int32_t, Hash, Equal> ids;
  };
  static constexpr std::size_t kShards = 64;
  Shard shards_[kShards];
  std::atomic<std::int32_t> next_{0};
};

/// What the tasks of a plan found, and who runs which: a task is claimed once, by a
/// worker or by the calling thread, whichever comes first; workers run at most `window`
/// tasks ahead of the one the calling thread takes next.
struct ProjectAnalysis::Results final : BatchRunner {
  // The counters each thread reads and some write, each on a cache line of its own.
  static constexpr std::size_t kLine = 64;
  struct Found {
    std::uint32_t procedure;  // in `procedures`
    std::int32_t factsProcedure;  // taken over from the earlier facts: their number; else -1
    std::uint32_t textStart;  // what the sink prepared, in `texts`
    std::uint32_t textLength;
    std::int32_t component;
    std::int32_t line;
    std::int32_t column;
    std::int32_t length;
    std::uint8_t rules;
  };
  struct Task {
    /// The uses' procedures, each (as a rule) once: their names back to back in `names`,
    /// with their hashes, so that the calling thread looks each up once.
    struct Procedure {
      std::uint32_t start;
      std::uint32_t length;
      std::size_t hash;
      std::int32_t id;  // in `names` (with batches; else -1)
    };
    std::string names;
    std::vector<Procedure> procedures;
    std::string texts;  // what the sink prepared for the uses, back to back
    std::vector<Found> found;
    std::vector<BatchUse> batchUses;  // with batches: each found's text end and rules
    bool duplicated = false;          // some use is duplicated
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
  alignas(kLine) std::atomic<std::size_t> next{0};   // the first task nobody claimed
  alignas(kLine) std::atomic<std::size_t> taken{0};  // tasks the calling thread has taken
  alignas(kLine) std::atomic<bool> stop{false};
  alignas(kLine) std::atomic<bool> waiting{false};  // the calling thread sleeps until a task is ready
  std::mutex mutex;
  std::condition_variable readyChanged;   // the calling thread waits for a task or the works
  std::condition_variable windowMoved;    // workers wait for room ahead or for works
  alignas(kLine) std::atomic<int> sleepers{0};           // workers waiting on windowMoved

  // The works a sink that takes batches handed back, in the order they came (at most one
  // per task): each claimed once, by a worker or the calling thread (thread 0).
  bool batching = false;
  ProcedureIds procedureIds;
  std::vector<std::int32_t> procedureNumbers;  // by id: the facts' number; -1: not yet
  std::vector<BatchWork> works;
  alignas(kLine) std::atomic<std::size_t> worksPushed{0};
  alignas(kLine) std::atomic<std::size_t> worksClaimed{0};
  alignas(kLine) std::atomic<std::size_t> worksDone{0};
  alignas(kLine) std::atomic<bool> noMoreWorks{true};
  std::exception_ptr workError;  // the first a work threw (under mutex)

  /// The calling thread wakes if it waits.
  void WakeCaller() {
    if (waiting.load()) {
      {
        std::lock_guard<std::mutex> lock(mutex);
      }
      readyChanged.notify_one();
    }
  }
  /// Workers wake if they wait (one: for one work).
  void WakeWorkers(bool all) {
    if (sleepers.load() > 0) {
      {
        std::lock_guard<std::mutex> lock(mutex);
      }
      if (all) {
        windowMoved.notify_all();
      } else {
        windowMoved.notify_one();
      }
    }
  }
  void Push(BatchWork work) {
    const std::size_t at = worksPushed.load();
    works[at] = std::move(work);
    worksPushed.store(at + 1);
    // The workers awake take them; a sleeping one is woken only once several wait.
    if (at + 1 - worksClaimed.load() >= 8) WakeWorkers(false);
  }
  /// Runs a work nobody has claimed yet, if there is one.
  bool RunOneWork(int thread) {
    std::size_t at = worksClaimed.load();
    do {
      if (at >= worksPushed.load()) return false;
    } while (!worksClaimed.compare_exchange_weak(at, at + 1));
    try {
      works[at](thread);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex);
      if (!workError) workError = std::current_exception();
    }
    works[at] = nullptr;  // with what it held
    worksDone.fetch_add(1);
    WakeCaller();
    return true;
  }
  void Drain() override {
    while (RunOneWork(0)) {
    }
    std::unique_lock<std::mutex> lock(mutex);
    waiting.store(true);
    readyChanged.wait(lock, [&] { return worksDone.load() >= worksPushed.load(); });
    waiting.store(false);
  }
  /// Whether a waiting worker has something to do (or is to end).
  bool WorkerWanted() {
    const std::size_t task = next.load();
    return stop.load() || worksClaimed.load() < worksPushed.load() ||
           (task < taskCount && task < taken.load() + window) || (task >= taskCount && noMoreWorks.load());
  }
};

ProjectAnalysis::ProjectAnalysis() : threads_(DefaultAnalysisThreads()) {}
ProjectAnalysis::~ProjectAnalysis() = default;

std::string ProjectAnalysis::ComponentTypeLabel(int type) {
  const char* word = vbide::ComponentTypeWord(type);
  return word != nullptr ? word : "Unknown Component Type " + std::to_string(type);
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
  countedIn_ = {};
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


void ProjectAnalysis::MemberNodeText(const MemberFacts& member, std::string& text) {
  text = member.name;
  text += " (";
  text += ScopeWord(member.scope);
  if ((member.type == vbide::kMemberMethod || member.type == vbide::kMemberProperty) && member.isStatic) {
    text += " Static";
  }
  text += ')';
}

std::string ProjectAnalysis::ComponentNodeText(const ComponentFacts& component) {
  return component.name + " (" + ComponentTypeLabel(component.type) + ")";
}

std::int32_t ProjectAnalysis::ProcedureIndex(AnalysisResult& result, std::int32_t component,
                                             std::string_view procedure) {
  return ProcedureIndex(result, component, procedure, std::hash<std::string_view>()(procedure));
}

std::int32_t ProjectAnalysis::ProcedureIndex(AnalysisResult& result, std::int32_t component,
                                             std::string_view procedure, std::size_t hash) {
  if (procedure.empty()) return 0;
  // A component's few procedures are looked for among its own; the names of a component
  // with very many, in the table of all.
  if (procedureTables_.size() <= static_cast<size_t>(component)) procedureTables_.resize(static_cast<size_t>(component) + 1);
  std::vector<std::pair<std::size_t, std::int32_t>>& table = procedureTables_[static_cast<size_t>(component)];
  for (const auto& [known, index] : table) {
    if (known == hash && result.procedures[static_cast<size_t>(index)] == procedure) return index;
  }
  std::int32_t index = 0;
  const auto known = procedureIndex_.find(ProcedureKey{procedure, hash});
  if (known != procedureIndex_.end()) {
    index = known->second;
  } else {
    index = static_cast<std::int32_t>(result.procedures.size());
    procedureIndex_.emplace(ProcedureEntry{std::string(procedure), hash}, index);
    result.procedures.emplace_back(procedure);
  }
  if (table.size() < 64) table.emplace_back(hash, index);
  return index;
}

void ProjectAnalysis::AddUse(AnalysisResult& result, AnalysisSink& sink, const UseFacts& use,
                             const std::string_view* prepared, bool toldLater) {
  std::string_view told;
  if (prepared) {
    told = *prepared;
  } else {
    prepared_.clear();
    sink.Prepare(use, result.components[static_cast<size_t>(use.component)].name, result.ProcedureOf(use),
                 prepared_);
    told = prepared_;
  }
  const UseFacts* added = nullptr;
  std::size_t u = 0;
  if (sameAs_ != nullptr) {
    const std::vector<UseFacts>& earlier = (*sameAs_)->uses;
    if (sameCount_ < earlier.size() && earlier[sameCount_] == use) {
      u = sameCount_++;
      added = &earlier[u];
    } else {
      Diverge(result);
    }
  }
  if (added == nullptr) {
    if (!keepUses_) adding_->uses.clear();
    adding_->uses.push_back(use);
    u = adding_->uses.size() - 1;
    added = &adding_->uses.back();
  }
  // The first use of a name is its node's parent's only child.
  const std::int32_t count = ++*countingUses_;
  if (use.Duplicated() || count == 1) result.hasMarkedNodes = true;
  result.classesMet[kReferenceClass] = true;
  if (!toldLater) sink.UseFound(result, *added, u, told);
}

void ProjectAnalysis::Diverge(AnalysisResult& result) {
  const std::vector<UseFacts>& earlier = (*sameAs_)->uses;
  adding_->uses.assign(earlier.begin(), earlier.begin() + static_cast<std::ptrdiff_t>(sameCount_));
  result.uses[static_cast<size_t>(addingComponent_)] = made_[static_cast<size_t>(addingComponent_)];
  sameAs_ = nullptr;
  sameCount_ = 0;
}

std::int32_t ProjectAnalysis::UsesSoFar() const {
  if (!keepUses_) return 0;
  return static_cast<std::int32_t>(sameAs_ != nullptr ? sameCount_ : adding_->uses.size());
}

void ProjectAnalysis::AddTo(AnalysisResult& result, std::int32_t c) {
  const auto i = static_cast<size_t>(c);
  if (made_.size() <= i) made_.resize(i + 1);
  std::shared_ptr<const ComponentUses>& list = result.uses[i];
  if (!made_[i] || made_[i] != list) {
    made_[i] = list ? std::make_shared<ComponentUses>(*list) : std::make_shared<ComponentUses>();
    list = made_[i];
  }
  adding_ = made_[i].get();
  addingComponent_ = c;
  sameAs_ = nullptr;
  sameCount_ = 0;
}

void ProjectAnalysis::SearchName(vbide::VBComponent& searchComponent, vbide::VBComponent& ownerComponent,
                                 const std::string& targetName, bool memberName, AnalysisSink& sink) {
  const auto indexOf = [&](vbide::VBComponent& component) {
    const auto [at, added] =
        componentIndex_.try_emplace(&component, static_cast<std::int32_t>(result_.components.size()));
    if (added) {
      ComponentFacts& facts = result_.components.emplace_back();
      facts.name = component.Name();
      facts.hasCode = true;
      result_.uses.emplace_back();
    }
    return at->second;
  };
  const std::int32_t owner = indexOf(ownerComponent);
  const std::int32_t in = &searchComponent == &ownerComponent ? owner : indexOf(searchComponent);
  ComponentFacts& ownerFacts = result_.components[static_cast<size_t>(owner)];
  std::int32_t member = -1;
  std::int32_t* counting = &ownerFacts.useCount;
  if (memberName) {
    auto& members = ownerFacts.members;
    const auto known = std::find_if(members.begin(), members.end(),
                                    [&](const MemberFacts& m) { return m.name == targetName; });
    member = static_cast<std::int32_t>(known - members.begin());
    if (known == members.end()) members.emplace_back().name = targetName;
    counting = &members[static_cast<size_t>(member)].useCount;
  }

  const bool inOwner = in == owner;
  HostReader reader(searchComponent.CodeModule());
  CodeLine line;
  bool known = true;
  countingUses_ = counting;
  AddTo(result_, owner);
  struct Done {
    ComponentUses*& adding;
    ~Done() { adding = nullptr; }
  } done{adding_};
  SearchUses(reader, targetName, inOwner, memberName, -1, procedureName_, known, line,
             [&](int lineNumber, int column, int endColumn, std::uint8_t rules) {
               AddUse(result_, sink,
                      UseFacts{in, ProcedureIndex(result_, in, procedureName_), lineNumber, column, endColumn - column,
                               owner, member, rules});
             });
}

std::optional<ReferencePlace> ProjectAnalysis::PlaceOf(NodeIndex index) const {
  if (index < 1 || static_cast<size_t>(index) > useOfNode_.size()) return std::nullopt;
  const UseRef ref = useOfNode_[static_cast<size_t>(index - 1)];
  if (ref.owner < 0) return std::nullopt;
  const std::vector<UseFacts>& uses = result_.UsesOf(static_cast<size_t>(ref.owner));
  if (ref.index < 0 || static_cast<size_t>(ref.index) >= uses.size()) return std::nullopt;
  const UseFacts& use = uses[static_cast<size_t>(ref.index)];
  return ReferencePlace{result_.components[static_cast<size_t>(use.component)].name, use.line, use.column,
                        use.length};
}

bool ProjectAnalysis::HasCode(const vbide::VBComponent& component) const {
  return codeless_.empty() ||
         std::find(codeless_.begin(), codeless_.end(), &component) == codeless_.end();
}

void ProjectAnalysis::IndexNames(vbide::VBProject& project) {
  components_.clear();
  presence_.Clear();
  countedIn_.clear();
  namesIndexed_ = 0;
  usePresence_ = nameIndex_;
  if (!usePresence_) return;
  vbide::VBComponents& components = project.VBComponents();
  const int count = components.Count();
  std::vector<vbide::VBComponent*> walked;  // components_, to read their code
  for (int i = 1; i <= count; ++i) {
    vbide::VBComponent& component = components.Item(i);
    components_.push_back(&component);
    walked.push_back(&component);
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
    vbide::VBComponent& component = *walked[static_cast<size_t>(i - 1)];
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
        // The module's own words, where it knows them; else its lines, read again.
        NamePresence::Counts& mine = counts[i];
        if (snapshot->ForEachWord([&](std::string_view folded, std::uint32_t n, std::uint32_t word) {
              presence_.CountWord(folded, n, word, mine);
            })) {
          continue;
        }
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
    presence_.MergeAll(counts);
    presence_.SettleAll(threads_);
    countedIn_ = std::move(snapshots);
    return;
  }
  for (int i = 1; i <= count; ++i) {
    vbide::VBComponent& component = *walked[static_cast<size_t>(i - 1)];
    if (!HasCode(component)) continue;
    vbide::CodeModule& module = component.CodeModule();
    const int lines = module.CountOfLines();
    if (lines > 0) presence_.ScanCode(i - 1, module.Lines(1, lines));
  }
}

bool ProjectAnalysis::MayHold(const vbide::VBComponent& component, int ordinal,
                              const std::string& name, int& maxMatches, std::uint32_t& word) {
  maxMatches = -1;
  word = NamePresence::kNoNumber;
  if (!HasCode(component)) return false;
  if (!usePresence_) return true;
  if (ordinal < 0 || static_cast<size_t>(ordinal) >= components_.size() ||
      components_[static_cast<size_t>(ordinal)] != &component) {
    return true;
  }
  const std::vector<int>* candidates = nullptr;
  const std::vector<int>* counts = nullptr;
  const std::vector<std::uint32_t>* numbers = nullptr;
  if (!presence_.Lookup(name, candidates, counts, numbers)) return true;
  const auto found = std::lower_bound(candidates->begin(), candidates->end(), ordinal);
  if (found == candidates->end() || *found != ordinal) return false;
  const auto at = static_cast<size_t>(found - candidates->begin());
  if (counts != nullptr) maxMatches = (*counts)[at];
  if (numbers != nullptr) word = (*numbers)[at];
  return true;
}

template <class SearchFn>
void ProjectAnalysis::ForEachComponentWith(vbide::VBProject& project, const std::string& name,
                                           SearchFn search) {
  vbide::VBComponents& components = project.VBComponents();
  const int count = components.Count();
  const std::vector<int>* candidates = nullptr;
  const std::vector<int>* counts = nullptr;
  const std::vector<std::uint32_t>* numbers = nullptr;
  if (usePresence_) presence_.Lookup(name, candidates, counts, numbers);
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
      if (HasCode(component)) {
        search(component, ordinal, counts ? (*counts)[c] : -1, numbers ? (*numbers)[c] : NamePresence::kNoNumber);
      }
    }
    if (usePresence_) return;
  }
  for (int d = next; d <= components.Count(); ++d) {
    vbide::VBComponent& component = components.Item(d);
    if (HasCode(component)) search(component, d - 1, -1, NamePresence::kNoNumber);
  }
}

void ProjectAnalysis::Analyse(vbide::VBProject& project, AnalysisResult& result, AnalysisSink& sink,
                              const WalkReuse* reuse) {
  result = AnalysisResult();
  procedureIndex_.clear();
  procedureTables_.clear();
  componentIndex_.clear();
  countingUses_ = nullptr;
  made_.clear();
  adding_ = nullptr;
  sameAs_ = nullptr;
  result.project = project.Name();
  sink.Started(result);

  // Components without a code module (a resource file, a related document) are walked
  // but are neither searched nor give members.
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

  std::size_t expected = 0;  // uses
  if (reuse == nullptr || reuse->previous == nullptr) {
    reuse = nullptr;
    IndexNames(project);
    // About as many uses as the scan saw.
    expected = presence_.Occurrences();
  } else {
    expected = reuse->previous->UseCount();
    // Only the changed components are searched: the scan of them all would cost more.
    ReleaseNameIndex();
    // The earlier procedures keep their numbers: a use taken over keeps its own.
    result.procedures = reuse->previous->procedures;
    for (std::size_t p = 1; p < result.procedures.size(); ++p) {
      const std::string& name = result.procedures[p];
      procedureIndex_.emplace(ProcedureEntry{name, std::hash<std::string_view>()(name)}, static_cast<std::int32_t>(p));
    }
  }
  MakePlan(project, result, reuse);
  plan_->sink = &sink;
  // The plan holds all that the scan told; its counts would only sit beside the facts.
  ReleaseNameIndex();
  sink.Planned(result, expected);
  struct Drop {
    std::unique_ptr<Plan>& plan;
    std::int32_t*& counting;
    ComponentUses*& adding;
    const std::shared_ptr<const ComponentUses>*& sameAs;
    ~Drop() {
      plan.reset();
      counting = nullptr;
      adding = nullptr;
      sameAs = nullptr;
    }
  } drop{plan_, countingUses_, adding_, sameAs_};
  RunPlan(project, result, sink);
}

void ProjectAnalysis::MakePlan(vbide::VBProject& project, AnalysisResult& result, const WalkReuse* reuse) {
  plan_.reset();
  auto plan = std::make_unique<Plan>();
  plan->previous = reuse ? reuse->previous : nullptr;
  vbide::VBComponents& components = project.VBComponents();
  const int count = components.Count();
  std::unordered_map<const vbide::VBComponent*, std::int32_t> first;
  for (int i = 1; i <= count; ++i) {
    vbide::VBComponent& component = components.Item(i);
    plan->components.push_back(&component);
    plan->canonical.push_back(first.try_emplace(&component, i - 1).first->second);
    ComponentFacts& facts = result.components.emplace_back();
    result.uses.emplace_back();
    facts.name = component.Name();
    plan->names.push_back(facts.name);
    facts.type = component.Type();
    facts.hasCode = HasCode(component);
    const vbide::CodeSnapshot* snapshot = nullptr;
    if (facts.hasCode) {
      snapshot = component.CodeModule().Snapshot();
      if (snapshot == nullptr) plan->snapshotted = false;
    }
    plan->snapshots.push_back(snapshot);
  }

  // Whether component d changed since the earlier walk (everything counts as changed
  // without one); a component whose facts do not match the earlier ones counts as changed.
  std::vector<bool> changed(static_cast<size_t>(count), true);
  if (plan->previous) {
    for (int d = 0; d < count; ++d) {
      const auto i = static_cast<size_t>(d);
      changed[i] = i >= reuse->changed.size() || reuse->changed[i] || i >= plan->previous->components.size() ||
                   plan->previous->components[i].name != result.components[i].name ||
                   plan->previous->components[i].hasCode != result.components[i].hasCode;
    }
  }

  std::vector<int> changedWithCode;
  for (int d = 0; plan->previous && d < count; ++d) {
    if (changed[static_cast<size_t>(d)] && result.components[static_cast<size_t>(d)].hasCode) changedWithCode.push_back(d);
  }
  const auto addSearch = [&](int ordinal, int maxMatches, std::uint32_t word = NamePresence::kNoNumber) {
    const auto at = static_cast<size_t>(ordinal);
    if (ordinal < 0 || at >= countedIn_.size() || at >= plan->snapshots.size() ||
        countedIn_[at] != plan->snapshots[at]) {
      word = NamePresence::kNoNumber;
    }
    plan->searches.push_back(Plan::Search{ordinal, maxMatches, word});
    ++plan->tasks.back().searchCount;
  };
  const auto newTask = [&](const std::string& name, int owner, int member) -> Plan::Task& {
    Plan::Task& task = plan->tasks.emplace_back();
    task.name = name;
    task.owner = owner;
    task.member = member;
    task.firstSearch = static_cast<std::uint32_t>(plan->searches.size());
    return task;
  };
  const auto hasCode = [&](int d) { return result.components[static_cast<size_t>(d)].hasCode; };
  // The searches of a name of component c without the name index: `own`, c first and
  // then (`others`) the others that are not the same host object (a member name); else
  // every component (a component name).
  const auto plainSearches = [&](int c, bool own, bool others) {
    if (own && hasCode(c)) addSearch(c, -1);
    if (!others) return;
    for (int d = 0; d < count; ++d) {
      if (!hasCode(d) || (own && plan->components[static_cast<size_t>(d)] == plan->components[static_cast<size_t>(c)])) {
        continue;
      }
      addSearch(d, -1);
    }
  };
  std::vector<std::pair<long, Plan::Search>> reusedOrder;  // reusedSearches', kept for its room
  // The searches of a name of an unchanged component: copies where the earlier walk found
  // uses in an unchanged component, searches in the changed ones, in the walk's order.
  const auto reusedSearches = [&](const Plan::Task& task, bool others) {
    std::vector<std::pair<long, Plan::Search>>& order = reusedOrder;
    order.clear();
    for (const int d : changedWithCode) {
      const bool own = plan->components[static_cast<size_t>(d)] == plan->components[static_cast<size_t>(task.owner)];
      if (task.member >= 0 && !others && d != task.owner) continue;
      if (task.member >= 0 && own && d != task.owner) continue;
      order.emplace_back(Plan::Position(task, d), Plan::Search{d, -1});
    }
    if (order.empty()) {
      // Nothing to search again: the earlier uses, all of them.
      addSearch(-1, Plan::kCopyAll);
      return;
    }
    std::int32_t from = 0;
    std::int32_t end = 0;
    plan->PreviousRange(task, from, end);
    const std::vector<UseFacts>& earlier = plan->previous->UsesOf(static_cast<size_t>(task.owner));
    for (std::int32_t u = from; u < end; ++u) {
      const std::int32_t d = earlier[static_cast<size_t>(u)].component;
      if (d < 0 || d >= count || changed[static_cast<size_t>(d)]) continue;
      if (u > from && earlier[static_cast<size_t>(u - 1)].component == d) continue;
      order.emplace_back(Plan::Position(task, d), Plan::Search{d, Plan::kCopy});
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& [position, search] : order) addSearch(search.component, search.maxMatches);
  };

  for (int c = 0; c < count; ++c) {
    vbide::VBComponent& component = *plan->components[static_cast<size_t>(c)];
    ComponentFacts& facts = result.components[static_cast<size_t>(c)];
    plan->firstTask.push_back(plan->tasks.size());
    // Unchanged, with the same members as before: the earlier searches count.
    bool reused = plan->previous && !changed[static_cast<size_t>(c)];
    {
      const Plan::Task& task = newTask(facts.name, c, -1);
      if (reused) {
        reusedSearches(task, true);
      } else if (plan->previous) {
        plainSearches(c, false, true);
      } else {
        ForEachComponentWith(project, facts.name,
                             [&](vbide::VBComponent&, int ordinal, int maxMatches, std::uint32_t word) {
                               addSearch(ordinal, maxMatches, word);
                             });
      }
    }
    if (!facts.hasCode) continue;
    const vbide::Members& members = component.CodeModule().Members();
    const int memberCount = members.Count();
    facts.members.reserve(static_cast<size_t>(memberCount));
    for (int i = 1; i <= memberCount; ++i) {
      const vbide::Member& member = members.Item(i);
      MemberFacts& memberFacts = facts.members.emplace_back();
      memberFacts.name = member.Name();
      memberFacts.type = member.Type();
      memberFacts.colorClass = MemberClass(memberFacts.type);
      memberFacts.scope = member.Scope();
      if (memberFacts.type == vbide::kMemberMethod || memberFacts.type == vbide::kMemberProperty) {
        memberFacts.isStatic = member.Static();
      }
      memberFacts.line = member.Line();
    }
    if (reused && plan->previous->components[static_cast<size_t>(c)].members.size() != facts.members.size()) {
      reused = false;
    }
    for (int m = 0; m < memberCount; ++m) {
      const MemberFacts& memberFacts = facts.members[static_cast<size_t>(m)];
      const Plan::Task& task = newTask(memberFacts.name, c, m);
      const bool others = memberFacts.scope != vbide::kScopePrivate;
      if (reused && plan->previous->components[static_cast<size_t>(c)].members[static_cast<size_t>(m)].name ==
                        memberFacts.name) {
        reusedSearches(task, others);
      } else if (plan->previous) {
        plainSearches(c, true, others);
      } else {
        int maxMatches = -1;
        std::uint32_t word = NamePresence::kNoNumber;
        if (MayHold(component, c, memberFacts.name, maxMatches, word)) addSearch(c, maxMatches, word);
        if (others) {
          ForEachComponentWith(project, memberFacts.name,
                               [&](vbide::VBComponent& other, int ordinal, int bound, std::uint32_t number) {
                                 if (&other != &component) addSearch(ordinal, bound, number);
                               });
        }
      }
    }
  }
  plan_ = std::move(plan);
}

void ProjectAnalysis::RunTask(std::size_t index, Results& results, CodeLine& line) const {
  const Plan& plan = *plan_;
  const Plan::Task& task = plan.tasks[index];
  Results::Task& result = results.Slot(index);
  result.names.clear();
  result.texts.clear();
  result.procedures.clear();
  result.found.clear();
  result.batchUses.clear();
  result.duplicated = false;
  result.procedureSet = false;
  const bool batching = results.batching;
  result.replay = false;
  result.error = nullptr;
  std::string procedure;
  bool known = false;  // ProcedureName as it stands before the task is not known here
  const auto keep = [&](std::int32_t component, std::string_view procedureName, int lineNumber, int column,
                        int length, std::uint8_t rules) {
    const std::size_t textStart = result.texts.size();
    plan.sink->Prepare(UseFacts{component, 0, lineNumber, column, length, task.owner, task.member, rules},
                       plan.names[static_cast<size_t>(component)], procedureName, result.texts);
    // The procedure as a number of the task's: the one of the use before (the uses of a
    // search come in the order of their lines), else a new one (the calling thread looks
    // each up among the facts' procedures).
    std::uint32_t number = static_cast<std::uint32_t>(result.procedures.size());
    if (!result.found.empty()) {
      const Results::Task::Procedure& p = result.procedures[result.found.back().procedure];
      if (std::string_view(result.names).substr(p.start, p.length) == procedureName) number = result.found.back().procedure;
    }
    if (number == result.procedures.size()) {
      const std::size_t hash = std::hash<std::string_view>()(procedureName);
      result.procedures.push_back(Results::Task::Procedure{static_cast<std::uint32_t>(result.names.size()),
                                                            static_cast<std::uint32_t>(procedureName.size()), hash,
                                                            batching ? results.procedureIds.Id(procedureName, hash) : -1});
      result.names += procedureName;
    }
    if (batching) {
      result.batchUses.push_back(BatchUse{static_cast<std::uint32_t>(result.texts.size()), rules});
      if (rules != 0) result.duplicated = true;
    }
    result.found.push_back(Results::Found{number, -1, static_cast<std::uint32_t>(textStart),
                                          static_cast<std::uint32_t>(result.texts.size() - textStart), component,
                                          lineNumber, column, length, rules});
  };
  try {
    std::int32_t cursor = 0;
    std::int32_t end = 0;
    if (plan.previous) plan.PreviousRange(task, cursor, end);
    for (std::uint32_t s = task.firstSearch; s < task.firstSearch + task.searchCount; ++s) {
      const Plan::Search& search = plan.searches[s];
      if (search.maxMatches == Plan::kCopy || search.maxMatches == Plan::kCopyAll) {
        plan.Copy(task, search.maxMatches == Plan::kCopyAll ? -1 : search.component, cursor, end,
                  [&](const UseFacts& use) {
                    keep(use.component, plan.previous->ProcedureOf(use), use.line, use.column, use.length,
                         use.rules);
                    result.found.back().factsProcedure = use.procedure;
                  });
        continue;
      }
      const auto d = static_cast<std::size_t>(search.component);
      const std::int32_t component = plan.UseComponent(search.component, task.owner);
      SnapshotReader reader(*plan.snapshots[d], search.word);
      const bool complete = SearchUses(
          reader, task.name, component == task.owner, task.member >= 0, search.maxMatches, procedure, known, line,
          [&](int lineNumber, int column, int endColumn, std::uint8_t rules) {
            keep(component, procedure, lineNumber, column, endColumn - column, rules);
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

void ProjectAnalysis::RunTaskHere(std::size_t index, AnalysisResult& result, AnalysisSink& sink, CodeLine& line) {
  const Plan& plan = *plan_;
  const Plan::Task& task = plan.tasks[index];
  std::int32_t cursor = 0;
  std::int32_t end = 0;
  if (plan.previous) plan.PreviousRange(task, cursor, end);
  for (std::uint32_t s = task.firstSearch; s < task.firstSearch + task.searchCount; ++s) {
    const Plan::Search& search = plan.searches[s];
    if (search.maxMatches == Plan::kCopy || search.maxMatches == Plan::kCopyAll) {
      plan.Copy(task, search.maxMatches == Plan::kCopyAll ? -1 : search.component, cursor, end, [&](const UseFacts& use) {
        AddUse(result, sink, use);
      });
      continue;
    }
    const auto d = static_cast<std::size_t>(search.component);
    const std::int32_t component = plan.UseComponent(search.component, task.owner);
    const auto onUse = [&](int lineNumber, int column, int endColumn, std::uint8_t rules) {
      AddUse(result, sink,
             UseFacts{component, ProcedureIndex(result, component, procedureName_), lineNumber, column, endColumn - column,
                      task.owner, task.member, rules});
    };
    bool known = true;
    if (plan.snapshots[d] != nullptr) {
      SnapshotReader reader(*plan.snapshots[d], search.word);
      SearchUses(reader, task.name, component == task.owner, task.member >= 0, search.maxMatches, procedureName_,
                 known, line, onUse);
    } else {
      HostReader reader(plan.components[d]->CodeModule());
      SearchUses(reader, task.name, component == task.owner, task.member >= 0, search.maxMatches, procedureName_,
                 known, line, onUse);
    }
  }
}

void ProjectAnalysis::TakeTask(std::size_t index, Results& results, AnalysisResult& facts, AnalysisSink& sink,
                               CodeLine& line) {
  Results::Task& result = results.Slot(index);
  std::size_t unclaimed = index;
  bool here = false;
  if (results.next.compare_exchange_strong(unclaimed, index + 1)) {
    here = true;
    RunTaskHere(index, facts, sink, line);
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
      if (results.RunOneWork(0)) continue;
      // The task is usually a few microseconds off: a short spin before a sleep, which
      // would cost more.
      bool changed = false;
      for (int spin = 0; spin < 4096 && !changed; ++spin) {
        platform::CpuRelax();
        changed = results.Ready(index) || results.worksClaimed.load() < results.worksPushed.load();
      }
      if (changed) continue;
      std::unique_lock<std::mutex> lock(results.mutex);
      results.waiting.store(true);
      results.windowMoved.notify_all();
      results.readyChanged.wait(lock, [&] {
        return results.Ready(index) || results.worksClaimed.load() < results.worksPushed.load();
      });
      results.waiting.store(false);
    }
  }

  const Plan& plan = *plan_;
  const Plan::Task& task = plan.tasks[index];
  if (here) {
    // Told already.
  } else if (result.replay) {
    // Run again here, where ProcedureName is known.
    RunTaskHere(index, facts, sink, line);
  } else {
    const std::string_view names = result.names;
    const std::string_view texts = result.texts;
    // The facts' number of each of the task's procedures, looked up once.
    std::vector<std::int32_t>& numbers = procedureNumbers_;
    numbers.assign(result.procedures.size(), -1);
    if (results.batching && !result.found.empty()) {
      // A sink that takes batches gets the uses at once, with what was prepared for them.
      // The task's procedures get their numbers in the order they first occur in it, as
      // use by use: by the workers' numbers of their names, looked up once each.
      for (std::size_t p = 0; p < result.procedures.size(); ++p) {
        const Results::Task::Procedure& procedure = result.procedures[p];
        const auto id = static_cast<std::size_t>(procedure.id);
        if (results.procedureNumbers.size() <= id) results.procedureNumbers.resize(id + 1, -1);
        std::int32_t& number = results.procedureNumbers[id];
        if (number < 0) {
          number = ProcedureIndex(facts, result.found.front().component, names.substr(procedure.start, procedure.length),
                                  procedure.hash);
        }
        numbers[p] = number;
      }
      UseBatch batch;
      batch.owner = task.owner;
      batch.member = task.member;
      const auto useOf = [&](const Results::Found& found) {
        return UseFacts{found.component, numbers[found.procedure], found.line, found.column, found.length,
                        task.owner, task.member, found.rules};
      };
      if (keepUses_) {
        batch.firstU = UsesSoFar();
        for (const Results::Found& found : result.found) AddUse(facts, sink, useOf(found), &texts, true);
      } else {
        // The list keeps only the last use: the others are counted.
        const std::int32_t before = *countingUses_;
        *countingUses_ += static_cast<std::int32_t>(result.found.size()) - 1;
        AddUse(facts, sink, useOf(result.found.back()), &texts, true);
        if (before == 0 || result.duplicated) facts.hasMarkedNodes = true;
        batch.sameU = true;
      }
      batch.uses = std::move(result.batchUses);
      result.batchUses = std::vector<BatchUse>();
      batch.texts = std::move(result.texts);
      result.texts = std::string();
      if (BatchWork work = sink.UsesFound(facts, std::move(batch))) results.Push(std::move(work));
    } else {
      for (const Results::Found& found : result.found) {
        std::int32_t number = found.factsProcedure;
        if (number < 0) {
          std::int32_t& known = numbers[found.procedure];
          if (known < 0) {
            const Results::Task::Procedure& p = result.procedures[found.procedure];
            known = ProcedureIndex(facts, found.component, names.substr(p.start, p.length), p.hash);
          }
          number = known;
        }
        const std::string_view prepared = texts.substr(found.textStart, found.textLength);
        AddUse(facts, sink,
               UseFacts{found.component, number, found.line, found.column, found.length, task.owner, task.member,
                        found.rules},
               &prepared);
      }
    }
    if (result.procedureSet) procedureName_ = result.procedure;
    if (result.error) std::rethrow_exception(result.error);
  }
  // The slot's buffers serve the next task in it, unless this one made them very large
  // or no task is left for the slot.
  const bool lastInSlot = index + results.window >= results.taskCount;
  if (lastInSlot || result.names.capacity() > (1u << 20)) std::string().swap(result.names);
  if (lastInSlot || result.texts.capacity() > (1u << 20)) std::string().swap(result.texts);
  if (lastInSlot || result.procedures.capacity() > (1u << 16)) {
    std::vector<Results::Task::Procedure>().swap(result.procedures);
  }
  if (lastInSlot || result.found.capacity() > (1u << 16)) std::vector<Results::Found>().swap(result.found);
  if (lastInSlot) std::string().swap(result.procedure);
  // No thread reads the tasks taken, nor their searches, again.
  const std::size_t searchesDone = task.firstSearch + task.searchCount;
  plan_->searches.ReleaseBefore(searchesDone);
  plan_->tasks.ReleaseBefore(index + 1);
  results.taken.store(index + 1);
  if (index % 32 == 0) results.WakeWorkers(true);
}

void ProjectAnalysis::Work(Results& results, int thread) const {
  CodeLine line;  // this thread's
  for (;;) {
    if (results.stop.load()) return;
    // Works first: they let go of what the searches found.
    if (results.RunOneWork(thread)) continue;
    std::size_t index = results.next.load();
    if (index < results.taskCount) {
      if (index < results.taken.load() + results.window) {
        if (results.next.compare_exchange_weak(index, index + 1)) {
          RunTask(index, results, line);
          results.Slot(index).readyFor.store(index);
          // Seen after the store above: a calling thread that is not yet waiting checks
          // `ready` again before it sleeps.
          results.WakeCaller();
        }
        continue;
      }
    } else if (results.noMoreWorks.load() && results.worksClaimed.load() >= results.worksPushed.load()) {
      return;
    }
    std::unique_lock<std::mutex> lock(results.mutex);
    results.sleepers.fetch_add(1);
    results.windowMoved.wait(lock, [&] { return results.WorkerWanted(); });
    results.sleepers.fetch_sub(1);
  }
}

void ProjectAnalysis::RunPlan(vbide::VBProject& project, AnalysisResult& facts, AnalysisSink& sink) {
  const Plan& plan = *plan_;
  Results results(plan.tasks.size());
  // Workers only where every module can be read off this thread.
  const std::size_t helpers =
      plan.snapshotted ? std::min<std::size_t>(static_cast<std::size_t>(threads_) - 1, plan.tasks.size()) : 0;
  // Batches for a walk from scratch (a walk that takes over earlier uses tells them one by one).
  if (helpers > 0 && plan.previous == nullptr && sink.TakesBatches(facts, static_cast<int>(helpers) + 1, results)) {
    results.batching = true;
    results.works.resize(plan.tasks.size() + 1);  // (the last for FlushBatches)
    results.noMoreWorks.store(false);
  }
  std::exception_ptr failure;
  const std::function<void(std::size_t)> worker = [&](std::size_t h) { Work(results, static_cast<int>(h) + 1); };
  platform::ThreadPool::Shared().Team(helpers, worker, [&] {
    try {
      Walk(project, facts, sink, results);
      if (results.batching) {
        if (BatchWork work = sink.FlushBatches(facts)) results.Push(std::move(work));
        results.noMoreWorks.store(true);
        results.WakeWorkers(true);
        results.Drain();
      }
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(results.mutex);
      results.stop.store(true);
    }
    results.windowMoved.notify_all();
  });
  if (results.batching) {
    // After an error the works not run yet run here: every node made so far is whole.
    while (results.RunOneWork(0)) {
    }
    try {
      sink.BatchesDone(facts);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  if (results.workError) std::rethrow_exception(results.workError);
}

void ProjectAnalysis::Walk(vbide::VBProject& project, AnalysisResult& facts, AnalysisSink& sink, Results& results) {
  const Plan& plan = *plan_;
  CodeLine line;  // the calling thread's
  for (std::size_t c = 0; c < facts.components.size(); ++c) {
    const int ordinal = static_cast<int>(c);
    facts.hasComponents = true;
    sink.ComponentBegun(facts, ordinal);
    std::size_t t = plan.firstTask[c];
    // Its uses go into a list of its own, unless they come out as the earlier walk's,
    // whose list is then shared.
    AddTo(facts, ordinal);
    const std::shared_ptr<const ComponentUses>* earlier =
        plan.previous && c < plan.previous->uses.size() && plan.previous->uses[c] ? &plan.previous->uses[c] : nullptr;
    if (earlier != nullptr && keepUses_) {
      sameAs_ = earlier;
      facts.uses[c] = *earlier;
    }
    {
      ComponentFacts& component = facts.components[c];
      component.firstUse = UsesSoFar();
      countingUses_ = &component.useCount;
      TakeTask(t++, results, facts, sink, line);
    }
    for (std::size_t m = 0; m < facts.components[c].members.size(); ++m, ++t) {
      MemberFacts& member = facts.components[c].members[m];
      if (member.colorClass != 0) facts.classesMet[static_cast<size_t>(member.colorClass)] = true;
      sink.MemberBegun(facts, ordinal, static_cast<int>(m));
      member.firstUse = UsesSoFar();
      countingUses_ = &member.useCount;
      TakeTask(t, results, facts, sink, line);
      sink.MemberDone(facts, ordinal, static_cast<int>(m));
    }
    countingUses_ = nullptr;
    if (sameAs_ != nullptr) {
      // As many as before, each the same: the earlier list is this one's.
      if (sameCount_ == (*sameAs_)->uses.size()) {
        made_[c].reset();
      } else {
        Diverge(facts);
      }
      sameAs_ = nullptr;
    }
    adding_ = nullptr;
    sink.ComponentDone(facts, ordinal, project.VBComponents().Count());
  }
}

}  // namespace plixo
