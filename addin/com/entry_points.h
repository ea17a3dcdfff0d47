#pragma once
// What the four entry points of a Wendlock.dll do. dll_exports.cc exports them for every
// build of the library over the one LibraryState that the build's own file makes
// (ThisLibrary: wendlock_dll.cc with the desktop front end; the tests' headless library).
// No exception leaves them: a failure becomes a result code, with its reason in the
// thread's error object.

#include "addin/library_state.h"

#include "platform/win32/system.h"

namespace plixo::com {

HRESULT ClassObjectOf(LibraryState& state, REFCLSID clsid, REFIID iid, LPVOID* object) noexcept;
HRESULT CanUnload(const LibraryState& state) noexcept;
/// Registers or unregisters the module that holds this code.
HRESULT RegisterThisServer() noexcept;
HRESULT UnregisterThisServer() noexcept;

/// The library's one state, made on first use; defined once per build of the library.
LibraryState& ThisLibrary();

}  // namespace plixo::com
