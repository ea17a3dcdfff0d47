// The Windows side of platform/memory.h: the system's heap gives freed pages back itself.

#include "platform/memory.h"

namespace platform {

void ReturnFreeMemory() {}

void PrepareForWrite(void* /*memory*/, std::size_t /*bytes*/) {}

}  // namespace platform
