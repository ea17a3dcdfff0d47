// The process's cores on Windows: the processors of its affinity mask.

#include "platform/cores.h"

#include <algorithm>
#include <bitset>

#include "platform/win32/system.h"

namespace platform {
namespace {

/// Under Wine (whose ntdll says so) the threads' synchronisation goes through the
/// wineserver, and more threads than this were measured to be slower, not faster.
constexpr int kWineThreads = 4;

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

int AvailableCores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<int>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return std::max<int>(1, static_cast<int>(info.dwNumberOfProcessors));
}

int DefaultWorkerThreads() {
  static const bool wine = UnderWine();
  const int cores = AvailableCores();
  return wine ? std::min(cores, kWineThreads) : cores;
}

}  // namespace platform
