/*
 * Turns index data into protocol JSON. TargetsAt maps an editor position to target ids, which
 * References, Definition and Hover take, while the per-file and workspace answers walk the index's
 * target lists themselves. Ranges of places come from RangeOf, which maps a code line and column
 * to a file line and a character in the session's encoding. Several answers keep a `seen` set,
 * because distinct targets can lead to the same place or text. Target, file and reference ids are
 * plain indexes into the index, so they must come from the same index that answers.
 */
#include "lsp/answers.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "host/text_chars.h"

namespace lsp {

using nlohmann::json;

namespace {

// Symbol kinds, diagnostic severities and tags of the protocol.
constexpr int kSymbolModule = 2;
constexpr int kSymbolClass = 5;
constexpr int kSymbolProperty = 7;
constexpr int kSymbolFunction = 12;
constexpr int kSymbolVariable = 13;
constexpr int kSymbolConstant = 14;
constexpr int kSymbolEvent = 24;
constexpr int kSeverityInformation = 3;
constexpr int kSeverityHint = 4;
constexpr int kTagUnnecessary = 1;

json Position(int line, int character) { return json{{"line", line}, {"character", character}}; }

}  // namespace

// Component type is checked only for components: a standard module gives module, every other type
// gives class. Members go by member type, and one outside the listed cases counts as a variable.
int SymbolKindOf(const Target& target) {
  if (target.kind == TargetKind::kComponent) {
    return target.componentType == vbide::kStdModule ? kSymbolModule : kSymbolClass;
  }
  switch (target.memberType) {
    case vbide::kMemberMethod: return kSymbolFunction;
    case vbide::kMemberProperty: return kSymbolProperty;
    case vbide::kMemberVariable: return kSymbolVariable;
    case vbide::kMemberEvent: return kSymbolEvent;
    case vbide::kMemberConst: return kSymbolConstant;
    default: return kSymbolVariable;
  }
}

// Takes the declaration's own reference off the total, which relies on refCount including it. With
// refCount 4, a declarationRef of 10 gives 3 and a negative one gives 4.
std::int32_t Answers::UseCount(const Target& target) {
  return target.refCount - (target.declarationRef >= 0 ? 1 : 0);
}

std::string Answers::ProjectSuffix(const Target& target) const {
  if (index_.Projects().size() < 2) return "";
  return " in " + index_.Projects()[static_cast<size_t>(target.project)]->projectName;
}

json Answers::RangeOf(const Place& place) const {
  if (place.file < 0) return json{{"start", Position(0, 0)}, {"end", Position(0, 0)}};
  const FileInfo& file = index_.Files()[static_cast<size_t>(place.file)];
  int line = 0;
  if (place.codeLine == 0) {
    line = std::max(file.nameFileLine, 0);
  } else {
    line = file.lines.FileLineOf(place.codeLine);
    if (line < 0) line = 0;
  }
  // Both ends are converted from columns against the same line text. The end can't be had by
  // adding place.length to the start character, because columns and encoding units may differ in
  // width.
  const std::string_view text = index_.LineText(place);
  return json{{"start", Position(line, CharacterOfColumn(text, place.column, encoding_))},
              {"end", Position(line, CharacterOfColumn(text, place.column + place.length, encoding_))}};
}

json Answers::LocationOf(const Place& place) const {
  // The two arms differ in type, so the conditional yields a temporary string, and the reference
  // keeps it alive until the function returns.
  const std::string& uri = place.file >= 0 ? index_.Files()[static_cast<size_t>(place.file)].uri : "";
  return json{{"uri", uri}, {"range", RangeOf(place)}};
}

std::vector<std::int32_t> Answers::TargetsAt(const std::string& fileKey, TextPosition position) const {
  const FileInfo* file = index_.FindFile(fileKey);
  if (!file || position.line < 0 || position.character < 0) return {};
  const int codeLine = file->lines.CodeLineOf(position.line);
  if (codeLine == 0) {
    if (position.line != file->nameFileLine) return {};
    return index_.TargetsAt(*file, 0, ColumnOfCharacter(file->nameLine, position.character, encoding_));
  }
  const std::string_view text = file->module->Text().Line(codeLine);
  return index_.TargetsAt(*file, codeLine, ColumnOfCharacter(text, position.character, encoding_));
}

json Answers::References(const std::vector<std::int32_t>& targets, bool includeDeclaration) const {
  json out = json::array();
  std::set<std::tuple<int, int, int, int>> seen;
  auto add = [&](const Place& place) {
    if (place.file < 0) return;
    if (seen.emplace(place.file, place.codeLine, place.column, place.length).second) {
      out.push_back(LocationOf(place));
    }
  };
  for (std::int32_t t : targets) {
    const Target& target = index_.Targets()[static_cast<size_t>(t)];
    // A declaration that is also a reference is left to the loop below; only one without a
    // reference id has to be added here.
    if (includeDeclaration && target.declarationRef < 0) add(target.declaration);
    // A target's references are one contiguous block of ids. With firstRef 10, refCount 3 and
    // declarationRef 10, leaving out the declaration visits 11 and 12.
    for (std::int32_t r = target.firstRef; r < target.firstRef + target.refCount; ++r) {
      if (r == target.declarationRef && !includeDeclaration) continue;
      add(index_.PlaceOfReference(r));
    }
  }
  return out;
}

json Answers::Definition(const std::vector<std::int32_t>& targets) const {
  json out = json::array();
  std::set<std::tuple<int, int, int>> seen;
  for (std::int32_t t : targets) {
    const Place& place = index_.Targets()[static_cast<size_t>(t)].declaration;
    if (place.file < 0) continue;
    if (seen.emplace(place.file, place.codeLine, place.column).second) out.push_back(LocationOf(place));
  }
  // Gives JSON null instead of an empty array, also when targets exist but none of their
  // declarations has a file.
  if (out.empty()) return nullptr;
  return out;
}

// Builds one line per target: the component and a dot for members, the node text, then the class
// label and project name where there are any.
json Answers::Hover(const std::vector<std::int32_t>& targets) const {
  if (targets.empty()) return nullptr;
  std::string value;
  for (std::int32_t t : targets) {
    const Target& target = index_.Targets()[static_cast<size_t>(t)];
    if (!value.empty()) value += "\n";
    if (target.kind == TargetKind::kMember) value += target.component + ".";
    value += index_.NodeText(target);
    const std::string_view label = ReferenceIndex::ClassLabel(target);
    if (!label.empty()) value += " - " + std::string(label);
    value += ProjectSuffix(target);
  }
  return json{{"contents", {{"kind", "plaintext"}, {"value", value}}}};
}

json Answers::DocumentSymbols(const std::string& fileKey) const {
  json out = json::array();
  const FileInfo* file = index_.FindFile(fileKey);
  if (!file) return out;
  std::set<std::tuple<std::string, int, int>> seen;
  for (std::int32_t t : file->declared) {
    const Target& target = index_.Targets()[static_cast<size_t>(t)];
    if (target.kind != TargetKind::kMember) continue;
    // The name is part of the key, so two members declared at one spot under different names both
    // stay.
    if (!seen.emplace(target.name, target.declaration.codeLine, target.declaration.column).second) continue;
    const json selection = RangeOf(target.declaration);
    json range = selection;
    const int first = file->lines.FileLineOf(target.firstLine);
    const int last = file->lines.FileLineOf(target.lastLine);
    if (first >= 0 && last >= 0 && target.firstLine <= target.declaration.codeLine &&
        target.declaration.codeLine <= target.lastLine) {
      range = json{{"start", Position(first, 0)},
                   {"end", Position(last, UnitLength(file->module->Text().Line(target.lastLine), encoding_))}};
    }
    out.push_back(json{{"name", target.name},
                       {"detail", index_.NodeText(target)},
                       {"kind", SymbolKindOf(target)},
                       {"range", range},
                       {"selectionRange", selection}});
  }
  return out;
}

json Answers::WorkspaceSymbols(const std::string& query) const {
  json out = json::array();
  const std::string folded = host::FoldText(query);
  std::set<std::tuple<std::string, int, int, int>> seen;
  for (const Target& target : index_.Targets()) {
    if (target.declaration.file < 0) continue;
    // Both sides are folded before the substring search, so letter case doesn't matter.
    if (!folded.empty() && host::FoldText(target.name).find(folded) == std::string::npos) continue;
    if (!seen.emplace(target.name, target.declaration.file, target.declaration.codeLine,
                      target.declaration.column).second) {
      continue;
    }
    json symbol{{"name", target.name},
                {"kind", SymbolKindOf(target)},
                {"location", LocationOf(target.declaration)}};
    if (target.kind == TargetKind::kMember) symbol["containerName"] = target.component;
    out.push_back(std::move(symbol));
  }
  return out;
}

json Answers::Diagnostics(const FileInfo& file) const {
  json out = json::array();
  std::set<std::string> seen;
  auto add = [&](json diagnostic) {
    // Compares whole diagnostics by their serialized text, so two that differ only in the project
    // suffix are both kept. The dump has to come before the move, and it throws on strings that
    // aren't valid UTF-8.
    if (seen.insert(diagnostic.dump()).second) out.push_back(std::move(diagnostic));
  };
  for (std::int32_t t : file.declared) {
    const Target& target = index_.Targets()[static_cast<size_t>(t)];
    // The index's flag alone decides on the hint; UseCount plays no part.
    if (!target.unreferenced) continue;
    add(json{{"range", RangeOf(target.declaration)},
             {"severity", kSeverityHint},
             {"tags", json::array({kTagUnnecessary})},
             {"source", "plixo"},
             {"message", std::string(index_.NodeText(target)) + ": nothing uses it" + ProjectSuffix(target)}});
  }
  for (const auto& [r, reason] : file.duplicates) {
    // The range is that of the duplicated reference itself; its target only supplies the project
    // name.
    const Reference ref = index_.ReferenceAt(r);
    const Target& target = index_.Targets()[static_cast<size_t>(ref.target)];
    add(json{{"range", RangeOf(ref.place)},
             {"severity", kSeverityInformation},
             {"source", "plixo"},
             {"message", reason + ProjectSuffix(target)}});
  }
  return out;
}

json Answers::CodeLenses(const std::string& fileKey) const {
  json out = json::array();
  const FileInfo* file = index_.FindFile(fileKey);
  if (!file) return out;
  // Nothing is merged here: each declared member target gets its own lens, even where several
  // share a line, and the project suffix can tell them apart.
  for (std::int32_t t : file->declared) {
    const Target& target = index_.Targets()[static_cast<size_t>(t)];
    if (target.kind != TargetKind::kMember) continue;
    const std::int32_t n = UseCount(target);
    const std::string title =
        std::to_string(n) + (n == 1 ? " reference" : " references") + ProjectSuffix(target);
    out.push_back(json{{"range", RangeOf(target.declaration)},
                       {"command", {{"title", title}, {"command", ""}}}});
  }
  return out;
}

}  // namespace lsp
