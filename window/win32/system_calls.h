#pragma once
// Windows only: the system calls of the Win32 front end that show something outside its
// own windows (message boxes, the save dialog, the shell's about box, the shell's opening
// of a link). They go through this table so that a test can put recorders in their place
// and check every argument; by default each entry is the system's function.
//
// Thread rules: read and changed on the user-interface thread only.

#include "platform/win32/system.h"

#include <commdlg.h>

namespace plixo::win32 {

struct SystemCalls {
  int(WINAPI* messageBox)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
  BOOL(WINAPI* getSaveFileName)(LPOPENFILENAMEA settings);
  INT(WINAPI* shellAbout)(HWND owner, LPCSTR app, LPCSTR otherText, HICON icon);
  HINSTANCE(WINAPI* shellExecute)(HWND owner, LPCSTR operation, LPCSTR file, LPCSTR parameters,
                                  LPCSTR folder, INT show);
};

/// The table in use; tests may change its entries and must put them back.
SystemCalls& System();
/// The system's own functions.
SystemCalls SystemDefaults();

}  // namespace plixo::win32
