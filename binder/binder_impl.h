#pragma once
// The binder's state and its passes, shared by binder.cc (the Binder, the inputs),
// declaration_reader.cc (declarations, the project's names, the types as written) and
// statement_binder.cc (every statement's names bound). Internal to binder/.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "binder/binder.h"
#include "binder/logical_lines.h"
#include "binder/symbols.h"
#include "host/text_chars.h"
#include "vbide/vbide.h"

namespace binder {


inline std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) return host::FoldText(s);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

inline bool Same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return Fold(a) == Fold(b);
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (static_cast<unsigned char>(x) >= 0x80 || static_cast<unsigned char>(y) >= 0x80) return Fold(a) == Fold(b);
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

inline std::uint64_t NameHash(std::string_view folded) {
  std::uint64_t h = 1469598103934665603ull;
  for (const char c : folded) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

void ParallelFor(size_t count, int threads, const std::function<void(size_t)>& work);

inline bool IsCallable(DeclKind k) {
  return k == DeclKind::kSub || k == DeclKind::kFunction || k == DeclKind::kDeclareSub ||
         k == DeclKind::kDeclareFunction || k == DeclKind::kEvent;
}
inline bool IsClassLike(int type) {
  return type == vbide::kClassModule || type == vbide::kVBForm || type == vbide::kVBMDIForm ||
         type == vbide::kUserControl || type == vbide::kPropPage || type == vbide::kDocObject ||
         type == vbide::kActiveXDesigner;
}
inline bool IsDesigner(int type) {
  return type == vbide::kVBForm || type == vbide::kVBMDIForm || type == vbide::kUserControl ||
         type == vbide::kPropPage || type == vbide::kDocObject;
}

/// What a name's value is, as far as member access goes.
struct TypeRef {
  enum Kind : std::uint8_t {
    kUnbound,    // the base could not be bound: its members neither (reason says why)
    kLate,       // Object or Variant
    kBuiltin,    // String, Long, ...: no members
    kComponent,  // an object of a class, form, user control of the group (comp)
    kModule,     // a standard module as a qualifier (comp)
    kUdt,        // a Type of the group (comp, index)
    kEnum,       // an Enum as a qualifier (comp, index)
    kProject,    // a project as a qualifier (index)
    kOutside,    // a type of an outside library
  };
  Kind kind = kUnbound;
  std::int32_t comp = -1;
  std::int32_t index = -1;
  bool array = false;
  Unbound reason = Unbound::kUnknownName;
  friend bool operator==(const TypeRef&, const TypeRef&) = default;
};

inline bool IsBuiltinType(std::string_view folded) {
  static const char* const names[] = {"boolean", "byte", "integer", "long", "single", "double", "currency",
                                      "date", "string", "decimal", "longlong", "longptr"};
  for (const char* n : names) {
    if (folded == n) return true;
  }
  return false;
}

struct ProcInfo {
  std::int32_t decl = -1;
  std::uint32_t firstStmt = 0;
  std::uint32_t endStmt = 0;  // one past its End statement
  std::vector<std::int32_t> locals;
};

struct CompState {
  ComponentInput input;
  int project = 0;
  int moduleLevel = 0;  // declarations [0, moduleLevel) are the module's own
  int pass1Count = 0;
  std::vector<ProcInfo> procs;
  std::unordered_map<std::string, std::vector<std::int32_t>> names;  // module-level, folded
  std::vector<TypeRef> types;                                         // per declaration
  std::vector<std::pair<std::string, Place>> implementsNames;
  std::vector<int> implementsComps;
  std::string defaultMember;  // folded name of the VB_UserMemId = 0 member
  std::vector<std::uint64_t> usedNames;
  std::uint64_t signature = 0;
  bool optionExplicit = false;
  bool exposed = true;  // VB_Exposed: what a referencing project may see (true when not written)
  std::vector<int> attributeAfter;  // sorted afterCodeLine of the attribute lines
  /// Declarations made while binding (implicit variables, ReDim arrays), numbered from
  /// pass1Count: appended once no other component's binding reads this one's list.
  std::vector<Declaration> pending;
  std::vector<TypeRef> pendingTypes;
};

struct ProjState {
  std::unordered_map<std::string, std::vector<DeclId>> global;    // the project's own tier
  std::unordered_map<std::string, std::vector<DeclId>> exported;  // what a referencing project sees
  std::unordered_map<std::string, int> components;                // folded name -> component
  std::vector<int> refs;
};


struct Binder::Impl {
  int threads = 1;
  Symbols symbols;
  /// Shared with the Binders forked from this one until changed (Edit before a write).
  SharedList<CompState> comps;
  /// Made anew by BuildProjects; shared with the forks.
  std::shared_ptr<const std::vector<ProjState>> projs;
  const ProjState& Proj(int p) const { return (*projs)[static_cast<size_t>(p)]; }
  std::vector<CondConstants> constants;
  std::vector<bool> outsideLibraries;  // per project

  // ---- places ----
  Place PlaceOf(const CompState& c, std::int32_t line, std::int32_t column) const {
    Place p;
    p.line = line;
    p.column = column;
    const auto before = std::lower_bound(c.attributeAfter.begin(), c.attributeAfter.end(), line) -
                        c.attributeAfter.begin();
    p.fileLine = c.input.headerLines + line + static_cast<std::int32_t>(before);
    return p;
  }
  Place PlaceOf(const CompState& c, const Token& t) const { return PlaceOf(c, t.line, t.column); }

  // ---- pass 1: declarations ----
  void ReadComponent(int ci);
  void ReadHeader(int ci);
  void ReadAttributes(int ci);
  void ReadDeclarations(int ci, const LogicalModule& lm);
  void BuildProjects();
  void ResolveModuleTypes(int ci);
  void ModuleTypes(int ci, std::vector<TypeRef>& types, std::vector<int>& implementsComps) const;
  TypeRef ResolveTypeText(int ci, std::string_view written) const;
  std::uint64_t Signature(int ci) const;

  // ---- pass 2: references ----
  void BindComponent(int ci);
  /// Appends what binding declared; only while no binding runs.
  void TakePending(int ci) {
    CompState& c = comps.Edit(static_cast<size_t>(ci));
    auto& decls = symbols.components.Edit(static_cast<size_t>(ci)).declarations;
    for (Declaration& d : c.pending) decls.push_back(std::move(d));
    for (const TypeRef& t : c.pendingTypes) c.types.push_back(t);
    c.pending.clear();
    c.pendingTypes.clear();
  }

  // ---- lookups ----
  std::vector<std::int32_t> ModuleLookup(int ci, std::string_view folded) const {
    const auto it = comps[static_cast<size_t>(ci)].names.find(std::string(folded));
    return it == comps[static_cast<size_t>(ci)].names.end() ? std::vector<std::int32_t>{} : it->second;
  }
  const Declaration& Decl(DeclId id) const {
    return *symbols.Find(id);
  }
  TypeRef TypeOfDecl(DeclId id) const;
};


/// Reads declarations from the tokens of one statement.
class DeclParser {
 public:
  DeclParser(const std::vector<Token>& t, std::uint32_t first, std::uint32_t end)
      : t_(t), pos_(first), end_(end) {}
  bool AtEnd() const { return pos_ >= end_; }
  const Token& Peek(std::uint32_t ahead = 0) const {
    static const Token none = [] {
      Token t;
      t.kind = TokKind::kPunct;
      return t;
    }();
    return pos_ + ahead < end_ ? t_[pos_ + ahead] : none;
  }
  bool Take(Kw kw) {
    if (!AtEnd() && Peek().Is(kw)) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool Take(char c) {
    if (!AtEnd() && Peek().Is(c)) {
      ++pos_;
      return true;
    }
    return false;
  }
  const Token* TakeName() {
    if (!AtEnd() && Peek().kind == TokKind::kName) return &t_[pos_++];
    return nullptr;
  }
  /// Skips to the matching ')' of the '(' just taken.
  void SkipParens() {
    int depth = 1;
    while (!AtEnd() && depth > 0) {
      if (Peek().Is('(')) ++depth;
      if (Peek().Is(')')) --depth;
      ++pos_;
    }
  }
  /// The text from here to (not including) a top-level ',' or '=' or ')' or the end, as
  /// written with single blanks between tokens.
  std::string TypeText() {
    std::string out;
    int depth = 0;
    while (!AtEnd()) {
      const Token& k = Peek();
      if (depth == 0 && (k.Is(',') || k.Is('=') || k.Is(')'))) break;
      if (k.Is('(')) ++depth;
      if (k.Is(')')) --depth;
      if (!out.empty() && !k.Is('.') && !k.Is('(') && !k.Is(')') && out.back() != '.' && out.back() != '(') {
        out += ' ';
      }
      out += k.text;
      ++pos_;
    }
    return out;
  }
  /// The text of a default value or constant value up to a top-level ',' or ')'.
  std::string ValueText() {
    std::string out;
    int depth = 0;
    while (!AtEnd()) {
      const Token& k = Peek();
      if (depth == 0 && (k.Is(',') || k.Is(')'))) break;
      if (k.Is('(')) ++depth;
      if (k.Is(')')) --depth;
      if (!out.empty()) out += ' ';
      out += k.text;
      ++pos_;
    }
    return out;
  }
  void SkipToComma() {
    int depth = 0;
    while (!AtEnd()) {
      const Token& k = Peek();
      if (depth == 0 && (k.Is(',') || k.Is(')'))) return;
      if (k.Is('(')) ++depth;
      if (k.Is(')')) --depth;
      ++pos_;
    }
  }
  std::uint32_t Pos() const { return pos_; }
  void Skip() { ++pos_; }

 private:
  const std::vector<Token>& t_;
  std::uint32_t pos_;
  std::uint32_t end_;
};

inline std::string TypeCharType(char c) {
  switch (c) {
    case '$': return "$";
    case '%': return "%";
    case '&': return "&";
    case '!': return "!";
    case '#': return "#";
    case '@': return "@";
    default: return "";
  }
}


}  // namespace binder
