// The event loop of tests and simulations: a virtual clock that moves only when told to, or when
// a wait jumps to the next due event. Timers and deferred calls run in due order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/event_loop.h"

namespace ps {

class SimTimer;

class SimEventLoop : public EventLoop {
  public:
    SimEventLoop();
    ~SimEventLoop() override;

    DateTime now() const override { return base_.plusMs(nowMs_); }
    int64_t monotonicMs() const override { return nowMs_; }
    std::unique_ptr<Timer> createTimer(std::string name) override;
    // A timer of a peer beside the station on this loop (the car park, an authorisation host):
    // the station's kill leaves it running, as the peer's own program would go on.
    std::unique_ptr<Timer> createPeerTimer(std::string name);
    void post(std::function<void()> fn) override { schedule(nowMs_, std::move(fn)); }
    void processEvents() override;
    void waitUntil(int64_t deadlineMs) override;

    // Sets the local date and time from now on; the monotonic clock keeps running on.
    void setNow(const DateTime& t) { base_ = t.plusMs(-nowMs_); }
    // The machine's start runs with the virtual clock; each loop is a start of its own, and a
    // test can start the machine again (a new id, the clock from 0 again).
    BootTime bootTime() const override { return {bootId_, nowMs_ - bootStartMs_}; }
    void reboot();
    // Runs everything due within the next ms milliseconds of virtual time.
    void advance(int64_t ms) { waitUntil(nowMs_ + ms); }
    // The system stops the program for ms (a long sync, a starved machine): the clock moves on and
    // nothing runs meanwhile; what fell due runs late, once the event under way has returned.
    void stall(int64_t ms) { nowMs_ += ms; }
    // Runs a call at a given virtual time (used by simulated peers for latency).
    void schedule(int64_t atMs, std::function<void()> fn);
    void scheduleIn(int64_t ms, std::function<void()> fn) { schedule(nowMs_ + ms, std::move(fn)); }

    // Called after every event, also one run inside another's wait: a test can stop the world
    // between any two events (a power cut, a kill).
    void afterEachEvent(std::function<void()> fn) { afterEach_ = std::move(fn); }

    // Every station timer made so far stops for good, as a killed program's do: a test's kill -9.
    // Asked inside an event, it takes effect once the outermost event has returned (the handlers
    // the kill came in end first, as they did). Timers made later (the next start's) and the
    // peers' run as usual.
    void stopTimersMadeSoFar();

    // What went wrong inside a callback that nobody caught: a test fails on a non-empty list.
    const std::vector<std::string>& uncaught() const { return uncaught_; }

  private:
    friend class SimTimer;
    struct Key {
        int64_t due;
        uint64_t seq;
        bool operator<(const Key& o) const { return due != o.due ? due < o.due : seq < o.seq; }
    };
    // Runs the earliest event due no later than limit; false when there is none.
    bool runOne(int64_t limitMs, uint64_t seqLimit);
    void armTimer(SimTimer* t);
    void disarmTimer(SimTimer* t);
    void run(const std::function<void()>& fn, const std::string& what);
    void stopAskedTimers();
    // Stopped for good by a kill.
    bool stopped(const SimTimer& t) const;

    DateTime base_;
    int64_t nowMs_ = 0;
    std::string bootId_;
    int64_t bootStartMs_ = 0;
    uint64_t seq_ = 0;
    uint64_t timersMade_ = 0;
    uint64_t firstLiveTimer_ = 0;  // station timers made before this one were stopped for good
    std::optional<uint64_t> stopAsked_;
    int depth_ = 0;  // events under way, one inside another's wait
    std::map<Key, std::function<void()>> calls_;
    std::map<Key, SimTimer*> timers_;
    std::vector<std::string> uncaught_;
    std::function<void()> afterEach_;
};

}  // namespace ps
