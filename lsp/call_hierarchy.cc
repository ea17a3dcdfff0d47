/*
 * Answers the editor's call hierarchy requests from the binder's symbols and references. A first
 * request turns the name at a place into an item; later requests send that item back, and its data
 * is checked against the index before calls are gathered. Incoming calls go from the uses of a
 * declaration to the procedure around each use, outgoing calls from the references within a
 * procedure's lines to what they bind to. Both group the places of the calls under one entry per
 * procedure. Nothing is kept between requests, so an item must still match the current index.
 */
#include "lsp/call_hierarchy.h"

#include <map>

#include "vbide/vbide.h"

namespace lsp {

using binder::DeclId;
using binder::DeclKind;
using nlohmann::json;

namespace {


/// The procedure of component `c` whose block holds file line `fileLine`; invalid outside.
DeclId Enclosing(const BinderIndex& index, std::int32_t c, std::int32_t fileLine) {
  const auto& decls = index.Symbols().components[static_cast<size_t>(c)].declarations;
  for (size_t k = 0; k < decls.size(); ++k) {
    const binder::Declaration& d = decls[k];
    // Both ends count, so the header line and the closing line belong to the procedure.
    if (binder::HasBody(d.kind) && d.extentStart.fileLine <= fileLine && fileLine <= d.extentEnd.fileLine) {
      return DeclId{c, static_cast<std::int32_t>(k)};
    }
  }
  return {};
}

json Item(const BinderIndex& index, DeclId id, PositionEncoding encoding) {
  // The result of Find is dereferenced untested, so `id` must name an existing declaration of a
  // component; the callers make sure of that first.
  const binder::Declaration& d = *index.Symbols().Find(id);
  const int type = index.Symbols().components[static_cast<size_t>(id.component)].type;
  int kind = type == vbide::kStdModule ? 12 : 6;  // Function, Method
  if (d.kind == DeclKind::kPropertyGet || d.kind == DeclKind::kPropertyLet || d.kind == DeclKind::kPropertySet) kind = 7;
  if (d.kind == DeclKind::kEvent) kind = 24;
  const json selection = index.RangeOf(id.component, d.place, BinderIndex::NameLength(d), encoding);
  json range = selection;
  if (d.extentStart.fileLine > 0 && d.extentEnd.fileLine >= d.extentStart.fileLine) {
    range = json{{"start", {{"line", d.extentStart.fileLine - 1}, {"character", 0}}},
                 {"end", {{"line", d.extentEnd.fileLine - 1}, {"character", 0}}}};
  }
  return json{{"name", d.name},
              {"kind", kind},
              {"detail", index.Symbols().components[static_cast<size_t>(id.component)].name},
              {"uri", index.UriOf(id.component)},
              {"range", range},
              {"selectionRange", selection},
              {"data", {{"component", id.component}, {"index", id.index}, {"name", d.name}}}};
}

/// The declaration an item names, when it still does.
DeclId ItemDeclaration(const BinderIndex& index, const json& item) {
  // The item comes back from the client, and get throws on a value of the wrong type, so the shape
  // is tested before the numbers are read.
  if (!item.is_object() || !item.contains("data") || !item["data"].is_object()) return {};
  const json& data = item["data"];
  if (!data.contains("component") || !data["component"].is_number_integer() || !data.contains("index") ||
      !data["index"].is_number_integer()) {
    return {};
  }
  const DeclId id{data["component"].get<std::int32_t>(), data["index"].get<std::int32_t>()};
  const binder::Declaration* d = index.Symbols().Find(id);
  // After a new binding the same index can hold another declaration, so the name must match too. A
  // missing name reads as null, which equals no string.
  if (!d || id.component < 0 || !binder::IsCallTarget(d->kind) || data.value("name", json()) != d->name) return {};
  return id;
}

// Orders by component, then by position among its declarations, which gives the answer a stable
// order.
struct Key {
  std::int32_t component, index;
  bool operator<(const Key& o) const { return component != o.component ? component < o.component : index < o.index; }
};

}  // namespace

json PrepareCallHierarchy(const BinderIndex& index, const BoundName& name, PositionEncoding encoding) {
  const DeclId id = index.DeclarationMeant(name);
  const binder::Declaration* d = index.Symbols().Find(id);
  if (!d || id.component < 0 || !binder::IsCallTarget(d->kind)) return nullptr;
  return json::array({Item(index, id, encoding)});
}

json IncomingCalls(const BinderIndex& index, const json& item, PositionEncoding encoding) {
  json out = json::array();
  const DeclId id = ItemDeclaration(index, item);
  if (!id.Valid()) return out;
  std::map<Key, json> byCaller;
  for (const BoundName& use : index.UsesOf(id)) {
    const binder::Reference& ref = index.ReferenceOf(use);
    if (ref.use == binder::Use::kHandler || ref.use == binder::Use::kType) continue;
    const DeclId caller = Enclosing(index, use.component, ref.place.fileLine);
    // Inside function F, `F = 1` sets the result and is dropped, while a recursive call that reads
    // F is kept.
    if (!caller.Valid() || (caller == id && ref.use == binder::Use::kWrite)) continue;
    auto [it, fresh] = byCaller.try_emplace(Key{caller.component, caller.index}, json::array());
    it->second.push_back(index.RangeOf(use.component, ref.place, ref.length, encoding));
  }
  for (auto& [caller, ranges] : byCaller) {
    out.push_back(json{{"from", Item(index, DeclId{caller.component, caller.index}, encoding)}, {"fromRanges", std::move(ranges)}});
  }
  return out;
}

json OutgoingCalls(const BinderIndex& index, const json& item, PositionEncoding encoding) {
  json out = json::array();
  const DeclId id = ItemDeclaration(index, item);
  if (!id.Valid()) return out;
  const binder::Declaration& d = *index.Symbols().Find(id);
  if (!binder::HasBody(d.kind)) return out;
  std::map<Key, json> byCallee;
  // The same file in several projects: the uses of this component only.
  const auto& refs = index.Symbols().components[static_cast<size_t>(id.component)].references;
  for (const binder::Reference& ref : refs) {
    if (ref.place.fileLine < d.extentStart.fileLine || ref.place.fileLine > d.extentEnd.fileLine) continue;
    if (ref.unbound != binder::Unbound::kBound || ref.use == binder::Use::kHandler || ref.use == binder::Use::kType) continue;
    const binder::Declaration* callee = index.Symbols().Find(ref.declaration);
    // Item indexes the component list with this id, so a declaration outside the components has to
    // stop here.
    if (!callee || ref.declaration.component < 0 || !binder::IsCallTarget(callee->kind)) continue;
    if (ref.declaration == id && ref.use == binder::Use::kWrite) continue;
    auto [it, fresh] = byCallee.try_emplace(Key{ref.declaration.component, ref.declaration.index}, json::array());
    // The ranges lie in the calling procedure's file, hence its component and not the callee's.
    it->second.push_back(index.RangeOf(id.component, ref.place, ref.length, encoding));
  }
  for (auto& [callee, ranges] : byCallee) {
    out.push_back(json{{"to", Item(index, DeclId{callee.component, callee.index}, encoding)}, {"fromRanges", std::move(ranges)}});
  }
  return out;
}

}  // namespace lsp
