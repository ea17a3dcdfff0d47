#pragma once
// Names that the language's own libraries give every VB6 project (the VBA library's
// functions, constants and objects, the VB library's global objects) and the members
// that every form and user control has of itself. Used to tell a name of an outside
// library from one that nothing declares.

#include <string_view>

namespace binder {

/// `folded` is a name folded to lower case.
bool IsLibraryName(std::string_view folded);
/// The built-in members of a form, MDI form, user control, property page or user document,
/// which its code may use without Me.
bool IsDesignerMember(std::string_view folded);

}  // namespace binder
