// Wendlock.dll's one state, made on first use: the windows drawn with Win32 on the
// desktop, the version record read from the library's own version resource. Its entry
// points are in dll_exports.cc.

#include "addin/com/entry_points.h"
#include "addin/com/version_resource.h"
#include "addin/com/win32_front_end.h"

namespace plixo::com {

LibraryState& ThisLibrary() {
  static Win32FrontEnd frontEnd;
  static LibraryState state(frontEnd, VersionFromResource());
  return state;
}

}  // namespace plixo::com
