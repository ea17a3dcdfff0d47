// Binding every statement's names, per component.

#include <algorithm>
#include <optional>

#include "binder/binder_impl.h"
#include "binder/library_names.h"
#include "host/text_chars.h"

namespace binder {
namespace {

// The outcome of resolving one name. When `id` is valid the reason is ignored by Emit; otherwise
// it says why nothing was found, and a default Lookup already means an unknown name.
struct Lookup {
  DeclId id;
  Unbound reason = Unbound::kUnknownName;
};

// Walks one component's statements once, in order, and appends a Reference for the names it binds.
// Stmt picks the reading by the first keyword; Expr finds the chains in a token range, Chain binds
// their names from left to right, and argument lists lead from Chain back to Expr. Names resolve
// against the current procedure first, so `proc_`, `with_` and `extraLocals_` must match the
// statement being read.
class StatementBinder {
 public:
  // Only references are kept, to the tokens as well as to the component's state, so `lm` must
  // outlive the binder.
  StatementBinder(Binder::Impl& b, int ci, const LogicalModule& lm)
      : b_(b), ci_(ci), c_(b.comps.Edit(static_cast<size_t>(ci))),
        cs_(b.symbols.components.Edit(static_cast<size_t>(ci))), t_(lm.tokens), lm_(lm) {}

  void Run() {
    size_t nextProc = 0;
    const ProcInfo* proc = nullptr;
    bool inBlock = false;
    bool blockIsEnum = false;
    // The procedure list must be in statement order: `nextProc` moves on only when its `firstStmt`
    // is met, so one entry out of order would keep every later procedure from being entered.
    for (std::uint32_t si = 0; si < lm_.statements.size(); ++si) {
      if (nextProc < c_.procs.size() && c_.procs[nextProc].firstStmt == si) {
        proc = &c_.procs[nextProc++];
        // Implicit variables and open With blocks end with their procedure. Only the list of
        // visible indexes is cleared; the declarations themselves stay in `c_.pending`.
        extraLocals_.clear();
        with_.clear();
      }
      const Statement& st = lm_.statements[si];
      const bool isProcHeader = proc != nullptr && proc->firstStmt == si;
      // Inactive statements and labels bind nothing, but they still reach `next`, where the end of
      // the procedure is checked.
      if (!st.inactive && !st.label) {
        proc_ = proc;
        // Type and Enum blocks are looked for only at module level. The word must be followed by a
        // name, which keeps other uses of these keywords from opening a block.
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
          // Any line that begins with End closes the block, so its other lines are never taken for
          // ordinary statements.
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
      // `endStmt` is one past the last statement. With a procedure at statements 4 to 8 it is 9,
      // and the state is dropped after statement 8, so that module-level lines behind it do not
      // see its locals.
      if (proc != nullptr && si + 1 >= proc->endStmt) {
        proc = nullptr;
        proc_ = nullptr;
      }
    }
    // Sorting has to come first, since `unique` drops only neighbouring equal hashes.
    std::sort(used_.begin(), used_.end());
    used_.erase(std::unique(used_.begin(), used_.end()), used_.end());
    c_.usedNames = std::move(used_);
  }

 private:
  // ---- recording ----
  void UsedName(std::string_view name) { used_.push_back(NameHash(Fold(name))); }

  // Appends one reference and returns its index. `unbound` is kBound exactly when the id is valid,
  // whatever reason the lookup carried. Nothing is merged: a name used twice gives two references.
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
    // Declarations made while binding are not yet in the component's list but in `c_.pending`,
    // numbered on from `pass1Count`. With a count of 40, index 42 is `pending[2]`. Adding a
    // declaration can move that storage, so do not hold the returned reference across a call of
    // Add.
    if (id.component == ci_ && id.index >= c_.pass1Count) return c_.pending[static_cast<size_t>(id.index - c_.pass1Count)];
    return b_.Decl(id);
  }
  TypeRef TypeOf(DeclId id) const {
    // Types are split the same way as declarations, so `pendingTypes` must have one entry for each
    // entry of `pending`.
    if (id.component == ci_ && id.index >= c_.pass1Count) return c_.pendingTypes[static_cast<size_t>(id.index - c_.pass1Count)];
    return b_.TypeOfDecl(id);
  }
  /// A declaration made while binding; its index.
  std::int32_t Add(Declaration d, TypeRef t) {
    c_.pending.push_back(std::move(d));
    c_.pendingTypes.push_back(t);
    // The inverse of the subtraction in D: with 40 declarations from the first pass, the third
    // pending one gets 40 + 3 - 1 = 42.
    const auto index = static_cast<std::int32_t>(c_.pass1Count + c_.pending.size() - 1);
    // From here on Simple and RedimTarget find the variable, so later uses in the procedure bind
    // to this declaration instead of making another.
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
    // What is no property is its own accessor, so callers may pass any declaration.
    if (!d.property.Valid()) return id;
    const DeclKind want = use == Use::kWrite ? (setAssign ? DeclKind::kPropertySet : DeclKind::kPropertyLet)
                                             : DeclKind::kPropertyGet;
    const auto& decls = b_.symbols.components[static_cast<size_t>(id.component)].declarations;
    const int level = b_.comps[static_cast<size_t>(id.component)].moduleLevel;
    DeclId fallback = id;
    // Entry 0 is the component itself and entries from `moduleLevel` on belong to procedures, so
    // accessors can only lie between them.
    for (int k = 1; k < level; ++k) {
      const Declaration& o = decls[static_cast<size_t>(k)];
      if (o.property == d.property && !o.inactive) {
        if (o.kind == want) return DeclId{id.component, k};
        // `Set x.P = y` on a property with a Let but no Set binds to the Let. For any other
        // missing accessor the id that came in is returned.
        if (o.kind == DeclKind::kPropertyLet && want == DeclKind::kPropertySet) fallback = DeclId{id.component, k};
      }
    }
    return fallback;
  }

  // Finds a name among a component's own names and returns the first declaration the caller may
  // see. `own` is true when the use lies in that same component, which opens Private members;
  // `types` also admits user-defined types, which are wanted in type positions only.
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
      // Events are never found this way. RaiseEvent and Handler look them up in `names`
      // themselves.
      if (d.kind == DeclKind::kEvent) continue;
      return DeclId{comp, k};
    }
    return std::nullopt;
  }

  std::optional<DeclId> FromTier(const std::unordered_map<std::string, std::vector<DeclId>>& tier,
                                 const std::string& folded) const {
    const auto it = tier.find(folded);
    // The name of a component beats members of the same name: with a class `Foo` and a public
    // function `Foo` in a module, the class is taken. The second loop matters only when no
    // component bears the name.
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
    // The order of the steps below is the shadowing rule: the first one with a match wins, so
    // moving a step changes what names bind to.
    const std::string folded = Fold(tok.text);
    // 1. The procedure: parameters, locals, labels; implicit variables.
    if (proc_ != nullptr && !typeContext) {
      for (const std::int32_t l : proc_->locals) {
        const Declaration& d = cs_.declarations[static_cast<size_t>(l)];
        // Labels are passed over because they may share a name with a variable; LabelUse is what
        // finds them.
        if (d.kind != DeclKind::kLabel && !d.inactive && Same(d.name, tok.text)) return Found(DeclId{ci_, l});
      }
      for (const std::int32_t l : extraLocals_) {
        if (Same(D(DeclId{ci_, l}).name, tok.text)) return Found(DeclId{ci_, l});
      }
      const Declaration& self = cs_.declarations[static_cast<size_t>(proc_->decl)];
      // Checked before the module, so that inside a Property Get its own name gives this accessor
      // and not another one of the same property.
      if ((self.kind == DeclKind::kFunction || self.kind == DeclKind::kPropertyGet) && Same(self.name, tok.text)) {
        return Found(DeclId{ci_, proc_->decl});
      }
    }
    // 2. The module.
    if (auto id = InModuleScope(ci_, folded, true, typeContext)) return Found(*id);
    // 3. The project.
    const ProjState& project = b_.Proj(c_.project);
    if (auto id = FromTier(project.global, folded)) return Found(*id);
    if (Same(b_.symbols.projects[static_cast<size_t>(c_.project)].name, tok.text)) {
      // A project has no component: its id is -1 with the project's number as index. Code that
      // calls D must therefore test `component >= 0` first.
      return Found(DeclId{-1, c_.project});
    }
    // 4. The referenced projects of the group.
    for (const int ref : project.refs) {
      // For another project the `exported` names are searched, not the `global` ones used within
      // the own project.
      if (auto id = FromTier(b_.Proj(ref).exported, folded)) return Found(*id);
      if (Same(b_.symbols.projects[static_cast<size_t>(ref)].name, tok.text)) return Found(DeclId{-1, ref});
    }
    // 5. Outside.
    Lookup l;
    // This test comes after the project's names, so a declaration there hides a library name, and
    // before the implicit variables, so a library function's name does not become a local.
    if (typeContext || IsLibraryName(folded) || (IsDesigner(cs_.type) && IsDesignerMember(folded))) {
      l.reason = Unbound::kOutsideLibrary;
      return l;
    }
    // An unknown name at the head of a call such as `Foo 1` cannot be a variable, so it is not
    // declared but falls through to the reason below.
    if (!c_.optionExplicit && proc_ != nullptr && !callStatement) {
      // Declared by its first use, in the procedure.
      Declaration d;
      d.name = std::string(tok.text);
      d.kind = DeclKind::kVariable;
      d.scope = Scope::kLocal;
      d.implicit = true;
      d.place = b_.PlaceOf(c_, tok);
      d.extentStart = d.place;
      // The extent is just the name, and its end is the column after it: a name of 3 characters at
      // column 5 ends at 8.
      d.extentEnd = b_.PlaceOf(c_, tok.line, tok.column + tok.length);
      d.type = TypeCharType(tok.typeChar);
      d.parent = DeclId{ci_, proc_->decl};
      // The type is kLate, so members reached through the variable are reported as late bound and
      // not as unknown.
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
        // The reason is passed along the chain: if `a` in `a.b.c` is unknown, `b` and `c` get the
        // same reason.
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
        // Private members count only when the value is of the very component being bound.
        if (auto id = InModuleScope(base.comp, folded, base.comp == ci_, false)) return Found(*id);
        const int type = b_.symbols.components[static_cast<size_t>(base.comp)].type;
        // Forms and other designers have members from their library beyond the declared ones, so a
        // missing name there is outside. In a class or standard module it is unknown.
        l.reason = IsDesigner(type) || type == vbide::kActiveXDesigner ? Unbound::kOutsideLibrary : Unbound::kUnknownName;
        return l;
      }
      case TypeRef::kUdt:
      case TypeRef::kEnum: {
        const auto& decls = b_.symbols.components[static_cast<size_t>(base.comp)].declarations;
        // Fields and enum members must directly follow their type in the list. For a type at index
        // 5 with members at 6 and 7, the scan ends at 8, the first entry with another parent.
        for (size_t k = static_cast<size_t>(base.index) + 1; k < decls.size(); ++k) {
          const Declaration& d = decls[k];
          if (d.parent.index != base.index || d.parent.component != base.comp) break;
          if (!d.inactive && Same(d.name, tok.text)) return Found(DeclId{base.comp, static_cast<std::int32_t>(k)});
        }
        return l;
      }
      case TypeRef::kProject: {
        const ProjState& p = b_.Proj(base.index);
        const auto& tier = base.index == c_.project ? p.global : p.exported;
        if (auto id = FromTier(tier, folded)) return Found(*id);
        return l;
      }
    }
    return l;
  }

  /// The control `tok` names on the form or user control `base`; invalid when none.
  DeclId ControlOf(const TypeRef& base, const Token& tok) const {
    // Only an instance of a component can own controls; for module scopes, late-bound values and
    // the like the result is an invalid id.
    if (base.kind != TypeRef::kComponent || base.comp < 0) return {};
    const ComponentSymbols& owner = b_.symbols.components[static_cast<size_t>(base.comp)];
    if (!IsDesigner(owner.type)) return {};
    for (size_t k = 1; k < owner.declarations.size(); ++k) {
      const Declaration& d = owner.declarations[k];
      if (d.kind == DeclKind::kControl && Same(d.name, tok.text)) return DeclId{base.comp, static_cast<std::int32_t>(k)};
    }
    return {};
  }

  /// What applying an argument list to `id` (of type `t`) gives.
  TypeRef Applied(DeclId id, TypeRef t) const {
    // Indexing an array comes first: `a(1)` gives one element, also when the elements are objects
    // whose class has a default member.
    if (t.array) {
      t.array = false;
      return t;
    }
    if (id.Valid() && id.component >= 0) {
      const Declaration& d = D(id);
      // The type of a function or property getter is already that of its result, so its argument
      // list changes nothing.
      if (d.kind == DeclKind::kFunction || d.kind == DeclKind::kPropertyGet || d.kind == DeclKind::kDeclareFunction) return t;
    }
    // A default member of a class of the group.
    if (t.kind == TypeRef::kComponent) {
      const CompState& m = b_.comps[static_cast<size_t>(t.comp)];
      // Arguments on an object go to its default member, and the value is then of that member's
      // type. A class without one gives a late-bound value.
      if (!m.defaultMember.empty()) {
        if (auto dm = InModuleScope(t.comp, m.defaultMember, t.comp == ci_, false)) return TypeOf(*dm);
      }
      TypeRef late;
      late.kind = TypeRef::kLate;
      return late;
    }
    if (t.kind == TypeRef::kOutside) return t;
    TypeRef late;
    // An unbound value stays unbound and keeps its reason, so that names after the argument list
    // report the original cause.
    late.kind = t.kind == TypeRef::kUnbound ? TypeRef::kUnbound : TypeRef::kLate;
    late.reason = t.reason;
    return late;
  }

  // ---- expressions ----
  bool ValueEnds(std::uint32_t i, std::uint32_t first) const {
    // Tells a dot that continues a value from one that starts a With member. In `f(1).Name` the
    // `)` ends a value; in `x + .Name` the `+` does not, nor does `And` in `a And .Name`. At the
    // start of the range nothing precedes, so the dot begins a new chain.
    if (i <= first) return false;
    const Token& p = t_[i - 1];
    return (p.kind == TokKind::kName && p.keyword != Kw::kNew && !IsOperatorWord(p.keyword)) ||
           p.kind == TokKind::kNumber || p.kind == TokKind::kString || p.kind == TokKind::kDate || p.Is(')');
  }
  // Words after which a value is still to come. A word missing here would count as a value itself,
  // and a With member behind it would not be read as a chain of its own.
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
    // Brackets turn any word into a plain name, so `[Next]` is not reserved.
    if (k.kind != TokKind::kName || k.bracketed) return false;
    switch (k.keyword) {
      // The words listed are keywords in some statements and ordinary names elsewhere, such as
      // `Text` or `Width`. Any keyword not listed is reserved, so one newly added to the keyword
      // table is skipped in expressions until it gets a case here.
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
    const std::uint32_t first = i;
    while (i < end) {
      const Token& k = t_[i];
      // Holds only within file statements. Elsewhere `Len(s)` and `Input(n, f)` go on to Chain
      // like other function names.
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
        // `Is Nothing` arrives here: Nothing is reserved, so no type is read and the next turn
        // steps over it.
        ++i;
        continue;
      }
      if (k.Is(Kw::kAddressOf)) {
        // AddressOf Proc: the procedure is named, not called.
        if (i + 1 < end && t_[i + 1].kind == TokKind::kName && !Reserved(t_[i + 1])) {
          UsedName(t_[i + 1].text);
          // Passing true for `callStatement` keeps an unknown procedure name from being declared
          // as an implicit variable.
          Emit(t_[i + 1], Simple(t_[i + 1], false, true), Use::kRead);
          i += 2;
          continue;
        }
        ++i;
        continue;
      }
      if (k.Is(Kw::kMe) || (k.kind == TokKind::kName && !Reserved(k)) ||
          ((k.Is('.') || k.Is('!')) && !ValueEnds(i, first) && i + 1 < end && t_[i + 1].kind == TokKind::kName)) {
        i = Chain(i, end, ChainRole::kValue, nullptr);
        continue;
      }
      // Operators, literals, reserved words and grouping parentheses bind nothing. What stands
      // inside the parentheses is read by this same loop.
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
      // When the qualifier is found, the second name is looked up inside it; when it is not, both
      // names are taken to come from an outside library.
      if (lib.id.Valid()) {
        Emit(first, lib, Use::kType);
        const TypeRef base = TypeOf(lib.id);
        TypeRef scopeRef = base;
        // In a type position a component's name stands for its scope and not for an instance, and
        // MemberType searches only module and project scopes.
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
    // Built-in types get no reference, although the name has already been counted as used.
    if (IsBuiltinType(Fold(first.text)) || first.Is(Kw::kObject) || Same(first.text, "Variant")) return i + 1;
    Lookup l = Simple(first, true, false);
    if (l.id.Valid()) {
      const Declaration& d = D(l.id);
      // Simple may stop at something that is no type, for example a property `Customer` that hides
      // the class `Customer`. The name is then resolved once more as a type.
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
    // Index 0 is the component's own declaration, so the reference points at the class or form
    // itself.
    if (t.kind == TypeRef::kComponent) return Found(DeclId{t.comp, 0});
    if (t.kind == TypeRef::kUdt) return Found(DeclId{t.comp, t.index});
    return l;
  }

  Lookup MemberType(const TypeRef& scope, const Token& tok) {
    const std::string folded = Fold(tok.text);
    if (scope.kind == TypeRef::kModule) {
      // User-defined types are admitted here, unlike in Member, because `Module.Name` stands in a
      // type position.
      if (auto id = InModuleScope(scope.comp, folded, scope.comp == ci_, true)) return Found(*id);
    }
    if (scope.kind == TypeRef::kProject) {
      const ProjState& p = b_.Proj(scope.index);
      if (auto id = FromTier(scope.index == c_.project ? p.global : p.exported, folded)) return Found(*id);
    }
    Lookup l;
    l.reason = Unbound::kUnknownName;
    return l;
  }

  // Says what the last name of a chain is for. The two target roles make it a write, and
  // kSetTarget also asks for the Set accessor. kCallStatement makes it a call and changes how a
  // dot after a blank is read. kValue and kWithHead are treated alike.
  enum class ChainRole { kValue, kAssignTarget, kSetTarget, kCallStatement, kWithHead };

  /// A chain at i: [.]name [(args)] {.name [(args)]}; returns the index after it. `result`
  /// gets what the chain's value is.
  std::uint32_t Chain(std::uint32_t i, std::uint32_t end, ChainRole role, TypeRef* result) {
    // `cur` is the type of the value read so far and `curDecl` the declaration that gave it. The
    // latter is cleared after an argument list, so that a second list, as in `f(1)(2)`, is not
    // matched against the parameters of `f`.
    TypeRef cur;
    DeclId curDecl;
    const bool target = role == ChainRole::kAssignTarget || role == ChainRole::kSetTarget;
    // In a call statement a dot after a blank on the same line starts the first argument
    // (a With block's member: Debug.Print .Name, col.Add .Item), not a member of the chain.
    auto argumentDot = [&](std::uint32_t j) {
      // In `Debug.Print .Name` the first dot is joined and stays in the chain, while the second
      // starts the argument. The lines are compared because the first token of a continued line is
      // not joined either, yet there the dot goes on with the chain.
      return role == ChainRole::kCallStatement && t_[j].Is('.') && !t_[j].joined && j > 0 && t_[j - 1].line == t_[j].line;
    };
    auto finalUse = [&](std::uint32_t at) {
      // Whether the name at `at` is the chain's last: nothing but an argument list follows.
      std::uint32_t j = at + 1;
      if (j < end && t_[j].Is('(')) j = MatchParen(j, end);
      // In `a.b(1).c` the name `b` is not the last, since `.c` follows its arguments.
      return !(j < end && (t_[j].Is('.') || t_[j].Is('!')) && !argumentDot(j) && j + 1 < end &&
               t_[j + 1].kind == TokKind::kName);
    };
    auto useFor = [&](DeclId id, bool last) {
      // Only the last name is written: in `a.b = 1`, `b` is the target and `a` is merely read or
      // called.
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
          // Inside Property Get P the assignment `P = 1` sets the result. It must bind to this
          // Get, because Accessor would pick the Let for a write.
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
          // With arguments the name stays a call, which is recursion.
          use = last && target ? Use::kWrite : Use::kRead;
        }
      }
      Emit(t_[at], found, use);
      curDecl = found.id;
      // A name that was not found leaves an unbound type with its reason, which Member then hands
      // on to the names behind it.
      cur = found.id.Valid() ? TypeOf(found.id) : TypeRef{TypeRef::kUnbound, -1, -1, false, found.reason};
      if (found.id.Valid() && found.id.component >= 0) {
        const Declaration& d = D(found.id);
        // The name of a standard module opens its scope; that of a form or class stands for an
        // instance. Member accepts both, but ControlOf works only on the second.
        if (d.kind == DeclKind::kComponent) {
          const int type = b_.symbols.components[static_cast<size_t>(found.id.component)].type;
          cur.kind = type == vbide::kStdModule ? TypeRef::kModule : TypeRef::kComponent;
          cur.comp = found.id.component;
        }
      }
    };
    if (t_[i].Is('.') || t_[i].Is('!')) {
      const bool bang = t_[i].Is('!');
      // A leading dot or bang refers to the innermost open With.
      cur = with_.empty() ? TypeRef{} : with_.back();
      ++i;
      UsedName(t_[i].text);
      if (bang && ControlOf(cur, t_[i]).Valid()) {
        bindName(i, Found(ControlOf(cur, t_[i])));  // With Me: !Control
      } else if (bang) {
        cur = TypeRef{TypeRef::kLate};
      } else {
        bindName(i, Member(cur, t_[i]));
      }
      ++i;
    } else if (t_[i].Is(Kw::kMe)) {
      // Me gives a type but no reference of its own, and only in components that can have
      // instances.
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
      // Only a head that is also the last name is a procedure call. In `obj.Run x` the head is an
      // object, so an undeclared `obj` still becomes an implicit variable; in `Foo x` the unknown
      // `Foo` does not.
      bindName(i, Simple(t_[i], false, role == ChainRole::kCallStatement && last));
      ++i;
    }
    // Each turn takes one argument list or one further member, so lists and members may alternate
    // freely.
    for (;;) {
      if (i < end && t_[i].Is('(')) {
        const std::uint32_t close = MatchParen(i, end);
        // If the line ends right after the `(`, `close` is `i + 1` and the range would end before
        // it starts; the clamp makes it empty.
        Args(i + 1, close - 1 < i + 1 ? i + 1 : close - 1, curDecl);
        // The arguments need `curDecl` for their named ones, so it is cleared only after both
        // calls.
        cur = Applied(curDecl, cur);
        curDecl = DeclId{};
        i = close;
        continue;
      }
      if (i + 1 < end && (t_[i].Is('.') || t_[i].Is('!')) && !argumentDot(i) && t_[i + 1].kind == TokKind::kName) {
        const bool bang = t_[i].Is('!');
        UsedName(t_[i + 1].text);
        if (bang && ControlOf(cur, t_[i + 1]).Valid()) {
          // Form!Control: the control of that name (its Controls collection by name).
          bindName(i + 1, Found(ControlOf(cur, t_[i + 1])));
        } else if (bang) {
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
    // For the seven tokens of `( a ( b ) c )` with `i` at the first, the depth returns to 0 at
    // index 6 and the result is 7. Without a match the result is `end`.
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
    // A nested list runs through ArgList, Expr and Chain back into Args, so the recursion is as
    // deep as the parentheses in the source.
    ++nesting_;
    ArgList(i, end, callee);
    --nesting_;
  }
  // One limit for argument lists and one-line Ifs, which share the counter `nesting_`.
  static constexpr int kMaxNesting = 200;

  void ArgList(std::uint32_t i, std::uint32_t end, DeclId callee) {
    std::uint32_t start = i;
    int depth = 0;
    // `j` runs up to `end` itself to close the last argument, and no token is read there. In `a,
    // f(b, c)` the second comma has depth 1, so there are two arguments. An omitted one, as in
    // `Foo , 2`, gives Expr an empty range.
    for (std::uint32_t j = i; j <= end; ++j) {
      if (j < end && t_[j].Is('(')) ++depth;
      if (j < end && t_[j].Is(')')) --depth;
      if (j == end || (depth == 0 && t_[j].Is(','))) {
        std::uint32_t a = start;
        // The name before `:=` belongs to the callee, so it must be taken off before Expr would
        // look it up as a variable here.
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
    // Parameters are indexes into the callee's own component, which may be another one than the
    // one being bound. A name that matches none gets no reference but is still counted as used.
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
    // Finds the token that introduces the name. In `Private Property Get Count() As Long` this is
    // Get at index 2, so the name is at 3.
    for (std::uint32_t k = st.first; k < st.end; ++k) {
      if (t_[k].Is(Kw::kSub) || t_[k].Is(Kw::kFunction) || t_[k].Is(Kw::kGet) || t_[k].Is(Kw::kLet) ||
          (t_[k].Is(Kw::kSet) && k > st.first && t_[k - 1].Is(Kw::kProperty))) {
        nameAt = k + 1;
        break;
      }
    }
    // Starting behind the name lets the parameter list's `(` raise the depth that TypesAndDefaults
    // uses to find where a default ends.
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
            // Only the one token after `*` is read as the length.
            Expr(i + 1, i + 2);
            i += 2;
          }
          continue;
        }
        // A reserved type word such as Integer names nothing in the group, so the scan simply goes
        // on from it.
        i = j;
        continue;
      }
      if (k.Is('=')) {
        // To the next top-level ',' or the end.
        std::uint32_t j = i + 1;
        int d2 = 0;
        // A default ends at a comma or at the `)` of the parameter list. In `Optional n = (A + B),
        // m` the inner `)` is met with `d2` at 1 and does not end it. The token that does is left
        // for the outer loop, which needs a closing `)` to lower `depth`.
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
        // Only a comma outside parentheses starts the next declarator.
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
          // The declared name is counted as used but gets no reference, since it is the
          // declaration itself.
          UsedName(k.text);
          ++i;
        }
        if (i < end && t_[i].Is('(')) {
          const std::uint32_t close = MatchParen(i, end);
          // Bounds such as `1 To N` are ordinary expressions; Expr steps over To.
          Expr(i + 1, close - 1);
          i = close;
        }
        continue;
      }
      if (k.Is(Kw::kAs) || k.Is('=')) {
        std::uint32_t j = i;
        // Each declarator's As part or value is cut off at its own comma, so that in `Dim a As
        // Foo, b(N)` the name `b` is again read as a declarator.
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
    // Follows the first steps of Simple but leaves out its library names and its Option Explicit
    // test, because ReDim itself declares a name that neither the procedure, the module nor the
    // project has.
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
      const ProjState& project = b_.Proj(c_.project);
      if (auto id = FromTier(project.global, folded)) { found = Found(*id); known = true; }
    }
    if (known) {
      Emit(name, found, Use::kWrite);
      return;
    }
    // Outside a procedure there is no parent for a new local, so the name is recorded as an
    // unresolved write.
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
      // The search stops at a comma, so an As that belongs to the next array is not taken.
      if (t_[j].Is(Kw::kAs)) {
        d.type = std::string(t_[j + 1].text);
        break;
      }
    }
    TypeRef t = b_.ResolveTypeText(ci_, d.type);
    // The flag lets Applied turn `a(1)` into one element. A newly declared array gets no reference
    // at this place, unlike an implicit variable made by Simple.
    t.array = true;
    Add(std::move(d), t);
  }

  /// Lines inside Type ... End Type and Enum ... End Enum.
  void BlockLine(const Statement& st, bool isEnum) {
    if (isEnum) {
      for (std::uint32_t k = st.first; k < st.end; ++k) {
        // In `Red = First + 1` only the part after the `=` can use other names.
        if (t_[k].Is('=')) {
          Expr(k + 1, st.end);
          break;
        }
      }
      return;
    }
    // Fields have the form of variable declarations, so their array bounds and types are read the
    // same way.
    Declarators(st.first, st.end, false);
  }

  /// A procedure whose name is Object_Event or Interface_Member.
  void Handler(const Token& name, std::int32_t procDecl) {
    const std::string_view text = name.text;
    // This reference stays good throughout, since nothing here adds to `cs_.declarations`.
    Declaration& proc = cs_.declarations[static_cast<size_t>(procDecl)];
    // Object names may contain underscores, so each split is tried from left to right:
    // `cmd_OK_Click` is tried as `cmd` and `OK_Click`, then as `cmd_OK` and `Click`. The first
    // split whose prefix is known ends the search.
    for (size_t u = text.find('_'); u != std::string_view::npos && u + 1 < text.size(); u = text.find('_', u + 1)) {
      const std::string_view prefix = text.substr(0, u);
      const std::string_view suffix = text.substr(u + 1);
      // Both halves count as used for every split tried, also when no object matches.
      UsedName(prefix);
      UsedName(suffix);
      Token prefixTok = name;
      prefixTok.text = prefix;
      prefixTok.length = static_cast<std::int32_t>(host::CountChars(prefix));
      Token suffixTok = name;
      suffixTok.text = suffix;
      // Columns count characters. With `cmd_OK_Click` at column 13 the prefix has 6, so `Click`
      // starts at 13 + 6 + 1 = 20.
      suffixTok.column = name.column + prefixTok.length + 1;
      suffixTok.length = static_cast<std::int32_t>(host::CountChars(suffix));
      // Implements: I_Member.
      for (size_t k = 0; k < c_.implementsNames.size(); ++k) {
        // An interface without a component of the group has -1, and its prefix is then recorded as
        // coming from outside.
        const int iface = k < c_.implementsComps.size() ? c_.implementsComps[k] : -1;
        if (!Same(c_.implementsNames[k].first, prefix)) continue;
        if (iface < 0) {
          Lookup out;
          out.reason = Unbound::kOutsideLibrary;
          Emit(prefixTok, out, Use::kHandler);
          return;
        }
        // The link to the interface is set before the member is looked up, so it remains when the
        // member is not found.
        proc.handles = DeclId{iface, 0};
        Emit(prefixTok, Found(proc.handles), Use::kHandler);
        if (auto m = InModuleScope(iface, Fold(suffix), false, false)) {
          DeclId member = *m;
          if (D(member).property.Valid()) {
            // A Get implements the interface's Get, while Let and Set implement its writing side;
            // the last argument of Accessor tells those two apart.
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
      // The prefix must suit the kind of component: `Form` means its own events only in a form.
      // Elsewhere the loop finds nothing, and a control or variable with that name is tried next.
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
            // The handler is linked to the component, but no reference is emitted because the
            // prefix names no declaration in the code.
            proc.handles = DeclId{ci_, 0};
            return;
          }
        }
      }
      // A control, a control array or a WithEvents variable of the module.
      if (auto id = InModuleScope(ci_, Fold(prefix), true, false)) {
        const Declaration& d = cs_.declarations[static_cast<size_t>(id->index)];
        // Other declarations with the prefix's name raise no events, so the search goes on with
        // the next underscore.
        if (d.kind == DeclKind::kControl || (d.kind == DeclKind::kVariable && d.withEvents)) {
          proc.handles = *id;
          Emit(prefixTok, Found(*id), Use::kHandler);
          const TypeRef t = TypeOf(*id);
          if (t.kind == TypeRef::kComponent) {
            const CompState& src = b_.comps[static_cast<size_t>(t.comp)];
            // InModuleScope leaves out events, hence the direct look into the source's names.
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
          // The object is settled even if its event is not known here, as with a control from a
          // library.
          return;
        }
      }
    }
  }

  /// Labels of the procedure: GoTo, GoSub, Resume, On ... GoTo.
  void LabelUse(const Token& tok) {
    // Only labels of the current procedure are searched. Outside one, or without a match, the
    // reference is emitted as an unknown name.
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
    // A label named 0 would have been found above, so only a 0 without a label is passed over.
    if (tok.kind == TokKind::kNumber && !l.id.Valid() && tok.text == "0") return;  // On Error GoTo 0
    UsedName(tok.text);
    Emit(tok, l, Use::kRead);
  }

  void Stmt(std::uint32_t i, std::uint32_t end) {
    if (i >= end) return;
    const Token& k = t_[i];
    // A case that returns has read the whole statement. One that breaks, like the default, leaves
    // it to Assignment, which handles targets and calls without a keyword.
    switch (k.keyword) {
      case Kw::kPublic:
      case Kw::kPrivate:
      case Kw::kGlobal:
      case Kw::kFriend:
      case Kw::kDim:
      case Kw::kStatic:
      case Kw::kConst: {
        std::uint32_t j = i;
        // Modifiers may be combined, as in `Public Const`, so all of them are skipped before
        // deciding what is declared.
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
      // These lines hold settings and letter ranges, not names to bind.
      case Kw::kOption:
      case Kw::kDefBool: case Kw::kDefByte: case Kw::kDefCur: case Kw::kDefDate: case Kw::kDefDbl:
      case Kw::kDefDec: case Kw::kDefInt: case Kw::kDefLng: case Kw::kDefObj: case Kw::kDefSng:
      case Kw::kDefStr: case Kw::kDefVar:
        return;
      case Kw::kEnd:
        // The other End statements need nothing here. The test for an empty stack covers an End
        // With that has no With.
        if (i + 1 < end && t_[i + 1].Is(Kw::kWith) && !with_.empty()) with_.pop_back();
        return;
      case Kw::kWith: {
        TypeRef t;
        if (i + 1 < end) {
          std::uint32_t j = i + 1;
          if (t_[j].Is(Kw::kNew)) {
            TypeName(j + 1, end);
            // TypeName records the reference but returns no type, so the type of the new object is
            // resolved separately.
            t = b_.ResolveTypeText(ci_, t_[j + 1].text);
          } else if (t_[j].Is(Kw::kMe) || t_[j].Is('.') || (t_[j].kind == TokKind::kName && !Reserved(t_[j]))) {
            j = Chain(j, end, ChainRole::kWithHead, &t);
            Expr(j, end);
          } else {
            Expr(j, end);
            t = TypeRef{TypeRef::kLate};
          }
        }
        // An entry is pushed even when no object could be read, so that the matching End With
        // removes this one and not an outer block's.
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
          // Looks into the component's names directly because InModuleScope leaves out events.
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
            // With the event as callee, named arguments bind to the event's parameters.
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
        // In `Resume Next` the word is no label, and a bare Resume has none.
        if (i + 1 < end && !t_[i + 1].Is(Kw::kNext)) LabelUse(t_[i + 1]);
        return;
      case Kw::kOn: {
        // On Error GoTo L / Resume Next; On x GoTo a, b; On x GoSub a, b.
        std::uint32_t j = i + 1;
        if (j < end && t_[j].Is(Kw::kError)) {
          ++j;
          if (j + 1 < end && t_[j].Is(Kw::kGoTo)) LabelUse(t_[j + 1]);
          // `On Error Resume Next` ends here too, without a label.
          return;
        }
        std::uint32_t go = j;
        while (go < end && !t_[go].Is(Kw::kGoTo) && !t_[go].Is(Kw::kGoSub)) ++go;
        Expr(j, go);
        // In `On n GoTo a, b` each token after GoTo except the commas is a label.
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
        // In a block If nothing follows Then, and its body comes as statements of its own.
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
        // The loop variable is written, so it is read as an assignment target. The chain is
        // bounded by `eq` and cannot run into the start value.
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
        // LSet and RSet have the form of an assignment, so their left side has to be bound as a
        // write.
        if (k.keyword == Kw::kLSet || k.keyword == Kw::kRSet) {
          Assignment(i + 1, end, false);
          return;
        }
        fileWords_ = k.keyword == Kw::kOpen || k.keyword == Kw::kLine || k.keyword == Kw::kClose ||
                     k.keyword == Kw::kGet || k.keyword == Kw::kPut || k.keyword == Kw::kSeek ||
                     k.keyword == Kw::kLock || k.keyword == Kw::kUnlock || k.keyword == Kw::kWrite ||
                     k.keyword == Kw::kPrint;
        Expr(i + 1, end);
        // Must be reset, or the next statement would skip words such as Len instead of binding
        // them.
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
        // Here the word is an ordinary name: `Name = x` goes on to Assignment and writes the
        // property.
        break;
      default:
        break;
    }
    Assignment(i, end, false);
  }

  /// The statements after Then or Else of a one-line If (split at Else).
  void InlineStatements(std::uint32_t i, std::uint32_t end) {
    if (nesting_ >= kMaxNesting) return;
    // One-line Ifs can be nested within each other, and each level comes back here through Stmt.
    ++nesting_;
    InlineList(i, end);
    --nesting_;
  }

  void InlineList(std::uint32_t i, std::uint32_t end) {
    int depth = 0;
    for (std::uint32_t j = i; j < end; ++j) {
      if (t_[j].Is('(')) ++depth;
      if (t_[j].Is(')')) --depth;
      // `x = 1 Else y = 2` is split into `x = 1` and `Else y = 2`; the second part returns through
      // the Else case of Stmt. Which If an Else belongs to does not matter, since both sides are
      // bound in any case.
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
    // A statement that cannot start a chain has no target or callee, but the names in it are still
    // bound.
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
        // An `=` inside parentheses, as in `a(i = 1) = 2`, is a comparison within an argument, so
        // only one at depth 0 divides target from value.
        if (depth == 0 && t_[j].Is('=')) {
          eq = j;
          break;
        }
      }
    }
    if (eq < end) {
      // `eq` is passed as the end so that the target's chain cannot reach into the value.
      const std::uint32_t after = Chain(i, eq, set ? ChainRole::kSetTarget : ChainRole::kAssignTarget, nullptr);
      Expr(after, eq);
      Expr(eq + 1, end);
      return;
    }
    const std::uint32_t after = Chain(i, end, ChainRole::kCallStatement, nullptr);
    // A call statement's arguments without parentheses; named ones bind to the parameters.
    if (!cs_.references.empty()) {
      // Chain returns no callee, so it is read from the reference emitted last: after `Foo` in
      // `Foo b:=2` that is the call of Foo, and `b` binds to its parameter.
      const Reference& last = cs_.references.back();
      if (last.use == Use::kCall && last.declaration.Valid()) {
        Args(after, end, last.declaration);
        return;
      }
    }
    // Without a known callee the values are still read, and named arguments are only counted as
    // used.
    Args(after, end, DeclId{});
  }

  Binder::Impl& b_;
  int ci_;
  CompState& c_;
  ComponentSymbols& cs_;
  const std::vector<Token>& t_;
  const LogicalModule& lm_;
  // Null at module level, where no locals exist and no implicit variable may be made.
  const ProcInfo* proc_ = nullptr;
  // One type for each open With, the innermost last.
  std::vector<TypeRef> with_;
  // Indexes of the current procedure's implicit variables, numbered as D expects them and not as
  // positions in `pending`.
  std::vector<std::int32_t> extraLocals_;
  std::vector<std::uint64_t> used_;
  // True only while Stmt reads a file statement.
  bool fileWords_ = false;
  int nesting_ = 0;  // inside a file statement (Open, Line Input, ...): its words are no names
};

}  // namespace

void Binder::Impl::BindComponent(int ci) {
  CompState& c = comps.Edit(static_cast<size_t>(ci));
  ComponentSymbols& cs = symbols.components.Edit(static_cast<size_t>(ci));
  // Makes a repeated run start afresh: what lies beyond the first pass's declarations is cut off,
  // in both lists alike, before the statements are read again.
  cs.declarations.resize(static_cast<size_t>(c.pass1Count));
  c.types.resize(static_cast<size_t>(c.pass1Count));
  for (Declaration& d : cs.declarations) {
    // Handler only sets these links and never clears them, so one left from an earlier run would
    // stay after its object is gone.
    d.handles = DeclId{};
    d.handlesMember = DeclId{};
  }
  cs.references.clear();
  c.pending.clear();
  c.pendingTypes.clear();
  if (c.input.code == nullptr) {
    // Without code there are no uses, and the references were already cleared above.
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
    // The text of a type does not tell whether the variable is an array, so the flag is taken from
    // the declaration.
    t.array = d.isArray;
    c.types[k] = t;
  }
  LogicalModule lm;
  ReadLogicalLines(*c.input.code, constants[static_cast<size_t>(c.project)], lm);
  // The procedures' `firstStmt` and `endStmt` index the statements read here, so they must have
  // been computed from the same code and constants.
  StatementBinder(*this, ci, lm).Run();
  cs.references.shrink_to_fit();
}

}  // namespace binder
