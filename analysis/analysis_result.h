#pragma once
// What the analysis of one project finds, as plain facts: the project, its components,
// the members each declares and every use of their names that is real code, with the
// marks of the duplicate rules, the colour-key classes met and the two flags. No tree,
// no colours, no window: the reference tree is made from these facts by one adapter
// (tree_builder.h); the language server and any other reader take them as they are.
//
// Ownership: an AnalysisResult is a value that owns everything in it. The analysis
// (project_analysis.h) fills it once, on its calling thread, telling an AnalysisSink as
// each fact is added; afterwards it is only read, by any number of threads.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plixo {

/// The duplicate rules that marked a use, as bits; 0: the use is not duplicated.
enum DuplicateRule : std::uint8_t {
  /// A use in the procedure that declared the name locally before (it hides the member).
  kHiddenUse = 1,
  /// A Dim or Private declaration of the name in another component than its owner.
  kDeclaredElsewhere = 2,
  /// A Dim declaration of the name inside a procedure.
  kLocalDeclaration = 4,
};

/// One use of a component's or member's name, where the search found it.
struct UseFacts {
  std::int32_t component = 0;  ///< where it lies: an index into AnalysisResult::components
  std::int32_t procedure = 0;  ///< an index into AnalysisResult::procedures (0: "")
  std::int32_t line = 0;       ///< 1-based
  std::int32_t column = 0;     ///< of its first character, 1-based, in characters
  std::int32_t length = 0;     ///< in characters
  std::int32_t owner = 0;      ///< the name's component: an index into components
  std::int32_t member = -1;    ///< the name's member in the owner; -1: the owner's own name
  std::uint8_t rules = 0;      ///< DuplicateRule bits (only member names are ever marked)

  bool Duplicated() const { return rules != 0; }
  friend bool operator==(const UseFacts&, const UseFacts&) = default;
};

/// One member that a component's code declares, in the code module's order.
struct MemberFacts {
  std::string name;
  int type = 0;   ///< the host's member type (1 procedure, 2 property, 3 variable, 4 event, 5 constant)
  int scope = 0;  ///< 1 private, 2 public, 3 friend; the host's code as it is
  /// Static, as the host tells it for procedures and properties; false for the others
  /// (whose Static is never asked).
  bool isStatic = false;
  int line = 0;        ///< where it is declared; 0 when the host does not tell
  int colorClass = 0;  ///< its colour-key class (1 to 5; 0 for a type without one)
  /// Its uses: its component's uses[firstUse, firstUse + useCount), its own component's
  /// first.
  std::int32_t firstUse = 0;
  std::int32_t useCount = 0;
  /// Found at most once (as a rule on its own declaration line).
  bool Unreferenced() const { return useCount <= 1; }
  friend bool operator==(const MemberFacts&, const MemberFacts&) = default;
};

/// One component of the project, in the host's order.
struct ComponentFacts {
  std::string name;
  int type = 0;          ///< the host's component type
  bool hasCode = false;  ///< false: the host gives no code module (a resource file, say)
  /// The uses of its name: its uses[firstUse, firstUse + useCount), in the host's order of
  /// the components they lie in.
  std::int32_t firstUse = 0;
  std::int32_t useCount = 0;
  std::vector<MemberFacts> members;
  friend bool operator==(const ComponentFacts&, const ComponentFacts&) = default;
};

/// Which use: uses[owner]->uses[index] of a result; owner -1: none.
struct UseRef {
  std::int32_t owner = -1;
  std::int32_t index = -1;
};

/// The uses of one component's names, in the order the analysis found them: those of its
/// own name, then those of each member (the order of the reference tree's nodes).
struct ComponentUses {
  std::vector<UseFacts> uses;
};

struct AnalysisResult {
  std::string project;  ///< the project's name
  std::vector<ComponentFacts> components;
  /// By component (as `components`; never null once the component is reached): the uses
  /// of its names. A walk that takes a component's uses over unchanged from an earlier
  /// walk (WalkReuse) shares that walk's object instead of copying it; a list in a result
  /// is never changed once the walk is past its component.
  std::vector<std::shared_ptr<const ComponentUses>> uses;
  /// The procedure names of the uses, each once; [0] is "" (the declarations section).
  std::vector<std::string> procedures{std::string()};
  /// classesMet[i]: a node of colour-key class i (1 to 6) occurred; [0] is unused.
  std::array<bool, 7> classesMet{};
  /// The project has at least one component.
  bool hasComponents = false;
  /// Some use is duplicated, or is the first use of its name (its node's parent's only
  /// child when it is added): the report's italics line is due.
  bool hasMarkedNodes = false;

  const std::string& ProcedureOf(const UseFacts& use) const {
    return procedures[static_cast<std::size_t>(use.procedure)];
  }
  /// The uses of component c's names (empty when it has none).
  const std::vector<UseFacts>& UsesOf(std::size_t c) const {
    static const std::vector<UseFacts> kNone;
    return c < uses.size() && uses[c] ? uses[c]->uses : kNone;
  }
  /// Every use's count.
  std::size_t UseCount() const {
    std::size_t count = 0;
    for (const auto& list : uses) count += list ? list->uses.size() : 0;
    return count;
  }
};

/// One use of a batch: where what Prepare made for it ends in the batch's texts (it
/// starts where the one before ends; the first at 0), and its duplicate rules.
struct BatchUse {
  std::uint32_t textEnd = 0;
  std::uint8_t rules = 0;
};

/// The uses of one search of the walk (one name), told at once to a sink that takes
/// batches (AnalysisSink::TakesBatches) instead of one UseFound each: use i is
/// uses[owner]->uses[u] (UseFound's `use` and `u`), u being firstU + i, or firstU for
/// each when sameU (with ProjectAnalysis::SetKeepUses(false), the list keeps only the
/// last).
struct UseBatch {
  std::int32_t owner = 0;
  std::int32_t member = -1;  ///< -1: the owner's own name
  std::int32_t firstU = 0;
  bool sameU = false;
  std::vector<BatchUse> uses;
  std::string texts;
};

/// Work a sink hands back for a batch, run later by the walk on any of its threads;
/// `thread` (0 to the number given to TakesBatches - 1) tells the threads apart, for
/// storage of their own. Any number of works run at the same time.
using BatchWork = std::function<void(int thread)>;

/// What the walk offers a sink that takes batches.
class BatchRunner {
 public:
  /// Returns once every work handed back so far has run (the calling thread runs some).
  virtual void Drain() = 0;

 protected:
  ~BatchRunner() = default;
};

/// Told of each fact as the analysis adds it to the result, on the analysis' calling
/// thread, in the result's order; `result` holds everything added so far. An exception
/// thrown here ends the analysis and passes on to its caller.
class AnalysisSink {
 public:
  virtual ~AnalysisSink() = default;
  /// The project's name is known; nothing else is yet.
  virtual void Started(const AnalysisResult& /*result*/) {}
  /// Every component and member is in the result (the walk plans before it searches), no
  /// use yet; about `uses` uses are expected (a hint for making room).
  virtual void Planned(const AnalysisResult& /*result*/, std::size_t /*uses*/) {}
  /// Component c is reached.
  virtual void ComponentBegun(const AnalysisResult& /*result*/, int /*c*/) {}
  /// Member m of component c is reached.
  virtual void MemberBegun(const AnalysisResult& /*result*/, int /*c*/, int /*m*/) {}
  /// Work on a use that may be done on the thread that found it, before it is told:
  /// whatever this appends to `out` reaches UseFound as `prepared`. Called on any thread,
  /// for several uses at the same time; it must read nothing but its arguments (and the
  /// sink's own settings). use.procedure is not numbered yet: `procedure` is its name,
  /// `component` the name of the component the use lies in.
  virtual void Prepare(const UseFacts& /*use*/, std::string_view /*component*/, std::string_view /*procedure*/,
                       std::string& /*out*/) const {}
  /// `use`, uses[use.owner]->uses[u], was found (with ProjectAnalysis::SetKeepUses(false),
  /// the only use its list holds); `prepared` is what Prepare appended for it. While a
  /// walk takes a component's uses over unchanged, `use` is the earlier walk's (equal to
  /// the one added) and uses[use.owner] may hold the earlier walk's whole list.
  virtual void UseFound(const AnalysisResult& /*result*/, const UseFacts& /*use*/, std::size_t /*u*/,
                        std::string_view /*prepared*/) {}
  /// Asked once before the searches when the walk has worker threads: true, and the uses
  /// of each search that a worker made come to UsesFound in one batch instead of one by
  /// one to UseFound (the others still come to UseFound, in the same order). `threads`
  /// threads may run the works UsesFound hands back; `runner` serves until BatchesDone.
  virtual bool TakesBatches(const AnalysisResult& /*result*/, int /*threads*/, BatchRunner& /*runner*/) {
    return false;
  }
  /// The uses of one search, in the place of their UseFound calls (the facts hold them
  /// already); what it returns (if anything) the walk runs later on some thread, before
  /// BatchesDone.
  virtual BatchWork UsesFound(const AnalysisResult& /*result*/, UseBatch&& /*batch*/) { return {}; }
  /// Once the searches are all taken (or an error ends the walk): the work for the
  /// batches that UsesFound held back, if any.
  virtual BatchWork FlushBatches(const AnalysisResult& /*result*/) { return {}; }
  /// Every work UsesFound handed back has run (also after an error that ends the walk).
  virtual void BatchesDone(const AnalysisResult& /*result*/) {}
  /// Every use of member m of component c is found.
  virtual void MemberDone(const AnalysisResult& /*result*/, int /*c*/, int /*m*/) {}
  /// Every use of component c's name and members is found; `componentCount` is the number
  /// of the project's components as the host tells it now.
  virtual void ComponentDone(const AnalysisResult& /*result*/, int /*c*/, int /*componentCount*/) {}
};

}  // namespace plixo
