#pragma once
// How many processor cores this process may run on, for choosing a number of threads.

namespace platform {

/// The cores of the process's affinity (not all the machine's cores when it is bound to
/// fewer); at least 1. Asked of the system on every call.
int AvailableCores();

/// The number of threads that work best on this system when the work spreads over all the
/// cores it may use: AvailableCores(), except where the system's threads cost more than the
/// cores give (under Wine, measured: a few threads beat many). At least 1.
int DefaultWorkerThreads();

}  // namespace platform
