/*
 * Offers names and keywords while code is typed, and the signature of the call around the cursor.
 * Both requests take the file's first component, find the procedure around the line and read the
 * typed line up to the cursor, with declarations from the last binding. For completion after a
 * dot, the chain of names before it is split, its first name resolved and each further name looked
 * up among the members the previous one reaches; a leading dot starts from the enclosing With
 * block. Without a dot, names are added from the innermost scope outwards, and the first of equal
 * names wins.
 */
#include "lsp/completion.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "host/text_chars.h"
#include "lsp/folding_ranges.h"
#include "vbide/vbide.h"

namespace lsp {

using binder::DeclId;
using binder::DeclKind;
using binder::Scope;
using nlohmann::json;

namespace {

// CompletionItemKind of the protocol.
int ItemKind(const binder::Declaration& d, int componentType) {
  switch (d.kind) {
    case DeclKind::kProject: return 9;
    // A standard module shows as a module, every other component type as a class.
    case DeclKind::kComponent: return componentType == vbide::kStdModule ? 9 : 7;
    case DeclKind::kControl: return 5;
    case DeclKind::kVariable: return 6;
    case DeclKind::kParameter: return 6;
    case DeclKind::kConstant: return 21;
    case DeclKind::kSub:
    case DeclKind::kFunction:
    case DeclKind::kDeclareSub:
    case DeclKind::kDeclareFunction: return 3;
    case DeclKind::kPropertyGet:
    case DeclKind::kPropertyLet:
    case DeclKind::kPropertySet: return 10;
    case DeclKind::kEvent: return 23;
    case DeclKind::kType: return 22;
    case DeclKind::kTypeField: return 5;
    case DeclKind::kEnum: return 13;
    case DeclKind::kEnumMember: return 20;
    case DeclKind::kLabel: return 1;
  }
  // The switch has no default, so a compiler that checks enum switches can point out a kind added
  // later; such a kind shows as plain text.
  return 1;
}

// The spelling here is what the list shows; the typed prefix is matched with case folded.
const char* const kStatementKeywords[] = {
    "Call", "Const", "Debug", "Dim", "Do", "Else", "ElseIf", "End", "Erase", "Exit", "For", "Function", "GoSub",
    "GoTo", "If", "Loop", "Next", "On", "Option", "Private", "Property", "Public", "RaiseEvent", "ReDim", "Resume",
    "Return", "Select", "Set", "Static", "Sub", "Type", "Enum", "Wend", "While", "With"};

// Bytes from 0x80 up count as name characters, so a non-ASCII letter of several bytes is never cut
// in the middle. The cast is needed because plain char may be signed, and such bytes would then
// compare as negative.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The prefix must be folded already; only `name` is folded here. A name shorter than the prefix
// does not match.
bool StartsWithFolded(const std::string& name, const std::string& foldedPrefix) {
  if (foldedPrefix.empty()) return true;
  const std::string folded = host::FoldText(name);
  return folded.compare(0, foldedPrefix.size(), foldedPrefix) == 0;
}

// Gathers the completion items, dropping what does not match the typed prefix and every name
// already taken. Because the first of equal names stays, the order of the Add calls decides which
// declaration hides which: callers add the nearest scope first and keywords last.
class Collector {
 public:
  Collector(const BinderIndex& index, std::string prefix) : index_(index), prefix_(host::FoldText(prefix)) {}
  void Add(DeclId id) {
    const binder::Declaration* d = index_.Symbols().Find(id);
    if (!d || d->inactive || d->kind == DeclKind::kLabel || !StartsWithFolded(d->name, prefix_)) return;
    // Tested after the filters above, so an inactive declaration does not block an active one of
    // the same name. It also folds a property's Get, Let and Set into a single entry.
    if (!seen_.insert(host::FoldText(d->name)).second) return;
    // Only component declarations use the type in ItemKind; a declaration outside the components
    // has no type to look up and passes 0.
    const int type = id.component >= 0 ? index_.Symbols().components[static_cast<size_t>(id.component)].type : 0;
    json item{{"label", d->name}, {"kind", ItemKind(*d, type)}};
    const std::string detail = index_.DeclarationText(id);
    if (!detail.empty()) item["detail"] = detail;
    items_.push_back(std::move(item));
  }
  void Keyword(const char* word) {
    if (!StartsWithFolded(word, prefix_) || !seen_.insert(host::FoldText(word)).second) return;
    items_.push_back(json{{"label", word}, {"kind", 14}});
  }
  // Moves the items out, so call it once, after the last Add.
  json List() { return json{{"isIncomplete", false}, {"items", std::move(items_)}}; }

 private:
  const BinderIndex& index_;
  std::string prefix_;
  std::set<std::string> seen_;
  json items_ = json::array();
};

/// The members of component `c` that code elsewhere (or, with `own`, its own code) can name
/// after a dot.
void AddMembers(const BinderIndex& index, std::int32_t c, bool own, Collector& out) {
  const auto& decls = index.Symbols().components[static_cast<size_t>(c)].declarations;
  // Declaration 0 stands for the component itself, so members start at 1.
  for (size_t k = 1; k < decls.size(); ++k) {
    const binder::Declaration& d = decls[k];
    // A valid parent marks something that belongs to a procedure, Type or Enum, which is not
    // reached by a dot after the component.
    if (d.parent.Valid() || d.kind == DeclKind::kEvent) continue;
    // Controls are let through whatever their scope says.
    if (!own && d.kind != DeclKind::kControl && d.scope == Scope::kPrivate) continue;
    out.Add(DeclId{c, static_cast<std::int32_t>(k)});
  }
}

/// The component of that name in project `project`; -1 when none.
std::int32_t ComponentNamed(const binder::Symbols& symbols, int project, const std::string& name) {
  const std::string folded = host::FoldText(name);
  for (size_t c = 0; c < symbols.components.size(); ++c) {
    if (symbols.components[c].project == project && host::FoldText(symbols.components[c].name) == folded) {
      return static_cast<std::int32_t>(c);
    }
  }
  return -1;
}

/// A module-level Type or Enum of that name in the project (this component's first).
DeclId TypeNamed(const binder::Symbols& symbols, std::int32_t here, const std::string& name) {
  const std::string folded = host::FoldText(name);
  const int project = symbols.components[static_cast<size_t>(here)].project;
  DeclId found;
  for (size_t c = 0; c < symbols.components.size(); ++c) {
    if (symbols.components[c].project != project) continue;
    const auto& decls = symbols.components[c].declarations;
    for (size_t k = 0; k < decls.size(); ++k) {
      if ((decls[k].kind == DeclKind::kType || decls[k].kind == DeclKind::kEnum) && host::FoldText(decls[k].name) == folded) {
        // A match in this component ends the search at once, even when an earlier component had
        // one; otherwise the first match in component order is returned.
        if (static_cast<std::int32_t>(c) == here) return DeclId{here, static_cast<std::int32_t>(k)};
        if (!found.Valid()) found = DeclId{static_cast<std::int32_t>(c), static_cast<std::int32_t>(k)};
      }
    }
  }
  return found;
}

/// The procedure of component `c` whose block holds file line `fileLine` (from 1).
DeclId ProcedureAt(const BinderIndex& index, std::int32_t c, int fileLine) {
  const auto& decls = index.Symbols().components[static_cast<size_t>(c)].declarations;
  for (size_t k = 0; k < decls.size(); ++k) {
    const binder::Declaration& d = decls[k];
    const bool procedure = d.kind == DeclKind::kSub || d.kind == DeclKind::kFunction || d.kind == DeclKind::kPropertyGet ||
                           d.kind == DeclKind::kPropertyLet || d.kind == DeclKind::kPropertySet;
    if (procedure && d.extentStart.fileLine <= fileLine && fileLine <= d.extentEnd.fileLine) return DeclId{c, static_cast<std::int32_t>(k)};
  }
  return {};
}

/// What a simple name means at the place: a local or parameter of the procedure, a
/// declaration of the module, a component of the project or a public member of a standard
/// module.
DeclId Resolve(const BinderIndex& index, std::int32_t c, DeclId procedure, const std::string& name) {
  // The steps run from the nearest scope outwards, and the first match returns, so a local hides a
  // module variable of the same name. Reordering them would change which declaration a name means.
  // An invalid `procedure` skips the locals, as for a line in the module's declarations.
  const binder::Symbols& symbols = index.Symbols();
  const std::string folded = host::FoldText(name);
  const auto& decls = symbols.components[static_cast<size_t>(c)].declarations;
  if (procedure.Valid()) {
    for (size_t k = 0; k < decls.size(); ++k) {
      if (decls[k].parent == procedure && host::FoldText(decls[k].name) == folded) return DeclId{c, static_cast<std::int32_t>(k)};
    }
  }
  for (size_t k = 1; k < decls.size(); ++k) {
    if (!decls[k].parent.Valid() && host::FoldText(decls[k].name) == folded) return DeclId{c, static_cast<std::int32_t>(k)};
  }
  const int project = symbols.components[static_cast<size_t>(c)].project;
  // Index 0 is the declaration of the component itself, which ScopeOf turns into its members.
  if (const std::int32_t other = ComponentNamed(symbols, project, name); other >= 0) return DeclId{other, 0};
  for (size_t o = 0; o < symbols.components.size(); ++o) {
    const auto& cs = symbols.components[o];
    if (cs.project != project || cs.type != vbide::kStdModule) continue;
    for (size_t k = 1; k < cs.declarations.size(); ++k) {
      const binder::Declaration& d = cs.declarations[k];
      if (!d.parent.Valid() && d.scope == Scope::kPublic && host::FoldText(d.name) == folded) {
        return DeclId{static_cast<std::int32_t>(o), static_cast<std::int32_t>(k)};
      }
    }
  }
  return {};
}

/// The names of the chain that ends just before the dot at `dot` (a.b(1).c -> a, b, c);
/// `withMember` tells a chain that starts with a dot (a With block's member: .a.b, or the
/// dot alone). Empty (and no With member) when what stands there is no chain of names.
std::vector<std::string> ChainBefore(std::string_view line, size_t dot, bool& withMember) {
  std::vector<std::string> names;
  withMember = false;
  size_t pos = dot;
  // Neither a name nor a closing parenthesis stands before the dot, so the object is that of the
  // With block and the chain stays empty.
  if (pos == 0 || (!IsNameChar(line[pos - 1]) && line[pos - 1] != ')')) {
    withMember = true;  // "    ." or "x = ."
    return names;
  }
  // Each round takes one name, from right to left. For `a.b(1).` the first round skips `(1)` and
  // takes b, the dot before it starts a second round, and that takes a; inserting at the front
  // yields a, b.
  for (;;) {
    size_t nameEnd = pos;
    // Argument lists (or an array's indices) after the name: f(1), a(1)(2).
    while (nameEnd > 0 && line[nameEnd - 1] == ')') {
      // Scans back to the parenthesis that opens this list: in `f(g(1))` the depth goes 1, 2, 1, 0
      // and the scan stops at the one after f. The outer loop then repeats for a further list, as
      // in `a(1)(2)`.
      int depth = 0;
      bool matched = false;
      while (nameEnd > 0) {
        const char ch = line[--nameEnd];
        if (ch == ')') ++depth;
        if (ch == '(' && --depth == 0) {
          matched = true;
          break;
        }
      }
      // The list opens on no character of this line, so there is no name to find. `withMember` is
      // still false here, which tells the caller that the chain leads nowhere.
      if (!matched) return {};
      while (nameEnd > 0 && line[nameEnd - 1] == ' ') --nameEnd;  // f (1)
    }
    size_t nameStart = nameEnd;
    while (nameStart > 0 && IsNameChar(line[nameStart - 1])) --nameStart;
    // A leading digit means a number, so the dot in `x = 1.` offers no members.
    if (nameStart == nameEnd || (line[nameStart] >= '0' && line[nameStart] <= '9')) return {};
    names.insert(names.begin(), std::string(line.substr(nameStart, nameEnd - nameStart)));
    if (nameStart == 0 || line[nameStart - 1] != '.') break;
    pos = nameStart - 1;
    // The chain itself starts with a dot: `.a.b` gives a, b with `withMember` set, and the names
    // are then looked up from the With object.
    if (pos == 0 || (!IsNameChar(line[pos - 1]) && line[pos - 1] != ')')) {
      withMember = true;  // .a.b
      break;
    }
  }
  return names;
}

/// What a dot after a name reaches: a component's members or a Type's fields or an Enum's
/// members.
struct MemberScope {
  // At most one of the two is set by the functions below. With neither, the chain leads nowhere
  // and the lookup of further names stops.
  std::int32_t component = -1;
  DeclId type;
  bool Valid() const { return component >= 0 || type.Valid(); }
};

/// The members a dot after declaration `id` reaches: a component's, or those of its
/// declared type (a variable's, a field's, a function's or property's result).
MemberScope ScopeOf(const BinderIndex& index, std::int32_t here, DeclId id, bool first) {
  MemberScope scope;
  const binder::Symbols& symbols = index.Symbols();
  const binder::Declaration* d = symbols.Find(id);
  if (!d) return scope;
  if (d->kind == DeclKind::kComponent) {
    scope.component = id.component;
    return scope;
  }
  // An Enum is its own scope wherever it stands in the chain, a Type only as the first name;
  // everything else goes by its declared type.
  if (d->kind == DeclKind::kEnum || (first && d->kind == DeclKind::kType)) {
    scope.type = id;
    return scope;
  }
  if (d->type.empty()) return scope;
  // Drops a qualifier from the declared type, so `Lib.Thing` is looked up as `Thing`. Without a
  // dot the whole text is taken.
  const std::string written = d->type.substr(d->type.rfind('.') == std::string::npos ? 0 : d->type.rfind('.') + 1);
  const int project = symbols.components[static_cast<size_t>(here)].project;
  // A component of that name is preferred to a Type or Enum of the same name.
  if (const std::int32_t component = ComponentNamed(symbols, project, written); component >= 0) {
    scope.component = component;
    return scope;
  }
  scope.type = TypeNamed(symbols, here, written);
  return scope;
}

/// The member `name` in the scope: a field of the Type, or a member of the component (of
/// a property its Get, whose type is the property's).
DeclId MemberOf(const BinderIndex& index, const MemberScope& scope, const std::string& name) {
  const std::string folded = host::FoldText(name);
  if (scope.type.Valid()) {
    const auto& decls = index.Symbols().components[static_cast<size_t>(scope.type.component)].declarations;
    // Fields and enum members are stored in the same list as everything else of their component
    // and are told apart only by their parent.
    for (size_t k = 0; k < decls.size(); ++k) {
      if (decls[k].parent == scope.type && host::FoldText(decls[k].name) == folded) return DeclId{scope.type.component, static_cast<std::int32_t>(k)};
    }
    return {};
  }
  if (scope.component < 0) return {};
  const auto& decls = index.Symbols().components[static_cast<size_t>(scope.component)].declarations;
  DeclId found;
  for (size_t k = 1; k < decls.size(); ++k) {
    if (decls[k].parent.Valid() || host::FoldText(decls[k].name) != folded) continue;
    // A Let or Set may be declared before the Get, so the loop goes on after a first match: only
    // the Get ends it, because its type is what the next dot in the chain reaches.
    if (decls[k].kind == DeclKind::kPropertyGet) return DeclId{scope.component, static_cast<std::int32_t>(k)};
    if (!found.Valid()) found = DeclId{scope.component, static_cast<std::int32_t>(k)};
  }
  return found;
}

// Declared ahead because a With line can itself start with a dot, which makes this function and
// ScopeOfChain call each other.
MemberScope ScopeOfWithBefore(const BinderIndex& index, std::int32_t c, DeclId procedure,
                              const std::vector<std::int32_t>& fileLines, int codeLine, int depth);

/// Where a chain of names leads: from the With block's object for a chain that starts with
/// a dot, else from what its first name means (Me: the component).
MemberScope ScopeOfChain(const BinderIndex& index, std::int32_t c, DeclId procedure, const std::vector<std::string>& chain,
                         bool withMember, const std::function<MemberScope()>& withScope) {
  // `withScope` is a callback so that the search for the With block runs only for a chain that
  // starts with a dot. A lone dot has an empty chain, and the block's object is then the result
  // itself.
  MemberScope scope;
  size_t from = 0;
  if (withMember) {
    scope = withScope();
  } else {
    if (chain.empty()) return scope;
    if (host::FoldText(chain.front()) == "me") scope.component = c;
    else scope = ScopeOf(index, c, Resolve(index, c, procedure, chain.front()), true);
    from = 1;
  }
  // Stops at the first name that leads nowhere and returns an invalid scope, rather than offering
  // the members of an earlier name.
  for (size_t k = from; k < chain.size() && scope.Valid(); ++k) scope = ScopeOf(index, c, MemberOf(index, scope, chain[k]), false);
  return scope;
}

/// The object of the With block that holds code line `codeLine` + 1 (its own statements
/// from `codeLine` back to the procedure's start), as bound last; nothing when none holds it.
MemberScope ScopeOfWithBefore(const BinderIndex& index, std::int32_t c, DeclId procedure,
                              const std::vector<std::int32_t>& fileLines, int codeLine, int depth) {
  const host::CodeText* code = index.CodeOf(c);
  const binder::Declaration* proc = index.Symbols().Find(procedure);
  // The depth limit bounds the recursion through With blocks nested in each other.
  if (!code || !proc || depth > 32) return {};
  // Counts the blocks that are already closed, reading upwards: each `End With` adds one and the
  // `With` that opens it takes one away. The first `With` met at zero is the one that still holds
  // the line.
  int nested = 0;
  for (int l = std::min(codeLine, code->LineCount()); l >= 1; --l) {
    // The procedure's header ends the search, so a With block of an earlier procedure is not
    // taken. Code lines and file lines are numbered apart, hence the mapping.
    if (static_cast<size_t>(l) < fileLines.size() && fileLines[static_cast<size_t>(l)] <= proc->extentStart.fileLine) break;
    std::string_view text = code->Line(l);
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    text.remove_prefix(first);
    // Nine bytes are enough to tell `end with` and `with ` apart from other statements, so long
    // lines are not folded whole.
    const std::string folded = host::FoldText(text.substr(0, std::min<size_t>(text.size(), 9)));
    if (folded.rfind("end with", 0) == 0) {
      ++nested;
      continue;
    }
    if (folded.rfind("with ", 0) != 0 && folded.rfind("with\t", 0) != 0) continue;
    if (nested > 0) {
      --nested;
      continue;
    }
    std::string head(text.substr(5));
    // A comment after the object has to go first, or the chain would be read from the comment's
    // end.
    if (const size_t comment = head.find('\''); comment != std::string::npos) head.erase(comment);
    while (!head.empty() && (head.back() == ' ' || head.back() == '\t')) head.pop_back();
    // When only blanks are left, find_first_not_of gives npos and the minimum erases the whole
    // text.
    head.erase(0, std::min(head.size(), head.find_first_not_of(" \t")));
    // `With New Thing` names a class and not a variable, so the type is looked up directly among
    // the project's components.
    if (host::FoldText(head.substr(0, 4)) == "new ") {
      const std::string type = head.substr(head.find_first_not_of(" ", 4) == std::string::npos ? head.size() : head.find_first_not_of(" ", 4));
      const std::string written = type.substr(type.rfind('.') == std::string::npos ? 0 : type.rfind('.') + 1);
      MemberScope scope;
      scope.component = ComponentNamed(index.Symbols(), index.Symbols().components[static_cast<size_t>(c)].project, written);
      return scope;
    }
    if (head.empty()) return {};
    // ChainBefore reads back from a dot, so one is appended to the object's text.
    const std::string dotted = head + ".";
    bool withMember = false;
    const std::vector<std::string> chain = ChainBefore(dotted, dotted.size() - 1, withMember);
    // For `With a` around `With .b`, the inner line gives the chain b with `withMember` set. The
    // search then goes on from the line above it, finds `With a`, resolves a, and looks up b among
    // its members.
    return ScopeOfChain(index, c, procedure, chain, withMember,
                        [&] { return ScopeOfWithBefore(index, c, procedure, fileLines, l - 1, depth + 1); });
  }
  return {};
}

}  // namespace

json Completion(const BinderIndex& index, const std::string& fileKey, TextPosition position, std::string_view line,
                PositionEncoding encoding) {
  const auto* components = index.ComponentsOf(fileKey);
  if (!components || components->empty()) return json{{"isIncomplete", false}, {"items", json::array()}};
  const std::int32_t c = components->front();
  const binder::Symbols& symbols = index.Symbols();
  // The protocol counts characters in the agreed encoding, while the line is searched by bytes.
  const size_t cursor = ByteOfCharacter(line, position.character, encoding);
  size_t start = cursor;
  while (start > 0 && IsNameChar(line[start - 1])) --start;
  Collector out(index, std::string(line.substr(start, cursor - start)));
  // The position counts lines from 0 and the extents from 1; the test keeps the addition from
  // overflowing at the largest value.
  const DeclId procedure = ProcedureAt(index, c, position.line < INT32_MAX ? position.line + 1 : position.line);
  // After a dot only members are offered. A chain that leads nowhere gives an empty list, without
  // falling back to the names in scope.
  if (start > 0 && line[start - 1] == '.') {
    // The chain before the dot: a.b.c, f(1).g, Me.x, .x (a With block's), each name's
    // declared type in turn.
    bool withMember = false;
    const std::vector<std::string> chain = ChainBefore(line, start - 1, withMember);
    const MemberScope scope = ScopeOfChain(index, c, procedure, chain, withMember, [&]() -> MemberScope {
      // The code lines before the position's (as bound last).
      const std::vector<std::int32_t> fileLines = FileLinesOfCode(index, c);
      int codeLine = 0;
      for (size_t l = 1; l < fileLines.size(); ++l) {
        if (static_cast<std::int64_t>(fileLines[l]) <= static_cast<std::int64_t>(position.line)) codeLine = static_cast<int>(l);
      }
      return ScopeOfWithBefore(index, c, procedure, fileLines, codeLine, 0);
    });
    if (scope.component >= 0) {
      // The component's own code, as after `Me.`, is also offered its private members.
      AddMembers(index, scope.component, scope.component == c, out);
    } else if (scope.type.Valid()) {
      const auto& decls = symbols.components[static_cast<size_t>(scope.type.component)].declarations;
      for (size_t k = 0; k < decls.size(); ++k) {
        if (decls[k].parent == scope.type) out.Add(DeclId{scope.type.component, static_cast<std::int32_t>(k)});
      }
    }
    return out.List();
  }
  // In scope: the procedure's own, the module's, the project's.
  const auto& decls = symbols.components[static_cast<size_t>(c)].declarations;
  // Added first so that locals and parameters hide equal names of the module and the project in
  // the collector.
  if (procedure.Valid()) {
    for (size_t k = 0; k < decls.size(); ++k) {
      if (decls[k].parent == procedure) out.Add(DeclId{c, static_cast<std::int32_t>(k)});
    }
  }
  for (size_t k = 1; k < decls.size(); ++k) {
    if (!decls[k].parent.Valid()) out.Add(DeclId{c, static_cast<std::int32_t>(k)});
  }
  const int project = symbols.components[static_cast<size_t>(c)].project;
  for (size_t o = 0; o < symbols.components.size(); ++o) {
    const auto& cs = symbols.components[o];
    if (cs.project != project) continue;
    // The loop meets this component again too; the names it already gave are dropped by the
    // collector.
    out.Add(DeclId{static_cast<std::int32_t>(o), 0});
    for (size_t k = 1; k < cs.declarations.size(); ++k) {
      const binder::Declaration& d = cs.declarations[k];
      // Members of a public Enum can be named without the Enum, from whichever kind of component
      // declares it.
      const bool enumMember = d.kind == DeclKind::kEnumMember && d.parent.Valid() &&
                              symbols.Find(d.parent) && symbols.Find(d.parent)->scope == Scope::kPublic;
      if (cs.type == vbide::kStdModule && !d.parent.Valid() && d.scope == Scope::kPublic) out.Add(DeclId{static_cast<std::int32_t>(o), static_cast<std::int32_t>(k)});
      else if (enumMember) out.Add(DeclId{static_cast<std::int32_t>(o), static_cast<std::int32_t>(k)});
    }
  }
  // Keywords where a statement starts: nothing but blanks (or a label) before the word.
  if (line.substr(0, start).find_first_not_of(" \t") == std::string_view::npos) {
    for (const char* word : kStatementKeywords) out.Keyword(word);
  }
  return out.List();
}

namespace {

/// The parameters' texts of a procedure header: the parts between its parentheses.
std::vector<std::string> ParameterTexts(const std::string& header) {
  std::vector<std::string> out;
  const size_t open = header.find('(');
  if (open == std::string::npos) return out;
  int depth = 0;
  size_t start = open + 1;
  bool quoted = false;
  for (size_t i = open + 1; i < header.size(); ++i) {
    const char ch = header[i];
    // A comma or parenthesis inside a string default does not split, and a doubled quote toggles
    // twice, which leaves the state as it was.
    if (ch == '"') quoted = !quoted;
    if (quoted) continue;
    if (ch == '(') ++depth;
    // For `F(a(), b)` the inner `)` comes at depth 1 and does not split; the comma then gives
    // `a()` and the last `)` gives `b`. The depth is lowered only after this test, or the inner
    // one would end the list.
    if ((ch == ')' && depth == 0) || (ch == ',' && depth == 0)) {
      const std::string part(header.substr(start, i - start));
      const size_t a = part.find_first_not_of(" \t");
      // A blank part is dropped, so `F()` has no parameters.
      if (a != std::string::npos) out.push_back(part.substr(a, part.find_last_not_of(" \t") - a + 1));
      start = i + 1;
      if (ch == ')') break;
    }
    if (ch == ')') --depth;
  }
  return out;
}


/// The member `name` of component `component`.
DeclId MemberNamed(const BinderIndex& index, std::int32_t component, const std::string& name) {
  const auto& decls = index.Symbols().components[static_cast<size_t>(component)].declarations;
  const std::string folded = host::FoldText(name);
  for (size_t k = 1; k < decls.size(); ++k) {
    if (!decls[k].parent.Valid() && host::FoldText(decls[k].name) == folded) return DeclId{component, static_cast<std::int32_t>(k)};
  }
  return {};
}

}  // namespace

json SignatureHelp(const BinderIndex& index, const std::string& fileKey, TextPosition position, std::string_view line,
                   PositionEncoding encoding) {
  const auto* components = index.ComponentsOf(fileKey);
  if (!components || components->empty()) return nullptr;
  const std::int32_t c = components->front();
  const binder::Symbols& symbols = index.Symbols();
  const size_t cursor = std::min(line.size(), ByteOfCharacter(line, position.character, encoding));
  // The call's start: the last unclosed "(" before the cursor (outside strings), else the
  // statement's first word.
  std::vector<size_t> opens;
  bool quoted = false;
  for (size_t i = 0; i < cursor; ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (quoted) continue;
    if (line[i] == '\'') break;
    // Keeps the open parentheses as a stack. In `f(1, g(2), ` the one of g is popped and f is the
    // call; in `f(1, g(` the one of g is on top.
    if (line[i] == '(') opens.push_back(i);
    if (line[i] == ')' && !opens.empty()) opens.pop_back();
  }
  if (quoted) return nullptr;
  size_t nameEnd, argsStart;
  if (!opens.empty()) {
    nameEnd = opens.back();
    while (nameEnd > 0 && line[nameEnd - 1] == ' ') --nameEnd;
    argsStart = opens.back() + 1;
  } else {
    size_t s = line.find_first_not_of(" \t");
    if (s == std::string_view::npos || s >= cursor) return nullptr;
    // `Call` is not the procedure's name, so the name starts at the next word.
    if (host::FoldText(line.substr(s, 5)) == "call ") s = line.find_first_not_of(" \t", s + 5);
    if (s == std::string_view::npos) return nullptr;
    nameEnd = s;
    while (nameEnd < cursor && (IsNameChar(line[nameEnd]) || line[nameEnd] == '.')) ++nameEnd;
    // Without parentheses the arguments begin after a blank, so no signature is shown while the
    // name is still being typed.
    if (nameEnd >= cursor || line[nameEnd] != ' ') return nullptr;
    argsStart = nameEnd + 1;
  }
  // Takes only the last name of a dotted one: for `obj.Run` this is Run, and the dot before it
  // leads to the qualifier below.
  size_t nameStart = nameEnd;
  while (nameStart > 0 && IsNameChar(line[nameStart - 1])) --nameStart;
  const std::string name(line.substr(nameStart, nameEnd - nameStart));
  if (name.empty()) return nullptr;
  const DeclId procedure = ProcedureAt(index, c, position.line < INT32_MAX ? position.line + 1 : position.line);
  DeclId meant;
  if (nameStart > 0 && line[nameStart - 1] == '.') {
    size_t qualifierStart = nameStart - 1;
    while (qualifierStart > 0 && IsNameChar(line[qualifierStart - 1])) --qualifierStart;
    const std::string qualifier(line.substr(qualifierStart, nameStart - 1 - qualifierStart));
    std::int32_t component = -1;
    if (host::FoldText(qualifier) == "me") {
      component = c;
    } else if (const binder::Declaration* q = symbols.Find(Resolve(index, c, procedure, qualifier))) {
      const DeclId qid = Resolve(index, c, procedure, qualifier);
      if (q->kind == DeclKind::kComponent) {
        component = qid.component;
      } else if (!q->type.empty()) {
        const std::string written = q->type.substr(q->type.rfind('.') == std::string::npos ? 0 : q->type.rfind('.') + 1);
        component = ComponentNamed(symbols, symbols.components[static_cast<size_t>(c)].project, written);
      }
    }
    if (component >= 0) meant = MemberNamed(index, component, name);
  } else {
    meant = Resolve(index, c, procedure, name);
  }
  const binder::Declaration* d = symbols.Find(meant);
  if (!d || !binder::IsCallTarget(d->kind)) return nullptr;
  const std::string label = index.DeclarationText(meant);
  const std::vector<std::string> parameters = ParameterTexts(label);
  // The active parameter: the commas at the call's own depth, or a name:= in the argument.
  int active = 0;
  int depth = 0;
  size_t argument = argsStart;
  quoted = false;
  for (size_t i = argsStart; i < cursor; ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (quoted) continue;
    if (line[i] == '(') ++depth;
    if (line[i] == ')') --depth;
    if (line[i] == ',' && depth == 0) {
      // For `f(1, g(2, 3), ` the comma inside g is at depth 1 and is skipped; the two others make
      // the active parameter 2, counted from 0.
      ++active;
      argument = i + 1;
    }
  }
  const std::string_view current = line.substr(argument, cursor - argument);
  // A named argument can stand in any position, so its name overrides the count of commas. If no
  // parameter has that name, the count stays.
  if (const size_t named = current.find(":="); named != std::string_view::npos) {
    const std::string_view before = current.substr(0, named);
    const size_t a = before.find_first_not_of(" \t");
    const std::string argName = a == std::string_view::npos ? "" : host::FoldText(before.substr(a, before.find_last_not_of(" \t") - a + 1));
    for (size_t p = 0; p < d->parameters.size(); ++p) {
      // The parameters are kept as indices into the declarations of the procedure's own component.
      const binder::Declaration* param = symbols.Find(DeclId{meant.component, d->parameters[p]});
      if (param && host::FoldText(param->name) == argName) active = static_cast<int>(p);
    }
  }
  json params = json::array();
  for (const std::string& p : parameters) params.push_back(json{{"label", p}});
  // A ParamArray takes all further arguments: with two parameters and the cursor in the fifth
  // argument, 4 becomes 1.
  if (!parameters.empty() && d->paramArray) active = std::min<int>(active, static_cast<int>(parameters.size()) - 1);
  if (!parameters.empty() && active >= static_cast<int>(parameters.size())) {
    // Beyond the last: a ParamArray takes the rest.
    const binder::Declaration* last = symbols.Find(DeclId{meant.component, d->parameters.empty() ? -1 : d->parameters.back()});
    if (last && last->paramArray) active = static_cast<int>(parameters.size()) - 1;
  }
  // The active parameter is given twice, since a client may read it from the signature or from the
  // answer as a whole.
  return json{{"signatures", json::array({json{{"label", label}, {"parameters", params}, {"activeParameter", active}}})},
              {"activeSignature", 0},
              {"activeParameter", active}};
}

}  // namespace lsp
