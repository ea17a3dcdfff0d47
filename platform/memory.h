#pragma once
// The process's heap as the system's allocator keeps it.

namespace platform {

/// Gives the heap's free pages back to the system where the allocator keeps them after
/// they are freed (glibc keeps what threads let go of); nothing elsewhere. Costs a walk
/// of the heap now and a page fault for each page used again: call it after a large job,
/// not in a loop. Threads: any.
void ReturnFreeMemory();

}  // namespace platform
