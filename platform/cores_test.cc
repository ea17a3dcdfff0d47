/*
 * Checks the bounds of the core count and the thread default, and that the count follows a
 * thread's affinity.
 */
#include "platform/cores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#ifndef _WIN32
#include <sched.h>
#endif

namespace platform {
namespace {

TEST(CoresTest, TheDefaultIsAtLeastOneAndAtMostTheCoresThatMayBeUsed) {
  const int cores = AvailableCores();
  EXPECT_GE(cores, 1);
  // hardware_concurrency may return 0 when the number is unknown, so the upper bound is raised to
  // 1.
  EXPECT_LE(cores, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  EXPECT_GE(DefaultWorkerThreads(), 1);
  EXPECT_LE(DefaultWorkerThreads(), cores);
}

#ifndef _WIN32
TEST(CoresTest, AThreadBoundToFewerCoresCountsThose) {
  // Bound on a thread of its own (the affinity is the calling thread's), the count follows.
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core";
  // Stays 0 when an affinity call fails, which then fails the expectation below. It is read only
  // after the join, so the two threads do not race.
  int seen = 0;
  std::thread bound([&] {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) return;
    seen = AvailableCores();
  });
  bound.join();
  EXPECT_EQ(seen, 1);
}
#endif

}  // namespace
}  // namespace platform
