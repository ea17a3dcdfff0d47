/*
 * Turns the binder's index into the diagnostics of a component: names declared twice in a scope,
 * declarations nothing uses, and names no declaration answers. The constructor gathers the
 * late-bound names of the whole workspace once, and Of reads them for each component it examines.
 * ListOf joins the results of the projects that hold one file, and the Json methods write them for
 * the protocol. ComponentsTouchedBy tells which components' results may depend on given ones, and
 * WithBindingDiagnostics merges these diagnostics with those from the syntax tree. A
 * BindingDiagnostics refers to its index and does not copy it, so the index must outlive it.
 */
#include "lsp/binding_diagnostics.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "host/text_chars.h"
#include "lsp/binder_answers.h"
#include "vbide/vbide.h"

namespace lsp {

using binder::DeclId;
using binder::DeclKind;
using binder::Scope;
using nlohmann::json;

namespace {


// A strict order by line, then column: equal places are not before each other. It knows nothing of
// components, so both places must be of the same file.
bool Before(const binder::Place& a, const binder::Place& b) {
  return std::tie(a.fileLine, a.column) < std::tie(b.fileLine, b.column);
}

// The start of the extent belongs to the declaration, its end does not.
bool Inside(const binder::Place& p, const binder::Declaration& d) {
  return !Before(p, d.extentStart) && Before(p, d.extentEnd);
}

/// The characters [column, column + length) of a line (columns from 1).
std::string_view Columns(std::string_view line, int column, int length) {
  // Columns count characters and the view counts bytes, so the line is decoded from its start. In
  // "é = 1" the 1 is at column 5 but at byte offset 5, not 4, since é takes two bytes. A column or
  // length beyond the line's end is cut off there.
  size_t pos = 0;
  for (int c = 1; c < column && pos < line.size(); ++c) host::DecodeUtf8(line, pos);
  size_t end = pos;
  for (int k = 0; k < length && end < line.size(); ++k) host::DecodeUtf8(line, end);
  return line.substr(pos, end - pos);
}

/// The byte offset of a column of a line (columns from 1).
size_t ByteOf(std::string_view line, int column) {
  // A column beyond the end gives the line's size, which callers must not read at.
  size_t pos = 0;
  for (int c = 1; c < column && pos < line.size(); ++c) host::DecodeUtf8(line, pos);
  return pos;
}

/// The last character before byte `at` that is no blank; 0 when none.
char CharBefore(std::string_view line, size_t at) {
  while (at > 0 && (line[at - 1] == ' ' || line[at - 1] == '\t')) --at;
  return at > 0 ? line[at - 1] : '\0';
}

// A project without a type counts as a plain program, and "Exe" is compared without regard to
// case.
bool IsActiveXProject(const std::string& type) {
  return !type.empty() && host::FoldText(type) != "exe";
}

/// The procedure names of the component's `Attribute Name.VB_UserMemId = n` lines (folded):
/// a default member, NewEnum and the like are called without their name.
std::unordered_set<std::string> MembersWithIds(const BinderIndex& index, std::int32_t component) {
  std::unordered_set<std::string> out;
  for (const auto& [line, text] : index.AttributeLines(component)) {
    const std::string folded = host::FoldText(text);
    const size_t at = folded.find(".vb_usermemid");
    if (at == std::string::npos || folded.rfind("attribute", 0) != 0) continue;
    // 9 is the length of "attribute". In "Attribute Item.VB_UserMemId = 0" the dot is at 14 and
    // the name starts at 10, which gives "item".
    size_t start = 9;
    while (start < at && (folded[start] == ' ' || folded[start] == '\t')) ++start;
    out.insert(folded.substr(start, at - start));
  }
  return out;
}

/// A hash of a declaration's scope (its parent) and its name without regard to letter case.
std::uint64_t ScopedNameHash(const binder::Declaration& d) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&](unsigned char byte) { h = (h ^ byte) * 1099511628211ull; };
  // Only the parent's index goes in, not its component, so hashes are comparable only among the
  // declarations of one component.
  for (int shift = 0; shift < 32; shift += 8) mix(static_cast<unsigned char>(static_cast<std::uint32_t>(d.parent.index) >> shift));
  // An ASCII name is folded byte by byte without building a string; other names need the full
  // folding. Equal hashes do not prove equal names, so the caller compares the names as well.
  const bool ascii = std::all_of(d.name.begin(), d.name.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
  if (ascii) {
    for (char ch : d.name) mix(static_cast<unsigned char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch));
  } else {
    for (char ch : host::FoldText(d.name)) mix(static_cast<unsigned char>(ch));
  }
  return h;
}

}  // namespace

// A late-bound use names a member without telling whose it is, so it may reach a public member of
// that name in any class. A reference holds only its place and length; the name is cut from the
// line and folded for lookup.
BindingDiagnostics::BindingDiagnostics(const BinderIndex& index) : index_(index) {
  const binder::Symbols& symbols = index_.Symbols();
  for (size_t c = 0; c < symbols.components.size(); ++c) {
    for (const binder::Reference& ref : symbols.components[c].references) {
      if (ref.unbound != binder::Unbound::kLateBound) continue;
      const std::string_view line = index_.LineText(static_cast<std::int32_t>(c), ref.place);
      looseNames_.insert(host::FoldText(Columns(line, ref.place.column, ref.length)));
    }
  }
}

// Looks for a use from outside the declaration's own body. A function that is called only by
// itself counts as unused. The id must be one that the symbols can find, since the result is read
// without a check.
bool BindingDiagnostics::Used(DeclId id) const {
  const binder::Symbols& symbols = index_.Symbols();
  const binder::Declaration& d = *symbols.Find(id);
  // A procedure's uses inside itself (recursion, its result assigned) do not count; for a
  // property, inside any of its accessors.
  std::vector<DeclId> own;
  // Stays empty for a kind without a body, and then each use counts as one from outside.
  if (binder::HasBody(d.kind)) own = index_.PropertyOf(id);
  auto usedFromOutside = [&](DeclId x) {
    for (const BoundName& use : index_.UsesOf(x)) {
      const binder::Reference& ref = index_.ReferenceOf(use);
      bool inside = false;
      // The component is compared first because the places alone could match lines of another
      // file.
      for (DeclId o : own) inside = inside || (use.component == o.component && Inside(ref.place, *symbols.Find(o)));
      if (!inside) return true;
    }
    return false;
  };
  // One accessor used from outside is enough for the whole property: a Let that is called also
  // keeps the Get.
  if (binder::IsPropertyAccessor(d.kind)) {
    for (DeclId accessor : own) {
      if (usedFromOutside(accessor)) return true;
    }
    return false;
  }
  if (usedFromOutside(id)) return true;
  // A type or enum is also used through its members: code may name an enum's constant and never
  // the enum.
  if (d.kind == DeclKind::kType || d.kind == DeclKind::kEnum) {
    const auto& decls = symbols.components[static_cast<size_t>(id.component)].declarations;
    // The search begins after the type itself and relies on its members standing later in the
    // list.
    for (size_t k = static_cast<size_t>(id.index) + 1; k < decls.size(); ++k) {
      if (!(decls[k].parent == id)) continue;
      if (usedFromOutside(DeclId{id.component, static_cast<std::int32_t>(k)})) return true;
    }
  }
  return false;
}

// Words for the message of an unused declaration: scope, kind and component for one at module
// level, kind, component and parent for one inside another. An accessor is just called a property,
// since one report stands for all accessors.
std::string BindingDiagnostics::Where(DeclId id) const {
  const binder::Symbols& symbols = index_.Symbols();
  const binder::Declaration& d = *symbols.Find(id);
  const auto& cs = symbols.components[static_cast<size_t>(id.component)];
  std::string kind = binder::IsPropertyAccessor(d.kind) ? "Property" : KindWords(d);
  std::string out = d.parent.Valid() ? kind : std::string(binder::ScopeName(d.scope)) + " " + kind;
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  out += " of " + cs.name;
  if (d.parent.Valid()) {
    if (const binder::Declaration* parent = symbols.Find(d.parent)) out += "." + parent->name;
  }
  return out;
}

// Works in passes over one component: first duplicates, then unused declarations, then unknown
// names. The duplicates must come first because the second pass leaves out what they reported. An
// index out of range gives an empty list.
std::vector<BindingDiagnostic> BindingDiagnostics::Of(std::int32_t c) const {
  std::vector<BindingDiagnostic> out;
  const binder::Symbols& symbols = index_.Symbols();
  if (c < 0 || static_cast<size_t>(c) >= symbols.components.size()) return out;
  const binder::ComponentSymbols& cs = symbols.components[static_cast<size_t>(c)];
  const std::string& projectType = symbols.projects[static_cast<size_t>(cs.project)].type;
  const bool stdModule = cs.type == vbide::kStdModule;
  // Other programs can use the public members of such a class, and their uses are not in the
  // index, so finding none proves nothing.
  const bool exposed = IsActiveXProject(projectType) && !stdModule && cs.exposed;
  const std::unordered_set<std::string> withIds = MembersWithIds(index_, c);

  // The places of names that handle an event or implement an interface member (also of a
  // library's interface, whose member the binder does not know).
  std::set<std::pair<int, int>> handlerPlaces;
  std::vector<size_t> unknown;  // the references no declaration answers
  for (size_t r = 0; r < cs.references.size(); ++r) {
    const binder::Reference& ref = cs.references[r];
    if (ref.use == binder::Use::kHandler) handlerPlaces.emplace(ref.place.fileLine, ref.place.column);
    if (ref.unbound == binder::Unbound::kUnknownName) unknown.push_back(r);
  }
  // The look-up by place works because the reference of a handler stands at the name of the
  // procedure that handles.
  auto isHandler = [&](const binder::Declaration& d) {
    return d.handles.Valid() || d.handlesMember.Valid() || handlerPlaces.count({d.place.fileLine, d.place.column}) > 0;
  };
  // A component others implement (Implements): its procedures' parameters are its interface.
  std::optional<bool> implemented;
  // Worked out at the first question and then remembered, since many procedures may ask.
  // Declaration 0 is the component itself, which is also why the loops below start at 1.
  auto isImplemented = [&] {
    if (!implemented) {
      implemented = false;
      for (const BoundName& use : index_.UsesOf(DeclId{c, 0})) {
        if (index_.ReferenceOf(use).use == binder::Use::kHandler) implemented = true;
      }
    }
    return *implemented;
  };
  // Why a module-level declaration is never reported unused; "" when it may be.
  auto kept = [&](std::int32_t k) -> const char* {
    // The first reason that fits is returned; callers only test whether the text is empty.
    const binder::Declaration& d = cs.declarations[static_cast<size_t>(k)];
    if (isHandler(d)) return "handler";
    const std::string folded = host::FoldText(d.name);
    if (stdModule && d.kind == DeclKind::kSub && folded == "main") return "start-up";
    if (withIds.count(folded) > 0) return "member id";
    if (d.scope == Scope::kPublic && exposed) return "exposed";
    if (d.scope == Scope::kPublic && cs.type == vbide::kUserControl && binder::IsPropertyAccessor(d.kind)) return "design-time property";
    // A standard module is no object, so a late-bound call cannot reach its procedures.
    if (d.scope == Scope::kPublic && !stdModule && looseNames_.count(folded) > 0) return "late-bound";
    return "";
  };
  std::map<std::int32_t, bool> parametersKept;  // by procedure
  // Tells whether a procedure's parameter list is fixed by something other than its own body, in
  // which case an unused parameter cannot simply be removed. The answer is kept by procedure, as
  // each unused parameter asks again.
  auto keepsParameters = [&](std::int32_t proc) {
    const auto found = parametersKept.find(proc);
    if (found != parametersKept.end()) return found->second;
    const binder::Declaration& p = cs.declarations[static_cast<size_t>(proc)];
    // A Declare must match the library's function and an event the handlers written for it;
    // neither has a body that could use a parameter.
    bool keep = p.kind == DeclKind::kDeclareSub || p.kind == DeclKind::kDeclareFunction || p.kind == DeclKind::kEvent ||
                *kept(proc) != '\0' || isImplemented();
    if (!keep) {
      for (const BoundName& use : index_.UsesOf(DeclId{c, proc})) {
        const binder::Reference& ref = index_.ReferenceOf(use);
        if (ref.use == binder::Use::kHandler) keep = true;  // an interface member: its implementations match it
        // A callback (AddressOf): its parameters are the caller's.
        const std::string_view line = index_.LineText(use.component, ref.place);
        const size_t at = ByteOf(line, ref.place.column);
        size_t start = at;
        while (start > 0 && (line[start - 1] == ' ' || line[start - 1] == '\t')) --start;
        // In "x = AddressOf Tick" the name is at byte 14; going back over the blank gives 13, and
        // the 9 bytes from 4 are "AddressOf". The test for 9 keeps the subtraction from going
        // below 0.
        if (start >= 9 && host::FoldText(line.substr(start - 9, 9)) == "addressof") keep = true;
        if (keep) break;
      }
    }
    parametersKept.emplace(proc, keep);
    return keep;
  };
  // The code "unused" is more than a label: ListOf finds these diagnostics by it when several
  // projects hold the file.
  auto unused = [&](std::int32_t k, const std::string& what) {
    const binder::Declaration& d = cs.declarations[static_cast<size_t>(k)];
    BindingDiagnostic diagnostic;
    diagnostic.place = d.place;
    diagnostic.length = BinderIndex::NameLength(d);
    diagnostic.severity = Severity::kHint;
    diagnostic.code = "unused";
    diagnostic.message = d.name + ": nothing uses it (" + what + ")";
    diagnostic.unnecessary = true;
    out.push_back(std::move(diagnostic));
  };

  std::set<std::int32_t> duplicates;  // the later declaration of each pair: not also unused
  // Two declarations of one name in one scope (not the accessors of one property, not in a
  // branch of #If that is off).
  std::unordered_map<std::uint64_t, std::int32_t> first;  // by the scope and the folded name's hash
  first.reserve(cs.declarations.size());
  for (std::int32_t k = 1; k < static_cast<std::int32_t>(cs.declarations.size()); ++k) {
    const binder::Declaration& d = cs.declarations[static_cast<size_t>(k)];
    // Declarations without a line in the file have no place to report, and those in a branch that
    // is off do not clash with the active ones.
    if (d.inactive || d.implicit || d.place.fileLine <= 0 || d.kind == DeclKind::kLabel) continue;
    const auto [it, fresh] = first.emplace(ScopedNameHash(d), k);
    if (fresh) continue;
    const binder::Declaration& earlier = cs.declarations[static_cast<size_t>(it->second)];
    if (host::FoldText(earlier.name) != host::FoldText(d.name)) continue;  // (two names of one hash)
    const DeclId a{c, it->second}, b{c, k};
    // The kinds must differ: a Get and a Let belong together, two Gets are a duplicate. The link
    // between accessors may lead from either one to the other or from both to a third, so each way
    // is tried.
    const bool oneProperty = d.kind != earlier.kind && binder::IsPropertyAccessor(d.kind) && binder::IsPropertyAccessor(earlier.kind) &&
                             ((d.property.Valid() && (d.property == earlier.property || d.property == a)) ||
                              (earlier.property.Valid() && earlier.property == b));
    if (oneProperty) continue;
    duplicates.insert(k);
    BindingDiagnostic diagnostic;
    diagnostic.place = d.place;
    diagnostic.length = BinderIndex::NameLength(d);
    diagnostic.severity = Severity::kError;
    diagnostic.code = "duplicate-declaration";
    diagnostic.message = d.name + " is declared twice in this scope: " + KindWords(earlier) + " on line " +
                         std::to_string(earlier.place.fileLine) + " and " + KindWords(d) + " on line " +
                         std::to_string(d.place.fileLine);
    diagnostic.relatedComponent = c;
    diagnostic.relatedPlace = earlier.place;
    diagnostic.relatedLength = BinderIndex::NameLength(earlier);
    diagnostic.relatedMessage = "the other declaration of " + earlier.name;
    out.push_back(std::move(diagnostic));
  }
  // Declarations nothing uses.
  for (std::int32_t k = 1; k < static_cast<std::int32_t>(cs.declarations.size()); ++k) {
    const binder::Declaration& d = cs.declarations[static_cast<size_t>(k)];
    // Without the look-up in duplicates a second declaration would get an error and a hint at the
    // same place.
    if (d.inactive || d.implicit || d.place.fileLine <= 0 || duplicates.count(k) > 0) continue;
    const DeclId id{c, k};
    // The kinds passed over here get no hint of their own; fields and enum members count through
    // their type in Used. A continue inside the switch goes on with the next declaration.
    switch (d.kind) {
      case DeclKind::kProject:
      case DeclKind::kComponent:
      case DeclKind::kControl:
      case DeclKind::kLabel:
      case DeclKind::kTypeField:
      case DeclKind::kEnumMember:
        continue;
      case DeclKind::kParameter:
        if (!index_.UsesOf(id).empty()) continue;
        // Asked only after the parameter proved unused, because it may have to read the uses of
        // the procedure and their lines.
        if (!d.parent.Valid() || d.parent.component != c || keepsParameters(d.parent.index)) continue;
        unused(k, Where(id));
        continue;
      default:
        break;
    }
    if (d.parent.Valid()) {  // a local variable or constant
      // Any use counts for a local, since it has no body of its own to leave out.
      if (index_.UsesOf(id).empty()) unused(k, Where(id));
      continue;
    }
    // A member: a property once, at its first accessor.
    if (binder::IsPropertyAccessor(d.kind) && d.property.Valid() && !(d.property == id)) continue;
    bool keep = false;
    // A reason to keep one accessor keeps the whole property, as the report would speak for all of
    // them.
    for (DeclId accessor : index_.PropertyOf(id)) keep = keep || *kept(accessor.index) != '\0';
    if (keep || Used(id)) continue;
    unused(k, Where(id));
  }

  // Names no declaration answers.
  for (const size_t r : unknown) {
    const binder::Reference& ref = cs.references[r];
    const std::string_view line = index_.LineText(c, ref.place);
    const size_t at = ByteOf(line, ref.place.column);
    // Blanks are skipped, so a dot apart from the name still counts, as does the leading dot of a
    // member inside a With block.
    const char before = CharBefore(line, at);
    const bool qualified = before == '.' || before == '!';
    // A member of what is itself unknown: that one is said.
    if (qualified && r > 0 && cs.references[r - 1].unbound == binder::Unbound::kUnknownName) continue;
    // Goes to the end of the name by characters, then over a type suffix and blanks, to see
    // whether a parenthesis follows. For "Foo$ (1)" the name is Foo and the next character is '(',
    // so it is taken as called.
    size_t after = at;
    for (int k = 0; k < ref.length && after < line.size(); ++k) host::DecodeUtf8(line, after);
    const std::string name(line.substr(at, after - at));
    if (after < line.size() && std::string_view("%&!#@$").find(line[after]) != std::string_view::npos) ++after;
    while (after < line.size() && (line[after] == ' ' || line[after] == '\t')) ++after;
    // A name with a parenthesis may be meant as a procedure or an array, so it gets the general
    // message and not the one about an undeclared variable.
    const bool called = ref.use == binder::Use::kCall || (after < line.size() && line[after] == '(');
    BindingDiagnostic diagnostic;
    diagnostic.place = ref.place;
    diagnostic.length = ref.length;
    if (cs.optionExplicit && !qualified && !called) {
      diagnostic.severity = Severity::kError;
      diagnostic.code = "undeclared-variable";
      diagnostic.message = name + ": the variable is not declared (Option Explicit)";
    } else {
      // Without Option Explicit the language accepts an undeclared name as a new variable, so the
      // finding is only a warning.
      diagnostic.severity = cs.optionExplicit ? Severity::kError : Severity::kWarning;
      diagnostic.code = "unknown-name";
      diagnostic.message = name + (qualified ? ": what stands before the dot has no member of this name"
                                             : ": no declaration of this name is in scope here") +
                           std::string(cs.optionExplicit ? " (Option Explicit)" : "");
    }
    out.push_back(std::move(diagnostic));
  }

  // The passes each ran through the whole file, so their results are merged by place here. The
  // stable sort keeps the order of the passes for diagnostics at one place.
  std::stable_sort(out.begin(), out.end(), [](const BindingDiagnostic& x, const BindingDiagnostic& y) {
    return Before(x.place, y.place);
  });
  return out;
}

json BindingDiagnostics::Json(const std::string& fileKey, PositionEncoding encoding) const {
  const auto* components = index_.ComponentsOf(fileKey);
  if (!components || components->empty()) return json::array();
  // The first component serves for the ranges of the whole list, because the components of one key
  // share the file and its lines.
  return Json(components->front(), ListOf(fileKey), encoding);
}

std::vector<BindingDiagnostic> BindingDiagnostics::ListOf(const std::string& fileKey) const {
  const auto* components = index_.ComponentsOf(fileKey);
  if (!components || components->empty()) return {};
  // The first component's list is the base; the others can only take hints away from it. Their own
  // errors and warnings are not added.
  std::vector<BindingDiagnostic> list = Of(components->front());
  // A file that several projects hold: unused only where it is unused in each of them.
  for (size_t k = 1; k < components->size(); ++k) {
    std::set<std::tuple<int, int>> unusedThere;
    for (const BindingDiagnostic& d : Of((*components)[k])) {
      if (d.code == "unused") unusedThere.emplace(d.place.fileLine, d.place.column);
    }
    std::erase_if(list, [&](const BindingDiagnostic& d) {
      // A procedure that the first project never calls but the second does is missing from the
      // second's set, so its hint goes. Other codes stay whatever the other projects say.
      return d.code == "unused" && unusedThere.count({d.place.fileLine, d.place.column}) == 0;
    });
  }
  return list;
}

json BindingDiagnostics::Json(std::int32_t c, const std::vector<BindingDiagnostic>& list,
                              PositionEncoding encoding) const {
  json out = json::array();
  for (const BindingDiagnostic& d : list) {
    json item{{"range", index_.RangeOf(c, d.place, d.length, encoding)},
              {"severity", static_cast<int>(d.severity)},
              {"source", "plixo"},
              {"code", d.code},
              {"message", d.message}};
    // Tag 1 is the protocol's "unnecessary", which editors usually show faded.
    if (d.unnecessary) item["tags"] = json::array({1});
    // A negative component means there is no related place; only the duplicates set one.
    if (d.relatedComponent >= 0) {
      item["relatedInformation"] = json::array(
          {json{{"location", index_.LocationOf(d.relatedComponent, d.relatedPlace, d.relatedLength, encoding)},
                {"message", d.relatedMessage}}});
    }
    out.push_back(std::move(item));
  }
  return out;
}

std::map<std::string, json> BindingDiagnostics::Json(const std::set<std::string>& fileKeys,
                                                     PositionEncoding encoding) const {
  std::map<std::string, json> out;
  // A file without findings still gets an entry with an empty array, so a client that is sent it
  // drops what it showed before.
  for (const std::string& key : fileKeys) out[key] = Json(key, encoding);
  return out;
}

// Besides the given components, those they refer to are returned, because their hints about unused
// declarations depend on these uses. It goes one step only. It sees the uses of the given index
// alone: a use that an edit removed is found only in the index from before the edit.
std::set<std::int32_t> ComponentsTouchedBy(const BinderIndex& index, const std::vector<std::int32_t>& components) {
  const binder::Symbols& symbols = index.Symbols();
  std::set<std::int32_t> out;
  std::unordered_set<std::string> loose;
  for (std::int32_t c : components) {
    if (c < 0 || static_cast<size_t>(c) >= symbols.components.size()) continue;
    out.insert(c);
    for (const binder::Reference& ref : symbols.components[static_cast<size_t>(c)].references) {
      if (ref.unbound == binder::Unbound::kBound) {
        // The declarations of projects have no component and are left out.
        if (ref.declaration.component >= 0) out.insert(ref.declaration.component);
      } else if (ref.unbound == binder::Unbound::kLateBound) {
        loose.insert(host::FoldText(Columns(index.LineText(c, ref.place), ref.place.column, ref.length)));
      }
    }
  }
  // Without late-bound names the walk over all declarations is spared.
  if (loose.empty()) return out;
  for (size_t c = 0; c < symbols.components.size(); ++c) {
    for (const binder::Declaration& d : symbols.components[c].declarations) {
      // Only public members at module level can be meant by a late-bound name, and one match is
      // enough to take the component.
      if (!d.parent.Valid() && d.scope == Scope::kPublic && loose.count(host::FoldText(d.name)) > 0) {
        out.insert(static_cast<std::int32_t>(c));
        break;
      }
    }
  }
  return out;
}

// Puts the tree's diagnostics first and the binding's after them. Both are taken by value, so
// their items are moved out and not copied.
json WithBindingDiagnostics(json tree, json binding, bool bindingHoldsTheFile) {
  json out = json::array();
  for (json& d : tree) {
    // The tree's own hints of unused names are known by having the severity of a hint and no code.
    // They give way when the binding holds the file, or the same name could be reported twice; for
    // a file outside the binding they stay.
    const bool unusedHint = d.value("severity", 0) == static_cast<int>(Severity::kHint) && !d.contains("code");
    if (bindingHoldsTheFile && unusedHint) continue;
    out.push_back(std::move(d));
  }
  for (json& d : binding) out.push_back(std::move(d));
  return out;
}

}  // namespace lsp
