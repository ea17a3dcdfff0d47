#pragma once
// The analysis of a project: the search for the code uses of one name in one component
// (with its filter IsCodeOccurrence) and the one walk over the whole project, which
// produces the project's facts (analysis_result.h) and tells them to an AnalysisSink as
// it goes. The walk has options, not variants: on one thread or many, and, for a project
// analysed before whose files partly changed, searching again only where a changed file
// can alter what a search finds and taking the rest from the earlier facts.
//
// AnalyseProject and FindReferences are the front ends' entry (in tree_builder.cc): they
// run the window's script around the walk and build the reference tree from its facts
// through the one adapter, TreeBuilder (tree_builder.h); they set mPlixo's two flags from
// the facts. The walk itself touches no shared state and no window.
//
// One ProjectAnalysis belongs to one add-in instance (or one caller) and keeps its search
// state between calls: ProcedureName (empty at first, replaced by every successful
// procedure lookup), the three key counters and the facts of its last analysis. It owns
// nothing of the host or the view it is handed. Separate ProjectAnalysis objects may
// analyse separate projects on separate threads at the same time.
//
// Threads: a walk is called on one thread, which alone talks to the sink and the host's
// objects. When every code module of the project offers a snapshot (vbide::CodeSnapshot),
// the searches run on worker threads against the snapshots while the calling thread takes
// their facts strictly in the order of the searches; the facts, the calls on the sink and
// ProcedureName come out exactly as from one thread (but that a sink that takes batches
// gets a worker's search's uses at once, and its works run on the workers). Otherwise
// (and with one thread) no other thread is used. The workers are the process's pool's
// (platform/thread_pool.h).
//
// Columns are characters (code points of the UTF-8 line texts), 1-based, as the host's
// code modules count them.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/analysis_result.h"
#include "analysis/name_presence.h"
#include "analysis/node_key.h"
#include "analysis/reference_view.h"
#include "vbide/vbide.h"

namespace plixo {

class CodeLine;

/// Where the use behind a reference node stands in the project: the component whose code
/// holds it (by name), its line, the column of its first character and its length, in
/// characters.
struct ReferencePlace {
  std::string component;
  int line = 0;
  int column = 0;
  int length = 0;
  friend bool operator==(const ReferencePlace&, const ReferencePlace&) = default;
};

/// The number of threads an analysis uses unless told otherwise: PLIXO_THREADS when it
/// holds a whole number from 1 to 1024, else platform::DefaultWorkerThreads() (the cores
/// the process may run on).
int DefaultAnalysisThreads();

/// A walk over a project analysed before: the components whose files changed (by their
/// place in the host's order). A search is made again when the name's component or the
/// searched component changed; every other search gives what it gave in `previous`. A
/// component whose uses come out as in `previous` gets previous's list of them (shared,
/// not copied; with SetKeepUses(false) never).
/// `previous` must be the facts of the same project's components, in the same order,
/// with the same names and members where a component did not change.
struct WalkReuse {
  const AnalysisResult* previous = nullptr;
  std::vector<bool> changed;  ///< by component; missing entries count as changed
};

class ProjectAnalysis {
 public:
  ProjectAnalysis();
  ~ProjectAnalysis();
  ProjectAnalysis(const ProjectAnalysis&) = delete;
  ProjectAnalysis& operator=(const ProjectAnalysis&) = delete;

  /// The walk: the facts of the whole project into `result` (replacing what it held),
  /// each told to `sink` as it is added. With `reuse`, only the searches that a changed
  /// component can alter are made (the name index is then not used). An error raised by
  /// the host or by the sink ends the walk: the facts added so far remain, and the error
  /// passes on.
  void Analyse(vbide::VBProject& project, AnalysisResult& result, AnalysisSink& sink,
               const WalkReuse* reuse = nullptr);

  /// Builds the whole tree of the host's active project on the view, driving its progress
  /// elements (the walk with TreeBuilder as its sink; the facts stay in Result()); throws
  /// vbide::HostError when there is no active project. An error raised by the host or the
  /// tree ends the analysis: the nodes added so far remain, the view is returned to its
  /// idle display (progress bar and status hidden, logo shown, default pointer) and the
  /// error passes on. Sets mPlixo::HasComponents and HasMarkedNodes from the facts.
  void AnalyseProject(vbide::VBE& hostIde, ReferenceView& view);

  /// Adds a reference node under the node of targetName for every use of it in the code
  /// of searchComponent that is real code. referenceLevel 2: targetName is the name of
  /// ownerComponent, the nodes go under the component node added last; 3: targetName is
  /// a member of ownerComponent, the nodes go under the member node added last. The uses
  /// are added to Result() too; sets mPlixo::HasMarkedNodes as the nodes' marks say.
  void FindReferences(ReferenceView& view, vbide::VBComponent& searchComponent,
                      vbide::VBComponent& ownerComponent, const std::string& targetName,
                      int referenceLevel);

  /// One search of the walk, alone: the uses of targetName (the name of ownerComponent,
  /// or with `memberName` one of its members) in the code of searchComponent go into
  /// Result() (the components and the name are entered there when new) and are told to
  /// `sink`, ProcedureName carried on as in the walk.
  void SearchName(vbide::VBComponent& searchComponent, vbide::VBComponent& ownerComponent,
                  const std::string& targetName, bool memberName, AnalysisSink& sink);

  /// True when the occurrence from startColumn to just before endColumn is real code: not
  /// joined to an underscore, not inside a string literal, not after the comment start.
  /// Never reads outside the line, whatever the columns.
  static bool IsCodeOccurrence(std::string_view line, int startColumn, int endColumn);

  /// The label of a host component type ("Module", "Class", ..., "Unknown Component
  /// Type 10").
  static std::string ComponentTypeLabel(int type);
  /// "Private", "Public", "Friend"; "" for any other scope code.
  static std::string_view ScopeWord(int scope);
  /// A member node's text into `text` (its room kept): "Name (Scope)", with " Static"
  /// after the scope for a static procedure or property (only then is member.Static()
  /// asked). `name`, `type` and `scope` are the member's own, as the caller read them.
  static void MemberNodeText(const vbide::Member& member, std::string_view name, int type, int scope,
                             std::string& text);
  /// The same from the member's facts.
  static void MemberNodeText(const MemberFacts& member, std::string& text);
  /// A component node's text: "Name (Label)".
  static std::string ComponentNodeText(const ComponentFacts& component);

  /// The facts of the last analysis (and of the searches FindReferences made since).
  const AnalysisResult& Result() const { return result_; }

  /// The place of the use behind reference node `index` of the tree the last analysis
  /// built (FindReferences adds to it); nothing for the root, component and member nodes
  /// and for nodes no search added. The tree itself holds no places.
  std::optional<ReferencePlace> PlaceOf(NodeIndex index) const;
  /// On (the default), the analyses keep which use each reference node stands for, for
  /// PlaceOf (8 bytes a node); off, PlaceOf answers nothing (for a caller that never asks).
  void SetRecordPlaces(bool on) { recordPlaces_ = on; }
  /// On (the default), the facts keep every use. Off, the walk tells each use to its sink
  /// and keeps only the one it tells (each component's list in Result().uses holds at most
  /// that one; the names' firstUse is 0, their useCount still counts), and PlaceOf answers
  /// nothing: for a caller that reads the tree alone.
  void SetKeepUses(bool on) { keepUses_ = on; }
  /// On (the default), a reference node's text is its line as the listing shows it; off,
  /// reference nodes get no text (for a caller that reads only their places and marks).
  void SetReferenceTexts(bool on) { referenceTexts_ = on; }
  /// Lets go of what the last analysis' scan learned of where each name occurs (the next
  /// analysis scans again); PlaceOf, the facts and the tree are not touched. The walk lets
  /// go of it itself, as soon as the searches are planned.
  void ReleaseNameIndex();
  /// The name of the project the last analysis read; "" before the first.
  const std::string& PlacesProject() const { return result_.project; }

  const std::string& ProcedureName() const { return procedureName_; }
  /// The counters: ComponentCounter (level 1), MemberCounter (2), ReferenceCounter (3).
  const KeyCounter& ComponentCounter() const { return componentCounter_; }
  const KeyCounter& MemberCounter() const { return memberCounter_; }
  const KeyCounter& ReferenceCounter() const { return referenceCounter_; }
  /// Sets the counters to 1.0, 2.0 and 3.0, as each analysis does at its start.
  void ResetCounters();

  /// On (the default), the walk first scans the project's code once and then asks the
  /// host to search a component for a name only where the scan saw the name's words (see
  /// name_presence.h); the facts are the same either way. Off searches every component
  /// for every name, for comparison.
  void SetNameIndex(bool on) { nameIndex_ = on; }
  /// The threads the searches may use, the calling one included (at least 1; 1 starts
  /// none). DefaultAnalysisThreads() at first.
  void SetThreads(int threads) { threads_ = threads < 1 ? 1 : threads; }
  int Threads() const { return threads_; }

 private:
  bool HasCode(const vbide::VBComponent& component) const;
  /// Scans the code of every component once for the names the analysis will search.
  void IndexNames(vbide::VBProject& project);
  /// Whether the component with that ordinal (0-based, in the host's order) has code
  /// that may hold the name; maxMatches bounds the matches in it, -1 when unknown; `word`
  /// is the name's number in the component's snapshot's words (NamePresence::kNoNumber
  /// when unknown).
  bool MayHold(const vbide::VBComponent& component, int ordinal, const std::string& name,
               int& maxMatches, std::uint32_t& word);
  /// Calls search(D, ordinal, maxMatches, word) for every component D of the project in the
  /// host's order that has code and may hold the name (all of them when the name is not
  /// indexed); ordinal is D's place (0-based), maxMatches and word as for MayHold.
  template <class SearchFn>
  void ForEachComponentWith(vbide::VBProject& project, const std::string& name, SearchFn search);

  /// The index of the name of a procedure of a component in result.procedures, added when
  /// new; `hash` is std::hash<std::string_view> of the name.
  std::int32_t ProcedureIndex(AnalysisResult& result, std::int32_t component, std::string_view procedure);
  std::int32_t ProcedureIndex(AnalysisResult& result, std::int32_t component, std::string_view procedure,
                              std::size_t hash);
  /// Adds a use to the result's facts (and to its name's count) and tells the sink, with
  /// what the sink prepared for it (prepared here when `prepared` is null). The use goes
  /// into adding_, unless it is the next of the earlier walk's list that the component's
  /// uses have matched so far (sameAs_).
  void AddUse(AnalysisResult& result, AnalysisSink& sink, const UseFacts& use,
              const std::string_view* prepared = nullptr, bool toldLater = false);
  /// The component's uses so far no longer match the earlier list: they are copied into
  /// its own list, which becomes the result's.
  void Diverge(AnalysisResult& result);
  /// The number of the uses of the component being reached, so far.
  std::int32_t UsesSoFar() const;
  /// Makes made_[c] the result's list of component c (a copy of the list it held when that
  /// was not this analysis' own) and the one the next uses go into.
  void AddTo(AnalysisResult& result, std::int32_t c);

  struct Plan;
  struct Results;
  /// The searches of the whole project worked out before any of them runs, the
  /// components' and members' facts into `result`.
  void MakePlan(vbide::VBProject& project, AnalysisResult& result, const WalkReuse* reuse);
  /// The walk over the components and their members as planned, the searches on the
  /// worker threads when every module offers a snapshot.
  void RunPlan(vbide::VBProject& project, AnalysisResult& result, AnalysisSink& sink);
  /// Runs task `task` of the plan in `results` (any thread; `line` is that thread's).
  void RunTask(std::size_t task, Results& results, CodeLine& line) const;
  /// Runs task `task` here, with ProcedureName as it stands, each use told at once.
  void RunTaskHere(std::size_t task, AnalysisResult& result, AnalysisSink& sink, CodeLine& line);
  /// Takes the facts of task `task` (the calling thread): runs it here when no worker has
  /// claimed it, or again when its answers depended on ProcedureName as it stands before it.
  void TakeTask(std::size_t task, Results& results, AnalysisResult& result, AnalysisSink& sink,
                CodeLine& line);
  /// The components and members in order, each task taken (the calling thread).
  void Walk(vbide::VBProject& project, AnalysisResult& result, AnalysisSink& sink, Results& results);
  /// A worker (thread `thread` of the batches' works): runs works and tasks until none is left.
  void Work(Results& results, int thread) const;

  std::string procedureName_;
  AnalysisResult result_;
  /// The facts' index of each component met (the walk's, and those FindReferences met).
  std::unordered_map<const vbide::VBComponent*, std::int32_t> componentIndex_;
  // The procedures of the result being made, by name and the name's hash (worked out on
  // the thread that found the name).
  struct ProcedureEntry {
    std::string name;
    std::size_t hash;
  };
  struct ProcedureKey {
    std::string_view name;
    std::size_t hash;
  };
  struct ProcedureHash {
    using is_transparent = void;
    std::size_t operator()(const ProcedureEntry& e) const { return e.hash; }
    std::size_t operator()(const ProcedureKey& k) const { return k.hash; }
  };
  struct ProcedureEqual {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return a.hash == b.hash && std::string_view(a.name) == std::string_view(b.name);
    }
  };
  std::unordered_map<ProcedureEntry, std::int32_t, ProcedureHash, ProcedureEqual> procedureIndex_;
  std::vector<std::int32_t> procedureNumbers_;  // TakeTask's, kept for its room
  std::string prepared_;  // what the sink prepares for a use on the calling thread
  /// By component: the hashes and indexes of (the first 64 of) its procedures' names.
  std::vector<std::vector<std::pair<std::size_t, std::int32_t>>> procedureTables_;
  std::int32_t* countingUses_ = nullptr;  // the use count of the name being searched
  /// By node index - 1: the use of result_ a reference node stands for; owner -1 for the
  /// other nodes.
  std::vector<UseRef> useOfNode_;
  /// By component: the use lists this analysis made and may still add to (a list in a
  /// result is only added to while it is this one's; FindReferences copies one first that
  /// it did not make).
  std::vector<std::shared_ptr<ComponentUses>> made_;
  /// The walk's component being reached: its own list (made_[c]), and, while its uses so
  /// far are the first sameCount_ of the earlier walk's list, that list.
  ComponentUses* adding_ = nullptr;
  std::int32_t addingComponent_ = -1;
  const std::shared_ptr<const ComponentUses>* sameAs_ = nullptr;
  std::size_t sameCount_ = 0;
  KeyCounter componentCounter_{1};
  KeyCounter memberCounter_{2};
  KeyCounter referenceCounter_{3};
  /// Components of the running analysis whose code module the host cannot give.
  std::vector<const vbide::VBComponent*> codeless_;
  /// The components as the analysis found them at its start, and which of their code
  /// may hold which name. Not used once the project's components have changed.
  std::vector<const vbide::VBComponent*> components_;
  NamePresence presence_;
  /// The snapshots whose words the scan counted, per component: a word's number holds
  /// only in its own.
  std::vector<const vbide::CodeSnapshot*> countedIn_;
  std::size_t namesIndexed_ = 0;  // component and member names the scan looked for
  bool usePresence_ = false;
  bool nameIndex_ = true;
  int threads_ = 1;
  bool recordPlaces_ = true;
  bool keepUses_ = true;
  bool referenceTexts_ = true;
  std::unique_ptr<Plan> plan_;
};

}  // namespace plixo
