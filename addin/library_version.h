#pragma once
// The version record that the running library reads about itself: on Windows from the
// version resource of Wendlock.dll, elsewhere (where a library carries no such record) the
// built-in kVersion. Defined once per front end.

#include "shared/version_record.h"

namespace plixo {

/// Read once, on the first call; the record lives as long as the library. A resource that
/// cannot be read gives kVersion.
const VersionRecord& LibraryVersion();

}  // namespace plixo
