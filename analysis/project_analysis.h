#pragma once
// The analysis of a project into the reference tree: the search for the code uses of one
// name in one component (FindReferences, with its filter IsCodeOccurrence) and the walk
// over the whole project (AnalyseProject).
//
// One ProjectAnalysis belongs to one add-in instance and keeps its search state between
// calls: ProcedureName (empty at first, replaced by every successful procedure lookup)
// and the three key counters. It owns nothing of the host or the view it is handed.
//
// Threads: AnalyseProject is called on one thread (the window's), which alone talks to
// the view, the tree and the host's objects. When every code module of the project
// offers a snapshot (vbide::CodeSnapshot), the searches run on worker threads against
// the snapshots while the calling thread adds their nodes strictly in the order of the
// searches; the tree, the calls on the view and ProcedureName come out exactly as from
// one thread. Otherwise (and with one thread) no thread is started.
//
// Columns are characters (code points of the UTF-8 line texts), 1-based, as the host's
// code modules count them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

class ProjectAnalysis {
 public:
  ProjectAnalysis();
  ~ProjectAnalysis();
  ProjectAnalysis(const ProjectAnalysis&) = delete;
  ProjectAnalysis& operator=(const ProjectAnalysis&) = delete;

  /// Builds the whole tree of the host's active project on the view, driving its progress
  /// elements; throws vbide::HostError when there is no active project. An error raised by
  /// the host or the tree ends the analysis: the nodes added so far remain, the view is
  /// returned to its idle display (progress bar and status hidden, logo shown, default
  /// pointer) and the error passes on.
  void AnalyseProject(vbide::VBE& hostIde, ReferenceView& view);

  /// Adds a reference node under the node of targetName for every use of it in the code
  /// of searchComponent that is real code. referenceLevel 2: targetName is the name of
  /// ownerComponent, the nodes go under the component node added last; 3: targetName is
  /// a member of ownerComponent, the nodes go under the member node added last.
  void FindReferences(ReferenceView& view, vbide::VBComponent& searchComponent,
                      vbide::VBComponent& ownerComponent, const std::string& targetName,
                      int referenceLevel);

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

  /// The place of the use behind reference node `index` of the tree the last analysis
  /// built (FindReferences adds to it); nothing for the root, component and member nodes
  /// and for nodes no search added. The tree itself holds no places.
  std::optional<ReferencePlace> PlaceOf(NodeIndex index) const;
  /// On (the default), the analyses keep the places of the reference nodes for PlaceOf
  /// (8 bytes a node); off, PlaceOf answers nothing (for a caller that never asks).
  void SetRecordPlaces(bool on) { recordPlaces_ = on; }
  /// On (the default), a reference node's text is its line as the listing shows it; off,
  /// reference nodes get no text (for a caller that reads only their places and marks).
  void SetReferenceTexts(bool on) { referenceTexts_ = on; }
  /// Lets go of what the last analysis' scan learned of where each name occurs (the next
  /// analysis scans again); PlaceOf and the tree are not touched. An analysis whose
  /// searches run on threads lets go of it itself, as soon as the searches are planned.
  void ReleaseNameIndex();
  /// The name of the project the last analysis read; "" before the first.
  const std::string& PlacesProject() const { return placesProject_; }

  const std::string& ProcedureName() const { return procedureName_; }
  /// The counters: ComponentCounter (level 1), MemberCounter (2), ReferenceCounter (3).
  const KeyCounter& ComponentCounter() const { return componentCounter_; }
  const KeyCounter& MemberCounter() const { return memberCounter_; }
  const KeyCounter& ReferenceCounter() const { return referenceCounter_; }
  /// Sets the counters to 1.0, 2.0 and 3.0, as each analysis does at its start.
  void ResetCounters();

  /// On (the default), AnalyseProject first scans the project's code once and then asks
  /// the host to search a component for a name only where the scan saw the name's words
  /// (see name_presence.h); the tree is the same either way. Off searches every
  /// component for every name, for comparison.
  void SetNameIndex(bool on) { nameIndex_ = on; }
  /// The threads the searches may use, the calling one included (at least 1; 1 starts
  /// none). DefaultAnalysisThreads() at first.
  void SetThreads(int threads) { threads_ = threads < 1 ? 1 : threads; }
  int Threads() const { return threads_; }

 private:
  void Analyse(vbide::VBProject& project, ReferenceView& view);
  /// FindReferences, told that Find can match at most maxMatches times (-1: unknown), so
  /// that it need not ask for a further match after that many.
  void Search(ReferenceView& view, vbide::VBComponent& searchComponent,
              vbide::VBComponent& ownerComponent, const std::string& targetName,
              int referenceLevel, int maxMatches);
  bool HasCode(const vbide::VBComponent& component) const;
  /// Scans the code of every component once for the names the analysis will search.
  void IndexNames(vbide::VBProject& project);
  /// Whether the component with that ordinal (0-based, in the host's order) has code
  /// that may hold the name; maxMatches bounds the matches in it, -1 when unknown.
  bool MayHold(const vbide::VBComponent& component, int ordinal, const std::string& name,
               int& maxMatches);
  /// Calls search(D, ordinal, maxMatches) for every component D of the project in the
  /// host's order that has code and may hold the name (all of them when the name is not
  /// indexed); ordinal is D's place (0-based), maxMatches as for MayHold.
  template <class SearchFn>
  void ForEachComponentWith(vbide::VBProject& project, const std::string& name, SearchFn search);

  /// Notes the place of the reference node just added by a search of `component`.
  void RecordPlace(NodeIndex index, const vbide::VBComponent& component, std::int32_t& slot,
                   int line, int column, int length);
  /// Adds one reference node with its colours and marks, the key counters advanced.
  NodeIndex AddReference(ReferenceView& view, int referenceLevel, std::string_view text,
                         bool marked);

  struct Plan;
  struct Results;
  /// The searches of the whole project worked out before any of them runs; false (and
  /// nothing planned) when some module offers no snapshot.
  bool MakePlan(vbide::VBProject& project);
  /// The walk over the components and their members as planned, the searches on the
  /// worker threads.
  void RunPlan(vbide::VBProject& project, ReferenceView& view);
  /// Runs task `task` of the plan in `results` (any thread; `line` is that thread's).
  void RunTask(std::size_t task, Results& results, CodeLine& line) const;
  /// Adds the nodes task `task` found (the calling thread); runs it again here when its
  /// answers depended on ProcedureName as it stands before it.
  void TakeTask(std::size_t task, Results& results, ReferenceView& view, CodeLine& line);

  std::string procedureName_;
  // The places of the reference nodes, by node index - 1, with the names of the searched
  // components they point into; emptied by each analysis. A place takes eight bytes: its
  // component is told by the run of nodes it stands in (the uses of one search follow
  // each other), and a place whose values do not fit, or that is recorded out of node
  // order, is kept whole on the side.
  struct Place {
    std::int32_t line = 0;  // 0: no reference node; kWidePlace: in widePlaces_
    std::uint16_t column = 0;
    std::uint16_t length = 0;
  };
  static constexpr std::int32_t kWidePlace = -1;
  struct WidePlace {
    std::int32_t component = 0;
    std::int32_t line = 0;
    std::int32_t column = 0;
    std::int32_t length = 0;
  };
  // From node `first` on (up to the next run), the places not kept whole are in component
  // `component`.
  struct PlaceRun {
    NodeIndex first = 0;
    std::int32_t component = 0;
  };
  std::vector<Place> places_;
  std::vector<PlaceRun> placeRuns_;
  std::unordered_map<NodeIndex, WidePlace> widePlaces_;
  NodeIndex lastPlaced_ = 0;  // the node of the last place in places_ and placeRuns_
  std::vector<std::string> placeComponents_;
  std::unordered_map<const vbide::VBComponent*, std::int32_t> placeSlots_;
  std::string placesProject_;
  KeyCounter componentCounter_{1};
  KeyCounter memberCounter_{2};
  KeyCounter referenceCounter_{3};
  /// Components of the running analysis whose code module the host cannot give.
  std::vector<const vbide::VBComponent*> codeless_;
  /// The components as the analysis found them at its start, and which of their code
  /// may hold which name. Not used once the project's components have changed.
  std::vector<const vbide::VBComponent*> components_;
  NamePresence presence_;
  std::size_t namesIndexed_ = 0;  // component and member names the scan looked for
  bool usePresence_ = false;
  bool nameIndex_ = true;
  int threads_ = 1;
  bool recordPlaces_ = true;
  bool referenceTexts_ = true;
  std::unique_ptr<Plan> plan_;
};

}  // namespace plixo
