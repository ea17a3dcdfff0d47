// Reading what each component declares (its header, attributes and code), the project's
// names put together, and the types as written resolved.

#include <algorithm>
#include <optional>

#include "binder/binder_impl.h"
#include "host/text_chars.h"

namespace binder {

// Turns a component's attributes, designer header and code into one flat list of declarations,
// merges the names of all components into tables per project, and resolves types as written
// against those tables. ReadComponent runs the three readers in a fixed order, because ReadHeader
// makes declaration 0, the component itself, which later steps rely on. BuildProjects needs the
// finished declarations, and ResolveTypeText needs its tables. Declarations refer to each other by
// index: the component, its controls and module-level members come first, and parameters, locals
// and labels follow from moduleLevel on.
void Binder::Impl::ReadAttributes(int ci) {
  CompState& c = comps.Edit(static_cast<size_t>(ci));
  ComponentSymbols& cs = symbols.components.Edit(static_cast<size_t>(ci));
  c.attributeAfter.clear();
  for (const ComponentInput::Attribute& a : c.input.attributes) {
    // Recorded before the text is parsed, so a line without '=' still counts among the attribute
    // lines.
    c.attributeAfter.push_back(a.afterCodeLine);
    // Attribute NAME = VALUE: VB_PredeclaredId, VB_GlobalNameSpace, Member.VB_UserMemId.
    std::string_view s = a.text;
    const size_t eq = s.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = s.substr(0, eq);
    std::string_view value = s.substr(eq + 1);
    // The word is cut off only when something follows it, so both "Attribute VB_Exposed" and a
    // bare "VB_Exposed" end up as the same key.
    if (key.size() > 9 && Same(key.substr(0, 9), "Attribute")) key.remove_prefix(9);
    while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.remove_prefix(1);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    // Only the first four characters count, so text after True does no harm, and any other value
    // reads as false.
    const bool isTrue = value.size() >= 4 && Same(value.substr(0, 4), "True");
    if (Same(key, "VB_PredeclaredId")) cs.predeclared = cs.predeclared || isTrue;
    if (Same(key, "VB_GlobalNameSpace")) cs.globalNameSpace = isTrue;
    if (Same(key, "VB_Exposed")) c.exposed = cs.exposed = isTrue;
    const size_t dot = key.find('.');
    // A member attribute has the member before the dot: Value.VB_UserMemId = 0 makes "value" the
    // default member. Other numbers, such as -4, are passed over.
    if (dot != std::string_view::npos && Same(key.substr(dot + 1), "VB_UserMemId") &&
        (value == "0" || value.substr(0, 1) == "0")) {
      c.defaultMember = Fold(key.substr(0, dot));
    }
  }
  std::sort(c.attributeAfter.begin(), c.attributeAfter.end());
}

// Adds the component as declaration 0 and then one declaration for each control name in the
// designer header. The header is scanned line by line, with the open Begin blocks on a stack, so
// that an End or an Index line is applied to the innermost block. The declaration list must be
// empty on entry, since index 0 is taken to be the component.
void Binder::Impl::ReadHeader(int ci) {
  CompState& c = comps.Edit(static_cast<size_t>(ci));
  ComponentSymbols& cs = symbols.components.Edit(static_cast<size_t>(ci));
  // The component itself.
  Declaration self;
  self.name = cs.name;
  self.kind = DeclKind::kComponent;
  self.scope = Scope::kProject;
  for (const ComponentInput::Attribute& a : c.input.attributes) {
    const size_t q = a.text.find('"');
    if (a.text.find("VB_Name") != std::string::npos && q != std::string::npos) {
      self.place.fileLine = a.fileLine;
      // The count covers what stands before the quote, so 1 more is the quote's column and 2 more
      // the name's. In Attribute VB_Name = "Form1" 20 characters precede the quote and the name
      // starts in column 22.
      self.place.column = static_cast<std::int32_t>(host::CountChars(std::string_view(a.text).substr(0, q))) + 2;
      break;
    }
  }
  self.extentStart = Place{0, 1, 1};
  cs.declarations.push_back(self);
  // Runs after ReadAttributes, so for a designer the component type overrides what
  // VB_PredeclaredId said.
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
    // Takes \r\n as one line end but also a lone \r or \n, which keeps fileLine right for each of
    // these styles.
    if (pos < h.size() && h[pos] == '\r') ++pos;
    if (pos < h.size() && h[pos] == '\n') ++pos;
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::string_view rest = line.substr(i);
    // Matches a whole word at the start of the line, whatever its case. Without the test of the
    // next character, "Begin" would also match "BeginProperty".
    auto word = [&](std::string_view w) {
      return rest.size() >= w.size() && Same(rest.substr(0, w.size()), w) &&
             (rest.size() == w.size() || rest[w.size()] == ' ' || rest[w.size()] == '\t');
    };
    if (word("BeginProperty")) {
      // Property blocks can nest, hence a count. Lines inside them are skipped, so an Index or
      // Begin there is not taken for one of the control's own.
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
      if (depth == 1 && name.empty()) {
        open.push_back(-1);  // a class's BEGIN ... END of its properties: VB_Name places it
        continue;
      }
      if (depth == 1) {
        cs.declarations[0].place.fileLine = fileLine;
        // Counts characters and not bytes, indentation included: in an unindented "Begin VB.Form
        // Form1" 14 characters precede the name, which gives column 15. This place replaces the
        // one found through VB_Name.
        cs.declarations[0].place.column =
            static_cast<std::int32_t>(host::CountChars(line.substr(0, i + nameStart))) + 1;
        cs.declarations[0].type = std::string(type);
        open.push_back(0);
        continue;
      }
      if (name.empty()) {
        // A nameless block declares nothing but still takes a stack entry, so that its End does
        // not close the block around it.
        open.push_back(-1);
        continue;
      }
      // A second block of one name is another element of a control array.
      std::int32_t existing = -1;
      // Starts at 1 to pass over the component, which may have the same name as a control.
      for (size_t k = 1; k < cs.declarations.size(); ++k) {
        if (cs.declarations[k].kind == DeclKind::kControl && Same(cs.declarations[k].name, name)) {
          existing = static_cast<std::int32_t>(k);
          break;
        }
      }
      if (existing >= 0) {
        cs.declarations[static_cast<size_t>(existing)].controlArray = true;
        // The element shares the first one's declaration, which keeps its first place. When this
        // block ends, extentEnd moves on to here, so the extent reaches to the last element's End.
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
      // The size before the push is the index the new declaration is about to get.
      open.push_back(static_cast<std::int32_t>(cs.declarations.size()));
      cs.declarations.push_back(std::move(d));
      continue;
    }
    if (word("End") || rest == "End") {
      if (!open.empty()) {
        const std::int32_t k = open.back();
        open.pop_back();
        // Leaves out the form (0) and nameless blocks (-1). The end of the component's own extent
        // comes from its code, in ReadComponent.
        if (k > 0) cs.declarations[static_cast<size_t>(k)].extentEnd = Place{0, static_cast<std::int32_t>(line.size()) + 1, fileLine};
      }
      if (depth > 0) --depth;
      continue;
    }
    // Only lines directly inside a control's block count; the form's own properties are at depth
    // 1.
    if (depth >= 2 && !open.empty() && open.back() > 0) {
      // Index = n makes the control an element of a control array.
      size_t p = 0;
      while (p < rest.size() && rest[p] != ' ' && rest[p] != '\t' && rest[p] != '=') ++p;
      // A control with an Index is an array element even if it is the only one of its name, a case
      // the search for a second block cannot find.
      if (Same(rest.substr(0, p), "Index")) cs.declarations[static_cast<size_t>(open.back())].controlArray = true;
    }
  }
}

// Goes through the statements once, with two pieces of state: the open procedure and the open Type
// or Enum. Module-level declarations are appended behind those ReadHeader left. Parameters, locals
// and labels wait in a separate list, because their final index depends on how many module-level
// declarations there will be; until the end, their indices are positions in that list.
void Binder::Impl::ReadDeclarations(int ci, const LogicalModule& lm) {
  CompState& c = comps.Edit(static_cast<size_t>(ci));
  ComponentSymbols& cs = symbols.components.Edit(static_cast<size_t>(ci));
  const std::vector<Token>& t = lm.tokens;
  std::vector<Declaration> locals;  // numbered after the module's own, fixed up at the end
  c.procs.clear();
  c.implementsNames.clear();
  c.optionExplicit = lm.optionExplicit;
  cs.optionExplicit = lm.optionExplicit;
  // An index into cs.declarations, while procInfo is one into c.procs and has meaning only while
  // proc >= 0.
  std::int32_t proc = -1;
  size_t procInfo = 0;
  std::int32_t block = -1;  // an open Type or Enum
  bool blockIsEnum = false;

  // Gives back an index and no reference, since a later push may move the whole vector.
  auto modulePush = [&](Declaration d) {
    cs.declarations.push_back(std::move(d));
    return static_cast<std::int32_t>(cs.declarations.size() - 1);
  };
  auto localPush = [&](Declaration d) {
    locals.push_back(std::move(d));
    c.procs[procInfo].locals.push_back(static_cast<std::int32_t>(locals.size() - 1));
    return static_cast<std::int32_t>(locals.size() - 1);
  };
  // Covers the whole statement, so in Dim a, b both variables have the same extent and only their
  // places differ.
  auto extent = [&](Declaration& d, const Statement& st) {
    d.extentStart = PlaceOf(c, t[st.first]);
    d.extentEnd = PlaceOf(c, st.endLine, st.endColumn);
  };

  for (std::uint32_t si = 0; si < lm.statements.size(); ++si) {
    const Statement& st = lm.statements[si];
    const bool inactive = st.inactive;
    if (st.label) {
      // A label outside a procedure has no scope to belong to and is dropped.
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
      // An End of whatever kind closes the block; the word behind it is not looked at.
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
      // Members take the scope of their block, so those of a Private Enum are private too.
      d.scope = cs.declarations[static_cast<size_t>(block)].scope;
      d.place = PlaceOf(c, *name);
      extent(d, st);
      d.inactive = inactive;
      d.parent = DeclId{ci, block};
      // The type character is only a first answer, which an As clause further on replaces. The
      // same holds for parameters, functions and variables below.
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
    // The second word is needed because End alone is a statement that may stand within a procedure
    // and does not close it.
    if (first.Is(Kw::kEnd) && proc >= 0 &&
        (p.Peek(1).Is(Kw::kSub) || p.Peek(1).Is(Kw::kFunction) || p.Peek(1).Is(Kw::kProperty))) {
      cs.declarations[static_cast<size_t>(proc)].extentEnd = PlaceOf(c, st.endLine, st.endColumn);
      // One past the End statement, so the procedure covers the statements from firstStmt up to
      // but not including endStmt.
      c.procs[procInfo].endStmt = si + 1;
      proc = -1;
      continue;
    }
    if (first.Is(Kw::kImplements) && proc < 0) {
      // Implements [Lib.]Name: the last name.
      for (std::uint32_t k = st.first + 1; k < st.end; ++k) {
        // The first condition also accepts the qualifier before a dot, but only a name that is the
        // statement's last token is recorded. Implements Lib.IShape gives IShape.
        if (t[k].kind == TokKind::kName && (k + 1 == st.end || t[k + 1].Is('.'))) {
          if (k + 1 == st.end && !inactive) c.implementsNames.emplace_back(std::string(t[k].text), PlaceOf(c, t[k]));
        }
      }
      continue;
    }
    bool sawPublic = false, sawPrivate = false, sawFriend = false, isStatic = false, isDim = false;
    // Takes the words in whatever order they come, so Private Static Sub and Static Private Sub
    // read alike.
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
    // Stays on the first token after the modifiers while the parser moves on, so the later tests
    // of kw still see the word the statement began with.
    const Token& kw = p.Peek();
    DeclKind procKind = DeclKind::kSub;
    bool isProc = false;
    if (kw.Is(Kw::kSub)) { isProc = true; procKind = DeclKind::kSub; p.Take(Kw::kSub); }
    else if (kw.Is(Kw::kFunction)) { isProc = true; procKind = DeclKind::kFunction; p.Take(Kw::kFunction); }
    else if (kw.Is(Kw::kProperty) && (p.Peek(1).Is(Kw::kGet) || p.Peek(1).Is(Kw::kLet) || p.Peek(1).Is(Kw::kSet))) {
      isProc = true;
      procKind = p.Peek(1).Is(Kw::kGet) ? DeclKind::kPropertyGet : p.Peek(1).Is(Kw::kLet) ? DeclKind::kPropertyLet : DeclKind::kPropertySet;
      p.Take(Kw::kProperty);
      // Steps over Get, Let or Set, so that the next name taken is the property's own.
      p.TakeName();
    }
    const bool isDeclare = kw.Is(Kw::kDeclare);
    const bool isEvent = kw.Is(Kw::kEvent) && proc < 0;
    // Reads a parameter list without storing it, because the owner has no index yet. With no
    // opening parenthesis the list is empty.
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
          // ByRef is what a parameter is without a word, so it leaves no mark: byVal just stays
          // false.
          if (p.Take(Kw::kByRef)) continue;
          if (p.Take(Kw::kParamArray)) { d.paramArray = true; continue; }
          break;
        }
        const Token* name = p.TakeName();
        if (name == nullptr) {
          // Skips what cannot be read as a parameter up to the next comma, so that the ones after
          // it are still declared.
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
        // The last token taken, which is the name, the type or the default value. The extent thus
        // runs from the name to the end of that token: in ByVal n As Long it covers n As Long.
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
      // Without a name nothing is declared and no procedure is opened, so the statements that
      // follow still count as being outside one.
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
      // Read before the owner is pushed, since the return type stands behind the parameters and
      // belongs into the owner's declaration.
      std::vector<Declaration> params = readParams();
      if (p.Take(Kw::kAs)) d.type = p.TypeText();
      const std::int32_t index = modulePush(std::move(d));
      // The reference holds because nothing is pushed to cs.declarations while it is in use; the
      // parameters go to the other list.
      Declaration& owner = cs.declarations[static_cast<size_t>(index)];
      if (HasBody(kind)) {
        // Property accessors of one name are one property.
        if (kind == DeclKind::kPropertyGet || kind == DeclKind::kPropertyLet || kind == DeclKind::kPropertySet) {
          for (std::int32_t k = 1; k < index; ++k) {
            const Declaration& o = cs.declarations[static_cast<size_t>(k)];
            if ((o.kind == DeclKind::kPropertyGet || o.kind == DeclKind::kPropertyLet || o.kind == DeclKind::kPropertySet) &&
                Same(o.name, owner.name)) {
              // All accessors point to the first one, which points to itself. With Get at 5, Let
              // at 6 and Set at 7, Let and Set both find 5 and get property 5.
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
        // Holds until the closing End is met, so a procedure that lacks one reaches to the end of
        // the module.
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
    // Type and Enum open a block only outside procedures and with a name behind them, which is why
    // the name taken below is used without a null check.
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
    // Without a scope word only Const declares anything. An ordinary statement such as x = 1
    // begins with a name and has to be left out here.
    if (!isConst && !(scoped && (p.Peek().kind == TokKind::kName))) continue;
    if (!isConst && (kw.Is(Kw::kOption) || kw.keyword == Kw::kDefInt)) continue;
    // Variables and constants: name[(bounds)] [As [New] type] [= value], ...
    while (!p.AtEnd()) {
      Declaration d;
      d.kind = isConst ? DeclKind::kConstant : DeclKind::kVariable;
      d.inactive = inactive;
      // Static counts only for variables within a procedure.
      d.isStatic = isStatic && proc >= 0;
      if (p.Take(Kw::kWithEvents)) d.withEvents = true;
      const Token* name = p.TakeName();
      // Leaves the loop, since with no name taken the parser might not move on.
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
        // Inside a procedure the declaration is local whichever word introduced it.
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
  // Turns positions in the locals list into final indices. With the component, X and Twice at
  // module level, moduleLevel is 3, so the first local, Twice's parameter n, gets index 3. This
  // has to come before the locals are appended, and moduleLevel must be taken before that too.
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

// Reads one component from scratch, so it can be called again after a change. Attributes come
// first, because the header may override what they say about predeclared, and the code last,
// because its declarations follow the controls.
void Binder::Impl::ReadComponent(int ci) {
  CompState& c = comps.Edit(static_cast<size_t>(ci));
  ComponentSymbols& cs = symbols.components.Edit(static_cast<size_t>(ci));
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
    // Without code there are no locals, so all that the header declared is module level.
    c.moduleLevel = c.pass1Count = static_cast<int>(cs.declarations.size());
  }
  c.names.clear();
  // Starts behind the component and stops before the locals, which are no names of the module.
  // Type fields are left out because they are reached through a value of their type. Names are
  // folded, and one name may have several entries, such as a property's Get and Let.
  for (std::int32_t k = 1; k < c.moduleLevel; ++k) {
    const Declaration& d = cs.declarations[static_cast<size_t>(k)];
    if (d.inactive || d.kind == DeclKind::kTypeField) continue;
    c.names[Fold(d.name)].push_back(k);
  }
}

// Hashes what other components can notice of this one: names, types, kinds, scopes and flags of
// the module-level declarations, its interfaces and its parameters. Places, extents and default
// values are left out, so moving a member down a line keeps the value. Each step multiplies before
// it mixes in the next item, which makes the order of declarations count as well.
std::uint64_t Binder::Impl::Signature(int ci) const {
  const CompState& c = comps[static_cast<size_t>(ci)];
  const ComponentSymbols& cs = symbols.components[static_cast<size_t>(ci)];
  std::uint64_t h = NameHash(std::to_string(c.moduleLevel));
  for (std::int32_t k = 0; k < c.moduleLevel; ++k) {
    const Declaration& d = cs.declarations[static_cast<size_t>(k)];
    h = (h * 31) ^ NameHash(Fold(d.name));
    h = (h * 31) ^ NameHash(Fold(d.type));
    // Each value has its own bits, kind from bit 8, scope from 16 and the three flags at 24, 25
    // and 26, so that a change in one cannot pass for a change in another.
    h = (h * 31) ^ (static_cast<std::uint64_t>(d.kind) << 8 | static_cast<std::uint64_t>(d.scope) << 16 |
                    static_cast<std::uint64_t>(d.inactive) << 24 | static_cast<std::uint64_t>(d.isArray) << 25 |
                    static_cast<std::uint64_t>(d.controlArray) << 26);
  }
  for (const auto& [name, place] : c.implementsNames) h = (h * 31) ^ NameHash(Fold(name));
  h = (h * 31) ^ NameHash(c.defaultMember);
  h = (h * 31) ^ static_cast<std::uint64_t>(c.exposed);
  h = (h * 31) ^ (static_cast<std::uint64_t>(cs.predeclared) | static_cast<std::uint64_t>(cs.globalNameSpace) << 1 |
                  static_cast<std::uint64_t>(cs.type) << 2);
  // Another module's named argument binds to a parameter of a procedure it can call: the
  // parameters' names and numbers count too.
  for (std::int32_t k = 0; k < c.moduleLevel; ++k) {
    const Declaration& d = cs.declarations[static_cast<size_t>(k)];
    // Private procedures cannot be called from other modules, so their parameters do not count.
    if (d.scope == Scope::kPrivate || d.parameters.empty()) continue;
    for (const std::int32_t p : d.parameters) {
      // The number shifts when an earlier procedure gains a local: if Twice gets a Dim k, the
      // parameters of a Scale below it move up by one, and references to them held elsewhere are
      // out of date.
      h = (h * 31) ^ static_cast<std::uint64_t>(p);
      if (p >= 0 && static_cast<size_t>(p) < cs.declarations.size()) h = (h * 31) ^ NameHash(Fold(cs.declarations[static_cast<size_t>(p)].name));
    }
  }
  return h;
}

// Builds the tables of all projects anew from the declarations and carries over only refs. The new
// set is filled apart and put in place at the end, so whoever shares the old one keeps it
// unchanged.
void Binder::Impl::BuildProjects() {
  auto built = std::make_shared<std::vector<ProjState>>(projs ? projs->size() : 0);
  for (size_t p = 0; p < built->size(); ++p) (*built)[p].refs = (*projs)[p].refs;
  std::vector<ProjState>& tiers = *built;
  for (size_t ci = 0; ci < comps.size(); ++ci) {
    const CompState& c = comps[ci];
    const ComponentSymbols& cs = symbols.components[ci];
    ProjState& p = tiers[static_cast<size_t>(c.project)];
    const std::string folded = Fold(cs.name);
    // The first component of a name wins here, while the global table below keeps all of them.
    p.components.emplace(folded, static_cast<int>(ci));
    p.global[folded].push_back(DeclId{static_cast<std::int32_t>(ci), 0});
    if (cs.type != vbide::kStdModule && c.exposed) p.exported[folded].push_back(DeclId{static_cast<std::int32_t>(ci), 0});
    const bool standard = cs.type == vbide::kStdModule;
    // Members can be named without an object if their component is a standard module, predeclared
    // or in the global name space. The members of other classes need an instance, except for the
    // types added further down.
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
      // A Let or Set is passed over when an earlier accessor stands for its property. One that
      // comes first points to itself and is entered.
      if (d.kind == DeclKind::kPropertyLet || d.kind == DeclKind::kPropertySet) {
        if (d.property.Valid() && d.property.index != k) continue;  // one entry per property
      }
      const std::string key = Fold(d.name);
      p.global[key].push_back(DeclId{static_cast<std::int32_t>(ci), k});
      // Friend members are names within the project but do not go out to the projects that refer
      // to it.
      if (cs.globalNameSpace && c.exposed && d.scope == Scope::kPublic) {
        p.exported[key].push_back(DeclId{static_cast<std::int32_t>(ci), k});
      }
    }
  }
  // Public Enums and Types of classes are names of their project too.
  for (size_t ci = 0; ci < comps.size(); ++ci) {
    const CompState& c = comps[ci];
    const ComponentSymbols& cs = symbols.components[ci];
    // The first loop has entered the members of these components already, and a second time would
    // list them twice.
    if (cs.type == vbide::kStdModule || cs.predeclared || cs.globalNameSpace) continue;
    ProjState& p = tiers[static_cast<size_t>(c.project)];
    for (std::int32_t k = 1; k < c.moduleLevel; ++k) {
      const Declaration& d = cs.declarations[static_cast<size_t>(k)];
      if (d.inactive || d.scope != Scope::kPublic) continue;
      if (d.kind != DeclKind::kEnum && d.kind != DeclKind::kEnumMember && d.kind != DeclKind::kType) continue;
      p.global[Fold(d.name)].push_back(DeclId{static_cast<std::int32_t>(ci), k});
      if (c.exposed) p.exported[Fold(d.name)].push_back(DeclId{static_cast<std::int32_t>(ci), k});
    }
  }  projs = std::move(built);
}

// A negative component stands for a project, whose number is then in index. An index beyond the
// types worked out so far gives an empty TypeRef.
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

// Finds what a type as written refers to. A plain name is looked up in the module itself, then in
// its project, then in the referenced projects in the order of refs, and the first hit that is a
// type wins. What is found nowhere counts as belonging to an outside library.
TypeRef Binder::Impl::ResolveTypeText(int ci, std::string_view written) const {
  TypeRef r;
  std::string_view s = written;
  // Cuts off a fixed length: "String * 20" becomes "String" once the trailing blank is gone.
  const size_t star = s.find('*');
  if (star != std::string_view::npos) s = s.substr(0, star);
  const size_t paren = s.find('(');  // a function's array result: String()
  if (paren != std::string_view::npos) s = s.substr(0, paren);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty()) {
    r.kind = TypeRef::kLate;  // Variant
    return r;
  }
  if (s.size() == 1 && std::string_view("%&!#@$^").find(s[0]) != std::string_view::npos) {
    r.kind = TypeRef::kBuiltin;  // a type character (a one-letter name is a type's name)
    return r;
  }
  std::string_view lib, name = s;
  // Splits at the last dot, so in A.B.C the name is C and the qualifier A.B.
  const size_t dot = s.rfind('.');
  if (dot != std::string_view::npos) {
    lib = s.substr(0, dot);
    name = s.substr(dot + 1);
  }
  const std::string folded = Fold(name);
  // Built-in names count only when unqualified; with a qualifier, a type of the same name can
  // still be found in a project or module.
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
  // An empty answer means the name belongs to something that is no type, such as a variable, and
  // the search goes on to the next candidate.
  auto fromDecl = [&](DeclId id) -> std::optional<TypeRef> {
    const Declaration& d = Decl(id);
    TypeRef t;
    if (d.kind == DeclKind::kComponent) {
      const int type = symbols.components[static_cast<size_t>(id.component)].type;
      // A standard module has no instances and so cannot be a variable's type.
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
    const ProjState& p = Proj(project);
    // A project sees all its own global names, but of another project only the exported ones.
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
      // Private types are visible only from within their own module.
      if (!own && d.scope != Scope::kPublic) continue;
      if (auto t = fromDecl(DeclId{comp, k})) return t;
    }
    return std::nullopt;
  };
  if (lib.empty()) {
    if (auto t = inModule(ci, true)) return *t;
    if (auto t = inProject(c.project, true)) return *t;
    for (const int ref : Proj(c.project).refs) {
      if (auto t = inProject(ref, false)) return *t;
    }
    r.kind = TypeRef::kOutside;
    r.reason = Unbound::kOutsideLibrary;
    return r;
  }
  // Lib.Name: a project of the group, or a module of this project.
  for (size_t pi = 0; pi < symbols.projects.size(); ++pi) {
    if (Same(symbols.projects[pi].name, lib)) {
      // If the project lacks the type, the search goes on, since a module may bear the same name
      // as the project.
      if (auto t = inProject(static_cast<int>(pi), static_cast<int>(pi) == c.project)) return *t;
    }
  }
  const auto mod = Proj(c.project).components.find(Fold(lib));
  if (mod != Proj(c.project).components.end()) {
    if (auto t = inModule(mod->second, mod->second == ci)) return *t;
  }
  r.kind = TypeRef::kOutside;
  r.reason = Unbound::kOutsideLibrary;
  return r;
}

// Works the types out into separate vectors and stores them only when they are complete.
void Binder::Impl::ResolveModuleTypes(int ci) {
  std::vector<TypeRef> types;
  std::vector<int> implementsComps;
  ModuleTypes(ci, types, implementsComps);
  CompState& c = comps.Edit(static_cast<size_t>(ci));
  c.types = std::move(types);
  c.implementsComps = std::move(implementsComps);
}

void Binder::Impl::ModuleTypes(int ci, std::vector<TypeRef>& types, std::vector<int>& implementsComps) const {
  const CompState& c = comps[static_cast<size_t>(ci)];
  const ComponentSymbols& cs = symbols.components[static_cast<size_t>(ci)];
  // One entry for each declaration, at the same index, which is what lets TypeOfDecl look a type
  // up by declaration index.
  types.assign(cs.declarations.size(), TypeRef{});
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
        // Here the declaration is the Enum's own name, so it keeps its identity. A variable
        // declared with that Enum gets kBuiltin from ResolveTypeText.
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
        // Whatever is left has a written type: variables, constants, parameters, fields, functions
        // and property accessors. An empty text resolves to kLate.
        t = ResolveTypeText(ci, d.type);
        t.array = d.isArray;
        break;
    }
    types[k] = t;
  }
  // Implements: the interfaces.
  implementsComps.clear();
  for (const auto& [name, place] : c.implementsNames) {
    const TypeRef t = ResolveTypeText(ci, name);
    // Names that lead to no class get -1 instead of being dropped, so that positions here match
    // those in implementsNames.
    implementsComps.push_back(t.kind == TypeRef::kComponent ? t.comp : -1);
  }
}

}  // namespace binder
