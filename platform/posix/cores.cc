// The process's cores on POSIX systems: its affinity mask.

#include "platform/cores.h"

#include <sched.h>

#include <thread>

namespace platform {

int AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

int DefaultWorkerThreads() { return AvailableCores(); }

}  // namespace platform
