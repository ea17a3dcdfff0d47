// The reference tree made from the analysis' facts, with the window's script around it;
// the front ends' entry to the analysis (ProjectAnalysis::AnalyseProject and FindReferences).
#include "analysis/tree_builder.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "analysis/color_key.h"
#include "analysis/project_analysis.h"
#include "platform/memory.h"
#include "platform/thread_pool.h"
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

}  // namespace

TreeBuilder::TreeBuilder(ReferenceView& view, KeyCounter& componentCounter, KeyCounter& memberCounter,
                         KeyCounter& referenceCounter, std::vector<UseRef>* useOfNode,
                         bool referenceTexts)
    : view_(view),
      componentCounter_(componentCounter),
      memberCounter_(memberCounter),
      referenceCounter_(referenceCounter),
      useOfNode_(useOfNode),
      referenceTexts_(referenceTexts) {}

void TreeBuilder::Started(const AnalysisResult& result) {
  ReferenceTree& tree = view_.Tree();
  tree.Clear();
  prepared_ = 0;
  if (useOfNode_) useOfNode_->clear();
  progressSum_ = 0;
  const NodeIndex root = tree.Add("", std::string(kRootKey), result.project + " (Project)");
  Node& node = tree.Mutable(root);
  node.foreColor = kBlack;
  node.backColor = kWhite;
  node.sorted = true;
}

void TreeBuilder::Planned(const AnalysisResult& result, std::size_t uses) {
  std::size_t names = result.components.size();
  for (const ComponentFacts& component : result.components) names += component.members.size();
  // Within reason.
  view_.Tree().Reserve(std::min<std::size_t>(1 + names + uses, std::size_t{1} << 26));
}

void TreeBuilder::ComponentBegun(const AnalysisResult& result, int c) {
  ReferenceTree& tree = view_.Tree();
  const ComponentFacts& component = result.components[static_cast<size_t>(c)];
  const std::string& key = componentCounter_.Advance(tree);
  const NodeIndex index = tree.Add(kRootKey, key, ProjectAnalysis::ComponentNodeText(component));
  componentNode_ = index;
  Node& node = tree.Mutable(index);
  node.foreColor = kRed;
  node.backColor = kWhite;
  node.sorted = true;
  view_.SetStatusCaption("Loading " + component.name);
  view_.Yield();
}

void TreeBuilder::MemberBegun(const AnalysisResult& result, int c, int m) {
  ReferenceTree& tree = view_.Tree();
  const MemberFacts& member = result.components[static_cast<size_t>(c)].members[static_cast<size_t>(m)];
  const std::string& key = memberCounter_.Advance(tree);
  if (member.colorClass != 0) {
    view_.Colorkey(member.colorClass, std::string(kColorKeyLabels[static_cast<size_t>(member.colorClass)]));
  }
  ProjectAnalysis::MemberNodeText(member, text_);
  const NodeIndex index = tree.Add(componentCounter_.Key(), key, text_);
  memberNode_ = index;
  Node& node = tree.Mutable(index);
  node.backColor = kLightGrey;
  // A member type without a class keeps the default text colour, black.
  node.foreColor = ClassColor(member.colorClass);
  node.sorted = true;
}

void TreeBuilder::Prepare(const UseFacts& use, std::string_view component, std::string_view procedure,
                          std::string& out) const {
  if (referenceTexts_) AppendReferenceText(out, use.component == use.owner, component, procedure, use.line, use.column);
}

void TreeBuilder::UseFound(const AnalysisResult& /*result*/, const UseFacts& use, std::size_t u,
                           std::string_view prepared) {
  AddUse(use, u, prepared);
}

bool TreeBuilder::AddUse(const UseFacts& use, std::size_t u, std::string_view text) {
  ReferenceTree& tree = view_.Tree();
  const bool memberName = use.member >= 0;
  KeyCounter& counter = memberName ? referenceCounter_ : memberCounter_;
  const std::string_view parentKey = memberName ? memberCounter_.Key() : componentCounter_.Key();
  // The counter's key as it comes, unless a node has it already (which the adding tells).
  const std::string& key = counter.Step();
  // Telling whether a key is taken may read every node: the batches' first.
  if (runner_ != nullptr && !tree.SurelyNewKey(key)) FillHereAndDrain();
  NodeIndex index = tree.TryAdd(parentKey, key, text);
  if (index == 0) index = tree.Add(parentKey, counter.Derive(), text);
  if (useOfNode_) {
    if (useOfNode_->size() < static_cast<size_t>(index)) useOfNode_->resize(static_cast<size_t>(index));
    (*useOfNode_)[static_cast<size_t>(index - 1)] = UseRef{use.owner, static_cast<std::int32_t>(u)};
  }
  Node& node = tree.Mutable(index);
  node.backColor = use.Duplicated() ? kLightRed : kWhite;
  node.foreColor = ClassColor(kReferenceClass);
  static const std::string kReferenceLabel(kColorKeyLabels[kReferenceClass]);
  view_.Colorkey(kReferenceClass, kReferenceLabel);

  Node& parent = tree.Mutable(node.parent);
  if (parent.children > 1) {
    parent.backColor = kWhite;
    return false;
  }
  return true;
}

bool TreeBuilder::TakesBatches(const AnalysisResult& /*result*/, int threads, BatchRunner& runner) {
  if (view_.ReadsTreeWhileBuilt() || threads < 1) return false;
  runner_ = &runner;
  arenas_.clear();
  arenas_.resize(static_cast<std::size_t>(threads));
  return true;
}

/// The nodes of several batches, filled in by one work: a work per batch would cost the
/// calling thread more than the filling.
struct TreeBuilder::Group {
  struct Piece {
    std::size_t firstRun;
    std::size_t runCount;
    KeyCounter keys;  // as before the piece's first node
    NodeIndex parent;
    int level;
    UseBatch batch;
  };
  std::vector<std::pair<Node*, std::int32_t>> runs;
  std::vector<Piece> pieces;
  std::size_t nodes = 0;
  std::pair<void*, std::size_t> room{nullptr, 0};  // of nodes to come, to be made ready

  /// Makes and fills in the nodes, their keys and texts into `arena`.
  void Fill(TextArena& arena) {
    // The pages of the nodes to come, so that the calling thread, which adds the member
    // nodes among them, does not wait for them.
    if (room.second != 0) platform::PrepareForWrite(room.first, room.second);
    // First every node whole but for its key and text (nothing here can fail), so that
    // the tree stays sound if storing the texts fails.
    for (const Piece& piece : pieces) {
      std::size_t i = 0;
      for (std::size_t r = piece.firstRun; r < piece.firstRun + piece.runCount; ++r) {
        const auto [nodes, length] = runs[r];
        for (std::int32_t k = 0; k < length; ++k, ++i) {
          Node& node = *new (&nodes[k]) Node();
          node.parent = piece.parent;
          node.level = piece.level;
          node.backColor = piece.batch.uses[i].rules != 0 ? kLightRed : kWhite;
          node.foreColor = ClassColor(kReferenceClass);
        }
      }
    }
    for (Piece& piece : pieces) {
      const std::string_view texts = piece.batch.texts;
      std::size_t i = 0;
      std::uint32_t start = 0;
      for (std::size_t r = piece.firstRun; r < piece.firstRun + piece.runCount; ++r) {
        const auto [nodes, length] = runs[r];
        for (std::int32_t k = 0; k < length; ++k, ++i) {
          Node& node = nodes[k];
          node.key = arena.Store(piece.keys.Step());
          const std::uint32_t end = piece.batch.uses[i].textEnd;
          node.text = arena.Store(texts.substr(start, end - start));
          start = end;
        }
      }
      // What the search found is let go of at once.
      piece.batch = UseBatch();
    }
  }
};

TreeBuilder::~TreeBuilder() = default;

BatchWork TreeBuilder::HandOver() {
  if (!group_) return {};
  return [group = std::shared_ptr<Group>(std::move(group_)), this](int thread) {
    group->Fill(arenas_[static_cast<std::size_t>(thread)]);
  };
}

void TreeBuilder::FillHereAndDrain() {
  if (group_) {
    group_->Fill(arenas_[0]);
    group_.reset();
  }
  runner_->Drain();
}

BatchWork TreeBuilder::UsesFound(const AnalysisResult& /*result*/, UseBatch&& batch) {
  const auto count = static_cast<std::int32_t>(batch.uses.size());
  const auto uOf = [&](std::int32_t i) { return batch.sameU ? batch.firstU : batch.firstU + i; };
  if (count == 0) return {};
  ReferenceTree& tree = view_.Tree();
  const bool memberName = batch.member >= 0;
  KeyCounter& counter = memberName ? referenceCounter_ : memberCounter_;
  const NodeIndex parent = memberName ? memberNode_ : componentNode_;
  KeyCounter before = counter;
  KeyCounter probe = before;
  const std::string& first = probe.Step();
  const std::string& last = counter.Skip(count);
  // The keys of a batch grow in one form (the nodes' own way of telling keys apart); a
  // batch whose keys are not all new by that, or that crosses into the derived keys, is
  // added here one by one, as without batches.
  const bool oneForm = (first.find('#') == std::string::npos) == (last.find('#') == std::string::npos);
  if (!oneForm || !tree.SurelyNewKey(first) || !tree.SurelyNewKey(last) || parent == 0 ||
      tree[parent].key != (memberName ? memberCounter_.Key() : componentCounter_.Key())) {
    counter = before;
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint32_t start = i == 0 ? 0 : batch.uses[static_cast<std::size_t>(i - 1)].textEnd;
      const std::string_view text =
          std::string_view(batch.texts).substr(start, batch.uses[static_cast<std::size_t>(i)].textEnd - start);
      UseFacts use;
      use.owner = batch.owner;
      use.member = batch.member;
      use.rules = batch.uses[static_cast<std::size_t>(i)].rules;
      AddUse(use, static_cast<std::size_t>(uOf(i)), text);
    }
    return {};
  }
  tree.NoteKey(first);
  tree.NoteKey(last);
  if (!group_) {
    group_ = std::make_unique<Group>();
    group_->pieces.reserve(kGroupPieces);
    group_->runs.reserve(kGroupPieces * 2);
    // The room ahead of the nodes being added, somewhat beyond where they will be when
    // the group is filled in.
    constexpr NodeIndex kAhead = 4096;
    constexpr NodeIndex kRoom = 16384;
    if (prepared_ < tree.Count() + 2 * kAhead) {
      const NodeIndex from = std::max(prepared_ + 1, tree.Count() + kAhead);
      group_->room = tree.ReservedRoom(from, from + kRoom - 1);
      prepared_ = from + kRoom - 1;
    }
  }
  Group& group = *group_;
  // What may fail, before the nodes are appended (once they are, they are the group's).
  static const std::string kReferenceLabel(kColorKeyLabels[kReferenceClass]);
  view_.Colorkey(kReferenceClass, kReferenceLabel);
  const NodeIndex index = tree.Count() + 1;
  if (useOfNode_) {
    const auto end = static_cast<std::size_t>(index) + static_cast<std::size_t>(count) - 1;
    if (useOfNode_->size() < end) useOfNode_->resize(end);
    for (std::int32_t i = 0; i < count; ++i) {
      (*useOfNode_)[static_cast<std::size_t>(index - 1 + i)] = UseRef{batch.owner, uOf(i)};
    }
  }
  group.pieces.reserve(group.pieces.size() + 1);
  const std::size_t firstRun = group.runs.size();
  tree.AddBlank(parent, count, group.runs);
  const int level = tree[parent].level + 1;
  Node& parentNode = tree.Mutable(parent);
  if (parentNode.children > 1) parentNode.backColor = kWhite;
  group.pieces.push_back(
      Group::Piece{firstRun, group.runs.size() - firstRun, std::move(before), parent, level, std::move(batch)});
  group.nodes += static_cast<std::size_t>(count);
  if (group.nodes < kGroupNodes && group.pieces.size() < kGroupPieces) return {};
  return HandOver();
}

BatchWork TreeBuilder::FlushBatches(const AnalysisResult& /*result*/) { return HandOver(); }

void TreeBuilder::BatchesDone(const AnalysisResult& /*result*/) {
  // (After an error, a group not handed over is filled here.)
  if (group_) {
    group_->Fill(arenas_[0]);
    group_.reset();
  }
  for (TextArena& arena : arenas_) view_.Tree().Adopt(arena);
  arenas_.clear();
  runner_ = nullptr;
}

void TreeBuilder::MemberDone(const AnalysisResult&, int, int) { view_.Yield(); }

void TreeBuilder::ComponentDone(const AnalysisResult&, int, int componentCount) {
  progressSum_ += static_cast<std::int32_t>(std::lround(static_cast<double>(view_.ProgressMax())));
  if (componentCount > 0) {
    view_.SetProgressValue(static_cast<float>(static_cast<double>(progressSum_) / componentCount));
  }
  view_.Yield();
}

void TreeBuilder::PrepareWindow(ReferenceView& view, const EditorFont& font) {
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
}

void TreeBuilder::FinishWindow(ReferenceView& view) {
  view.Repaint();
  view.Sleep(333);
  IdleWindow(view);
}

void TreeBuilder::IdleWindow(ReferenceView& view) {
  view.SetProgressVisible(false);
  view.SetStatusVisible(false);
  view.SetLogoVisible(true);
  view.SetBusyPointer(false);
}

void ProjectAnalysis::AnalyseProject(vbide::VBE& hostIde, ReferenceView& view) {
  // 1. The editor font.
  const EditorFont font = ReadEditorFont();

  // An error puts the window back to its idle display.
  struct OnError {
    ReferenceView& view;
    bool done = false;
    ~OnError() {
      if (done) return;
      try {
        TreeBuilder::IdleWindow(view);
      } catch (...) {
        // The first error is the one that passes on.
      }
    }
  } onError{view};
  // 2. The window.
  TreeBuilder::PrepareWindow(view, font);

  // One set of threads for the whole analysis (the scan, the searches, the display order).
  platform::ThreadPool::Keep keepThreads;

  // 3. Reset.
  ResetCounters();
  mPlixo::HasMarkedNodes = false;
  view.Yield();

  vbide::VBProject* project = hostIde.ActiveVBProject();
  if (project == nullptr) {
    throw vbide::HostError(vbide::kErrObjectRequired, "There is no active project");
  }
  // 4. to 7.: the walk, its facts made into the tree as they come; the window reads the
  // two flags of the shared state, set from the facts as they grow.
  struct FrontEnd : TreeBuilder {
    using TreeBuilder::TreeBuilder;
    void Started(const AnalysisResult& result) override {
      TreeBuilder::Started(result);
      mPlixo::HasComponents = result.hasComponents;
    }
    void ComponentBegun(const AnalysisResult& result, int c) override {
      mPlixo::HasComponents = result.hasComponents;
      TreeBuilder::ComponentBegun(result, c);
    }
    void UseFound(const AnalysisResult& result, const UseFacts& use, std::size_t u,
                  std::string_view prepared) override {
      mPlixo::HasMarkedNodes = result.hasMarkedNodes;
      TreeBuilder::UseFound(result, use, u, prepared);
    }
    BatchWork UsesFound(const AnalysisResult& result, UseBatch&& batch) override {
      mPlixo::HasMarkedNodes = result.hasMarkedNodes;
      return TreeBuilder::UsesFound(result, std::move(batch));
    }
  } builder(view, componentCounter_, memberCounter_, referenceCounter_,
            recordPlaces_ && keepUses_ ? &useOfNode_ : nullptr, referenceTexts_);
  useOfNode_.clear();
  Analyse(*project, result_, builder);
  mPlixo::HasComponents = result_.hasComponents;
  mPlixo::HasMarkedNodes = result_.hasMarkedNodes;
  // The display order, while the workers are at hand (the window would sort on its
  // first look otherwise).
  view.Tree().Settle(threads_);

  // 8. Finish.
  TreeBuilder::FinishWindow(view);
  onError.done = true;
}

void ProjectAnalysis::FindReferences(ReferenceView& view, vbide::VBComponent& searchComponent,
                                     vbide::VBComponent& ownerComponent,
                                     const std::string& targetName, int referenceLevel) {
  ReferenceTree& tree = view.Tree();
  // A tree emptied since the last analysis holds none of its reference nodes.
  if (useOfNode_.size() > static_cast<size_t>(tree.Count())) useOfNode_.assign(static_cast<size_t>(tree.Count()), UseRef{});
  TreeBuilder builder(view, componentCounter_, memberCounter_, referenceCounter_,
                      recordPlaces_ && keepUses_ ? &useOfNode_ : nullptr, referenceTexts_);
  // The tree's marks set the flag: the first node under a parent, a duplicated one.
  struct Marks : AnalysisSink {
    TreeBuilder& builder;
    explicit Marks(TreeBuilder& b) : builder(b) {}
    void Prepare(const UseFacts& use, std::string_view component, std::string_view procedure,
                 std::string& out) const override {
      builder.Prepare(use, component, procedure, out);
    }
    void UseFound(const AnalysisResult& /*result*/, const UseFacts& use, std::size_t u,
                  std::string_view prepared) override {
      if (builder.AddUse(use, u, prepared) || use.Duplicated()) mPlixo::HasMarkedNodes = true;
    }
  } sink(builder);
  SearchName(searchComponent, ownerComponent, targetName, referenceLevel == 3, sink);
}

}  // namespace plixo
