#pragma once
// Windows only: the system's headers as the project includes them. Include this instead
// of <windows.h>: it takes back the macros that the system keeps from 16-bit Windows and
// that would turn names of this project into nothing (Yield(), a view's call).

#include <windows.h>

#ifdef Yield
#undef Yield
#endif
