// The Windows side of platform/memory.h: the system's heap gives freed pages back itself.

#include "platform/memory.h"

namespace platform {

void ReturnFreeMemory() {}

}  // namespace platform
