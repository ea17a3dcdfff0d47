#pragma once
// The one adapter from the analysis' facts (analysis_result.h) to the reference tree: as
// the walk tells each fact, it adds the node with its key, text, colours and marks, writes
// the colour key, and runs the window's script between them (the status caption, the
// progress bar, the yields). PrepareWindow and FinishWindow are the script's start and end.
//
// Ownership: the builder refers to the view, the counters and the node-to-use table it is
// handed (all must outlive it) and owns nothing. Used on the view's thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/analysis_result.h"
#include "analysis/editor_font.h"
#include "analysis/node_key.h"
#include "analysis/reference_view.h"

namespace plixo {

class TreeBuilder : public AnalysisSink {
 public:
  /// `useOfNode` (or nullptr): by node index - 1, the use each reference node stands for
  /// (owner -1 for other nodes) is entered there. `referenceTexts` false: reference nodes get
  /// no text.
  TreeBuilder(ReferenceView& view, KeyCounter& componentCounter, KeyCounter& memberCounter,
              KeyCounter& referenceCounter, std::vector<UseRef>* useOfNode, bool referenceTexts);
  ~TreeBuilder() override;

  /// Clears the tree and adds the root.
  void Started(const AnalysisResult& result) override;
  /// Makes room in the tree for a node per component, member and expected use.
  void Planned(const AnalysisResult& result, std::size_t uses) override;
  /// The component node; the status caption; a yield.
  void ComponentBegun(const AnalysisResult& result, int c) override;
  /// The member's colour-key label and its node.
  void MemberBegun(const AnalysisResult& result, int c, int m) override;
  /// The use's node text (nothing without reference texts).
  void Prepare(const UseFacts& use, std::string_view component, std::string_view procedure,
               std::string& out) const override;
  void UseFound(const AnalysisResult& result, const UseFacts& use, std::size_t u, std::string_view prepared) override;
  /// True when the view does not read the tree while it is built: the nodes of a batch
  /// are then appended blank and filled in by the work handed back.
  bool TakesBatches(const AnalysisResult& result, int threads, BatchRunner& runner) override;
  /// The nodes of the batch's uses (as AddUse for each): their places in the tree, the
  /// parent's count and colour, the counter and the node-to-use table here; their keys,
  /// texts and colours in the work handed back.
  BatchWork UsesFound(const AnalysisResult& result, UseBatch&& batch) override;
  /// The nodes of the batches not handed over yet, to be filled in.
  BatchWork FlushBatches(const AnalysisResult& result) override;
  /// The texts of the works' nodes become the tree's.
  void BatchesDone(const AnalysisResult& result) override;
  /// A yield.
  void MemberDone(const AnalysisResult& result, int c, int m) override;
  /// The progress bar; a yield.
  void ComponentDone(const AnalysisResult& result, int c, int componentCount) override;

  /// Adds the node of `use` (uses[use.owner]->uses[u]), with the text Prepare made, under the node added last of
  /// the level above; true when it is its parent's only child then (which marks the tree,
  /// HasMarkedNodes).
  bool AddUse(const UseFacts& use, std::size_t u, std::string_view text);

  /// The window before the walk: the logo hidden, progress and status shown, the window
  /// shown, the editor font on the tree and Arial 9 on the report, the busy pointer.
  static void PrepareWindow(ReferenceView& view, const EditorFont& font);
  /// The window after the walk: a repaint, a pause of 333 ms, then the idle display.
  static void FinishWindow(ReferenceView& view);
  /// The idle display (progress bar and status hidden, logo shown, default pointer).
  static void IdleWindow(ReferenceView& view);

 private:
  ReferenceView& view_;
  KeyCounter& componentCounter_;
  KeyCounter& memberCounter_;
  KeyCounter& referenceCounter_;
  std::vector<UseRef>* useOfNode_;
  bool referenceTexts_;
  std::int32_t progressSum_ = 0;
  std::string text_;  // the member node text being made
  // The component and member nodes added last (the parents of the uses' nodes).
  NodeIndex componentNode_ = 0;
  NodeIndex memberNode_ = 0;
  // While batches are taken: the walk's runner, each thread's room for texts, and the
  // batches' nodes not handed over yet (a work fills in some thousands of nodes).
  struct Group;
  static constexpr std::size_t kGroupNodes = 2048;
  static constexpr std::size_t kGroupPieces = 64;
  BatchWork HandOver();
  /// Fills in the group here and waits for the works handed over.
  void FillHereAndDrain();
  BatchRunner* runner_ = nullptr;
  std::vector<TextArena> arenas_;
  std::unique_ptr<Group> group_;
  NodeIndex prepared_ = 0;  // the last node whose page a group makes ready
};

}  // namespace plixo
