#pragma once
// The in-process server's side of the component model: the class factory of dWendlock
// and the count of the library's live objects, behind the library's exported entry points.

#include "addin/library_state.h"
#include "addin/live_objects.h"
#include "platform/com.h"

namespace plixo {

/// Hands out a new class factory of dWendlock (as IClassFactory or IUnknown), whose
/// objects are made with `state`. *object is set to null first; CLASS_E_CLASSNOTAVAILABLE
/// for any other class, E_NOINTERFACE for any other interface, E_POINTER for a null
/// argument.
platform::HRESULT GetClassObject(LibraryState& state, const platform::GUID* clsid,
                                 const platform::GUID* iid, void** object);

/// S_OK when no object of the library is alive (no dWendlock, no class factory, no server
/// lock, no window of the add-in's front end open), S_FALSE otherwise.
platform::HRESULT CanUnloadNow(const LibraryState& state);

/// Objects and server locks alive now: LiveObjectCount() and the locks of LockServer.
long LiveObjectAndLockCount();

}  // namespace plixo
