#pragma once
// The in-process server's side of the component model, for both libraries: the one class
// factory of dWendlock and whether the library may be unloaded, behind the library's
// exported entry points (so/wendlock.cc, com/wendlock_dll.cc).

#include "addin/library_state.h"
#include "addin/live_objects.h"
#include "platform/com.h"

namespace plixo {

/// Makes the library's connection object with one reference (*made), or says why not.
/// Must not throw.
using ConnectionMaker = platform::HRESULT (*)(LibraryState& state, platform::IUnknown** made);

/// Hands out a new class factory of dWendlock (as IClassFactory or IUnknown), whose
/// objects `make` makes with `state` (which must outlive the factory and its objects).
/// *object is set to null first; CLASS_E_CLASSNOTAVAILABLE for any other class,
/// E_NOINTERFACE for any other interface, E_POINTER for a null argument. The factory
/// refuses aggregation.
platform::HRESULT GetClassObject(LibraryState& state, ConnectionMaker make, const platform::GUID* clsid,
                                 const platform::GUID* iid, void** object);

/// S_OK when no object of the library is alive (no dWendlock, no class factory, no server
/// lock, no window of the state's front end open), S_FALSE otherwise.
platform::HRESULT CanUnloadNow(const LibraryState& state);

/// Objects and server locks alive now: LiveObjectCount() and the locks of LockServer.
long LiveObjectAndLockCount();

}  // namespace plixo
