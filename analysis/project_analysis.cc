#include "analysis/project_analysis.h"

#include <algorithm>
#include <cmath>

#include "analysis/color_key.h"
#include "analysis/editor_font.h"
#include "shared/mplixo.h"

namespace plixo {
namespace {

constexpr size_t kNone = std::string_view::npos;

/// Byte offset of the first byte of character `column` (1-based), or kNone when the line
/// has fewer characters. A character is a byte that is not a UTF-8 continuation byte.
size_t CharStart(std::string_view line, int column) {
  if (column < 1) return kNone;
  int seen = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 && ++seen == column) return i;
  }
  return kNone;
}

/// The number of characters in line[0, end).
int CharCount(std::string_view line, size_t end) {
  int count = 0;
  for (size_t i = 0; i < end && i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++count;
  }
  return count;
}

/// Whether " " + line contains the text, which starts with a blank.
bool LineContains(std::string_view line, std::string_view text) {
  return line.find(text) != kNone || line.starts_with(text.substr(1));
}

/// Whether the four characters before the occurrence at column `column` are " As ". Where
/// fewer than four characters precede it, the missing ones before column 1 read as
/// blanks (as for the keyword tests, which also put a blank before the line), so "As Foo"
/// at the start of a line counts as " As ".
bool PrecededByAs(std::string_view line, int column) {
  size_t start = CharStart(line, column);
  if (start == kNone) start = line.size();
  // " As " is ASCII, so it stands before the character exactly when these bytes spell it.
  char before[4] = {' ', ' ', ' ', ' '};
  const size_t take = std::min<size_t>(start, 4);
  for (size_t i = 0; i < take; ++i) before[4 - take + i] = line[start - take + i];
  return std::string_view(before, 4) == " As ";
}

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

/// IsCodeOccurrence for a line of ASCII characters only, where column c is byte c - 1.
bool IsAsciiCodeOccurrence(std::string_view line, int startColumn, int endColumn) {
  const size_t size = line.size();
  const size_t start = static_cast<size_t>(startColumn - 1);
  if (startColumn > 1 && start - 1 < size && line[start - 1] == '_') return false;
  if (endColumn >= 1 && static_cast<size_t>(endColumn - 1) < size && line[static_cast<size_t>(endColumn - 1)] == '_') {
    return false;
  }
  if (start < size) {
    for (size_t i = line.find('"'); i != kNone && i < start;) {
      const size_t close = line.find('"', i + 1);
      if (close == kNone || start < close) return false;
      i = line.find('"', close + 1);
    }
  }
  size_t commentStart = size;  // as a column: the line's length
  for (size_t k = line.find("Rem"); k != kNone; k = line.find("Rem", k + 1)) {
    if ((k == 0 || line[k - 1] == ' ') && (k + 3 == size || line[k + 3] == ' ')) {
      commentStart = k + 1;
      break;
    }
  }
  const size_t apostrophe = line.find('\'');
  if (apostrophe != kNone && apostrophe + 1 < commentStart) commentStart = apostrophe + 1;
  return commentStart >= static_cast<size_t>(startColumn);
}

}  // namespace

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

void ProjectAnalysis::ResetCounters() {
  componentCounter_.Reset();
  memberCounter_.Reset();
  referenceCounter_.Reset();
}

bool ProjectAnalysis::IsCodeOccurrence(std::string_view line, int startColumn, int endColumn) {
  if (startColumn < 1) return false;
  bool ascii = true;
  for (char c : line) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return IsAsciiCodeOccurrence(line, startColumn, endColumn);
  const size_t start = CharStart(line, startColumn);

  // 1. and 2.: joined to a longer name by an underscore.
  if (startColumn > 1) {
    const size_t before = CharStart(line, startColumn - 1);
    if (before != kNone && line[before] == '_') return false;
  }
  const size_t after = CharStart(line, endColumn);
  if (after != kNone && line[after] == '_') return false;

  // 3. Inside a string literal.
  if (start != kNone) {
    size_t i = 0;
    while (i < line.size()) {
      if (line[i] != '"') {
        ++i;
        continue;
      }
      const size_t close = line.find('"', i + 1);
      if (start > i && (close == kNone || start < close)) return false;
      if (close == kNone) break;
      i = close + 1;
    }
  }

  // 4. The comment start: the first "Rem" between blanks (or the line's ends), else the
  // line's length; an earlier apostrophe anywhere (even inside a literal) wins.
  size_t rem = kNone;
  for (size_t k = line.find("Rem"); k != kNone; k = line.find("Rem", k + 1)) {
    if ((k == 0 || line[k - 1] == ' ') && (k + 3 == line.size() || line[k + 3] == ' ')) {
      rem = k;
      break;
    }
  }
  int commentStart = rem == kNone ? CharCount(line, line.size()) : CharCount(line, rem) + 1;
  const size_t apostrophe = line.find('\'');
  if (apostrophe != kNone) {
    const int apostropheColumn = CharCount(line, apostrophe) + 1;
    if (apostropheColumn < commentStart) commentStart = apostropheColumn;
  }
  // 5.
  return commentStart >= startColumn;
}

void ProjectAnalysis::FindReferences(ReferenceView& view, vbide::VBComponent& searchComponent,
                                     vbide::VBComponent& ownerComponent,
                                     const std::string& targetName, int referenceLevel) {
  Search(view, searchComponent, ownerComponent, targetName, referenceLevel, -1);
}

void ProjectAnalysis::Search(ReferenceView& view, vbide::VBComponent& searchComponent,
                             vbide::VBComponent& ownerComponent, const std::string& targetName,
                             int referenceLevel, int maxMatches) {
  ReferenceTree& tree = view.Tree();
  vbide::CodeModule& module = searchComponent.CodeModule();
  const bool inOwner = &searchComponent == &ownerComponent;
  int startLine = 1;
  int startColumn = 1;
  int endLine = -1;
  int endColumn = -1;
  std::string shadowingProcedure = "0";
  std::string componentName;  // SearchComponent's Name, read at its first use
  bool haveComponentName = false;
  std::string text;
  int matches = 0;
  // The line read last and the line whose procedure was looked up last: a second use on
  // the same line reads and looks up nothing again (the host's answers would be the same).
  int readLine = 0;
  std::string line;
  int lookedUpLine = 0;
  std::int32_t placeSlot = -1;  // searchComponent's entry among the place components

  for (;;) {
    if (maxMatches >= 0 && matches >= maxMatches) break;
    endLine = -1;
    endColumn = -1;
    const int fromLine = startLine;
    const int fromColumn = startColumn;
    if (!module.Find(targetName, startLine, startColumn, endLine, endColumn, true, false, false)) {
      break;
    }
    // A match that does not lie past the search start would be found again and again.
    if (startLine < fromLine || (startLine == fromLine && startColumn < fromColumn) ||
        endColumn <= startColumn) {
      break;
    }
    ++matches;

    if (startLine != readLine) {
      line = module.Lines(startLine, 1);
      readLine = startLine;
    }
    if (IsCodeOccurrence(line, startColumn, endColumn)) {
      if (startLine != lookedUpLine) {
        for (int kind : {vbide::kProcGet, vbide::kProcLet, vbide::kProcProc, vbide::kProcSet}) {
          int procKind = kind;
          try {
            procedureName_ = module.ProcOfLine(startLine, procKind);
          } catch (const vbide::HostError&) {
            // A failing lookup keeps the name found before.
          }
        }
        lookedUpLine = startLine;
      }

      std::string_view parentKey;
      const std::string* key;
      if (referenceLevel == 3) {
        key = &referenceCounter_.Advance(tree);
        parentKey = memberCounter_.Key();
      } else {
        key = &memberCounter_.Advance(tree);
        parentKey = componentCounter_.Key();
      }

      text.clear();
      if (!inOwner) {
        if (!haveComponentName) {
          componentName = searchComponent.Name();
          haveComponentName = true;
        }
        text += componentName;
        if (!procedureName_.empty()) text += '.';
      }
      text += procedureName_;
      text += " (L";
      AppendPadded(text, startLine);
      text += " C";
      AppendPadded(text, startColumn);
      text += ')';
      const size_t firstNonBlank = text.find_first_not_of(' ');
      if (firstNonBlank != 0) text.erase(0, firstNonBlank);

      const NodeIndex index = tree.Add(parentKey, *key, text);
      tree.Mutable(index).backColor = kWhite;
      RecordPlace(index, searchComponent, placeSlot, startLine, startColumn,
                  endColumn - startColumn);

      if (referenceLevel == 3) {
        const bool notAs = !PrecededByAs(line, startColumn);
        bool marked = false;
        if (procedureName_ == shadowingProcedure) marked = true;
        if (!inOwner && (LineContains(line, " Dim ") || LineContains(line, " Private ")) &&
            notAs) {
          marked = true;
        }
        if (LineContains(line, " Dim ") && notAs) {
          if (procedureName_.empty()) {
            shadowingProcedure = "0";
          } else {
            marked = true;
            shadowingProcedure = procedureName_;
          }
        }
        if (marked) {
          tree.Mutable(index).backColor = kLightRed;
          mPlixo::HasMarkedNodes = true;
        }
      }

      tree.Mutable(index).foreColor = ClassColor(kReferenceClass);
      static const std::string kReferenceLabel(kColorKeyLabels[kReferenceClass]);
      view.Colorkey(kReferenceClass, kReferenceLabel);

      Node& parent = tree.Mutable(tree[index].parent);
      if (parent.children > 1) {
        parent.backColor = kWhite;
      } else {
        mPlixo::HasMarkedNodes = true;
      }
    }
    startColumn = endColumn;
  }
}

void ProjectAnalysis::RecordPlace(NodeIndex index, const vbide::VBComponent& component,
                                  std::int32_t& slot, int line, int column, int length) {
  if (index < 1) return;
  if (slot < 0) {
    const auto [at, added] =
        placeSlots_.try_emplace(&component, static_cast<std::int32_t>(placeComponents_.size()));
    if (added) placeComponents_.push_back(component.Name());
    slot = at->second;
  }
  const auto i = static_cast<size_t>(index - 1);
  if (places_.size() <= i) places_.resize(i + 1);
  places_[i] = PlaceEntry{slot, line, column, length};
}

std::optional<ReferencePlace> ProjectAnalysis::PlaceOf(NodeIndex index) const {
  if (index < 1 || static_cast<size_t>(index) > places_.size()) return std::nullopt;
  const PlaceEntry& entry = places_[static_cast<size_t>(index - 1)];
  if (entry.component < 0) return std::nullopt;
  return ReferencePlace{placeComponents_[static_cast<size_t>(entry.component)], entry.line,
                        entry.column, entry.length};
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
      if (HasCode(component)) search(component, counts ? (*counts)[c] : -1);
    }
    if (usePresence_) return;
  }
  for (int d = next; d <= components.Count(); ++d) {
    vbide::VBComponent& component = components.Item(d);
    if (HasCode(component)) search(component, -1);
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
    places_.reserve(expected);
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

    ForEachComponentWith(project, componentName, [&](vbide::VBComponent& other, int maxMatches) {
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
        text = memberName;
        text += " (";
        text += ScopeWord(scope);
        if ((type == vbide::kMemberMethod || type == vbide::kMemberProperty) && member.Static()) {
          text += " Static";
        }
        text += ')';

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
          ForEachComponentWith(project, memberName, [&](vbide::VBComponent& other, int bound) {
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

}  // namespace plixo
