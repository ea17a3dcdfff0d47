#include "addin/library_version.h"

namespace plixo {

// A shared library on Linux has no version resource: the record built in is the record.
const VersionRecord& LibraryVersion() { return kVersion; }

}  // namespace plixo
