#pragma once
// Every call from the environment into an add-in goes through the gate: it counts the
// calls in progress, so that the environment can put off what would pull the ground from
// under a running add-in (closing the project, unloading the add-in, exiting) until the
// add-in returns, and it reports an error that escapes from the add-in.

#include <functional>
#include <string>
#include <vector>

namespace vbhost {

class Prompts;

class CallGate {
 public:
  /// prompts must outlive the gate.
  explicit CallGate(Prompts& prompts) : prompts_(prompts) {}

  /// Runs `call` as a call into the add-in named `who`. An exception escaping from it is
  /// reported as "<who>: run-time error N: text" (or, when `failure` is given, put there
  /// instead); returns false then.
  bool Run(const std::string& who, const std::function<void()>& call,
           std::string* failure = nullptr);
  /// Whether a call into an add-in is in progress (the add-in lets messages through).
  bool Busy() const { return depth_ > 0; }
  /// Runs task now when no call is in progress, else once the outermost call returns.
  void WhenIdle(std::function<void()> task);

 private:
  Prompts& prompts_;
  int depth_ = 0;
  std::vector<std::function<void()>> pending_;
};

}  // namespace vbhost
