// The binder: declarations read per component (in parallel), the project's names put
// together, then every statement's names bound per component (in parallel).

#include "binder/binder.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "binder/library_names.h"
#include "host/project_file.h"
#include "host/source_file.h"
#include "host/text_chars.h"
#include "platform/path.h"
#include "vbide/vbide.h"

namespace binder {
namespace {

std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) return host::FoldText(s);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool Same(std::string_view a, std::string_view b) {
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

std::uint64_t NameHash(std::string_view folded) {
  std::uint64_t h = 1469598103934665603ull;
  for (const char c : folded) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

void ParallelFor(size_t count, int threads, const std::function<void(size_t)>& work) {
  const size_t n = std::min(count, static_cast<size_t>(std::max(1, threads)));
  if (n <= 1) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<size_t> next{0};
  auto run = [&] {
    for (size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::thread> helpers;
  try {
    for (size_t t = 1; t < n; ++t) helpers.emplace_back(run);
  } catch (const std::system_error&) {
    // No more threads: the ones started and this one do the work.
  }
  run();
  for (std::thread& helper : helpers) helper.join();
}

bool IsProcedureKind(DeclKind k) {
  return k == DeclKind::kSub || k == DeclKind::kFunction || k == DeclKind::kPropertyGet ||
         k == DeclKind::kPropertyLet || k == DeclKind::kPropertySet;
}
bool IsCallable(DeclKind k) {
  return k == DeclKind::kSub || k == DeclKind::kFunction || k == DeclKind::kDeclareSub ||
         k == DeclKind::kDeclareFunction || k == DeclKind::kEvent;
}
bool IsClassLike(int type) {
  return type == vbide::kClassModule || type == vbide::kVBForm || type == vbide::kVBMDIForm ||
         type == vbide::kUserControl || type == vbide::kPropPage || type == vbide::kDocObject ||
         type == vbide::kActiveXDesigner;
}
bool IsDesigner(int type) {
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
};

bool IsBuiltinType(std::string_view folded) {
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

}  // namespace

struct Binder::Impl {
  int threads = 1;
  Symbols symbols;
  std::vector<CompState> comps;
  std::vector<ProjState> projs;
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
  TypeRef ResolveTypeText(int ci, std::string_view written) const;
  std::uint64_t Signature(int ci) const;

  // ---- pass 2: references ----
  void BindComponent(int ci);
  /// Appends what binding declared; only while no binding runs.
  void TakePending(int ci) {
    CompState& c = comps[static_cast<size_t>(ci)];
    auto& decls = symbols.components[static_cast<size_t>(ci)].declarations;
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

// ===================================================================== pass 1

namespace {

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

std::string TypeCharType(char c) {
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

}  // namespace

void Binder::Impl::ReadAttributes(int ci) {
  CompState& c = comps[static_cast<size_t>(ci)];
  ComponentSymbols& cs = symbols.components[static_cast<size_t>(ci)];
  c.attributeAfter.clear();
  for (const ComponentInput::Attribute& a : c.input.attributes) {
    c.attributeAfter.push_back(a.afterCodeLine);
    // Attribute NAME = VALUE: VB_PredeclaredId, VB_GlobalNameSpace, Member.VB_UserMemId.
    std::string_view s = a.text;
    const size_t eq = s.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = s.substr(0, eq);
    std::string_view value = s.substr(eq + 1);
    if (key.size() > 9 && Same(key.substr(0, 9), "Attribute")) key.remove_prefix(9);
    while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.remove_prefix(1);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    const bool isTrue = value.size() >= 4 && Same(value.substr(0, 4), "True");
    if (Same(key, "VB_PredeclaredId")) cs.predeclared = cs.predeclared || isTrue;
    if (Same(key, "VB_GlobalNameSpace")) cs.globalNameSpace = isTrue;
    if (Same(key, "VB_Exposed")) c.exposed = isTrue;
    const size_t dot = key.find('.');
    if (dot != std::string_view::npos && Same(key.substr(dot + 1), "VB_UserMemId") &&
        (value == "0" || value.substr(0, 1) == "0")) {
      c.defaultMember = Fold(key.substr(0, dot));
    }
  }
  std::sort(c.attributeAfter.begin(), c.attributeAfter.end());
}

void Binder::Impl::ReadHeader(int ci) {
  CompState& c = comps[static_cast<size_t>(ci)];
  ComponentSymbols& cs = symbols.components[static_cast<size_t>(ci)];
  // The component itself.
  Declaration self;
  self.name = cs.name;
  self.kind = DeclKind::kComponent;
  self.scope = Scope::kProject;
  for (const ComponentInput::Attribute& a : c.input.attributes) {
    const size_t q = a.text.find('"');
    if (a.text.find("VB_Name") != std::string::npos && q != std::string::npos) {
      self.place.fileLine = a.fileLine;
      self.place.column = static_cast<std::int32_t>(host::CountChars(std::string_view(a.text).substr(0, q))) + 2;
      break;
    }
  }
  self.extentStart = Place{0, 1, 1};
  cs.declarations.push_back(self);
  if (IsDesigner(cs.type)) cs.predeclared = cs.type != vbide::kUserControl && cs.type != vbide::kPropPage;

  // Begin Lib.Type Name blocks: depth 1 is the form itself, deeper ones are controls.
  std::string_view h = c.input.header;
  int fileLine = 0;
  int depth = 0;
  int propertyDepth = 0;
  std::vector<std::int32_t> open;  // the declaration of each open Begin block (-1 the form)
  size_t pos = 0;
  while (pos < h.size()) {
    size_t eol = h.find_first_of("\r\n", pos);
    if (eol == std::string_view::npos) eol = h.size();
    const std::string_view line = h.substr(pos, eol - pos);
    ++fileLine;
    pos = eol;
    if (pos < h.size() && h[pos] == '\r') ++pos;
    if (pos < h.size() && h[pos] == '\n') ++pos;
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::string_view rest = line.substr(i);
    auto word = [&](std::string_view w) {
      return rest.size() >= w.size() && Same(rest.substr(0, w.size()), w) &&
             (rest.size() == w.size() || rest[w.size()] == ' ' || rest[w.size()] == '\t');
    };
    if (word("BeginProperty")) {
      ++propertyDepth;
      continue;
    }
    if (word("EndProperty")) {
      if (propertyDepth > 0) --propertyDepth;
      continue;
    }
    if (propertyDepth > 0) continue;
    if (word("Begin")) {
      size_t p = 5;
      while (p < rest.size() && (rest[p] == ' ' || rest[p] == '\t')) ++p;
      const size_t typeStart = p;
      while (p < rest.size() && rest[p] != ' ' && rest[p] != '\t') ++p;
      const std::string_view type = rest.substr(typeStart, p - typeStart);
      while (p < rest.size() && (rest[p] == ' ' || rest[p] == '\t')) ++p;
      const size_t nameStart = p;
      while (p < rest.size() && rest[p] != ' ' && rest[p] != '\t') ++p;
      const std::string_view name = rest.substr(nameStart, p - nameStart);
      ++depth;
      if (depth == 1) {
        cs.declarations[0].place.fileLine = fileLine;
        cs.declarations[0].place.column =
            static_cast<std::int32_t>(host::CountChars(line.substr(0, i + nameStart))) + 1;
        cs.declarations[0].type = std::string(type);
        open.push_back(0);
        continue;
      }
      if (name.empty()) {
        open.push_back(-1);
        continue;
      }
      // A second block of one name is another element of a control array.
      std::int32_t existing = -1;
      for (size_t k = 1; k < cs.declarations.size(); ++k) {
        if (cs.declarations[k].kind == DeclKind::kControl && Same(cs.declarations[k].name, name)) {
          existing = static_cast<std::int32_t>(k);
          break;
        }
      }
      if (existing >= 0) {
        cs.declarations[static_cast<size_t>(existing)].controlArray = true;
        open.push_back(existing);
        continue;
      }
      Declaration d;
      d.name = std::string(name);
      d.kind = DeclKind::kControl;
      d.scope = Scope::kPublic;
      d.type = std::string(type);
      d.place.line = 0;
      d.place.fileLine = fileLine;
      d.place.column = static_cast<std::int32_t>(host::CountChars(line.substr(0, i + nameStart))) + 1;
      d.extentStart = Place{0, static_cast<std::int32_t>(i) + 1, fileLine};
      open.push_back(static_cast<std::int32_t>(cs.declarations.size()));
      cs.declarations.push_back(std::move(d));
      continue;
    }
    if (word("End") || rest == "End") {
      if (!open.empty()) {
        const std::int32_t k = open.back();
        open.pop_back();
        if (k > 0) cs.declarations[static_cast<size_t>(k)].extentEnd = Place{0, static_cast<std::int32_t>(line.size()) + 1, fileLine};
      }
      if (depth > 0) --depth;
      continue;
    }
    if (depth >= 2 && !open.empty() && open.back() > 0) {
      // Index = n makes the control an element of a control array.
      size_t p = 0;
      while (p < rest.size() && rest[p] != ' ' && rest[p] != '\t' && rest[p] != '=') ++p;
      if (Same(rest.substr(0, p), "Index")) cs.declarations[static_cast<size_t>(open.back())].controlArray = true;
    }
  }
}

void Binder::Impl::ReadDeclarations(int ci, const LogicalModule& lm) {
  CompState& c = comps[static_cast<size_t>(ci)];
  ComponentSymbols& cs = symbols.components[static_cast<size_t>(ci)];
  const std::vector<Token>& t = lm.tokens;
  std::vector<Declaration> locals;  // numbered after the module's own, fixed up at the end
  c.procs.clear();
  c.implementsNames.clear();
  c.optionExplicit = lm.optionExplicit;
  cs.optionExplicit = lm.optionExplicit;
  std::int32_t proc = -1;
  size_t procInfo = 0;
  std::int32_t block = -1;  // an open Type or Enum
  bool blockIsEnum = false;

  auto modulePush = [&](Declaration d) {
    cs.declarations.push_back(std::move(d));
    return static_cast<std::int32_t>(cs.declarations.size() - 1);
  };
  auto localPush = [&](Declaration d) {
    locals.push_back(std::move(d));
    c.procs[procInfo].locals.push_back(static_cast<std::int32_t>(locals.size() - 1));
    return static_cast<std::int32_t>(locals.size() - 1);
  };
  auto extent = [&](Declaration& d, const Statement& st) {
    d.extentStart = PlaceOf(c, t[st.first]);
    d.extentEnd = PlaceOf(c, st.endLine, st.endColumn);
  };

  for (std::uint32_t si = 0; si < lm.statements.size(); ++si) {
    const Statement& st = lm.statements[si];
    const bool inactive = st.inactive;
    if (st.label) {
      if (proc >= 0) {
        Declaration d;
        d.name = std::string(t[st.first].text);
        d.kind = DeclKind::kLabel;
        d.scope = Scope::kLocal;
        d.parent = DeclId{ci, proc};
        d.place = PlaceOf(c, t[st.first]);
        extent(d, st);
        d.inactive = inactive;
        localPush(std::move(d));
      }
      continue;
    }
    DeclParser p(t, st.first, st.end);
    const Token& first = p.Peek();
    // Inside Type or Enum.
    if (block >= 0) {
      if (first.Is(Kw::kEnd)) {
        cs.declarations[static_cast<size_t>(block)].extentEnd = PlaceOf(c, st.endLine, st.endColumn);
        block = -1;
        continue;
      }
      const Token* name = p.TakeName();
      if (name == nullptr) continue;
      Declaration d;
      d.name = std::string(name->text);
      d.kind = blockIsEnum ? DeclKind::kEnumMember : DeclKind::kTypeField;
      d.scope = cs.declarations[static_cast<size_t>(block)].scope;
      d.place = PlaceOf(c, *name);
      extent(d, st);
      d.inactive = inactive;
      d.parent = DeclId{ci, block};
      d.type = TypeCharType(name->typeChar);
      if (blockIsEnum) {
        if (p.Take('=')) d.defaultValue = p.ValueText();
      } else {
        if (p.Take('(')) {
          d.isArray = true;
          p.SkipParens();
        }
        if (p.Take(Kw::kAs)) d.type = p.TypeText();
      }
      modulePush(std::move(d));
      continue;
    }
    if (first.Is(Kw::kEnd) && proc >= 0 &&
        (p.Peek(1).Is(Kw::kSub) || p.Peek(1).Is(Kw::kFunction) || p.Peek(1).Is(Kw::kProperty))) {
      cs.declarations[static_cast<size_t>(proc)].extentEnd = PlaceOf(c, st.endLine, st.endColumn);
      c.procs[procInfo].endStmt = si + 1;
      proc = -1;
      continue;
    }
    if (first.Is(Kw::kImplements) && proc < 0) {
      // Implements [Lib.]Name: the last name.
      for (std::uint32_t k = st.first + 1; k < st.end; ++k) {
        if (t[k].kind == TokKind::kName && (k + 1 == st.end || t[k + 1].Is('.'))) {
          if (k + 1 == st.end && !inactive) c.implementsNames.emplace_back(std::string(t[k].text), PlaceOf(c, t[k]));
        }
      }
      continue;
    }
    bool sawPublic = false, sawPrivate = false, sawFriend = false, isStatic = false, isDim = false;
    for (;;) {
      if (p.Take(Kw::kPublic) || p.Take(Kw::kGlobal)) { sawPublic = true; continue; }
      if (p.Take(Kw::kPrivate)) { sawPrivate = true; continue; }
      if (p.Take(Kw::kFriend)) { sawFriend = true; continue; }
      if (p.Take(Kw::kStatic)) { isStatic = true; continue; }
      if (p.Take(Kw::kDim)) { isDim = true; continue; }
      break;
    }
    const bool scoped = sawPublic || sawPrivate || sawFriend || isStatic || isDim;
    // A procedure, Type, Enum, Event or Declare without a word is public; a variable or
    // constant of the module without Public is private.
    const Scope memberScope = sawPrivate ? Scope::kPrivate : sawFriend ? Scope::kFriend : Scope::kPublic;
    const Scope dataScope = sawPublic ? Scope::kPublic : Scope::kPrivate;
    const Token& kw = p.Peek();
    DeclKind procKind = DeclKind::kSub;
    bool isProc = false;
    if (kw.Is(Kw::kSub)) { isProc = true; procKind = DeclKind::kSub; p.Take(Kw::kSub); }
    else if (kw.Is(Kw::kFunction)) { isProc = true; procKind = DeclKind::kFunction; p.Take(Kw::kFunction); }
    else if (kw.Is(Kw::kProperty) && (p.Peek(1).Is(Kw::kGet) || p.Peek(1).Is(Kw::kLet) || p.Peek(1).Is(Kw::kSet))) {
      isProc = true;
      procKind = p.Peek(1).Is(Kw::kGet) ? DeclKind::kPropertyGet : p.Peek(1).Is(Kw::kLet) ? DeclKind::kPropertyLet : DeclKind::kPropertySet;
      p.Take(Kw::kProperty);
      p.TakeName();
    }
    const bool isDeclare = kw.Is(Kw::kDeclare);
    const bool isEvent = kw.Is(Kw::kEvent) && proc < 0;
    auto readParams = [&]() {
      std::vector<Declaration> params;
      if (!p.Take('(')) return params;
      while (!p.AtEnd() && !p.Peek().Is(')')) {
        Declaration d;
        d.kind = DeclKind::kParameter;
        d.scope = Scope::kLocal;
        d.inactive = inactive;
        for (;;) {
          if (p.Take(Kw::kOptional)) { d.optional = true; continue; }
          if (p.Take(Kw::kByVal)) { d.byVal = true; continue; }
          if (p.Take(Kw::kByRef)) continue;
          if (p.Take(Kw::kParamArray)) { d.paramArray = true; continue; }
          break;
        }
        const Token* name = p.TakeName();
        if (name == nullptr) {
          p.SkipToComma();
          p.Take(',');
          continue;
        }
        d.name = std::string(name->text);
        d.place = PlaceOf(c, *name);
        d.extentStart = d.place;
        d.type = TypeCharType(name->typeChar);
        if (p.Take('(')) {
          d.isArray = true;
          p.SkipParens();
        }
        if (p.Take(Kw::kAs)) d.type = p.TypeText();
        if (p.Take('=')) d.defaultValue = p.ValueText();
        const Token& last = t[p.Pos() - 1];
        d.extentEnd = PlaceOf(c, last.line, last.column + last.length);
        params.push_back(std::move(d));
        p.SkipToComma();
        p.Take(',');
      }
      p.Take(')');
      return params;
    };
    if (isProc || isDeclare || isEvent) {
      DeclKind kind = procKind;
      if (isDeclare) {
        p.Take(Kw::kDeclare);
        p.Take(Kw::kPtrSafe);
        kind = p.Peek().Is(Kw::kFunction) ? DeclKind::kDeclareFunction : DeclKind::kDeclareSub;
        p.TakeName();
      }
      if (isEvent) {
        p.Take(Kw::kEvent);
        kind = DeclKind::kEvent;
      }
      const Token* name = p.TakeName();
      if (name == nullptr) continue;
      Declaration d;
      d.name = std::string(name->text);
      d.kind = kind;
      d.scope = memberScope;
      d.isStatic = isStatic;
      d.place = PlaceOf(c, *name);
      d.inactive = inactive;
      d.type = TypeCharType(name->typeChar);
      extent(d, st);
      if (isDeclare) {
        while (!p.AtEnd() && !p.Peek().Is('(') && !p.Peek().Is(Kw::kAs)) p.Skip();  // Lib "x" Alias "y"
      }
      std::vector<Declaration> params = readParams();
      if (p.Take(Kw::kAs)) d.type = p.TypeText();
      const std::int32_t index = modulePush(std::move(d));
      Declaration& owner = cs.declarations[static_cast<size_t>(index)];
      if (IsProcedureKind(kind)) {
        // Property accessors of one name are one property.
        if (kind == DeclKind::kPropertyGet || kind == DeclKind::kPropertyLet || kind == DeclKind::kPropertySet) {
          for (std::int32_t k = 1; k < index; ++k) {
            const Declaration& o = cs.declarations[static_cast<size_t>(k)];
            if ((o.kind == DeclKind::kPropertyGet || o.kind == DeclKind::kPropertyLet || o.kind == DeclKind::kPropertySet) &&
                Same(o.name, owner.name)) {
              owner.property = o.property.Valid() ? o.property : DeclId{ci, k};
              break;
            }
          }
          if (!owner.property.Valid()) owner.property = DeclId{ci, index};
        }
        proc = index;
        ProcInfo info;
        info.decl = index;
        info.firstStmt = si;
        info.endStmt = static_cast<std::uint32_t>(lm.statements.size());
        c.procs.push_back(std::move(info));
        procInfo = c.procs.size() - 1;
        for (Declaration& param : params) {
          param.parent = DeclId{ci, index};
          const std::int32_t li = localPush(std::move(param));
          cs.declarations[static_cast<size_t>(index)].parameters.push_back(li);  // fixed up below
        }
      } else {
        // Declare and Event parameters: declared, in no procedure's scope.
        for (Declaration& param : params) {
          param.parent = DeclId{ci, index};
          locals.push_back(std::move(param));
          cs.declarations[static_cast<size_t>(index)].parameters.push_back(static_cast<std::int32_t>(locals.size() - 1));
        }
      }
      continue;
    }
    if ((kw.Is(Kw::kType) || kw.Is(Kw::kEnum)) && proc < 0 && p.Peek(1).kind == TokKind::kName) {
      blockIsEnum = kw.Is(Kw::kEnum);
      p.TakeName();
      const Token* name = p.TakeName();
      Declaration d;
      d.name = std::string(name->text);
      d.kind = blockIsEnum ? DeclKind::kEnum : DeclKind::kType;
      d.scope = memberScope;
      d.place = PlaceOf(c, *name);
      d.inactive = inactive;
      extent(d, st);
      block = modulePush(std::move(d));
      continue;
    }
    const bool isConst = kw.Is(Kw::kConst);
    if (isConst) p.Take(Kw::kConst);
    if (!isConst && !(scoped && (p.Peek().kind == TokKind::kName))) continue;
    if (!isConst && (kw.Is(Kw::kOption) || kw.keyword == Kw::kDefInt)) continue;
    // Variables and constants: name[(bounds)] [As [New] type] [= value], ...
    while (!p.AtEnd()) {
      Declaration d;
      d.kind = isConst ? DeclKind::kConstant : DeclKind::kVariable;
      d.inactive = inactive;
      d.isStatic = isStatic && proc >= 0;
      if (p.Take(Kw::kWithEvents)) d.withEvents = true;
      const Token* name = p.TakeName();
      if (name == nullptr) break;
      d.name = std::string(name->text);
      d.place = PlaceOf(c, *name);
      d.type = TypeCharType(name->typeChar);
      extent(d, st);
      if (p.Take('(')) {
        d.isArray = true;
        p.SkipParens();
      }
      if (p.Take(Kw::kAs)) {
        if (p.Take(Kw::kNew)) d.isNew = true;
        d.type = p.TypeText();
      }
      if (p.Take('=')) d.defaultValue = p.ValueText();
      p.SkipToComma();
      p.Take(',');
      if (proc >= 0) {
        d.scope = Scope::kLocal;
        d.parent = DeclId{ci, proc};
        localPush(std::move(d));
      } else {
        d.scope = dataScope;
        modulePush(std::move(d));
      }
    }
  }
  // Locals after the module's own declarations.
  c.moduleLevel = static_cast<int>(cs.declarations.size());
  const auto offset = static_cast<std::int32_t>(c.moduleLevel);
  for (Declaration& d : cs.declarations) {
    for (std::int32_t& param : d.parameters) param += offset;
  }
  for (ProcInfo& info : c.procs) {
    for (std::int32_t& l : info.locals) l += offset;
  }
  for (Declaration& d : locals) cs.declarations.push_back(std::move(d));
  c.pass1Count = static_cast<int>(cs.declarations.size());
}

void Binder::Impl::ReadComponent(int ci) {
  CompState& c = comps[static_cast<size_t>(ci)];
  ComponentSymbols& cs = symbols.components[static_cast<size_t>(ci)];
  cs.declarations.clear();
  cs.references.clear();
  ReadAttributes(ci);
  ReadHeader(ci);
  if (c.input.code != nullptr) {
    LogicalModule lm;
    ReadLogicalLines(*c.input.code, constants[static_cast<size_t>(c.project)], lm);
    ReadDeclarations(ci, lm);
    const int lines = c.input.code->LineCount();
    cs.declarations[0].extentEnd =
        lines == 0 ? PlaceOf(c, 0, 1)
                   : PlaceOf(c, lines, static_cast<std::int32_t>(host::CountChars(c.input.code->Line(lines))) + 1);
  } else {
    c.moduleLevel = c.pass1Count = static_cast<int>(cs.declarations.size());
  }
  c.names.clear();
  for (std::int32_t k = 1; k < c.moduleLevel; ++k) {
    const Declaration& d = cs.declarations[static_cast<size_t>(k)];
    if (d.inactive || d.kind == DeclKind::kTypeField) continue;
    c.names[Fold(d.name)].push_back(k);
  }
}

std::uint64_t Binder::Impl::Signature(int ci) const {
  const CompState& c = comps[static_cast<size_t>(ci)];
  const ComponentSymbols& cs = symbols.components[static_cast<size_t>(ci)];
  std::uint64_t h = NameHash(std::to_string(c.moduleLevel));
  for (std::int32_t k = 0; k < c.moduleLevel; ++k) {
    const Declaration& d = cs.declarations[static_cast<size_t>(k)];
    h = (h * 31) ^ NameHash(Fold(d.name));
    h = (h * 31) ^ NameHash(Fold(d.type));
    h = (h * 31) ^ (static_cast<std::uint64_t>(d.kind) << 8 | static_cast<std::uint64_t>(d.scope) << 16 |
                    static_cast<std::uint64_t>(d.inactive) << 24 | static_cast<std::uint64_t>(d.isArray) << 25 |
                    static_cast<std::uint64_t>(d.controlArray) << 26);
  }
  for (const auto& [name, place] : c.implementsNames) h = (h * 31) ^ NameHash(Fold(name));
  h = (h * 31) ^ NameHash(c.defaultMember);
  h = (h * 31) ^ static_cast<std::uint64_t>(c.exposed);
  return h;
}

void Binder::Impl::BuildProjects() {
  for (ProjState& p : projs) {
    p.global.clear();
    p.exported.clear();
    p.components.clear();
  }
  for (size_t ci = 0; ci < comps.size(); ++ci) {
    const CompState& c = comps[ci];
    const ComponentSymbols& cs = symbols.components[ci];
    ProjState& p = projs[static_cast<size_t>(c.project)];
    const std::string folded = Fold(cs.name);
    p.components.emplace(folded, static_cast<int>(ci));
    p.global[folded].push_back(DeclId{static_cast<std::int32_t>(ci), 0});
    if (cs.type != vbide::kStdModule && c.exposed) p.exported[folded].push_back(DeclId{static_cast<std::int32_t>(ci), 0});
    const bool standard = cs.type == vbide::kStdModule;
    const bool members = standard || cs.predeclared || cs.globalNameSpace;
    if (!members) continue;
    for (std::int32_t k = 1; k < c.moduleLevel; ++k) {
      const Declaration& d = cs.declarations[static_cast<size_t>(k)];
      if (d.inactive || d.kind == DeclKind::kTypeField || d.kind == DeclKind::kControl) continue;
      if (d.kind == DeclKind::kEvent) continue;
      if (d.scope != Scope::kPublic && d.scope != Scope::kFriend) continue;
      if (d.kind == DeclKind::kEnumMember && standard == false && !cs.globalNameSpace) {
        // A class's public Enum members are the project's names too.
      }
      if (d.kind == DeclKind::kPropertyLet || d.kind == DeclKind::kPropertySet) {
        if (d.property.Valid() && d.property.index != k) continue;  // one entry per property
      }
      const std::string key = Fold(d.name);
      p.global[key].push_back(DeclId{static_cast<std::int32_t>(ci), k});
      if (cs.globalNameSpace && c.exposed && d.scope == Scope::kPublic) {
        p.exported[key].push_back(DeclId{static_cast<std::int32_t>(ci), k});
      }
    }
  }
  // Public Enums and Types of classes are names of their project too.
  for (size_t ci = 0; ci < comps.size(); ++ci) {
    const CompState& c = comps[ci];
    const ComponentSymbols& cs = symbols.components[ci];
    if (cs.type == vbide::kStdModule || cs.predeclared || cs.globalNameSpace) continue;
    ProjState& p = projs[static_cast<size_t>(c.project)];
    for (std::int32_t k = 1; k < c.moduleLevel; ++k) {
      const Declaration& d = cs.declarations[static_cast<size_t>(k)];
      if (d.inactive || d.scope != Scope::kPublic) continue;
      if (d.kind != DeclKind::kEnum && d.kind != DeclKind::kEnumMember && d.kind != DeclKind::kType) continue;
      p.global[Fold(d.name)].push_back(DeclId{static_cast<std::int32_t>(ci), k});
      if (c.exposed) p.exported[Fold(d.name)].push_back(DeclId{static_cast<std::int32_t>(ci), k});
    }
  }
}

TypeRef Binder::Impl::TypeOfDecl(DeclId id) const {
  if (id.component < 0) {
    TypeRef r;
    r.kind = TypeRef::kProject;
    r.index = id.index;
    return r;
  }
  const CompState& c = comps[static_cast<size_t>(id.component)];
  if (static_cast<size_t>(id.index) < c.types.size()) return c.types[static_cast<size_t>(id.index)];
  return TypeRef{};
}

TypeRef Binder::Impl::ResolveTypeText(int ci, std::string_view written) const {
  TypeRef r;
  std::string_view s = written;
  const size_t star = s.find('*');
  if (star != std::string_view::npos) s = s.substr(0, star);
  const size_t paren = s.find('(');  // a function's array result: String()
  if (paren != std::string_view::npos) s = s.substr(0, paren);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty()) {
    r.kind = TypeRef::kLate;  // Variant
    return r;
  }
  if (s.size() == 1) {
    r.kind = TypeRef::kBuiltin;  // a type character
    return r;
  }
  std::string_view lib, name = s;
  const size_t dot = s.rfind('.');
  if (dot != std::string_view::npos) {
    lib = s.substr(0, dot);
    name = s.substr(dot + 1);
  }
  const std::string folded = Fold(name);
  if (lib.empty()) {
    if (folded == "variant" || folded == "object") {
      r.kind = TypeRef::kLate;
      return r;
    }
    if (IsBuiltinType(folded)) {
      r.kind = TypeRef::kBuiltin;
      return r;
    }
  }
  const CompState& c = comps[static_cast<size_t>(ci)];
  auto fromDecl = [&](DeclId id) -> std::optional<TypeRef> {
    const Declaration& d = Decl(id);
    TypeRef t;
    if (d.kind == DeclKind::kComponent) {
      const int type = symbols.components[static_cast<size_t>(id.component)].type;
      if (!IsClassLike(type)) return std::nullopt;
      t.kind = TypeRef::kComponent;
      t.comp = id.component;
      return t;
    }
    if (d.kind == DeclKind::kType) {
      t.kind = TypeRef::kUdt;
      t.comp = id.component;
      t.index = id.index;
      return t;
    }
    if (d.kind == DeclKind::kEnum) {
      t.kind = TypeRef::kBuiltin;  // a Long
      return t;
    }
    return std::nullopt;
  };
  auto inProject = [&](int project, bool own) -> std::optional<TypeRef> {
    const ProjState& p = projs[static_cast<size_t>(project)];
    const auto& table = own ? p.global : p.exported;
    const auto it = table.find(folded);
    if (it == table.end()) return std::nullopt;
    for (const DeclId& id : it->second) {
      if (auto t = fromDecl(id)) return t;
    }
    return std::nullopt;
  };
  auto inModule = [&](int comp, bool own) -> std::optional<TypeRef> {
    const CompState& m = comps[static_cast<size_t>(comp)];
    const auto it = m.names.find(folded);
    if (it == m.names.end()) return std::nullopt;
    for (const std::int32_t k : it->second) {
      const Declaration& d = symbols.components[static_cast<size_t>(comp)].declarations[static_cast<size_t>(k)];
      if (!own && d.scope != Scope::kPublic) continue;
      if (auto t = fromDecl(DeclId{comp, k})) return t;
    }
    return std::nullopt;
  };
  if (lib.empty()) {
    if (auto t = inModule(ci, true)) return *t;
    if (auto t = inProject(c.project, true)) return *t;
    for (const int ref : projs[static_cast<size_t>(c.project)].refs) {
      if (auto t = inProject(ref, false)) return *t;
    }
    r.kind = TypeRef::kOutside;
    r.reason = Unbound::kOutsideLibrary;
    return r;
  }
  // Lib.Name: a project of the group, or a module of this project.
  for (size_t pi = 0; pi < symbols.projects.size(); ++pi) {
    if (Same(symbols.projects[pi].name, lib)) {
      if (auto t = inProject(static_cast<int>(pi), static_cast<int>(pi) == c.project)) return *t;
    }
  }
  const auto mod = projs[static_cast<size_t>(c.project)].components.find(Fold(lib));
  if (mod != projs[static_cast<size_t>(c.project)].components.end()) {
    if (auto t = inModule(mod->second, mod->second == ci)) return *t;
  }
  r.kind = TypeRef::kOutside;
  r.reason = Unbound::kOutsideLibrary;
  return r;
}

void Binder::Impl::ResolveModuleTypes(int ci) {
  CompState& c = comps[static_cast<size_t>(ci)];
  ComponentSymbols& cs = symbols.components[static_cast<size_t>(ci)];
  c.types.assign(cs.declarations.size(), TypeRef{});
  for (size_t k = 0; k < cs.declarations.size(); ++k) {
    const Declaration& d = cs.declarations[k];
    TypeRef t;
    switch (d.kind) {
      case DeclKind::kComponent:
        t.kind = cs.type == vbide::kStdModule ? TypeRef::kModule : TypeRef::kComponent;
        t.comp = ci;
        break;
      case DeclKind::kControl: {
        t = ResolveTypeText(ci, d.type);
        t.array = d.controlArray;
        break;
      }
      case DeclKind::kEnum:
        t.kind = TypeRef::kEnum;
        t.comp = ci;
        t.index = static_cast<std::int32_t>(k);
        break;
      case DeclKind::kType:
      case DeclKind::kSub:
      case DeclKind::kDeclareSub:
      case DeclKind::kEvent:
      case DeclKind::kLabel:
        t.kind = TypeRef::kBuiltin;
        break;
      case DeclKind::kEnumMember:
        t.kind = TypeRef::kBuiltin;
        break;
      default:
        t = ResolveTypeText(ci, d.type);
        t.array = d.isArray;
        break;
    }
    c.types[k] = t;
  }
  // Implements: the interfaces.
  c.implementsComps.clear();
  for (const auto& [name, place] : c.implementsNames) {
    const TypeRef t = ResolveTypeText(ci, name);
    c.implementsComps.push_back(t.kind == TypeRef::kComponent ? t.comp : -1);
  }
}

// ===================================================================== pass 2

namespace {

struct Lookup {
  DeclId id;
  Unbound reason = Unbound::kUnknownName;
};

class StatementBinder {
 public:
  StatementBinder(Binder::Impl& b, int ci, const LogicalModule& lm)
      : b_(b), ci_(ci), c_(b.comps[static_cast<size_t>(ci)]),
        cs_(b.symbols.components[static_cast<size_t>(ci)]), t_(lm.tokens), lm_(lm) {}

  void Run() {
    size_t nextProc = 0;
    const ProcInfo* proc = nullptr;
    bool inBlock = false;
    bool blockIsEnum = false;
    for (std::uint32_t si = 0; si < lm_.statements.size(); ++si) {
      if (nextProc < c_.procs.size() && c_.procs[nextProc].firstStmt == si) {
        proc = &c_.procs[nextProc++];
        extraLocals_.clear();
        with_.clear();
      }
      const Statement& st = lm_.statements[si];
      const bool isProcHeader = proc != nullptr && proc->firstStmt == si;
      if (!st.inactive && !st.label) {
        proc_ = proc;
        if (proc == nullptr && !inBlock) {
          DeclParser p(t_, st.first, st.end);
          while (p.Take(Kw::kPublic) || p.Take(Kw::kPrivate) || p.Take(Kw::kGlobal)) {}
          if ((p.Peek().Is(Kw::kType) || p.Peek().Is(Kw::kEnum)) && p.Peek(1).kind == TokKind::kName) {
            inBlock = true;
            blockIsEnum = p.Peek().Is(Kw::kEnum);
            UsedName(p.Peek(1).text);
            // Skip the block's header.
            goto next;
          }
        }
        if (inBlock) {
          if (t_[st.first].Is(Kw::kEnd)) {
            inBlock = false;
          } else {
            BlockLine(st, blockIsEnum);
          }
          goto next;
        }
        if (isProcHeader) {
          Header(st, *proc);
        } else {
          Stmt(st.first, st.end);
        }
      }
    next:
      if (proc != nullptr && si + 1 >= proc->endStmt) {
        proc = nullptr;
        proc_ = nullptr;
      }
    }
    std::sort(used_.begin(), used_.end());
    used_.erase(std::unique(used_.begin(), used_.end()), used_.end());
    c_.usedNames = std::move(used_);
  }

 private:
  // ---- recording ----
  void UsedName(std::string_view name) { used_.push_back(NameHash(Fold(name))); }

  std::int32_t Emit(const Token& tok, Lookup found, Use use) {
    Reference r;
    r.place = b_.PlaceOf(c_, tok);
    r.length = tok.length;
    r.declaration = found.id;
    r.unbound = found.id.Valid() ? Unbound::kBound : found.reason;
    r.use = use;
    cs_.references.push_back(r);
    return static_cast<std::int32_t>(cs_.references.size() - 1);
  }

  // ---- lookups ----
  const Declaration& D(DeclId id) const {
    if (id.component == ci_ && id.index >= c_.pass1Count) return c_.pending[static_cast<size_t>(id.index - c_.pass1Count)];
    return b_.Decl(id);
  }
  TypeRef TypeOf(DeclId id) const {
    if (id.component == ci_ && id.index >= c_.pass1Count) return c_.pendingTypes[static_cast<size_t>(id.index - c_.pass1Count)];
    return b_.TypeOfDecl(id);
  }
  /// A declaration made while binding; its index.
  std::int32_t Add(Declaration d, TypeRef t) {
    c_.pending.push_back(std::move(d));
    c_.pendingTypes.push_back(t);
    const auto index = static_cast<std::int32_t>(c_.pass1Count + c_.pending.size() - 1);
    extraLocals_.push_back(index);
    return index;
  }

  Lookup Found(DeclId id) const {
    Lookup l;
    l.id = id;
    l.reason = Unbound::kBound;
    return l;
  }

  /// The accessor of a property to bind a use to.
  DeclId Accessor(DeclId id, Use use, bool setAssign) const {
    const Declaration& d = D(id);
    if (!d.property.Valid()) return id;
    const DeclKind want = use == Use::kWrite ? (setAssign ? DeclKind::kPropertySet : DeclKind::kPropertyLet)
                                             : DeclKind::kPropertyGet;
    const auto& decls = b_.symbols.components[static_cast<size_t>(id.component)].declarations;
    const int level = b_.comps[static_cast<size_t>(id.component)].moduleLevel;
    DeclId fallback = id;
    for (int k = 1; k < level; ++k) {
      const Declaration& o = decls[static_cast<size_t>(k)];
      if (o.property == d.property && !o.inactive) {
        if (o.kind == want) return DeclId{id.component, k};
        if (o.kind == DeclKind::kPropertyLet && want == DeclKind::kPropertySet) fallback = DeclId{id.component, k};
      }
    }
    return fallback;
  }

  std::optional<DeclId> InModuleScope(int comp, const std::string& folded, bool own, bool types) const {
    const CompState& m = b_.comps[static_cast<size_t>(comp)];
    const auto it = m.names.find(folded);
    if (it == m.names.end()) return std::nullopt;
    // From another project only Public members: Friend ones and controls stay in their project.
    const bool sameProject = m.project == c_.project;
    for (const std::int32_t k : it->second) {
      const Declaration& d = b_.symbols.components[static_cast<size_t>(comp)].declarations[static_cast<size_t>(k)];
      if (!own && d.scope != Scope::kPublic && !(sameProject && (d.scope == Scope::kFriend || d.kind == DeclKind::kControl))) {
        continue;
      }
      if (!types && d.kind == DeclKind::kType) continue;
      if (d.kind == DeclKind::kEvent) continue;
      return DeclId{comp, k};
    }
    return std::nullopt;
  }

  std::optional<DeclId> FromTier(const std::unordered_map<std::string, std::vector<DeclId>>& tier,
                                 const std::string& folded) const {
    const auto it = tier.find(folded);
    if (it == tier.end() || it->second.empty()) return std::nullopt;
    // Several matches (an ambiguous name): a standard module's first, else the first.
    for (const DeclId& id : it->second) {
      if (id.index == 0) return id;  // a component's own name
    }
    for (const DeclId& id : it->second) {
      if (b_.symbols.components[static_cast<size_t>(id.component)].type == vbide::kStdModule) return id;
    }
    return it->second.front();
  }

  /// A simple name, through the tiers.
  Lookup Simple(const Token& tok, bool typeContext, bool callStatement) {
    const std::string folded = Fold(tok.text);
    // 1. The procedure: parameters, locals, labels; implicit variables.
    if (proc_ != nullptr && !typeContext) {
      for (const std::int32_t l : proc_->locals) {
        const Declaration& d = cs_.declarations[static_cast<size_t>(l)];
        if (d.kind != DeclKind::kLabel && !d.inactive && Same(d.name, tok.text)) return Found(DeclId{ci_, l});
      }
      for (const std::int32_t l : extraLocals_) {
        if (Same(D(DeclId{ci_, l}).name, tok.text)) return Found(DeclId{ci_, l});
      }
      const Declaration& self = cs_.declarations[static_cast<size_t>(proc_->decl)];
      if ((self.kind == DeclKind::kFunction || self.kind == DeclKind::kPropertyGet) && Same(self.name, tok.text)) {
        return Found(DeclId{ci_, proc_->decl});
      }
    }
    // 2. The module.
    if (auto id = InModuleScope(ci_, folded, true, typeContext)) return Found(*id);
    // 3. The project.
    const ProjState& project = b_.projs[static_cast<size_t>(c_.project)];
    if (auto id = FromTier(project.global, folded)) return Found(*id);
    if (Same(b_.symbols.projects[static_cast<size_t>(c_.project)].name, tok.text)) {
      return Found(DeclId{-1, c_.project});
    }
    // 4. The referenced projects of the group.
    for (const int ref : project.refs) {
      if (auto id = FromTier(b_.projs[static_cast<size_t>(ref)].exported, folded)) return Found(*id);
      if (Same(b_.symbols.projects[static_cast<size_t>(ref)].name, tok.text)) return Found(DeclId{-1, ref});
    }
    // 5. Outside.
    Lookup l;
    if (typeContext || IsLibraryName(folded) || (IsDesigner(cs_.type) && IsDesignerMember(folded))) {
      l.reason = Unbound::kOutsideLibrary;
      return l;
    }
    if (!c_.optionExplicit && proc_ != nullptr && !callStatement) {
      // Declared by its first use, in the procedure.
      Declaration d;
      d.name = std::string(tok.text);
      d.kind = DeclKind::kVariable;
      d.scope = Scope::kLocal;
      d.implicit = true;
      d.place = b_.PlaceOf(c_, tok);
      d.extentStart = d.place;
      d.extentEnd = b_.PlaceOf(c_, tok.line, tok.column + tok.length);
      d.type = TypeCharType(tok.typeChar);
      d.parent = DeclId{ci_, proc_->decl};
      const std::int32_t index = Add(std::move(d), TypeRef{TypeRef::kLate});
      return Found(DeclId{ci_, index});
    }
    // Under Option Explicit a name that compiles comes from a library the project references.
    l.reason = b_.outsideLibraries[static_cast<size_t>(c_.project)] ? Unbound::kOutsideLibrary : Unbound::kUnknownName;
    return l;
  }

  /// A member of what `base` is.
  Lookup Member(const TypeRef& base, const Token& tok) {
    Lookup l;
    const std::string folded = Fold(tok.text);
    switch (base.kind) {
      case TypeRef::kUnbound:
        l.reason = base.reason;
        return l;
      case TypeRef::kLate:
        l.reason = Unbound::kLateBound;
        return l;
      case TypeRef::kOutside:
      case TypeRef::kBuiltin:
        l.reason = Unbound::kOutsideLibrary;
        return l;
      case TypeRef::kComponent:
      case TypeRef::kModule: {
        if (auto id = InModuleScope(base.comp, folded, base.comp == ci_, false)) return Found(*id);
        const int type = b_.symbols.components[static_cast<size_t>(base.comp)].type;
        l.reason = IsDesigner(type) || type == vbide::kActiveXDesigner ? Unbound::kOutsideLibrary : Unbound::kUnknownName;
        return l;
      }
      case TypeRef::kUdt:
      case TypeRef::kEnum: {
        const auto& decls = b_.symbols.components[static_cast<size_t>(base.comp)].declarations;
        for (size_t k = static_cast<size_t>(base.index) + 1; k < decls.size(); ++k) {
          const Declaration& d = decls[k];
          if (d.parent.index != base.index || d.parent.component != base.comp) break;
          if (!d.inactive && Same(d.name, tok.text)) return Found(DeclId{base.comp, static_cast<std::int32_t>(k)});
        }
        return l;
      }
      case TypeRef::kProject: {
        const ProjState& p = b_.projs[static_cast<size_t>(base.index)];
        const auto& tier = base.index == c_.project ? p.global : p.exported;
        if (auto id = FromTier(tier, folded)) return Found(*id);
        return l;
      }
    }
    return l;
  }

  /// What applying an argument list to `id` (of type `t`) gives.
  TypeRef Applied(DeclId id, TypeRef t) const {
    if (t.array) {
      t.array = false;
      return t;
    }
    if (id.Valid() && id.component >= 0) {
      const Declaration& d = D(id);
      if (d.kind == DeclKind::kFunction || d.kind == DeclKind::kPropertyGet || d.kind == DeclKind::kDeclareFunction) return t;
    }
    // A default member of a class of the group.
    if (t.kind == TypeRef::kComponent) {
      const CompState& m = b_.comps[static_cast<size_t>(t.comp)];
      if (!m.defaultMember.empty()) {
        if (auto dm = InModuleScope(t.comp, m.defaultMember, t.comp == ci_, false)) return TypeOf(*dm);
      }
      TypeRef late;
      late.kind = TypeRef::kLate;
      return late;
    }
    if (t.kind == TypeRef::kOutside) return t;
    TypeRef late;
    late.kind = t.kind == TypeRef::kUnbound ? TypeRef::kUnbound : TypeRef::kLate;
    late.reason = t.reason;
    return late;
  }

  // ---- expressions ----
  bool ValueEnds(std::uint32_t i, std::uint32_t first) const {
    if (i <= first) return false;
    const Token& p = t_[i - 1];
    return (p.kind == TokKind::kName && p.keyword != Kw::kNew && !IsOperatorWord(p.keyword)) ||
           p.kind == TokKind::kNumber || p.kind == TokKind::kString || p.kind == TokKind::kDate || p.Is(')');
  }
  static bool IsOperatorWord(Kw k) {
    return k == Kw::kAnd || k == Kw::kOr || k == Kw::kNot || k == Kw::kXor || k == Kw::kEqv || k == Kw::kImp ||
           k == Kw::kMod || k == Kw::kIs || k == Kw::kLike || k == Kw::kTo || k == Kw::kStep || k == Kw::kThen ||
           k == Kw::kIn || k == Kw::kAs || k == Kw::kElse || k == Kw::kCase || k == Kw::kWhile ||
           k == Kw::kUntil || k == Kw::kCall || k == Kw::kSet || k == Kw::kLet || k == Kw::kReDim ||
           k == Kw::kPreserve || k == Kw::kIf || k == Kw::kElseIf || k == Kw::kTypeOf || k == Kw::kAddressOf ||
           k == Kw::kNew || k == Kw::kEach || k == Kw::kFor || k == Kw::kWith || k == Kw::kPrint ||
           k == Kw::kGoTo || k == Kw::kGoSub || k == Kw::kOn || k == Kw::kResume || k == Kw::kSelect ||
           k == Kw::kDo || k == Kw::kLoop || k == Kw::kRaiseEvent || k == Kw::kErase || k == Kw::kConst ||
           k == Kw::kDim || k == Kw::kStatic || k == Kw::kPrivate || k == Kw::kPublic || k == Kw::kGlobal ||
           k == Kw::kByVal || k == Kw::kByRef || k == Kw::kOptional || k == Kw::kParamArray || k == Kw::kLSet ||
           k == Kw::kRSet || k == Kw::kExit || k == Kw::kEnd || k == Kw::kReturn || k == Kw::kStop ||
           k == Kw::kOpen || k == Kw::kClose || k == Kw::kInput || k == Kw::kLine || k == Kw::kGet ||
           k == Kw::kPut || k == Kw::kWrite || k == Kw::kOutput || k == Kw::kAppend || k == Kw::kBinary ||
           k == Kw::kRandom || k == Kw::kAccess || k == Kw::kRead || k == Kw::kShared || k == Kw::kLock ||
           k == Kw::kUnlock || k == Kw::kSeek || k == Kw::kWidth || k == Kw::kNext || k == Kw::kWend ||
           k == Kw::kWithEvents || k == Kw::kFriend || k == Kw::kSub || k == Kw::kFunction ||
           k == Kw::kProperty || k == Kw::kLen || k == Kw::kName;
  }
  /// Keywords that are never a name at the head of a chain.
  static bool Reserved(const Token& k) {
    if (k.kind != TokKind::kName || k.bracketed) return false;
    switch (k.keyword) {
      case Kw::kNone:
      case Kw::kMe:
      case Kw::kDate:
      case Kw::kString:
      case Kw::kError:
      case Kw::kInput:
      case Kw::kLen:
      case Kw::kText:
      case Kw::kModule:
      case Kw::kDatabase:
      case Kw::kWidth:
      case Kw::kName:
      case Kw::kBase:
      case Kw::kCompare:
      case Kw::kExplicit:
      case Kw::kAccess:
      case Kw::kRead:
      case Kw::kShared:
      case Kw::kBinary:
      case Kw::kRandom:
      case Kw::kOutput:
      case Kw::kAppend:
      case Kw::kLib:
      case Kw::kAlias:
      case Kw::kPtrSafe:
      case Kw::kObject:
        return false;
      default:
        return true;
    }
  }

  /// Scans the expressions in [i, end): every chain in it.
  void Expr(std::uint32_t i, std::uint32_t end) {
    while (i < end) {
      const Token& k = t_[i];
      if (fileWords_ && k.kind == TokKind::kName && !k.bracketed &&
          (k.keyword == Kw::kInput || k.keyword == Kw::kOutput || k.keyword == Kw::kAppend ||
           k.keyword == Kw::kBinary || k.keyword == Kw::kRandom || k.keyword == Kw::kAccess ||
           k.keyword == Kw::kRead || k.keyword == Kw::kWrite || k.keyword == Kw::kShared ||
           k.keyword == Kw::kLock || k.keyword == Kw::kLen)) {
        ++i;  // Open f For Input Access Read Shared As #1 Len = 10; Line Input #1, s
        continue;
      }
      if (k.Is(Kw::kNew) || k.Is(Kw::kIs) || k.Is(Kw::kAs)) {
        // New X, TypeOf x Is X, As X: a type.
        if (i + 1 < end && t_[i + 1].kind == TokKind::kName && !Reserved(t_[i + 1])) {
          i = TypeName(i + 1, end);
          continue;
        }
        ++i;
        continue;
      }
      if (k.Is(Kw::kAddressOf)) {
        // AddressOf Proc: the procedure is named, not called.
        if (i + 1 < end && t_[i + 1].kind == TokKind::kName && !Reserved(t_[i + 1])) {
          UsedName(t_[i + 1].text);
          Emit(t_[i + 1], Simple(t_[i + 1], false, true), Use::kRead);
          i += 2;
          continue;
        }
        ++i;
        continue;
      }
      if (k.Is(Kw::kMe) || (k.kind == TokKind::kName && !Reserved(k)) ||
          ((k.Is('.') || k.Is('!')) && !ValueEnds(i, 0) && i + 1 < end && t_[i + 1].kind == TokKind::kName)) {
        i = Chain(i, end, ChainRole::kValue, nullptr);
        continue;
      }
      ++i;
    }
  }

  /// A type name (Lib.Name or Name) at i; returns the index after it.
  std::uint32_t TypeName(std::uint32_t i, std::uint32_t end) {
    const Token& first = t_[i];
    UsedName(first.text);
    if (i + 2 < end && t_[i + 1].Is('.') && t_[i + 2].kind == TokKind::kName) {
      // Lib.Name: a project or module of the group, else an outside library's.
      Lookup lib = Simple(first, true, false);
      const Token& second = t_[i + 2];
      UsedName(second.text);
      if (lib.id.Valid()) {
        Emit(first, lib, Use::kType);
        const TypeRef base = TypeOf(lib.id);
        TypeRef scopeRef = base;
        if (base.kind == TypeRef::kComponent) scopeRef.kind = TypeRef::kModule;
        Lookup m = MemberType(scopeRef, second);
        Emit(second, m, Use::kType);
      } else {
        Lookup out;
        out.reason = Unbound::kOutsideLibrary;
        Emit(first, out, Use::kType);
        Emit(second, out, Use::kType);
      }
      return i + 3;
    }
    if (IsBuiltinType(Fold(first.text)) || first.Is(Kw::kObject) || Same(first.text, "Variant")) return i + 1;
    Lookup l = Simple(first, true, false);
    if (l.id.Valid()) {
      const Declaration& d = D(l.id);
      if (!(d.kind == DeclKind::kComponent || d.kind == DeclKind::kType || d.kind == DeclKind::kEnum)) {
        l = TypeTier(first);
      }
    }
    Emit(first, l, Use::kType);
    return i + 1;
  }

  /// A type's name through the tiers, skipping what is no type.
  Lookup TypeTier(const Token& tok) {
    const TypeRef t = b_.ResolveTypeText(ci_, tok.text);
    Lookup l;
    l.reason = Unbound::kOutsideLibrary;
    if (t.kind == TypeRef::kComponent) return Found(DeclId{t.comp, 0});
    if (t.kind == TypeRef::kUdt) return Found(DeclId{t.comp, t.index});
    return l;
  }

  Lookup MemberType(const TypeRef& scope, const Token& tok) {
    const std::string folded = Fold(tok.text);
    if (scope.kind == TypeRef::kModule) {
      if (auto id = InModuleScope(scope.comp, folded, scope.comp == ci_, true)) return Found(*id);
    }
    if (scope.kind == TypeRef::kProject) {
      const ProjState& p = b_.projs[static_cast<size_t>(scope.index)];
      if (auto id = FromTier(scope.index == c_.project ? p.global : p.exported, folded)) return Found(*id);
    }
    Lookup l;
    l.reason = Unbound::kUnknownName;
    return l;
  }

  enum class ChainRole { kValue, kAssignTarget, kSetTarget, kCallStatement, kWithHead };

  /// A chain at i: [.]name [(args)] {.name [(args)]}; returns the index after it. `result`
  /// gets what the chain's value is.
  std::uint32_t Chain(std::uint32_t i, std::uint32_t end, ChainRole role, TypeRef* result) {
    TypeRef cur;
    DeclId curDecl;
    const bool target = role == ChainRole::kAssignTarget || role == ChainRole::kSetTarget;
    auto finalUse = [&](std::uint32_t at) {
      // Whether the name at `at` is the chain's last: nothing but an argument list follows.
      std::uint32_t j = at + 1;
      if (j < end && t_[j].Is('(')) j = MatchParen(j, end);
      return !(j < end && (t_[j].Is('.') || t_[j].Is('!')) && j + 1 < end && t_[j + 1].kind == TokKind::kName);
    };
    auto useFor = [&](DeclId id, bool last) {
      if (last && target) return Use::kWrite;
      if (id.Valid() && id.component >= 0) {
        const DeclKind k = D(id).kind;
        if (IsCallable(k)) return Use::kCall;
        if (k == DeclKind::kFunction) return Use::kCall;
      }
      if (last && role == ChainRole::kCallStatement) return Use::kCall;
      return Use::kRead;
    };
    auto bindName = [&](std::uint32_t at, Lookup found) {
      const bool last = finalUse(at);
      Use use = useFor(found.id, last);
      if (found.id.Valid() && found.id.component >= 0) {
        const Declaration& d = D(found.id);
        // A function's own name inside it: assigning sets its result.
        if (d.property.Valid()) {
          const bool own = proc_ != nullptr && last && target &&
                           cs_.declarations[static_cast<size_t>(proc_->decl)].property == d.property &&
                           found.id.component == ci_ &&
                           cs_.declarations[static_cast<size_t>(proc_->decl)].kind == DeclKind::kPropertyGet;
          if (own) {
            found.id = DeclId{ci_, proc_->decl};
          } else {
            found.id = Accessor(found.id, use, role == ChainRole::kSetTarget && last);
          }
        }
        // Inside a function its own name without arguments is its result: read or written.
        if (use == Use::kCall && d.kind == DeclKind::kFunction && proc_ != nullptr && found.id.component == ci_ &&
            found.id.index == proc_->decl && !(at + 1 < end && t_[at + 1].Is('('))) {
          use = last && target ? Use::kWrite : Use::kRead;
        }
      }
      Emit(t_[at], found, use);
      curDecl = found.id;
      cur = found.id.Valid() ? TypeOf(found.id) : TypeRef{TypeRef::kUnbound, -1, -1, false, found.reason};
      if (found.id.Valid() && found.id.component >= 0) {
        const Declaration& d = D(found.id);
        if (d.kind == DeclKind::kComponent) {
          const int type = b_.symbols.components[static_cast<size_t>(found.id.component)].type;
          cur.kind = type == vbide::kStdModule ? TypeRef::kModule : TypeRef::kComponent;
          cur.comp = found.id.component;
        }
      }
    };
    if (t_[i].Is('.') || t_[i].Is('!')) {
      const bool bang = t_[i].Is('!');
      cur = with_.empty() ? TypeRef{} : with_.back();
      ++i;
      UsedName(t_[i].text);
      if (bang) {
        cur = TypeRef{TypeRef::kLate};
      } else {
        bindName(i, Member(cur, t_[i]));
      }
      ++i;
    } else if (t_[i].Is(Kw::kMe)) {
      if (IsClassLike(cs_.type)) {
        cur.kind = TypeRef::kComponent;
        cur.comp = ci_;
      } else {
        cur = TypeRef{};
      }
      ++i;
    } else {
      UsedName(t_[i].text);
      const bool last = finalUse(i);
      bindName(i, Simple(t_[i], false, role == ChainRole::kCallStatement && last));
      ++i;
    }
    for (;;) {
      if (i < end && t_[i].Is('(')) {
        const std::uint32_t close = MatchParen(i, end);
        Args(i + 1, close - 1 < i + 1 ? i + 1 : close - 1, curDecl);
        cur = Applied(curDecl, cur);
        curDecl = DeclId{};
        i = close;
        continue;
      }
      if (i + 1 < end && (t_[i].Is('.') || t_[i].Is('!')) && t_[i + 1].kind == TokKind::kName) {
        const bool bang = t_[i].Is('!');
        UsedName(t_[i + 1].text);
        if (bang) {
          // rs!Field: the default member with a text, no name of the group.
          cur = TypeRef{TypeRef::kLate};
          curDecl = DeclId{};
        } else {
          bindName(i + 1, Member(cur, t_[i + 1]));
        }
        i += 2;
        continue;
      }
      break;
    }
    if (result != nullptr) *result = cur;
    return i;
  }

  /// The index after the ')' that matches the '(' at i.
  std::uint32_t MatchParen(std::uint32_t i, std::uint32_t end) const {
    int depth = 0;
    for (std::uint32_t j = i; j < end; ++j) {
      if (t_[j].Is('(')) ++depth;
      if (t_[j].Is(')') && --depth == 0) return j + 1;
    }
    return end;
  }

  /// Arguments in [i, end) of a call to `callee`: named arguments bind to its parameters.
  void Args(std::uint32_t i, std::uint32_t end, DeclId callee) {
    // Argument lists nested deeper than any real code: not read (the stack stays small).
    if (nesting_ >= kMaxNesting) return;
    ++nesting_;
    ArgList(i, end, callee);
    --nesting_;
  }
  static constexpr int kMaxNesting = 200;

  void ArgList(std::uint32_t i, std::uint32_t end, DeclId callee) {
    std::uint32_t start = i;
    int depth = 0;
    for (std::uint32_t j = i; j <= end; ++j) {
      if (j < end && t_[j].Is('(')) ++depth;
      if (j < end && t_[j].Is(')')) --depth;
      if (j == end || (depth == 0 && t_[j].Is(','))) {
        std::uint32_t a = start;
        if (a + 1 < j && t_[a].kind == TokKind::kName && t_[a + 1].Is(":=")) {
          NamedArgument(t_[a], callee);
          a += 2;
        }
        Expr(a, j);
        start = j + 1;
      }
    }
  }

  void NamedArgument(const Token& name, DeclId callee) {
    UsedName(name.text);
    if (!callee.Valid() || callee.component < 0) {
      Lookup l;
      l.reason = callee.Valid() ? Unbound::kUnknownName : Unbound::kOutsideLibrary;
      return;  // an outside procedure's parameter: nothing of the group
    }
    const Declaration& d = D(callee);
    const auto& decls = b_.symbols.components[static_cast<size_t>(callee.component)].declarations;
    for (const std::int32_t p : d.parameters) {
      if (Same(decls[static_cast<size_t>(p)].name, name.text)) {
        Emit(name, Found(DeclId{callee.component, p}), Use::kRead);
        return;
      }
    }
  }

  // ---- statements ----
  void Header(const Statement& st, const ProcInfo& proc) {
    // Parameter types and defaults, the result's type; the handler's event.
    DeclParser p(t_, st.first, st.end);
    std::uint32_t nameAt = st.first;
    for (std::uint32_t k = st.first; k < st.end; ++k) {
      if (t_[k].Is(Kw::kSub) || t_[k].Is(Kw::kFunction) || t_[k].Is(Kw::kGet) || t_[k].Is(Kw::kLet) ||
          (t_[k].Is(Kw::kSet) && k > st.first && t_[k - 1].Is(Kw::kProperty))) {
        nameAt = k + 1;
        break;
      }
    }
    TypesAndDefaults(nameAt + 1, st.end);
    if (nameAt < st.end) Handler(t_[nameAt], proc.decl);
  }

  /// "As X" and "= default" in a declaration's tokens.
  void TypesAndDefaults(std::uint32_t i, std::uint32_t end) {
    int depth = 0;
    while (i < end) {
      const Token& k = t_[i];
      if (k.Is('(')) ++depth;
      if (k.Is(')')) --depth;
      if (k.Is(Kw::kAs)) {
        std::uint32_t j = i + 1;
        if (j < end && t_[j].Is(Kw::kNew)) ++j;
        if (j < end && t_[j].kind == TokKind::kName && !Reserved(t_[j])) {
          i = TypeName(j, end);
          // String * n: the length may be a constant.
          if (i + 1 < end && t_[i].Is('*')) {
            Expr(i + 1, i + 2);
            i += 2;
          }
          continue;
        }
        i = j;
        continue;
      }
      if (k.Is('=')) {
        // To the next top-level ',' or the end.
        std::uint32_t j = i + 1;
        int d2 = 0;
        while (j < end && !(d2 == 0 && (t_[j].Is(',') || (t_[j].Is(')') && depth > 0)))) {
          if (t_[j].Is('(')) ++d2;
          if (t_[j].Is(')')) --d2;
          ++j;
        }
        Expr(i + 1, j);
        i = j;
        continue;
      }
      ++i;
    }
  }

  /// Bounds of arrays in a declarator list: the expressions inside parentheses after names.
  void Declarators(std::uint32_t i, std::uint32_t end, bool redim) {
    int depth = 0;
    bool expectName = true;
    while (i < end) {
      const Token& k = t_[i];
      if (depth == 0 && k.Is(',')) {
        expectName = true;
        ++i;
        continue;
      }
      if (expectName && k.Is(Kw::kWithEvents)) {
        ++i;
        continue;
      }
      if (expectName && k.kind == TokKind::kName) {
        expectName = false;
        if (redim) {
          RedimTarget(i, end);
          while (i < end && !(t_[i].Is('(') || t_[i].Is(',') || t_[i].Is(Kw::kAs))) ++i;
        } else {
          UsedName(k.text);
          ++i;
        }
        if (i < end && t_[i].Is('(')) {
          const std::uint32_t close = MatchParen(i, end);
          Expr(i + 1, close - 1);
          i = close;
        }
        continue;
      }
      if (k.Is(Kw::kAs) || k.Is('=')) {
        std::uint32_t j = i;
        while (j < end && !(t_[j].Is(',') && depth == 0)) {
          if (t_[j].Is('(')) ++depth;
          if (t_[j].Is(')')) --depth;
          ++j;
        }
        TypesAndDefaults(i, j);
        i = j;
        continue;
      }
      ++i;
    }
  }

  /// The array of a ReDim: an existing variable is written; an unknown one is declared.
  void RedimTarget(std::uint32_t i, std::uint32_t end) {
    const Token& name = t_[i];
    if (i + 1 < end && t_[i + 1].Is('.')) {
      Chain(i, end, ChainRole::kAssignTarget, nullptr);
      return;
    }
    UsedName(name.text);
    const std::string folded = Fold(name.text);
    Lookup found;
    bool known = false;
    if (proc_ != nullptr) {
      for (const std::int32_t l : proc_->locals) {
        const Declaration& d = cs_.declarations[static_cast<size_t>(l)];
        if (!d.inactive && d.kind != DeclKind::kLabel && Same(d.name, name.text)) { found = Found(DeclId{ci_, l}); known = true; break; }
      }
      if (!known) {
        for (const std::int32_t l : extraLocals_) {
          if (Same(D(DeclId{ci_, l}).name, name.text)) { found = Found(DeclId{ci_, l}); known = true; break; }
        }
      }
    }
    if (!known) {
      if (auto id = InModuleScope(ci_, folded, true, false)) { found = Found(*id); known = true; }
    }
    if (!known) {
      const ProjState& project = b_.projs[static_cast<size_t>(c_.project)];
      if (auto id = FromTier(project.global, folded)) { found = Found(*id); known = true; }
    }
    if (known) {
      Emit(name, found, Use::kWrite);
      return;
    }
    if (proc_ == nullptr) {
      Emit(name, found, Use::kWrite);
      return;
    }
    Declaration d;
    d.name = std::string(name.text);
    d.kind = DeclKind::kVariable;
    d.scope = Scope::kLocal;
    d.implicit = true;
    d.isArray = true;
    d.place = b_.PlaceOf(c_, name);
    d.extentStart = d.place;
    d.extentEnd = b_.PlaceOf(c_, name.line, name.column + name.length);
    d.type = TypeCharType(name.typeChar);
    d.parent = DeclId{ci_, proc_->decl};
    // Its type, when As follows.
    for (std::uint32_t j = i + 1; j + 1 < end && !t_[j].Is(','); ++j) {
      if (t_[j].Is(Kw::kAs)) {
        d.type = std::string(t_[j + 1].text);
        break;
      }
    }
    TypeRef t = b_.ResolveTypeText(ci_, d.type);
    t.array = true;
    Add(std::move(d), t);
  }

  /// Lines inside Type ... End Type and Enum ... End Enum.
  void BlockLine(const Statement& st, bool isEnum) {
    if (isEnum) {
      for (std::uint32_t k = st.first; k < st.end; ++k) {
        if (t_[k].Is('=')) {
          Expr(k + 1, st.end);
          break;
        }
      }
      return;
    }
    Declarators(st.first, st.end, false);
  }

  /// A procedure whose name is Object_Event or Interface_Member.
  void Handler(const Token& name, std::int32_t procDecl) {
    const std::string_view text = name.text;
    Declaration& proc = cs_.declarations[static_cast<size_t>(procDecl)];
    for (size_t u = text.find('_'); u != std::string_view::npos && u + 1 < text.size(); u = text.find('_', u + 1)) {
      const std::string_view prefix = text.substr(0, u);
      const std::string_view suffix = text.substr(u + 1);
      UsedName(prefix);
      UsedName(suffix);
      Token prefixTok = name;
      prefixTok.text = prefix;
      prefixTok.length = static_cast<std::int32_t>(host::CountChars(prefix));
      Token suffixTok = name;
      suffixTok.text = suffix;
      suffixTok.column = name.column + prefixTok.length + 1;
      suffixTok.length = static_cast<std::int32_t>(host::CountChars(suffix));
      // Implements: I_Member.
      for (size_t k = 0; k < c_.implementsNames.size(); ++k) {
        const int iface = k < c_.implementsComps.size() ? c_.implementsComps[k] : -1;
        if (!Same(c_.implementsNames[k].first, prefix)) continue;
        if (iface < 0) {
          Lookup out;
          out.reason = Unbound::kOutsideLibrary;
          Emit(prefixTok, out, Use::kHandler);
          return;
        }
        proc.handles = DeclId{iface, 0};
        Emit(prefixTok, Found(proc.handles), Use::kHandler);
        if (auto m = InModuleScope(iface, Fold(suffix), false, false)) {
          DeclId member = *m;
          if (D(member).property.Valid()) {
            const Use want = proc.kind == DeclKind::kPropertyGet ? Use::kRead : Use::kWrite;
            member = Accessor(member, want, proc.kind == DeclKind::kPropertySet);
          }
          proc.handlesMember = member;
          Emit(suffixTok, Found(member), Use::kHandler);
        }
        return;
      }
      // The component's own events: Form_Load, Class_Initialize, UserControl_Paint, ...
      static const char* const selves[] = {"Form", "MDIForm", "Class", "UserControl", "PropertyPage",
                                            "UserDocument", "AddinInstance", "DataReport", "DataEnvironment",
                                            "WebClass", "DHTMLPage"};
      for (const char* self : selves) {
        if (Same(prefix, self)) {
          const bool fits = (Same(self, "Form") && (cs_.type == vbide::kVBForm)) ||
                            (Same(self, "MDIForm") && cs_.type == vbide::kVBMDIForm) ||
                            (Same(self, "Class") && cs_.type == vbide::kClassModule) ||
                            (Same(self, "UserControl") && cs_.type == vbide::kUserControl) ||
                            (Same(self, "PropertyPage") && cs_.type == vbide::kPropPage) ||
                            (Same(self, "UserDocument") && cs_.type == vbide::kDocObject) ||
                            cs_.type == vbide::kActiveXDesigner;
          if (fits) {
            proc.handles = DeclId{ci_, 0};
            return;
          }
        }
      }
      // A control, a control array or a WithEvents variable of the module.
      if (auto id = InModuleScope(ci_, Fold(prefix), true, false)) {
        const Declaration& d = cs_.declarations[static_cast<size_t>(id->index)];
        if (d.kind == DeclKind::kControl || (d.kind == DeclKind::kVariable && d.withEvents)) {
          proc.handles = *id;
          Emit(prefixTok, Found(*id), Use::kHandler);
          const TypeRef t = TypeOf(*id);
          if (t.kind == TypeRef::kComponent) {
            const CompState& src = b_.comps[static_cast<size_t>(t.comp)];
            const auto it = src.names.find(Fold(suffix));
            if (it != src.names.end()) {
              for (const std::int32_t k : it->second) {
                const Declaration& e = b_.symbols.components[static_cast<size_t>(t.comp)].declarations[static_cast<size_t>(k)];
                if (e.kind == DeclKind::kEvent) {
                  proc.handlesMember = DeclId{t.comp, k};
                  Emit(suffixTok, Found(proc.handlesMember), Use::kHandler);
                  break;
                }
              }
            }
          }
          return;
        }
      }
    }
  }

  /// Labels of the procedure: GoTo, GoSub, Resume, On ... GoTo.
  void LabelUse(const Token& tok) {
    Lookup l;
    if (proc_ != nullptr) {
      for (const std::int32_t k : proc_->locals) {
        const Declaration& d = cs_.declarations[static_cast<size_t>(k)];
        if (d.kind == DeclKind::kLabel && Same(d.name, tok.text)) {
          l = Found(DeclId{ci_, k});
          break;
        }
      }
    }
    if (tok.kind == TokKind::kNumber && !l.id.Valid() && tok.text == "0") return;  // On Error GoTo 0
    UsedName(tok.text);
    Emit(tok, l, Use::kRead);
  }

  void Stmt(std::uint32_t i, std::uint32_t end) {
    if (i >= end) return;
    const Token& k = t_[i];
    switch (k.keyword) {
      case Kw::kPublic:
      case Kw::kPrivate:
      case Kw::kGlobal:
      case Kw::kFriend:
      case Kw::kDim:
      case Kw::kStatic:
      case Kw::kConst: {
        std::uint32_t j = i;
        while (j < end && (t_[j].Is(Kw::kPublic) || t_[j].Is(Kw::kPrivate) || t_[j].Is(Kw::kGlobal) ||
                           t_[j].Is(Kw::kFriend) || t_[j].Is(Kw::kDim) || t_[j].Is(Kw::kStatic) ||
                           t_[j].Is(Kw::kConst))) {
          ++j;
        }
        if (j < end && (t_[j].Is(Kw::kDeclare) || t_[j].Is(Kw::kEvent))) {
          TypesAndDefaults(j + 1, end);
          return;
        }
        if (j < end && (t_[j].Is(Kw::kSub) || t_[j].Is(Kw::kFunction) || t_[j].Is(Kw::kProperty))) {
          TypesAndDefaults(j + 2, end);  // a header outside the procedure list (inactive twin)
          return;
        }
        Declarators(j, end, false);
        return;
      }
      case Kw::kDeclare:
      case Kw::kEvent:
        TypesAndDefaults(i + 1, end);
        return;
      case Kw::kReDim: {
        std::uint32_t j = i + 1;
        if (j < end && t_[j].Is(Kw::kPreserve)) ++j;
        Declarators(j, end, true);
        return;
      }
      case Kw::kImplements:
        if (i + 1 < end) TypeName(i + 1, end);
        return;
      case Kw::kOption:
      case Kw::kDefBool: case Kw::kDefByte: case Kw::kDefCur: case Kw::kDefDate: case Kw::kDefDbl:
      case Kw::kDefDec: case Kw::kDefInt: case Kw::kDefLng: case Kw::kDefObj: case Kw::kDefSng:
      case Kw::kDefStr: case Kw::kDefVar:
        return;
      case Kw::kEnd:
        if (i + 1 < end && t_[i + 1].Is(Kw::kWith) && !with_.empty()) with_.pop_back();
        return;
      case Kw::kWith: {
        TypeRef t;
        if (i + 1 < end) {
          std::uint32_t j = i + 1;
          if (t_[j].Is(Kw::kNew)) {
            TypeName(j + 1, end);
            t = b_.ResolveTypeText(ci_, t_[j + 1].text);
          } else if (t_[j].Is(Kw::kMe) || t_[j].Is('.') || (t_[j].kind == TokKind::kName && !Reserved(t_[j]))) {
            j = Chain(j, end, ChainRole::kWithHead, &t);
            Expr(j, end);
          } else {
            Expr(j, end);
            t = TypeRef{TypeRef::kLate};
          }
        }
        with_.push_back(t);
        return;
      }
      case Kw::kCall:
        if (i + 1 < end) {
          const std::uint32_t j = Chain(i + 1, end, ChainRole::kCallStatement, nullptr);
          Expr(j, end);
        }
        return;
      case Kw::kRaiseEvent:
        if (i + 1 < end && t_[i + 1].kind == TokKind::kName) {
          const Token& name = t_[i + 1];
          UsedName(name.text);
          Lookup l;
          const auto it = c_.names.find(Fold(name.text));
          if (it != c_.names.end()) {
            for (const std::int32_t d : it->second) {
              if (cs_.declarations[static_cast<size_t>(d)].kind == DeclKind::kEvent) {
                l = Found(DeclId{ci_, d});
                break;
              }
            }
          }
          Emit(name, l, Use::kCall);
          std::uint32_t j = i + 2;
          if (j < end && t_[j].Is('(')) {
            const std::uint32_t close = MatchParen(j, end);
            Args(j + 1, close - 1, l.id);
            j = close;
          }
          Expr(j, end);
        }
        return;
      case Kw::kSet:
      case Kw::kLet:
        if (i + 1 < end) Assignment(i + 1, end, k.Is(Kw::kSet));
        return;
      case Kw::kGoTo:
      case Kw::kGoSub:
        if (i + 1 < end) LabelUse(t_[i + 1]);
        return;
      case Kw::kResume:
        if (i + 1 < end && !t_[i + 1].Is(Kw::kNext)) LabelUse(t_[i + 1]);
        return;
      case Kw::kOn: {
        // On Error GoTo L / Resume Next; On x GoTo a, b; On x GoSub a, b.
        std::uint32_t j = i + 1;
        if (j < end && t_[j].Is(Kw::kError)) {
          ++j;
          if (j + 1 < end && t_[j].Is(Kw::kGoTo)) LabelUse(t_[j + 1]);
          return;
        }
        std::uint32_t go = j;
        while (go < end && !t_[go].Is(Kw::kGoTo) && !t_[go].Is(Kw::kGoSub)) ++go;
        Expr(j, go);
        for (std::uint32_t m = go + 1; m < end; ++m) {
          if (!t_[m].Is(',')) LabelUse(t_[m]);
        }
        return;
      }
      case Kw::kIf:
      case Kw::kElseIf: {
        std::uint32_t then = i + 1;
        while (then < end && !t_[then].Is(Kw::kThen)) ++then;
        Expr(i + 1, then);
        if (then + 1 < end) InlineStatements(then + 1, end);
        return;
      }
      case Kw::kElse:
        if (i + 1 < end) InlineStatements(i + 1, end);
        return;
      case Kw::kFor: {
        std::uint32_t j = i + 1;
        if (j < end && t_[j].Is(Kw::kEach)) ++j;
        std::uint32_t eq = j;
        while (eq < end && !t_[eq].Is('=') && !t_[eq].Is(Kw::kIn)) ++eq;
        if (j < eq && (t_[j].kind == TokKind::kName || t_[j].Is('.'))) Chain(j, eq, ChainRole::kAssignTarget, nullptr);
        Expr(eq + 1, end);
        return;
      }
      case Kw::kExit:
      case Kw::kStop:
      case Kw::kReturn:
      case Kw::kWend:
      case Kw::kLoop:
      case Kw::kDo:
      case Kw::kWhile:
      case Kw::kSelect:
      case Kw::kCase:
      case Kw::kNext:
      case Kw::kErase:
      case Kw::kLSet:
      case Kw::kRSet:
      case Kw::kPrint:
      case Kw::kOpen:
      case Kw::kClose:
      case Kw::kGet:
      case Kw::kPut:
      case Kw::kSeek:
      case Kw::kLock:
      case Kw::kUnlock:
      case Kw::kWrite:
      case Kw::kLine:
        if (k.keyword == Kw::kLSet || k.keyword == Kw::kRSet) {
          Assignment(i + 1, end, false);
          return;
        }
        fileWords_ = k.keyword == Kw::kOpen || k.keyword == Kw::kLine || k.keyword == Kw::kClose ||
                     k.keyword == Kw::kGet || k.keyword == Kw::kPut || k.keyword == Kw::kSeek ||
                     k.keyword == Kw::kLock || k.keyword == Kw::kUnlock || k.keyword == Kw::kWrite ||
                     k.keyword == Kw::kPrint;
        Expr(i + 1, end);
        fileWords_ = false;
        return;
      case Kw::kInput:
      case Kw::kWidth:
      case Kw::kName:
      case Kw::kError:
        // Name a As b and Error n are statements; Name = x (a property of that name) is not.
        if (i + 1 < end && (t_[i + 1].Is('#') || ((k.keyword == Kw::kName || k.keyword == Kw::kError) &&
                                                  !t_[i + 1].Is('=') && !t_[i + 1].Is('.') && !t_[i + 1].Is('(')))) {
          fileWords_ = k.keyword == Kw::kInput || k.keyword == Kw::kWidth;
          if (k.keyword == Kw::kName) {
            // Name old As new: two paths, no type.
            std::uint32_t as = i + 1;
            while (as < end && !t_[as].Is(Kw::kAs)) ++as;
            Expr(i + 1, as);
            if (as < end) Expr(as + 1, end);
          } else {
            Expr(i + 1, end);
          }
          fileWords_ = false;
          return;
        }
        break;
      default:
        break;
    }
    Assignment(i, end, false);
  }

  /// The statements after Then or Else of a one-line If (split at Else).
  void InlineStatements(std::uint32_t i, std::uint32_t end) {
    if (nesting_ >= kMaxNesting) return;
    ++nesting_;
    InlineList(i, end);
    --nesting_;
  }

  void InlineList(std::uint32_t i, std::uint32_t end) {
    int depth = 0;
    for (std::uint32_t j = i; j < end; ++j) {
      if (t_[j].Is('(')) ++depth;
      if (t_[j].Is(')')) --depth;
      if (depth == 0 && t_[j].Is(Kw::kElse)) {
        // A bare line number after Then/Else is a GoTo.
        if (j == i + 1 && t_[i].kind == TokKind::kNumber) LabelUse(t_[i]); else Stmt(i, j);
        Stmt(j, end);
        return;
      }
    }
    if (end == i + 1 && t_[i].kind == TokKind::kNumber) {
      LabelUse(t_[i]);
      return;
    }
    Stmt(i, end);
  }

  /// An assignment (target = value) or a call statement.
  void Assignment(std::uint32_t i, std::uint32_t end, bool set) {
    const Token& k = t_[i];
    if (!(k.Is(Kw::kMe) || k.Is('.') || (k.kind == TokKind::kName && !Reserved(k)))) {
      Expr(i, end);
      return;
    }
    // Find a top-level '=' after the first chain.
    std::uint32_t eq = end;
    {
      int depth = 0;
      for (std::uint32_t j = i; j < end; ++j) {
        if (t_[j].Is('(')) ++depth;
        if (t_[j].Is(')')) --depth;
        if (depth == 0 && t_[j].Is('=')) {
          eq = j;
          break;
        }
      }
    }
    if (eq < end) {
      const std::uint32_t after = Chain(i, eq, set ? ChainRole::kSetTarget : ChainRole::kAssignTarget, nullptr);
      Expr(after, eq);
      Expr(eq + 1, end);
      return;
    }
    const std::uint32_t after = Chain(i, end, ChainRole::kCallStatement, nullptr);
    // A call statement's arguments without parentheses; named ones bind to the parameters.
    if (!cs_.references.empty()) {
      const Reference& last = cs_.references.back();
      if (last.use == Use::kCall && last.declaration.Valid()) {
        Args(after, end, last.declaration);
        return;
      }
    }
    Args(after, end, DeclId{});
  }

  Binder::Impl& b_;
  int ci_;
  CompState& c_;
  ComponentSymbols& cs_;
  const std::vector<Token>& t_;
  const LogicalModule& lm_;
  const ProcInfo* proc_ = nullptr;
  std::vector<TypeRef> with_;
  std::vector<std::int32_t> extraLocals_;
  std::vector<std::uint64_t> used_;
  bool fileWords_ = false;
  int nesting_ = 0;  // inside a file statement (Open, Line Input, ...): its words are no names
};

}  // namespace

void Binder::Impl::BindComponent(int ci) {
  CompState& c = comps[static_cast<size_t>(ci)];
  ComponentSymbols& cs = symbols.components[static_cast<size_t>(ci)];
  cs.declarations.resize(static_cast<size_t>(c.pass1Count));
  c.types.resize(static_cast<size_t>(c.pass1Count));
  for (Declaration& d : cs.declarations) {
    d.handles = DeclId{};
    d.handlesMember = DeclId{};
  }
  cs.references.clear();
  c.pending.clear();
  c.pendingTypes.clear();
  if (c.input.code == nullptr) {
    c.usedNames.clear();
    return;
  }
  // Local types (module-level ones were resolved before).
  for (size_t k = static_cast<size_t>(c.moduleLevel); k < cs.declarations.size(); ++k) {
    const Declaration& d = cs.declarations[k];
    if (d.kind == DeclKind::kLabel) {
      c.types[k] = TypeRef{TypeRef::kBuiltin};
      continue;
    }
    TypeRef t = ResolveTypeText(ci, d.type);
    t.array = d.isArray;
    c.types[k] = t;
  }
  LogicalModule lm;
  ReadLogicalLines(*c.input.code, constants[static_cast<size_t>(c.project)], lm);
  StatementBinder(*this, ci, lm).Run();
  cs.references.shrink_to_fit();
}

// ===================================================================== the Binder

Binder::Binder(std::vector<ProjectInput> projects, int threads) : impl_(std::make_unique<Impl>()) {
  Impl& b = *impl_;
  b.threads = std::max(1, threads);
  b.projs.resize(projects.size());
  for (size_t pi = 0; pi < projects.size(); ++pi) {
    ProjectInput& in = projects[pi];
    ProjectSymbols ps;
    ps.name = in.name;
    ps.filePath = in.filePath;
    ps.declaration.name = in.name;
    ps.declaration.kind = DeclKind::kProject;
    ps.declaration.scope = Scope::kProject;
    b.symbols.projects.push_back(std::move(ps));
    b.constants.push_back(in.constants);
    b.outsideLibraries.push_back(in.outsideLibraries);
    for (ComponentInput& comp : in.components) {
      ComponentSymbols cs;
      cs.name = comp.name;
      cs.type = comp.type;
      cs.project = static_cast<int>(pi);
      cs.filePath = comp.filePath;
      b.symbols.components.push_back(std::move(cs));
      CompState st;
      st.input = std::move(comp);
      st.project = static_cast<int>(pi);
      b.comps.push_back(std::move(st));
    }
  }
  // References between the projects: by the file each names.
  namespace fs = std::filesystem;
  auto same = [](const std::string& a, const std::string& b2) {
    std::error_code ec;
    const fs::path pa = platform::PathFromUtf8(a), pb = platform::PathFromUtf8(b2);
    if (fs::equivalent(pa, pb, ec) && !ec) return true;
    return pa.lexically_normal() == pb.lexically_normal();
  };
  for (size_t pi = 0; pi < projects.size(); ++pi) {
    for (const std::string& file : projects[pi].referencedFiles) {
      for (size_t other = 0; other < projects.size(); ++other) {
        if (other != pi && same(file, projects[other].filePath)) {
          b.projs[pi].refs.push_back(static_cast<int>(other));
          b.symbols.projects[pi].references.push_back(static_cast<int>(other));
        }
      }
    }
  }
  const size_t n = b.comps.size();
  ParallelFor(n, b.threads, [&](size_t ci) { b.ReadComponent(static_cast<int>(ci)); });
  b.BuildProjects();
  ParallelFor(n, b.threads, [&](size_t ci) {
    b.ResolveModuleTypes(static_cast<int>(ci));
    b.comps[ci].signature = b.Signature(static_cast<int>(ci));
  });
  ParallelFor(n, b.threads, [&](size_t ci) { b.BindComponent(static_cast<int>(ci)); });
  ParallelFor(n, b.threads, [&](size_t ci) { b.TakePending(static_cast<int>(ci)); });
}

Binder::~Binder() = default;

const Symbols& Binder::Result() const { return impl_->symbols; }

int Binder::Update(int component, const host::CodeText* code) {
  Impl& b = *impl_;
  if (component < 0 || static_cast<size_t>(component) >= b.comps.size()) return 0;
  CompState& c = b.comps[static_cast<size_t>(component)];
  std::vector<std::uint64_t> names;
  auto collect = [&] {
    const auto& decls = b.symbols.components[static_cast<size_t>(component)].declarations;
    // Only what other modules can name: the component, its public members, its controls.
    for (int k = 0; k < c.moduleLevel; ++k) {
      const Declaration& d = decls[static_cast<size_t>(k)];
      if (k == 0 || d.scope != Scope::kPrivate) names.push_back(NameHash(Fold(d.name)));
    }
  };
  collect();
  const std::uint64_t before = c.signature;
  c.input.code = code;
  b.ReadComponent(component);
  collect();
  std::vector<int> rebind{component};
  b.ResolveModuleTypes(component);
  c.signature = b.Signature(component);
  if (c.signature != before) {
    b.BuildProjects();
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    ParallelFor(b.comps.size(), b.threads, [&](size_t ci) {
      if (static_cast<int>(ci) != component) b.ResolveModuleTypes(static_cast<int>(ci));
    });
    for (size_t ci = 0; ci < b.comps.size(); ++ci) {
      if (static_cast<int>(ci) == component) continue;
      const auto& used = b.comps[ci].usedNames;
      const bool depends = std::any_of(names.begin(), names.end(), [&](std::uint64_t h) {
        return std::binary_search(used.begin(), used.end(), h);
      });
      if (depends) rebind.push_back(static_cast<int>(ci));
    }
  }
  ParallelFor(rebind.size(), b.threads, [&](size_t k) { b.BindComponent(rebind[k]); });
  for (const int ci : rebind) b.TakePending(ci);
  return static_cast<int>(rebind.size());
}

int DefaultThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

// ===================================================================== inputs

std::vector<ProjectInput> InputsFromRead(const host::ReadResult& read) {
  std::vector<ProjectInput> out;
  for (const auto& project : read.projects) {
    ProjectInput in;
    in.name = project->Name();
    in.filePath = project->FilePath();
    const auto codec = host::AnsiCodec::Get(project->CodePage());
    std::string bytes, error;
    host::VbpFile vbp;
    if (codec && host::ReadFileBytes(project->FilePath(), 16u << 20, bytes, error) &&
        host::ParseVbp(bytes, project->FilePath(), *codec, vbp, error)) {
      in.constants = ParseCondComp(vbp.condComp);
      for (const std::string& lib : vbp.typeLibraries) {
        std::string folded = Fold(lib);
        const bool own = folded.find("stdole2.tlb") != std::string::npos || folded.find("stdole32.tlb") != std::string::npos;
        if (!own) in.outsideLibraries = true;
      }
      const std::string baseDir =
          platform::Utf8FromPath(platform::PathFromUtf8(project->FilePath()).parent_path());
      for (const host::VbpEntry& ref : vbp.projectReferences) {
        if (auto resolved = host::ResolveProjectPath(baseDir, ref.path, ref.rawPath)) {
          in.referencedFiles.push_back(*resolved);
        }
      }
    }
    const host::FileComponents& comps = project->Components();
    for (int i = 1; i <= comps.Count(); ++i) {
      const host::FileComponent& fc = comps.Item(i);
      ComponentInput ci;
      ci.name = fc.Name();
      ci.type = fc.Type();
      ci.filePath = fc.FilePath();
      if (const host::SourceFile* src = fc.Source()) {
        auto decode = [&](std::string_view b2) {
          return src->HasUtf8Bom() ? std::string(b2) : src->Codec().Decode(b2);
        };
        ci.header = decode(src->HeaderBytes());
        ci.headerLines = src->HeaderLineCount();
        for (const host::AttributeLine& a : src->Attributes()) {
          ci.attributes.push_back({a.afterCodeLine, a.fileLine, decode(a.bytes)});
        }
      }
      if (const host::FileCodeModule* m = fc.Module()) ci.code = &m->Text();
      in.components.push_back(std::move(ci));
    }
    out.push_back(std::move(in));
  }
  return out;
}

}  // namespace binder
