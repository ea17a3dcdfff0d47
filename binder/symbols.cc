// Names of the symbols' enumerations, as the JSON output writes them.

#include "binder/symbols.h"

namespace binder {

// The words are values of the "kind" key in the JSON, so changing one changes the output format.
// With no default case, a compiler that warns about unhandled enumerators can point at a kind
// added without a word here.
const char* KindName(DeclKind kind) {
  switch (kind) {
    case DeclKind::kProject: return "project";
    case DeclKind::kComponent: return "component";
    case DeclKind::kControl: return "control";
    case DeclKind::kVariable: return "variable";
    case DeclKind::kConstant: return "constant";
    case DeclKind::kParameter: return "parameter";
    case DeclKind::kSub: return "sub";
    case DeclKind::kFunction: return "function";
    case DeclKind::kPropertyGet: return "propertyGet";
    case DeclKind::kPropertyLet: return "propertyLet";
    case DeclKind::kPropertySet: return "propertySet";
    case DeclKind::kDeclareSub: return "declareSub";
    case DeclKind::kDeclareFunction: return "declareFunction";
    case DeclKind::kEvent: return "event";
    case DeclKind::kType: return "type";
    case DeclKind::kTypeField: return "typeField";
    case DeclKind::kEnum: return "enum";
    case DeclKind::kEnumMember: return "enumMember";
    case DeclKind::kLabel: return "label";
  }
  // Reached only when kind holds a number that is none of the enumerators; the key is then written
  // with an empty string.
  return "";
}

// The result points to a string literal, so callers may keep it without copying or freeing it.
const char* ScopeName(Scope scope) {
  switch (scope) {
    case Scope::kLocal: return "local";
    case Scope::kPrivate: return "private";
    case Scope::kPublic: return "public";
    case Scope::kFriend: return "friend";
    case Scope::kProject: return "project";
  }
  return "";
}

// Tells how a reference uses the name; it is written for bound and unbound references alike.
const char* UseName(Use use) {
  switch (use) {
    case Use::kRead: return "read";
    case Use::kWrite: return "write";
    case Use::kCall: return "call";
    case Use::kType: return "type";
    case Use::kHandler: return "handler";
  }
  return "";
}

const char* UnboundName(Unbound reason) {
  switch (reason) {
    // The JSON writer asks for this word only when a reference has no valid declaration, so a
    // bound one is told by its "declaration" key instead.
    case Unbound::kBound: return "";
    case Unbound::kOutsideLibrary: return "outsideLibrary";
    case Unbound::kLateBound: return "lateBound";
    case Unbound::kUnknownName: return "unknownName";
  }
  return "";
}

}  // namespace binder
