/*
 * Calls and armed timers wait in two maps ordered by due time and then sequence number. runOne
 * takes whichever is earliest, moves the virtual clock up to it and runs it, collecting any
 * exception into uncaught. SimTimer arms and disarms itself in the loop as it is enabled, given a
 * new interval or destroyed. A kill records how many timers exist; once no event is under way,
 * station timers made before it are dropped and never re-armed, while peer timers go on.
 */
#include "platform/sim/sim_event_loop.h"

#include <atomic>
#include <exception>
#include <utility>

#include "core/scope_exit.h"

namespace ps {

class SimTimer : public Timer {
  public:
    SimTimer(SimEventLoop& loop, std::string name, uint64_t made, bool peer)
        : Timer(std::move(name)), made(made), peer(peer), loop_(loop) {}
    // Takes any pending tick out of timers_, so the loop never keeps a pointer to a destroyed
    // timer.
    ~SimTimer() override { loop_.disarmTimer(this); }

    void setInterval(int ms) override {
        interval_ = ms;
        // A new interval counts from now: a timer reset to 200 ms at virtual time 50 next ticks at
        // 250.
        if (enabled_) loop_.armTimer(this);
    }
    int interval() const override { return interval_; }
    void setEnabled(bool on) override {
        if (on == enabled_) return;
        enabled_ = on;
        if (on) {
            loop_.armTimer(this);
        } else {
            loop_.disarmTimer(this);
        }
    }
    bool enabled() const override { return enabled_; }
    void tick() { fire(); }

    const uint64_t made;
    const bool peer;  // a kill of the station leaves it
    bool armed = false;
    int64_t due = 0;
    uint64_t seq = 0;

  private:
    SimEventLoop& loop_;
    int interval_ = 0;
    bool enabled_ = false;
};

namespace {

// Every simulated start of a machine has an id of its own, also across the threads of a series.
std::string NextBootId() {
    // Atomic, so loops on several threads never hand out the same id.
    static std::atomic<uint64_t> boots{0};
    return "sim-" + std::to_string(++boots);
}

}  // namespace

SimEventLoop::SimEventLoop() : bootId_(NextBootId()) {
    base_ = DateTime{2026, 1, 1, 8, 0, 0, 0};
}

void SimEventLoop::reboot() {
    bootId_ = NextBootId();
    // bootTime counts from here, so right after a reboot it reads 0 elapsed.
    bootStartMs_ = nowMs_;
}

SimEventLoop::~SimEventLoop() = default;

std::unique_ptr<Timer> SimEventLoop::createTimer(std::string name) {
    return std::make_unique<SimTimer>(*this, std::move(name), timersMade_++, false);
}

std::unique_ptr<Timer> SimEventLoop::createPeerTimer(std::string name) {
    return std::make_unique<SimTimer>(*this, std::move(name), timersMade_++, true);
}

bool SimEventLoop::stopped(const SimTimer& t) const {
    // After a kill with timers 0 to 2 made, those three stop for good and timer 3, made later,
    // runs; peers never stop.
    return t.made < firstLiveTimer_ && !t.peer;
}

void SimEventLoop::stopTimersMadeSoFar() {
    stopAsked_ = timersMade_;
    // Inside an event the sweep waits until runOne brings depth_ back to 0, so the handlers
    // already running finish first.
    if (depth_ == 0) stopAskedTimers();
}

void SimEventLoop::stopAskedTimers() {
    // Taking the request also clears it, so a later end of event does not sweep again.
    firstLiveTimer_ = *std::exchange(stopAsked_, std::nullopt);
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (stopped(*it->second)) {
            it->second->armed = false;
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
}

void SimEventLoop::schedule(int64_t atMs, std::function<void()> fn) {
    // A time already past runs at now, so the clock never goes back; seq keeps equal times in the
    // order they were scheduled.
    calls_.emplace(Key{atMs < nowMs_ ? nowMs_ : atMs, ++seq_}, std::move(fn));
}

void SimEventLoop::armTimer(SimTimer* t) {
    disarmTimer(t);
    // With an interval of 0 or less the timer stays enabled but never ticks; a stopped timer can
    // never be armed again.
    if (t->interval() <= 0 || stopped(*t)) return;
    t->armed = true;
    t->due = nowMs_ + t->interval();
    // Calls and timers share one seq counter, so a timer re-armed now falls behind everything
    // already due at the same moment.
    t->seq = ++seq_;
    timers_.emplace(Key{t->due, t->seq}, t);
}

void SimEventLoop::disarmTimer(SimTimer* t) {
    if (!t->armed) return;
    timers_.erase(Key{t->due, t->seq});
    t->armed = false;
}

void SimEventLoop::run(const std::function<void()>& fn, const std::string& what) {
    try {
        fn();
    } catch (const std::exception& e) {
        uncaught_.push_back(what + ": " + e.what());
    } catch (...) {
        uncaught_.push_back(what + ": unknown failure");
    }
}

bool SimEventLoop::runOne(int64_t limitMs, uint64_t seqLimit) {
    auto call = calls_.begin();
    auto timer = timers_.begin();
    const bool haveCall =
        call != calls_.end() && call->first.due <= limitMs && call->first.seq <= seqLimit;
    const bool haveTimer =
        timer != timers_.end() && timer->first.due <= limitMs && timer->first.seq <= seqLimit;
    if (!haveCall && !haveTimer) return false;
    ++depth_;
    // Runs however the event ends, including an exception escaping afterEach_, so a kill asked in
    // nested events applies once the outermost returns.
    const ScopeExit ended([this] {
        if (--depth_ == 0 && stopAsked_) stopAskedTimers();
    });
    if (haveCall && (!haveTimer || call->first < timer->first)) {
        if (call->first.due > nowMs_) nowMs_ = call->first.due;
        // The function is moved out and erased before it runs, so it may schedule further calls
        // without disturbing the map.
        auto fn = std::move(call->second);
        calls_.erase(call);
        run(fn, "deferred call");
        if (afterEach_) afterEach_();
        return true;
    }
    SimTimer* t = timer->second;
    if (t->due > nowMs_) nowMs_ = t->due;
    // Re-arm before the tick so a tick that waits sees its own next tick come round.
    armTimer(t);
    run([t] { t->tick(); }, t->name());
    if (afterEach_) afterEach_();
    return true;
}

void SimEventLoop::processEvents() {
    // Only what is due now and was queued before this call runs; anything a handler posts
    // meanwhile waits for the next processEvents.
    const uint64_t seqLimit = seq_;
    while (runOne(nowMs_, seqLimit)) {
    }
}

void SimEventLoop::waitUntil(int64_t deadlineMs) {
    while (runOne(deadlineMs, UINT64_MAX)) {
    }
    // With nothing left before the deadline the clock still jumps to it; a deadline already past
    // leaves the clock alone.
    if (deadlineMs > nowMs_) nowMs_ = deadlineMs;
}

}  // namespace ps
