/*
 * Builds the nested symbol tree of one file by joining the members it is handed with the Types,
 * Enums and controls found in the binder's declarations. NestedDocumentSymbols first notes where
 * the given members' names start, so that a Type or Enum already listed is not added twice, then
 * appends the missing ones and nests the controls by their extents. The helpers turn the binder's
 * places, counted from 1, into protocol positions counted from 0, and give the sort key.
 * Declaration 0 stands for the component itself, so the loops over the declarations start at 1 and
 * it becomes the root at the end.
 */
#include "lsp/document_symbols.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

#include "vbide/vbide.h"

namespace lsp {

using binder::DeclId;
using binder::DeclKind;
using nlohmann::json;

namespace {

// The protocol's SymbolKind.
constexpr int kModule = 2;
constexpr int kClass = 5;
constexpr int kField = 8;
constexpr int kEnum = 10;
constexpr int kObject = 19;
constexpr int kEnumMember = 22;
constexpr int kStruct = 23;

json PositionAt(const BinderIndex& index, std::int32_t c, const binder::Place& place, PositionEncoding encoding) {
  return json{{"line", std::max(0, place.fileLine - 1)},
              {"character", CharacterOfColumn(index.LineText(c, place), std::max(1, place.column), encoding)}};
}

/// The declaration's extent as a Range; its name's when it has none.
json ExtentOf(const BinderIndex& index, std::int32_t c, const binder::Declaration& d, PositionEncoding encoding) {
  // An extent without a first line, or one that ends on an earlier line than it starts, counts as
  // none.
  if (d.extentStart.fileLine <= 0 || d.extentEnd.fileLine < d.extentStart.fileLine) {
    return index.RangeOf(c, d.place, BinderIndex::NameLength(d), encoding);
  }
  return json{{"start", PositionAt(index, c, d.extentStart, encoding)}, {"end", PositionAt(index, c, d.extentEnd, encoding)}};
}

// The start of the name, not of the whole extent, is the key both for sorting and for spotting
// symbols already listed.
std::tuple<int, int> StartOf(const json& symbol) {
  const json& start = symbol["selectionRange"]["start"];
  return {start["line"].get<int>(), start["character"].get<int>()};
}

void SortByPlace(json& symbols) {
  // Stable, so symbols whose names start at the same place keep the order they were added in.
  std::stable_sort(symbols.begin(), symbols.end(), [](const json& a, const json& b) { return StartOf(a) < StartOf(b); });
}

// Compares line first, then column, with both ends inclusive: an extent equal to the outer one is
// within it too.
bool Within(const binder::Declaration& inner, const binder::Declaration& outer) {
  auto at = [](const binder::Place& p) { return std::make_tuple(p.fileLine, p.column); };
  return at(outer.extentStart) <= at(inner.extentStart) && at(inner.extentEnd) <= at(outer.extentEnd);
}

}  // namespace

json NestedDocumentSymbols(const BinderIndex& index, const std::string& fileKey, json members, PositionEncoding encoding) {
  const auto* components = index.ComponentsOf(fileKey);
  if (!components || components->empty() || !members.is_array()) return members;
  const std::int32_t c = components->front();
  const binder::ComponentSymbols& cs = index.Symbols().components[static_cast<size_t>(c)];
  const auto& decls = cs.declarations;
  auto symbolOf = [&](std::int32_t k, int kind) {
    const binder::Declaration& d = decls[static_cast<size_t>(k)];
    const json selection = index.RangeOf(c, d.place, BinderIndex::NameLength(d), encoding);
    json symbol{{"name", d.name}, {"kind", kind}, {"range", ExtentOf(index, c, d, encoding)}, {"selectionRange", selection}};
    if (!d.type.empty()) symbol["detail"] = d.kind == DeclKind::kControl ? d.type : "As " + d.type;
    // Comes after the line above because it replaces the detail set there: an array of option
    // buttons reads `VB.OptionButton (control array)`.
    if (d.controlArray) symbol["detail"] = d.type + " (control array)";
    return symbol;
  };
  // What the tree already lists, by the place of its name.
  std::set<std::tuple<int, int>> listed;
  for (const json& m : members) {
    if (m.is_object() && m.contains("selectionRange")) listed.insert(StartOf(m));
  }
  // The members are moved from here, so the loop that fills `listed` has to run before this.
  json children = std::move(members);
  // Types with their fields, Enums with their members.
  for (std::int32_t k = 1; k < static_cast<std::int32_t>(decls.size()); ++k) {
    const binder::Declaration& d = decls[static_cast<size_t>(k)];
    // Takes only top-level blocks that have a place in the file; a declaration with a parent is
    // left out.
    if ((d.kind != DeclKind::kType && d.kind != DeclKind::kEnum) || d.parent.Valid() || d.place.fileLine <= 0) continue;
    json symbol = symbolOf(k, d.kind == DeclKind::kType ? kStruct : kEnum);
    if (listed.count(StartOf(symbol)) > 0) continue;
    json inner = json::array();
    // Searches only after k, which relies on fields and Enum members following their block in the
    // declarations.
    for (std::int32_t f = k + 1; f < static_cast<std::int32_t>(decls.size()); ++f) {
      const binder::Declaration& field = decls[static_cast<size_t>(f)];
      if (!(field.parent == DeclId{c, k}) || field.place.fileLine <= 0) continue;
      inner.push_back(symbolOf(f, field.kind == DeclKind::kTypeField ? kField : kEnumMember));
    }
    symbol["children"] = std::move(inner);
    children.push_back(std::move(symbol));
  }
  // The controls, each inside the one whose block holds it (a frame, a menu).
  std::vector<std::int32_t> controls;
  for (std::int32_t k = 1; k < static_cast<std::int32_t>(decls.size()); ++k) {
    if (decls[static_cast<size_t>(k)].kind == DeclKind::kControl && decls[static_cast<size_t>(k)].place.fileLine > 0) controls.push_back(k);
  }
  // By first line, so that a block comes before the controls inside it; the search for containers
  // and the building below both depend on this order.
  std::sort(controls.begin(), controls.end(), [&](std::int32_t a, std::int32_t b) {
    return decls[static_cast<size_t>(a)].place.fileLine < decls[static_cast<size_t>(b)].place.fileLine;
  });
  // Built from the innermost out: each control's children are the later ones its block holds
  // that no nearer block holds.
  std::vector<std::int32_t> container(controls.size(), -1);
  for (size_t i = 0; i < controls.size(); ++i) {
    // Walks back from i - 1 to 0, so the first block that holds the control is the nearest one.
    // For fraMode, optMode, mnuFile, mnuFileExit the containers are -1, 0, -1, 2.
    for (size_t j = i; j-- > 0;) {
      if (Within(decls[static_cast<size_t>(controls[i])], decls[static_cast<size_t>(controls[j])])) {
        container[i] = static_cast<std::int32_t>(j);
        break;
      }
    }
  }
  std::vector<json> built(controls.size());
  for (size_t i = 0; i < controls.size(); ++i) built[i] = symbolOf(controls[i], kObject);
  // Goes backwards because a container's index is lower than those of its controls: when i is
  // reached, all its children are already in it and it can be moved as a whole. Going forwards
  // would move a frame before its own controls were attached. Children arrive in reverse order,
  // hence the sort.
  for (size_t i = controls.size(); i-- > 0;) {
    if (built[i].contains("children")) SortByPlace(built[i]["children"]);
    if (container[i] >= 0) {
      built[static_cast<size_t>(container[i])]["children"].push_back(std::move(built[i]));
    } else {
      children.push_back(std::move(built[i]));
    }
  }
  SortByPlace(children);
  const binder::Declaration& self = decls[0];
  json component = symbolOf(0, cs.type == vbide::kStdModule ? kModule : kClass);
  // Replaces the detail from symbolOf only when there is a word for the component's type.
  if (const char* word = vbide::ComponentTypeWord(cs.type)) component["detail"] = word;
  // The whole file.
  component["range"]["start"] = json{{"line", 0}, {"character", 0}};
  // Without an extent the range runs from the top of the file to the end of the component's name,
  // so it still holds the selection range.
  if (self.extentEnd.fileLine <= 0) component["range"]["end"] = component["selectionRange"]["end"];
  component["children"] = std::move(children);
  return json::array({std::move(component)});
}

}  // namespace lsp
