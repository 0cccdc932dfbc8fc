// The station's event loop on Qt: the local and steady clocks, form timers on QTimer, deferred
// calls as queued calls, and the wait behind Delay, which sleeps inside the Qt event loop.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/event_loop.h"

class QObject;

namespace ps {

// The loop's steady clock in ms, for the platform's own parts that keep times on it.
int64_t QtSteadyMs();

class QtEventLoop : public EventLoop {
  public:
    QtEventLoop();
    ~QtEventLoop() override;

    DateTime now() const override;
    int64_t monotonicMs() const override;
    std::unique_ptr<Timer> createTimer(std::string name) override;
    void post(std::function<void()> fn) override;
    void processEvents() override;
    void waitUntil(int64_t deadlineMs) override;

  private:
    // Receives the deferred calls; calls still queued when the loop goes are dropped with it.
    std::unique_ptr<QObject> context_;
};

}  // namespace ps
