#pragma once
// A scope guard for the commands' "whatever happened" steps (the idle display back, the
// input given back, the focus to the tree).

#include <utility>

namespace plixo {

/// Runs `f` when the scope ends, however it ends.
template <typename F>
class Finally {
 public:
  explicit Finally(F f) : f_(std::move(f)) {}
  ~Finally() { f_(); }
  Finally(const Finally&) = delete;
  Finally& operator=(const Finally&) = delete;

 private:
  F f_;
};

}  // namespace plixo
