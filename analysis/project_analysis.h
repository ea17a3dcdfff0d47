#pragma once
// The analysis of a project into the reference tree: the search for the code uses of one
// name in one component (FindReferences, with its filter IsCodeOccurrence) and the walk
// over the whole project (AnalyseProject).
//
// One ProjectAnalysis belongs to one add-in instance and keeps its search state between
// calls: ProcedureName (empty at first, replaced by every successful procedure lookup)
// and the three key counters. It owns nothing of the host or the view it is handed.
//
// Columns are characters (code points of the UTF-8 line texts), 1-based, as the host's
// code modules count them.

#include <string>
#include <string_view>
#include <vector>

#include "analysis/node_key.h"
#include "analysis/reference_view.h"
#include "vbide/vbide.h"

namespace plixo {

class ProjectAnalysis {
 public:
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

  const std::string& ProcedureName() const { return procedureName_; }
  /// The counters: ComponentCounter (level 1), MemberCounter (2), ReferenceCounter (3).
  const KeyCounter& ComponentCounter() const { return componentCounter_; }
  const KeyCounter& MemberCounter() const { return memberCounter_; }
  const KeyCounter& ReferenceCounter() const { return referenceCounter_; }
  /// Sets the counters to 1.0, 2.0 and 3.0, as each analysis does at its start.
  void ResetCounters();

 private:
  void Analyse(vbide::VBProject& project, ReferenceView& view);
  bool HasCode(const vbide::VBComponent& component) const;

  std::string procedureName_;
  KeyCounter componentCounter_{1};
  KeyCounter memberCounter_{2};
  KeyCounter referenceCounter_{3};
  /// Components of the running analysis whose code module the host cannot give.
  std::vector<const vbide::VBComponent*> codeless_;
};

}  // namespace plixo
