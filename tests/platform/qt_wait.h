// Waiting on the real Qt loop in tests: for a condition, with a generous limit, never for a
// fixed time when something can be waited for.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

#include "platform/event_loop.h"

namespace ps::test {

constexpr int64_t kWaitLimitMs = 5000;

inline bool WaitFor(EventLoop& loop, const std::function<bool()>& done,
                    int64_t limitMs = kWaitLimitMs) {
    const int64_t end = loop.monotonicMs() + limitMs;
    while (!done()) {
        const int64_t now = loop.monotonicMs();
        if (now >= end) return false;
        loop.waitUntil(std::min(end, now + 5));
    }
    return true;
}

// Lets the loop run for a while: only for showing that something does NOT happen.
inline void RunFor(EventLoop& loop, int64_t ms) {
    loop.waitUntil(loop.monotonicMs() + ms);
}

}  // namespace ps::test
