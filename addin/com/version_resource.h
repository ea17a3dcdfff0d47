#pragma once
// The version record of Wendlock.dll as the library reads it about itself: from the version
// resource of the module that holds this code.

#include "shared/version_record.h"

namespace plixo::com {

/// Read once, on the first call; the record lives as long as the module. A resource that
/// cannot be read gives kVersion's values.
const VersionRecord& VersionFromResource();

}  // namespace plixo::com
