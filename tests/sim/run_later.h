// A peer's own delay: what it sends later, on a timer of its own that it keeps.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/event_loop.h"
#include "platform/sim/sim_event_loop.h"

namespace ps::sim {

// fn once, delayMs from now. On the simulated loop the timer is the peer's: a kill of the station
// beside it does not stop what the peer set going before it.
inline void RunLater(EventLoop& loop, std::vector<std::unique_ptr<Timer>>& timers, std::string name,
                     int delayMs, std::function<void()> fn) {
    auto* simulated = dynamic_cast<SimEventLoop*>(&loop);
    auto timer =
        simulated ? simulated->createPeerTimer(std::move(name)) : loop.createTimer(std::move(name));
    Timer* t = timer.get();
    t->setInterval(delayMs);
    t->onTick([t, fn = std::move(fn)] {
        t->setEnabled(false);
        fn();
    });
    t->setEnabled(true);
    timers.push_back(std::move(timer));
}

}  // namespace ps::sim
