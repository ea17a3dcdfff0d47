#pragma once
// Running independent pieces of work on several threads: ParallelFor(count, threads,
// work) calls work(i) once for every i from 0 to count - 1, on up to `threads` threads
// (the calling thread among them; 1 uses none), and returns when every call has
// returned. The first exception a call throws is thrown again here, after the others
// have finished; calls not yet started then do not start. The other threads are the
// process's pool's (platform/thread_pool.h): none is started for one call alone.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <vector>

#include "platform/thread_pool.h"

namespace plixo {

template <class Work>
void ParallelFor(std::size_t count, int threads, Work&& work) {
  const std::size_t wanted = std::min<std::size_t>(threads < 1 ? 1 : static_cast<std::size_t>(threads), count);
  if (wanted <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex errorMutex;
  const auto run = [&] {
    for (std::size_t i; !failed.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < count;) {
      try {
        work(i);
      } catch (...) {
        std::lock_guard<std::mutex> lock(errorMutex);
        if (!error) error = std::current_exception();
        failed.store(true);
      }
    }
  };
  // Helpers that come too late find nothing left to do; this thread does what they do not.
  platform::ThreadPool::Shared().Team(wanted - 1, [&](std::size_t) { run(); }, run);
  if (error) std::rethrow_exception(error);
}

}  // namespace plixo
