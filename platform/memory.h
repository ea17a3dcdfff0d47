#pragma once
// The process's heap as the system's allocator keeps it.

#include <cstddef>

namespace platform {

/// Gives the heap's free pages back to the system where the allocator keeps them after
/// they are freed (glibc keeps what threads let go of); nothing elsewhere. Costs a walk
/// of the heap now and a page fault for each page used again: call it after a large job,
/// not in a loop. Threads: any.
void ReturnFreeMemory();

/// Makes the pages of `bytes` bytes from `memory` now, on this thread, that the process
/// will write soon (so that the thread that writes them first pays no page faults);
/// the memory's content is not touched. A hint: where the system offers no such thing,
/// nothing. Threads: any, also while others write the memory.
void PrepareForWrite(void* memory, std::size_t bytes);

}  // namespace platform
