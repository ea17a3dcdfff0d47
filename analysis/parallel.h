#pragma once
// Running independent pieces of work on several threads: ParallelFor(count, threads,
// work) calls work(i) once for every i from 0 to count - 1, on up to `threads` threads
// (the calling thread among them; 1 starts none), and returns when every call has
// returned. The first exception a call throws is thrown again here, after the others
// have finished; calls not yet started then do not start.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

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
  std::vector<std::thread> helpers;
  helpers.reserve(wanted - 1);
  try {
    for (std::size_t t = 1; t < wanted; ++t) helpers.emplace_back(run);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started and this one do the work.
  }
  run();
  for (std::thread& helper : helpers) helper.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace plixo
