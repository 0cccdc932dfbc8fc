// A step that runs when the scope it is declared in ends, however it ends (a return, or a failure
// on its way to the handler guard): the flags and counters a handler holds while it waits, and
// what must be undone after it.
#pragma once

#include <utility>

namespace ps {

template <typename Step>
class ScopeExit {
  public:
    explicit ScopeExit(Step step) : step_(std::move(step)) {}
    ~ScopeExit() { step_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

  private:
    Step step_;
};

}  // namespace ps
