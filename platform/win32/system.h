#pragma once
// Windows only: the system's headers as the project includes them. Include this instead
// of <windows.h>: it takes back the system's macros that would rename names of this
// project: Yield() (kept from 16-bit Windows; a view's call) and ReplaceFile (the A/W
// switch; platform/files.h's call, which includes this header, so that <windows.h> before
// or after it changes nothing). The system's call is written ReplaceFileW.

#include <windows.h>

#ifdef Yield
#undef Yield
#endif
#ifdef ReplaceFile
#undef ReplaceFile
#endif
