// A long seeded series of kill runs, spread over PAYSTATION_KILL_THREADS threads (one by
// default). Each run has its own stations, simulated platforms and folders, so runs of
// different seeds share nothing; each thread takes every n-th run. A run's failures are held
// back while it plays and reported with it once it ends, so a run knows whether it failed
// without reading the whole test's result while other threads add to it; the series stops
// after the first failed run (runs already under way on other threads finish). The run's
// failures keep their traces (the seed).
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace ps::test {

inline thread_local const ::testing::TestPartResultArray* tRunFailures = nullptr;

// True when the run under way on this thread has failed so far.
inline bool RunFailed() {
    return tRunFailures && tRunFailures->size() > 0;
}

inline int KillThreads() {
    const char* n = std::getenv("PAYSTATION_KILL_THREADS");
    return n && std::atoi(n) > 1 ? std::atoi(n) : 1;
}

// Set PAYSTATION_KILL_KEEP_GOING for a series that lists every failing run instead.
inline bool KillKeepGoing() {
    const char* n = std::getenv("PAYSTATION_KILL_KEEP_GOING");
    return n && std::atoi(n) > 0;
}

// Plays runs 0 .. runs-1 with `one`; a failure in a run stops the series (unless kept going).
inline void RunKillSeries(int runs, const std::function<void(int run)>& one) {
    std::atomic<bool> stop{false};
    auto work = [&](int first, int step) {
        for (int run = first; run < runs && !stop; run += step) {
            ::testing::TestPartResultArray failures;
            {
                ::testing::ScopedFakeTestPartResultReporter hold(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                    &failures);
                tRunFailures = &failures;
                one(run);
                tRunFailures = nullptr;
            }
            for (int i = 0; i < failures.size(); ++i) {
                const auto& f = failures.GetTestPartResult(i);
                ADD_FAILURE_AT(f.file_name() ? f.file_name() : "", f.line_number()) << f.message();
            }
            if (failures.size() > 0 && !KillKeepGoing()) stop = true;
        }
    };
    const int threads = std::min(KillThreads(), std::max(runs, 1));
    if (threads == 1) return work(0, 1);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work, t, threads);
    for (auto& t : pool) t.join();
}

}  // namespace ps::test
