#pragma once
// The process's one pool of helper threads: every piece of work that spreads over several
// threads (reading the files, the scans, the searches, the tree, the listing) borrows its
// helpers here instead of starting threads of its own, so that a run starts each thread
// once.
//
// Ownership: the pool owns its threads; they are started as the work first asks for them
// and end when the last team ends while no Keep is alive (so that none outlives the code
// that uses it, as in a library that is unloaded), or with the pool.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

/// A pause of a few cycles in a loop that waits for another thread (a hint to the
/// processor; no system call).
void CpuRelax();

class ThreadPool {
 public:
  ThreadPool() = default;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  ~ThreadPool();

  /// The pool the whole process shares.
  static ThreadPool& Shared();

  /// Runs main() on this thread while pool threads call helper(h), at most once for each
  /// h from 0 to helpers - 1, as they come free; returns when main has returned and every
  /// helper call that has begun has returned. Once main has returned, the helper calls
  /// not begun are dropped (one about to begin may still run): the work must be done by
  /// main alone if need be (as when the system gives no threads), and a helper must find
  /// out for itself that nothing is left to do.
  /// helper must not throw; an exception from main passes on, after the helpers' end.
  /// May be called from any thread, a pool thread too, and by several at once.
  void Team(std::size_t helpers, const std::function<void(std::size_t)>& helper,
            const std::function<void()>& main);

  /// The threads there now.
  std::size_t Threads() const;

  /// While one is alive, the pool's threads stay between teams (one set of threads for a
  /// whole run); when the last ends, they end too (unless a team is running).
  class Keep {
   public:
    explicit Keep(ThreadPool& pool = Shared());
    ~Keep();
    Keep(const Keep&) = delete;
    Keep& operator=(const Keep&) = delete;

   private:
    ThreadPool& pool_;
  };

 private:
  struct Team;
  struct Entry {
    std::shared_ptr<struct Team> team;
    std::size_t index;
  };
  void Grow(std::size_t threads);
  void Loop(std::uint64_t generation);
  /// Ends the threads when no team runs and no Keep is alive (mutex_ not held).
  void EndIdleThreads(bool always);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Entry> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t teams_ = 0;  // running
  std::size_t keeps_ = 0;
  std::uint64_t generation_ = 0;  // the threads of an older one end
};

}  // namespace platform
