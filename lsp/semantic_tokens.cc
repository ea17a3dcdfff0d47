#include "lsp/semantic_tokens.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

#include "lsp/binding_diagnostics.h"
#include "vbide/vbide.h"

namespace lsp {

using binder::DeclId;
using binder::DeclKind;
using nlohmann::json;

namespace {

// The legend: the protocol's standard types and modifiers, in this order, and "unused".
enum TokenType { kNamespace, kClass, kEnum, kStruct, kParameter, kVariable, kProperty, kEnumMember, kEvent,
                 kFunction, kMethod, kNone };
const char* const kTypeNames[] = {"namespace", "class", "enum", "struct", "parameter", "variable",
                                  "property", "enumMember", "event", "function", "method"};
enum Modifier { kDeclaration = 1, kReadonly = 2, kStatic = 4, kUnused = 8, kDefaultLibrary = 16 };
const char* const kModifierNames[] = {"declaration", "readonly", "static", "unused", "defaultLibrary"};

TokenType TypeOf(const binder::Symbols& symbols, DeclId id, const binder::Declaration& d) {
  switch (d.kind) {
    case DeclKind::kProject: return kNamespace;
    case DeclKind::kComponent:
      return symbols.components[static_cast<size_t>(id.component)].type == vbide::kStdModule ? kNamespace : kClass;
    case DeclKind::kControl: return kVariable;
    case DeclKind::kVariable: return kVariable;
    case DeclKind::kConstant: return kVariable;
    case DeclKind::kParameter: return kParameter;
    case DeclKind::kSub:
    case DeclKind::kFunction:
      return symbols.components[static_cast<size_t>(id.component)].type == vbide::kStdModule ? kFunction : kMethod;
    case DeclKind::kDeclareSub:
    case DeclKind::kDeclareFunction: return kFunction;
    case DeclKind::kPropertyGet:
    case DeclKind::kPropertyLet:
    case DeclKind::kPropertySet: return kProperty;
    case DeclKind::kEvent: return kEvent;
    case DeclKind::kType: return kStruct;
    case DeclKind::kTypeField: return kProperty;
    case DeclKind::kEnum: return kEnum;
    case DeclKind::kEnumMember: return kEnumMember;
    case DeclKind::kLabel: return kNone;
  }
  return kNone;
}

int ModifiersOf(const binder::Declaration& d) {
  int m = 0;
  if (d.kind == DeclKind::kConstant || d.kind == DeclKind::kEnumMember) m |= kReadonly;
  if (d.isStatic) m |= kStatic;
  if (d.kind == DeclKind::kDeclareSub || d.kind == DeclKind::kDeclareFunction) m |= kDefaultLibrary;
  return m;
}

struct Token {
  int line;
  int character;
  int length;
  int type;
  int modifiers;
};

}  // namespace

json SemanticTokensLegend() {
  json types = json::array();
  for (const char* t : kTypeNames) types.push_back(t);
  json modifiers = json::array();
  for (const char* m : kModifierNames) modifiers.push_back(m);
  return json{{"tokenTypes", types}, {"tokenModifiers", modifiers}};
}

json SemanticTokens(const BinderIndex& index, const std::string& fileKey, const std::optional<SemanticRange>& range,
                    PositionEncoding encoding) {
  json data = json::array();
  const auto* components = index.ComponentsOf(fileKey);
  if (!components || components->empty()) return json{{"data", data}};
  const std::int32_t c = components->front();
  const binder::Symbols& symbols = index.Symbols();
  const auto& cs = symbols.components[static_cast<size_t>(c)];
  std::vector<Token> tokens;
  const int firstLine = range ? range->start.line : 0;
  const int lastLine = range ? range->end.line : INT32_MAX;
  auto add = [&](const binder::Place& place, std::int32_t length, int type, int modifiers) {
    const int line = place.fileLine - 1;
    if (line < firstLine || line > lastLine || length <= 0) return;
    const std::string_view text = index.LineText(c, place);
    const int start = CharacterOfColumn(text, place.column, encoding);
    const int end = CharacterOfColumn(text, place.column + length, encoding);
    if (end > start) tokens.push_back(Token{line, start, end - start, type, modifiers});
  };
  // Unused: what the diagnostics call unused (a property: every accessor).
  std::set<std::pair<int, int>> unused;
  for (const BindingDiagnostic& d : BindingDiagnostics(index).Of(c)) {
    if (d.code == "unused") unused.emplace(d.place.fileLine, d.place.column);
  }
  for (size_t k = 0; k < cs.declarations.size(); ++k) {
    const binder::Declaration& d = cs.declarations[k];
    const DeclId id{c, static_cast<std::int32_t>(k)};
    const TokenType type = TypeOf(symbols, id, d);
    if (type == kNone || d.place.fileLine <= 0) continue;
    int modifiers = ModifiersOf(d) | kDeclaration;
    const binder::Declaration* first = d.property.Valid() ? symbols.Find(d.property) : &d;
    if (first && unused.count({first->place.fileLine, first->place.column}) > 0) modifiers |= kUnused;
    add(d.place, BinderIndex::NameLength(d), type, modifiers);
  }
  for (const binder::Reference& ref : cs.references) {
    if (ref.unbound != binder::Unbound::kBound) continue;
    const binder::Declaration* d = symbols.Find(ref.declaration);
    if (!d) continue;
    const TokenType type = TypeOf(symbols, ref.declaration, *d);
    if (type == kNone) continue;
    add(ref.place, ref.length, type, ModifiersOf(*d));
  }
  std::sort(tokens.begin(), tokens.end(), [](const Token& a, const Token& b) {
    return std::tie(a.line, a.character, b.modifiers) < std::tie(b.line, b.character, a.modifiers);
  });
  int line = 0, character = 0;
  int lastEnd = -1, lastLineSeen = -1;
  for (const Token& t : tokens) {
    if (t.line == lastLineSeen && t.character < lastEnd) continue;  // no overlaps (a declaration wins)
    const int deltaLine = t.line - line;
    const int deltaStart = deltaLine == 0 ? t.character - character : t.character;
    data.push_back(deltaLine);
    data.push_back(deltaStart);
    data.push_back(t.length);
    data.push_back(t.type);
    data.push_back(t.modifiers);
    line = t.line;
    character = t.character;
    lastLineSeen = t.line;
    lastEnd = t.character + t.length;
  }
  return json{{"data", data}};
}

}  // namespace lsp
