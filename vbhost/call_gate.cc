/*
 * Runs calls into add-ins, turns escaping exceptions into messages, and holds back queued tasks
 * until the outermost call has returned.
 */
#include "vbhost/call_gate.h"

#include <exception>

#include "vbhost/prompts.h"
#include "vbide/vbide.h"

namespace vbhost {

bool CallGate::Run(const std::string& who, const std::function<void()>& call,
                   std::string* failure) {
  // Calls can nest, so this is a count: an inner call returning takes it from 2 to 1 and releases
  // nothing.
  ++depth_;
  std::string error;
  try {
    call();
  } catch (const vbide::HostError& e) {
    error = "run-time error " + std::to_string(e.Number()) + ": " + e.Description();
  } catch (const std::exception& e) {
    error = e.what();
    if (error.empty()) error = "an error occurred";
  } catch (...) {
    error = "an unknown error occurred";
  }
  --depth_;
  const bool ok = error.empty();
  if (!ok) {
    if (failure) {
      *failure = error;
    } else {
      prompts_.Warn(who + ": " + error);
    }
  }
  while (depth_ == 0 && !pending_.empty()) {
    std::vector<std::function<void()>> tasks;
    // Swapping first keeps the loop valid if a task leads to new entries in pending_.
    tasks.swap(pending_);
    for (auto& task : tasks) task();
  }
  return ok;
}

void CallGate::WhenIdle(std::function<void()> task) {
  if (depth_ == 0) {
    task();
  } else {
    pending_.push_back(std::move(task));
  }
}

}  // namespace vbhost
