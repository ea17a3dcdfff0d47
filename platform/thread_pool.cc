#include "platform/thread_pool.h"

#include <cstdint>
#include <system_error>

namespace platform {

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

/// One call of Team: its helpers run while it is open; once closed, helpers that had not
/// begun are dropped and the caller waits only for those running. (Under the pool's mutex.)
struct ThreadPool::Team {
  const std::function<void(std::size_t)>* helper = nullptr;
  std::condition_variable done;
  std::size_t running = 0;
  bool closed = false;
};

ThreadPool::~ThreadPool() { EndIdleThreads(true); }

void ThreadPool::EndIdleThreads(bool always) {
  std::vector<std::thread> ending;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!always && (teams_ > 0 || keeps_ > 0)) return;
    ++generation_;
    ending = std::move(threads_);
    threads_.clear();
    idle_ = 0;
  }
  wake_.notify_all();
  for (std::thread& thread : ending) thread.join();
}

ThreadPool::Keep::Keep(ThreadPool& pool) : pool_(pool) {
  std::lock_guard<std::mutex> lock(pool_.mutex_);
  ++pool_.keeps_;
}

ThreadPool::Keep::~Keep() {
  {
    std::lock_guard<std::mutex> lock(pool_.mutex_);
    --pool_.keeps_;
  }
  pool_.EndIdleThreads(false);
}

ThreadPool& ThreadPool::Shared() {
  static ThreadPool pool;
  return pool;
}

std::size_t ThreadPool::Threads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return threads_.size();
}

void ThreadPool::Grow(std::size_t threads) {
  // (mutex_ held.) Enough idle threads for the queue, up to `threads` in all.
  while (threads_.size() < threads && idle_ < queue_.size()) {
    try {
      threads_.emplace_back([this, generation = generation_] { Loop(generation); });
      ++idle_;
    } catch (const std::system_error&) {
      return;  // no more threads to be had: those there and the callers do the work
    }
  }
}

void ThreadPool::Loop(std::uint64_t generation) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return generation != generation_ || !queue_.empty(); });
    if (generation != generation_) return;  // (the entries are the newer threads')
    Entry entry = std::move(queue_.front());
    queue_.pop_front();
    struct Team& team = *entry.team;
    if (team.closed) continue;  // (a closed team's entries leave the queue; none is left)
    ++team.running;
    --idle_;
    lock.unlock();
    (*team.helper)(entry.index);
    lock.lock();
    // Idle again before the team may end: a team that follows finds this thread free.
    ++idle_;
    if (--team.running == 0 && team.closed) team.done.notify_all();
  }
}

void ThreadPool::Team(std::size_t helpers, const std::function<void(std::size_t)>& helper,
                      const std::function<void()>& main) {
  if (helpers == 0) {
    main();
    return;
  }
  auto team = std::make_shared<struct Team>();
  team->helper = &helper;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++teams_;
    for (std::size_t h = 0; h < helpers; ++h) queue_.push_back(Entry{team, h});
    // A pool thread that is busy (with a team that may be this one's caller) does not
    // count: each queued helper gets a thread of its own, as far as the system allows.
    Grow(SIZE_MAX);
  }
  wake_.notify_all();
  const auto close = [&] {
    std::unique_lock<std::mutex> lock(mutex_);
    // The helpers not begun leave the queue; those running are waited for.
    std::erase_if(queue_, [&](const Entry& entry) { return entry.team == team; });
    team->closed = true;
    team->done.wait(lock, [&] { return team->running == 0; });
    --teams_;
  };
  try {
    main();
  } catch (...) {
    close();
    EndIdleThreads(false);
    throw;
  }
  close();
  EndIdleThreads(false);
}

}  // namespace platform
