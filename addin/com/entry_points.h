#pragma once
// What the four entry points of a Wendlock.dll do, for the file of each library that
// exports them and makes its one LibraryState (wendlock_dll.cc: the desktop front end;
// the tests' headless library). No exception leaves them: a failure becomes a result
// code, with its reason in the thread's error object.

#include "addin/library_state.h"

#include "platform/win32/system.h"

namespace plixo::com {

HRESULT ClassObjectOf(LibraryState& state, REFCLSID clsid, REFIID iid, LPVOID* object) noexcept;
HRESULT CanUnload(const LibraryState& state) noexcept;
/// Registers or unregisters the module that holds this code.
HRESULT RegisterThisServer() noexcept;
HRESULT UnregisterThisServer() noexcept;

}  // namespace plixo::com
