#include "platform/thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

namespace platform {
namespace {

/// Waits until `done` answers true, for at most ten seconds (by the clock: a short sleep
/// may return at once, or take long, on some systems).
template <class Done>
void WaitFor(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(ThreadPoolTest, HelpersRunOnOtherThreadsWhileMainRunsHere) {
  ThreadPool pool;
  std::mutex mutex;
  std::set<std::thread::id> seen;
  std::atomic<int> calls{0};
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id mainThread;
  pool.Team(
      3,
      [&](std::size_t h) {
        EXPECT_LT(h, 3u);
        std::lock_guard<std::mutex> lock(mutex);
        seen.insert(std::this_thread::get_id());
        ++calls;
      },
      [&] {
        mainThread = std::this_thread::get_id();
        // Long enough for every helper to begin.
        WaitFor([&] { return calls.load() >= 3; });
      });
  EXPECT_EQ(mainThread, caller);
  EXPECT_EQ(calls.load(), 3);
  EXPECT_EQ(seen.count(caller), 0u);
  EXPECT_GE(seen.size(), 1u);  // (a thread done with one helper may take the next)
  // Nothing keeps the threads: none outlives the team.
  EXPECT_EQ(pool.Threads(), 0u);
}

TEST(ThreadPoolTest, ThreadsAreStartedOnceAndServeLaterTeamsWhileKept) {
  ThreadPool pool;
  std::optional<ThreadPool::Keep> keep(pool);
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> calls{0};
    pool.Team(4, [&](std::size_t) { ++calls; }, [&] {
      WaitFor([&] { return calls.load() >= 4; });
    });
    EXPECT_EQ(calls.load(), 4) << round;
  }
  EXPECT_EQ(pool.Threads(), 4u);
  keep.reset();
  EXPECT_EQ(pool.Threads(), 0u);
}

TEST(ThreadPoolTest, HelpersThatCannotBeginAreDroppedAndNotWaitedFor) {
  ThreadPool pool;
  ThreadPool::Keep keep(pool);
  // Occupy the pool's only thread, so that the next team's helper cannot begin.
  std::atomic<bool> release{false};
  std::atomic<bool> busy{false};
  std::thread outer([&] {
    pool.Team(1, [&](std::size_t) {
      busy.store(true);
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }, [&] {
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  });
  while (!busy.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::size_t threads = pool.Threads();
  std::atomic<int> calls{0};
  // The team's helper may get a thread of its own; either way Team returns after main.
  pool.Team(1, [&](std::size_t) { ++calls; }, [] {});
  release.store(true);
  outer.join();
  // A team's helpers are idle again once it has returned: the next ones need no thread.
  const std::size_t after = pool.Threads();
  for (int round = 0; round < 20; ++round) pool.Team(2, [&](std::size_t) { ++calls; }, [] {});
  EXPECT_EQ(pool.Threads(), std::max<std::size_t>(after, 2));
  EXPECT_GE(after, threads);
  EXPECT_LE(calls.load(), 41);
}

TEST(ThreadPoolTest, AnExceptionFromMainPassesOnAfterTheHelpersEnd) {
  ThreadPool pool;
  std::atomic<int> running{0};
  std::atomic<bool> started{false};
  EXPECT_THROW(pool.Team(2, [&](std::size_t) {
    ++running;
    started.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    --running;
  }, [&] {
    WaitFor([&] { return started.load(); });
    throw std::runtime_error("main");
  }), std::runtime_error);
  EXPECT_EQ(running.load(), 0);
}

TEST(ThreadPoolTest, AHelperMayLeadATeamOfItsOwn) {
  ThreadPool pool;
  std::atomic<int> helpers{0};
  std::atomic<int> innerMains{0};
  std::atomic<int> innerHelpers{0};
  pool.Team(3, [&](std::size_t) {
    pool.Team(2, [&](std::size_t) { ++innerHelpers; }, [&] { ++innerMains; });
    ++helpers;
  }, [&] {
    pool.Team(2, [&](std::size_t) { ++innerHelpers; }, [&] { ++innerMains; });
    WaitFor([&] { return helpers.load() >= 3; });
  });
  EXPECT_EQ(helpers.load(), 3);
  EXPECT_EQ(innerMains.load(), 4);
  EXPECT_LE(innerHelpers.load(), 8);
}

}  // namespace
}  // namespace platform
