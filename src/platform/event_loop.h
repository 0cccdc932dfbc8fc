// The one event loop of the station: clocks, timers, deferred calls and the wait behind Delay.
// Every callback runs on the loop's thread; nothing here starts a thread of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"

namespace ps {

// A form timer: interval in milliseconds, an enabled flag and a tick callback.
// Switching it on (off to on) or changing the interval while on restarts the interval;
// an interval of 0 never ticks.
class Timer {
  public:
    virtual ~Timer() = default;
    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;
    virtual void setEnabled(bool on) = 0;
    virtual bool enabled() const = 0;
    const std::string& name() const { return name_; }
    void onTick(std::function<void()> fn) { tick_ = std::move(fn); }

  protected:
    explicit Timer(std::string name) : name_(std::move(name)) {}
    void fire() {
        if (tick_) tick_();
    }

  private:
    std::string name_;
    std::function<void()> tick_;
};

class EventLoop {
  public:
    virtual ~EventLoop() = default;

    // Local date and time of the kiosk.
    virtual DateTime now() const = 0;
    // Milliseconds on a clock that never jumps; the origin is arbitrary.
    virtual int64_t monotonicMs() const = 0;
    double secondsSinceMidnight() const { return now().secondsSinceMidnight(); }
    // The clock that runs from the machine's start, with its id: what a restart measures the
    // time it was away by.
    virtual BootTime bootTime() const { return SystemBootTime(); }

    virtual std::unique_ptr<Timer> createTimer(std::string name) = 0;
    // Runs fn later on the loop, after the events already pending.
    virtual void post(std::function<void()> fn) = 0;
    // Runs every event that is due now, once.
    virtual void processEvents() = 0;
    // Runs events as they come until the monotonic clock reaches the deadline; sleeps between them.
    virtual void waitUntil(int64_t deadlineMs) = 0;
};

}  // namespace ps
