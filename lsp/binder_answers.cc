/*
 * Turns a name that the binder index has resolved into the protocol's JSON answers. Most answers
 * first ask the index which declaration the name means, then gather that declaration's place and
 * its uses and convert them to ranges in the position encoding given at construction. A name that
 * means no declaration gets an empty array or null, except in a hover, which says why it is not
 * bound. Files shared by several projects and control arrays need extra steps, since one place in
 * a file can then belong to several components, or one declaration can have several lines. The
 * wording functions supply the hover's text, and StandsFor links the binder's declarations to the
 * reference tree's targets.
 */
#include "lsp/binder_answers.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "host/text_chars.h"

namespace lsp {

using binder::DeclId;
using binder::DeclKind;
using nlohmann::json;

namespace {

// These numbers go out as they are: they are the protocol's DocumentHighlightKind values, so they
// can't be renumbered.
constexpr int kHighlightText = 1;
constexpr int kHighlightRead = 2;
constexpr int kHighlightWrite = 3;

}  // namespace

// A valid parent marks a declaration inside another one, which is how a variable or constant is
// told to be local. The tests and the hover text depend on the exact words and their letter case.
std::string KindWords(const binder::Declaration& d) {
  switch (d.kind) {
    case DeclKind::kProject: return "project";
    case DeclKind::kComponent: return "component";
    case DeclKind::kControl: return d.controlArray ? "control array" : "control";
    case DeclKind::kVariable:
      if (d.parent.Valid()) return d.isStatic ? "static local variable" : "local variable";
      return d.withEvents ? "variable (WithEvents)" : "variable";
    case DeclKind::kConstant: return d.parent.Valid() ? "local constant" : "constant";
    case DeclKind::kParameter: return d.optional ? "optional parameter" : "parameter";
    case DeclKind::kSub: return "Sub";
    case DeclKind::kFunction: return "Function";
    case DeclKind::kPropertyGet: return "Property Get";
    case DeclKind::kPropertyLet: return "Property Let";
    case DeclKind::kPropertySet: return "Property Set";
    case DeclKind::kDeclareSub: return "Declare Sub";
    case DeclKind::kDeclareFunction: return "Declare Function";
    case DeclKind::kEvent: return "Event";
    case DeclKind::kType: return "Type";
    case DeclKind::kTypeField: return "Type field";
    case DeclKind::kEnum: return "Enum";
    case DeclKind::kEnumMember: return "Enum member";
    case DeclKind::kLabel: return "line label";
  }
  // Reached only if the kind holds none of the enumerators above. The switch has no default label,
  // which lets a compiler warn when a new kind is left out.
  return "declaration";
}

// Names are compared folded, so letter case makes no difference. The test for a negative component
// comes before the id is used as an index into the components. Beyond component or member the
// kinds are not compared, so a property's Get and Let both stand for one member target of their
// name.
bool StandsFor(const BinderIndex& index, DeclId id, const Target& target) {
  const binder::Declaration* d = index.Symbols().Find(id);
  if (!d || id.component < 0 || host::FoldText(target.name) != host::FoldText(d->name)) return false;
  if (d->kind == DeclKind::kComponent) return target.kind == TargetKind::kComponent;
  const std::string& owner = index.Symbols().components[static_cast<size_t>(id.component)].name;
  return !d->parent.Valid() && target.kind == TargetKind::kMember && host::FoldText(target.component) == host::FoldText(owner);
}

std::string UnboundWords(binder::Unbound reason) {
  switch (reason) {
    case binder::Unbound::kBound: return "bound";
    case binder::Unbound::kOutsideLibrary: return "a name of an outside library (the language's or a referenced type library's): the project does not declare it";
    case binder::Unbound::kLateBound: return "late-bound: a member of an Object or Variant, known only when the code runs";
    case binder::Unbound::kUnknownName: return "no declaration of this name is in scope here";
  }
  return "not bound";
}

// Builds the line under the hover's code block, such as "local variable result of mCalc.Scale2". A
// project returns before id.component is used as an index, and an id the index can't find gives an
// empty text.
std::string BinderAnswers::Describe(DeclId id) const {
  const binder::Symbols& symbols = index_.Symbols();
  const binder::Declaration* d = symbols.Find(id);
  if (!d) return "";
  std::string out;
  if (d->kind == DeclKind::kProject) return "project " + d->name;
  if (d->kind == DeclKind::kComponent) {
    const auto& cs = symbols.components[static_cast<size_t>(id.component)];
    return "component " + d->name + " of project " + symbols.projects[static_cast<size_t>(cs.project)].name;
  }
  const auto& cs = symbols.components[static_cast<size_t>(id.component)];
  // The scope word is only for module-level declarations: a local's kind already says "local", and
  // a control gets none.
  if (!d->parent.Valid() && d->kind != DeclKind::kControl) out += std::string(binder::ScopeName(d->scope)) + " ";
  out += KindWords(*d) + " " + d->name;
  if (d->inactive) out += " (in a branch of #If that is off)";
  if (d->implicit) out += " (implicit: declared by its first use)";
  if (d->parent.Valid()) {
    const binder::Declaration* parent = symbols.Find(d->parent);
    if (parent) out += " of " + cs.name + "." + parent->name;
  } else {
    out += " of " + cs.name;
  }
  return out;
}

// Matches the tree's symbols to the binder's declarations by line and name, as the two share no
// id. When several projects hold the file, only its first component is used, so the children are
// not repeated for each project. An unknown file or a value that is no array is left as it was.
void BinderAnswers::AddChildSymbols(json& symbols, const std::string& fileKey) const {
  const auto* components = index_.ComponentsOf(fileKey);
  if (!components || components->empty() || !symbols.is_array()) return;
  const std::int32_t c = components->front();
  const auto& decls = index_.Symbols().components[static_cast<size_t>(c)].declarations;
  // The declarations by (file line, name), and each one's children.
  std::map<std::pair<int, std::string>, std::int32_t> byPlace;
  // The key is the parent's index among this component's declarations, the same number byPlace
  // holds, so one lookup leads to the other.
  std::map<std::int32_t, std::vector<std::int32_t>> children;
  for (size_t k = 0; k < decls.size(); ++k) {
    const binder::Declaration& d = decls[k];
    // A line of zero or less means the declaration has no place in the file, so there is no range
    // to give it.
    if (d.place.fileLine <= 0) continue;
    if (!d.parent.Valid()) byPlace.emplace(std::make_pair(d.place.fileLine - 1, d.name), static_cast<std::int32_t>(k));
    else if (d.parent.component == c && d.kind != DeclKind::kLabel) children[d.parent.index].push_back(static_cast<std::int32_t>(k));
  }
  for (json& symbol : symbols) {
    if (!symbol.is_object() || !symbol.contains("selectionRange") || !symbol.contains("name")) continue;
    // Unlike StandsFor, this compares the name exactly as written, letter case included.
    const auto found = byPlace.find({symbol["selectionRange"]["start"]["line"].get<int>(), symbol["name"].get<std::string>()});
    if (found == byPlace.end()) continue;
    const auto list = children.find(found->second);
    if (list == children.end()) continue;
    json kids = json::array();
    for (std::int32_t k : list->second) {
      const binder::Declaration& d = decls[static_cast<size_t>(k)];
      int kind = 13;  // Variable
      if (d.kind == DeclKind::kTypeField) kind = 8;        // Field
      else if (d.kind == DeclKind::kEnumMember) kind = 22;  // EnumMember
      else if (d.kind == DeclKind::kConstant) kind = 14;   // Constant
      // The name's own range serves as both ranges, which meets the protocol's rule that
      // selectionRange must lie within range.
      const json selection = index_.RangeOf(c, d.place, BinderIndex::NameLength(d), encoding_);
      json child{{"name", d.name}, {"kind", kind}, {"range", selection}, {"selectionRange", selection}};
      std::string detail = d.kind == DeclKind::kParameter ? "parameter" : "";
      // A parameter of type Long gets "parameter As Long", a local "As Long"; a local with no type
      // gets no detail at all.
      if (!d.type.empty()) detail += (detail.empty() ? "" : " ") + std::string("As ") + d.type;
      if (!detail.empty()) child["detail"] = detail;
      kids.push_back(std::move(child));
    }
    symbol["children"] = std::move(kids);
  }
}

// The same text analysed in two projects gives two components, each with its own indexes, so the
// line and column are what identify the name in both. Declarations are compared only with
// declarations, and references with references. The name itself comes first in the result, and an
// invalid name comes back alone.
std::vector<BoundName> BinderAnswers::SamePlaceNames(const BoundName& name) const {
  std::vector<BoundName> out{name};
  if (!name.Valid()) return out;
  const auto* components = index_.ComponentsOf(index_.KeyOf(name.component));
  if (!components || components->size() < 2) return out;
  const binder::Place place = name.isDeclaration ? index_.DeclarationOf(name).place : index_.ReferenceOf(name).place;
  const binder::Symbols& symbols = index_.Symbols();
  for (std::int32_t c : *components) {
    if (c == name.component) continue;
    const binder::ComponentSymbols& cs = symbols.components[static_cast<size_t>(c)];
    const size_t count = name.isDeclaration ? cs.declarations.size() : cs.references.size();
    for (size_t k = 0; k < count; ++k) {
      const binder::Place& p = name.isDeclaration ? cs.declarations[k].place : cs.references[k].place;
      if (p.fileLine == place.fileLine && p.column == place.column) {
        out.push_back(BoundName{c, static_cast<std::int32_t>(k), name.isDeclaration});
        break;
      }
    }
  }
  return out;
}

// The binder keeps one place for a control array, so the other elements are found by reading the
// form's header text again.
std::vector<std::pair<binder::Place, std::int32_t>> BinderAnswers::BeginLines(DeclId id) const {
  std::vector<std::pair<binder::Place, std::int32_t>> out;
  const binder::Declaration* d = index_.Symbols().Find(id);
  if (!d || d->kind != DeclKind::kControl || !d->controlArray) return out;
  const std::string folded = host::FoldText(d->name);
  const std::vector<std::string>& header = index_.HeaderLines(id.component);
  for (size_t k = 0; k < header.size(); ++k) {
    // Begin Lib.Type Name: the third word.
    const std::string& line = header[k];
    size_t p = line.find_first_not_of(" \t");
    // Six characters are compared, so the space after the word counts: "BeginProperty" gives
    // "beginp" and is passed over, as is a bare "BEGIN".
    if (p == std::string::npos || host::FoldText(line.substr(p, 6)) != "begin ") continue;
    // From here p moves to the type, then to the type's end, and start to the name. In "   Begin
    // VB.CommandButton cmdGo " they are 9, 25 and 26, and the name ends at 31.
    p = line.find_first_not_of(" \t", p + 6);
    if (p == std::string::npos) continue;
    p = line.find_first_of(" \t", p);
    if (p == std::string::npos) continue;
    const size_t start = line.find_first_not_of(" \t", p);
    if (start == std::string::npos) continue;
    // find_first_of gives npos when the name ends the line; as the largest size_t it loses to
    // line.size() in min.
    const size_t end = std::min(line.size(), line.find_first_of(" \t\r", start));
    if (host::FoldText(line.substr(start, end - start)) != folded) continue;
    binder::Place place;
    place.fileLine = static_cast<std::int32_t>(k) + 1;
    // Columns count characters from 1, not bytes, so text that is not ASCII before the name must
    // go through CountChars.
    place.column = static_cast<std::int32_t>(host::CountChars(std::string_view(line).substr(0, start))) + 1;
    out.emplace_back(place, static_cast<std::int32_t>(host::CountChars(std::string_view(line).substr(start, end - start))));
  }
  return out;
}

BoundName BinderAnswers::ControlArrayElementAt(const std::string& fileKey, TextPosition position) const {
  const auto* components = index_.ComponentsOf(fileKey);
  if (!components || position.line < 0) return {};
  for (std::int32_t c : *components) {
    const auto& decls = index_.Symbols().components[static_cast<size_t>(c)].declarations;
    for (size_t k = 1; k < decls.size(); ++k) {
      if (decls[k].kind != DeclKind::kControl || !decls[k].controlArray) continue;
      for (const auto& [place, length] : BeginLines(DeclId{c, static_cast<std::int32_t>(k)})) {
        if (place.fileLine != position.line + 1) continue;
        const json range = index_.RangeOf(c, place, length, encoding_);
        const int from = range["start"]["character"], to = range["end"]["character"];
        // The end is included, so a caret just behind the name still finds the control array.
        if (position.character >= from && position.character <= to) return BoundName{c, static_cast<std::int32_t>(k), true};
      }
    }
  }
  return {};
}

// Each use and declaration goes through add, which drops places already listed. An unbound name
// leaves the array empty.
json BinderAnswers::References(const BoundName& name, bool includeDeclaration) const {
  json out = json::array();
  // Each component's URI made once (it asks the file system for the canonical path); the
  // places seen by (file, line, column): a file that several projects hold is one file.
  std::map<std::int32_t, size_t> fileOf;  // component -> index into uris
  std::vector<std::string> uris;
  std::set<std::tuple<size_t, int, int>> seen;
  auto add = [&](std::int32_t component, const binder::Place& place, std::int32_t length) {
    // The index is provisional: a second component whose URI is already listed first gets
    // uris.size() and is then pointed at the existing entry, so both share one file number in
    // seen.
    auto [it, fresh] = fileOf.emplace(component, uris.size());
    if (fresh) {
      const std::string uri = index_.UriOf(component);
      const auto same = std::find(uris.begin(), uris.end(), uri);
      if (same != uris.end()) it->second = static_cast<size_t>(same - uris.begin());
      else uris.push_back(uri);
    }
    if (!seen.emplace(it->second, place.fileLine, place.column).second) return;
    out.push_back(json{{"uri", uris[it->second]}, {"range", index_.RangeOf(component, place, length, encoding_)}});
  };
  // A file that several projects hold: the name there in each of them.
  for (const BoundName& here : SamePlaceNames(name)) {
    const DeclId id = index_.DeclarationMeant(here);
    // The name may be bound in one project and unbound in another; the others still add their
    // uses.
    if (!id.Valid()) continue;
    const binder::Declaration* d = index_.Symbols().Find(id);
    if (includeDeclaration && d && id.component >= 0 && d->place.fileLine > 0) add(id.component, d->place, BinderIndex::NameLength(*d));
    for (const BoundName& use : index_.UsesOf(id)) {
      const binder::Reference& ref = index_.ReferenceOf(use);
      add(use.component, ref.place, ref.length);
    }
  }
  return out;
}

json BinderAnswers::Definition(const BoundName& name) const {
  const DeclId id = index_.DeclarationMeant(name);
  if (!id.Valid()) return nullptr;
  return index_.LocationOf(id, encoding_);
}

// An empty list is turned into null, so a caller sees the same answer for an unbound name and for
// accessors without a location.
json BinderAnswers::Declaration(const BoundName& name) const {
  const DeclId id = index_.DeclarationMeant(name);
  if (!id.Valid()) return nullptr;
  json out = json::array();
  for (DeclId accessor : index_.PropertyOf(id)) {
    json location = index_.LocationOf(accessor, encoding_);
    if (!location.is_null()) out.push_back(std::move(location));
  }
  return out.empty() ? json() : out;
}

json BinderAnswers::Highlights(const BoundName& name, const std::string& fileKey) const {
  json out = json::array();
  const DeclId id = index_.DeclarationMeant(name);
  if (!id.Valid()) return out;
  const auto* here = index_.ComponentsOf(fileKey);
  if (!here) return out;
  const std::set<std::int32_t> components(here->begin(), here->end());
  // The first entry for a place decides its kind, so the order matters: the declaration, then
  // Begin lines, then uses.
  std::set<std::tuple<int, int>> seen;
  const binder::Declaration* decl = index_.Symbols().Find(id);
  if (decl && components.count(id.component) > 0 && decl->place.fileLine > 0) {
    seen.emplace(decl->place.fileLine, decl->place.column);
    out.push_back({{"range", index_.RangeOf(id.component, decl->place, BinderIndex::NameLength(*decl), encoding_)},
                   {"kind", kHighlightText}});
  }
  if (components.count(id.component) > 0) {
    // A control array's other elements' Begin lines name it too.
    for (const auto& [place, length] : BeginLines(id)) {
      // For a control array the declaration sits on its first Begin line, which is already in seen
      // and so is not listed twice.
      if (!seen.emplace(place.fileLine, place.column).second) continue;
      out.push_back({{"range", index_.RangeOf(id.component, place, length, encoding_)}, {"kind", kHighlightText}});
    }
  }
  for (const BoundName& use : index_.UsesOf(id)) {
    if (components.count(use.component) == 0) continue;
    const binder::Reference& ref = index_.ReferenceOf(use);
    if (!seen.emplace(ref.place.fileLine, ref.place.column).second) continue;
    out.push_back({{"range", index_.RangeOf(use.component, ref.place, ref.length, encoding_)},
                   {"kind", ref.use == binder::Use::kWrite ? kHighlightWrite : kHighlightRead}});
  }
  return out;
}

json BinderAnswers::Hover(const BoundName& name, const std::string& treeText) const {
  if (!name.Valid()) return nullptr;
  std::string value;
  json range;
  if (name.isDeclaration) {
    const binder::Declaration& d = index_.DeclarationOf(name);
    range = index_.RangeOf(name.component, d.place, BinderIndex::NameLength(d), encoding_);
  } else {
    const binder::Reference& ref = index_.ReferenceOf(name);
    range = index_.RangeOf(name.component, ref.place, ref.length, encoding_);
  }
  const DeclId id = index_.DeclarationMeant(name);
  if (!id.Valid()) {
    // The name is read as a reference here, which relies on a declaration's name having a valid
    // meaning.
    const binder::Reference& ref = index_.ReferenceOf(name);
    const std::string_view line = index_.LineText(name.component, ref.place);
    std::string word;
    {
      // The name as written, for the message.
      size_t pos = 0;
      // Walks the UTF-8 text by characters, because column and length count characters while
      // substr needs bytes. For Len at column 23 of an ASCII line, pos stops at 22 and end at 25.
      int column = 1;
      while (pos < line.size() && column < ref.place.column) {
        host::DecodeUtf8(line, pos);
        ++column;
      }
      size_t end = pos;
      for (int k = 0; k < ref.length && end < line.size(); ++k) host::DecodeUtf8(line, end);
      word = std::string(line.substr(pos, end - pos));
    }
    value = "`" + word + "`: not bound: " + UnboundWords(ref.unbound) + ".";
  } else {
    const binder::Declaration* d = index_.Symbols().Find(id);
    const std::string text = index_.DeclarationText(id);
    value = "```vb\n" + text + "\n```\n" + Describe(id);
    // The type gets a line of its own only when the declaration's text doesn't already hold it.
    if (d && !d->type.empty() && text.find(d->type) == std::string::npos) value += "\n\nType: " + d->type;
    if (d && d->kind == DeclKind::kParameter) {
      // Gives a summary such as "ByVal As Long, Optional = 3", since the text above shows the
      // whole procedure and not just this parameter.
      value += "\n\n" + std::string(d->byVal ? "ByVal" : "ByRef");
      if (!d->type.empty()) value += " As " + d->type;
      if (d->optional) value += d->defaultValue.empty() ? ", Optional" : ", Optional = " + d->defaultValue;
      if (d->paramArray) value += ", ParamArray";
    }
  }
  if (!treeText.empty()) value += "\n\n" + treeText;
  return json{{"contents", {{"kind", "markdown"}, {"value", value}}}, {"range", range}};
}

}  // namespace lsp
