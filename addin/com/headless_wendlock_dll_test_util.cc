// For the tests: a Wendlock.dll with the headless front end (headless_front_end.h) instead
// of the desktop's windows, built beside the real one (in headless/) so that the tests
// drive the library through its entry points (dll_exports.cc), registered and created as
// the environment does, without a desktop. Its one state, as wendlock_dll.cc makes it.

#include "addin/com/entry_points.h"
#include "addin/com/headless_front_end.h"
#include "addin/com/version_resource.h"

namespace plixo::com {

LibraryState& ThisLibrary() {
  static HeadlessFrontEnd frontEnd(VersionFromResource());
  static LibraryState state(frontEnd, VersionFromResource());
  return state;
}

}  // namespace plixo::com
