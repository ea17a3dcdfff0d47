#pragma once
// The object that the environment (vbhost) creates from Wendlock.so: its add-in connection
// interface, mapped onto the add-in's connection class dWendlock. It also answers for the
// class's default interface _dWendlock, which declares no members.
//
// Ownership: reference counted (com_object.h), starting at one reference for its creator;
// it owns its dWendlock. Thread rules: the environment's user-interface thread.

#include "addin/library_state.h"
#include "vbide/addin_designer.h"

namespace plixo {

/// A new connection object with one reference; its dWendlock is made with `state`, which
/// must outlive it.
AddInDesignerObjects::IDTExtensibility2* NewConnection(LibraryState& state);

}  // namespace plixo
