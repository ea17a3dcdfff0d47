#pragma once
// For portable headers that declare names the system's own headers take as macros
// (Windows: Yield, ReplaceFile): on Windows it brings in the system's headers once, with
// those macros taken back, so that either order of inclusion leaves the names alone.
// Elsewhere it is empty.

#ifdef _WIN32
#include "platform/win32/system.h"
#endif
