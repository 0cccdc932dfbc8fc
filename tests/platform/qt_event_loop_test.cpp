// The Qt event loop for real: timers, deferred calls, the wait behind Delay (nested too), the
// clocks, and the last-resort catch round callbacks.
#include <gtest/gtest.h>
#include <time.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "station/station.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt_wait.h"
#include "support/station_fixture.h"

namespace ps {
namespace {

using test::RunFor;
using test::WaitFor;

// Each test gets its own temporary folder and a Qt platform built on it; the members are set up in
// the order they are declared, so `loop` can bind to the platform's loop only because `platform`
// is declared before it.
class QtLoopTest : public testing::Test {
  protected:
    test::TempDir dir;
    std::unique_ptr<Platform> platform = MakeQtPlatform(dir.path());
    EventLoop& loop = platform->loop();

    // The timer comes back with its interval set but still switched off, so each test decides when
    // it starts. The tick handler holds `ticks` by reference, so the counter must outlive the
    // timer; each test declares it first.
    std::unique_ptr<Timer> countingTimer(const std::string& name, int ms, int& ticks) {
        auto t = loop.createTimer(name);
        t->onTick([&ticks] { ++ticks; });
        t->setInterval(ms);
        return t;
    }
};

TEST_F(QtLoopTest, TimerTicksWhileOnAndStopsWhenSwitchedOff) {
    int ticks = 0;
    auto t = countingTimer("Timer1", 10, ticks);
    EXPECT_EQ(t->name(), "Timer1");
    RunFor(loop, 50);
    EXPECT_EQ(ticks, 0) << "a timer starts switched off";

    t->setEnabled(true);
    // A bounded wait: if three ticks at 10 ms never come, the assertion ends the test.
    ASSERT_TRUE(WaitFor(loop, [&] { return ticks >= 3; }));
    t->setEnabled(false);
    const int stoppedAt = ticks;
    // 60 ms is about six 10-ms intervals, so a timer still running would have added ticks beyond
    // `stoppedAt`.
    RunFor(loop, 60);
    EXPECT_EQ(ticks, stoppedAt);
    EXPECT_FALSE(t->enabled());
}

TEST_F(QtLoopTest, IntervalZeroNeverTicks) {
    struct Case {
        const char* what;
        bool zeroWhileOn;
    };
    for (const Case c :
         {Case{"switched on with interval 0", false}, Case{"interval set to 0 while on", true}}) {
        SCOPED_TRACE(c.what);
        int ticks = 0;
        // For the second case the timer is switched on with a real 10-ms interval, so the quiet
        // that follows comes from setting 0 afterwards.
        auto t = countingTimer("Timer2", c.zeroWhileOn ? 10 : 0, ticks);
        t->setEnabled(true);
        if (c.zeroWhileOn) t->setInterval(0);
        RunFor(loop, 60);
        EXPECT_EQ(ticks, 0);
        EXPECT_TRUE(t->enabled()) << "the timer stays on, only quiet";
    }
}

TEST_F(QtLoopTest, SwitchingOnOrChangingTheIntervalRestartsIt) {
    // A 300-ms timer restarted 200 ms into its interval ticks a full interval after the restart,
    // not 100 ms later as it would have without one. Only a lower bound is checked: a loaded
    // machine can make a tick late, never early.
    struct Case {
        const char* what;
        void (*restart)(Timer&);
    };
    // The lambdas capture nothing, so they convert to the plain function pointers `Case` holds.
    const Case cases[] = {
        {"off and on again",
         [](Timer& t) {
             t.setEnabled(false);
             t.setEnabled(true);
         }},
        {"same interval set again while on", [](Timer& t) { t.setInterval(300); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // -1 means no tick yet; the handler records only the first tick's time.
        int64_t tickedAt = -1;
        auto t = loop.createTimer("Timer3");
        t->onTick([&] {
            if (tickedAt < 0) tickedAt = loop.monotonicMs();
        });
        t->setInterval(300);
        t->setEnabled(true);
        RunFor(loop, 200);
        ASSERT_LT(tickedAt, 0) << "the machine was too slow to restart before the first tick";
        const int64_t restartedAt = loop.monotonicMs();
        c.restart(*t);
        ASSERT_TRUE(WaitFor(loop, [&] { return tickedAt >= 0; }));
        // Worked through: started at 0 and restarted at about 200, the timer ticks near 500, about
        // 300 ms after the restart. Without the restart it would tick near 300, only about 100 ms
        // after. 250 leaves slack for timer precision.
        EXPECT_GE(tickedAt - restartedAt, 250);
    }
}

TEST_F(QtLoopTest, PostedCallsRunLaterInOrder) {
    std::vector<int> ran;
    loop.post([&] { ran.push_back(1); });
    loop.post([&] { ran.push_back(2); });
    EXPECT_TRUE(ran.empty()) << "a deferred call never runs inside post";
    // Nothing runs until the loop processes events, and then both calls run in the order they were
    // posted.
    loop.processEvents();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST_F(QtLoopTest, WaitRunsOtherEventsAndReturnsAtTheDeadline) {
    int ticks = 0;
    auto t = countingTimer("Timer4", 10, ticks);
    t->setEnabled(true);
    bool posted = false;
    loop.post([&] { posted = true; });
    const int64_t deadline = loop.monotonicMs() + 100;
    // While waiting, the loop runs the posted call and the 10-ms timer, so both show up once the
    // deadline has passed.
    loop.waitUntil(deadline);
    EXPECT_GE(loop.monotonicMs(), deadline);
    EXPECT_TRUE(posted);
    EXPECT_GT(ticks, 0);

    const int64_t before = loop.monotonicMs();
    loop.waitUntil(before - 10);  // a deadline in the past returns at once
    // "At once" is measured against the suite's wait limit, not zero, because the machine's
    // scheduling can add a little time.
    EXPECT_LT(loop.monotonicMs() - before, test::kWaitLimitMs);
}

// The clock a restart measures its time away by is the kernel's boot-time clock, named by the
// kernel's id of this start of the machine.
TEST_F(QtLoopTest, TheMachinesClockCarriesTheIdOfItsStart) {
    // The expected id is the first line of the kernel's boot_id file; `bootTime()` must carry
    // exactly that string.
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    const BootTime before = loop.bootTime();
    EXPECT_EQ(before.bootId, id);
    loop.waitUntil(loop.monotonicMs() + 50);
    // `since` gives the milliseconds between two readings taken with the same boot id, here at
    // least the 50 ms waited.
    const auto away = loop.bootTime().since(before);
    ASSERT_TRUE(away);
    EXPECT_GE(*away, 50);
    // A reading with a different boot id gives no time at all, even though it carries the same
    // millisecond value.
    EXPECT_FALSE(loop.bootTime().since(BootTime{"another start", before.ms}));
}

TEST_F(QtLoopTest, AWaitInsideATickLetsOtherTimersRun) {
    int other = 0;
    auto background = countingTimer("Timer_Background", 10, other);
    background->setEnabled(true);

    int otherDuringInnerWait = -1;
    bool innerDone = false;
    auto waiting = loop.createTimer("Timer_Waits");
    waiting->onTick([&] {
        waiting->setEnabled(false);  // a one-shot: it switches itself off first
        const int before = other;
        // Within these 100 ms the 10-ms background timer must tick, so the wait inside this tick
        // handler still runs other timers.
        loop.waitUntil(loop.monotonicMs() + 100);
        otherDuringInnerWait = other - before;
        innerDone = true;
    });
    waiting->setInterval(10);
    waiting->setEnabled(true);

    ASSERT_TRUE(WaitFor(loop, [&] { return innerDone; }));
    EXPECT_GT(otherDuringInnerWait, 0);
}

TEST_F(QtLoopTest, NestedWaitsEachReturnAtTheirOwnDeadline) {
    // A deferred call waits; inside it a timer tick waits again with a later deadline than the
    // outer one: the outer wait returns only after the inner one.
    std::vector<std::string> order;
    auto t = loop.createTimer("Timer_Inner");
    t->onTick([&] {
        t->setEnabled(false);
        order.push_back("inner start");
        // The inner wait's 80 ms reaches past the outer wait's 40 ms. The inner wait runs nested
        // inside the outer one, so "outer end" can come only after "inner end".
        loop.waitUntil(loop.monotonicMs() + 80);
        order.push_back("inner end");
    });
    t->setInterval(10);
    loop.post([&] {
        order.push_back("outer start");
        t->setEnabled(true);
        loop.waitUntil(loop.monotonicMs() + 40);
        order.push_back("outer end");
    });
    ASSERT_TRUE(WaitFor(loop, [&] { return order.size() == 4; }));
    EXPECT_EQ(order,
              (std::vector<std::string>{"outer start", "inner start", "inner end", "outer end"}));
}

TEST_F(QtLoopTest, AFailureEscapingACallbackIsWrittenToTheConsoleAndTheLoopGoesOn) {
    // Capture starts before any callback can throw, so both failure lines land in `console`.
    testing::internal::CaptureStderr();
    auto t = loop.createTimer("Timer_Faulty");
    int ticks = 0;
    t->onTick([&] {
        ++ticks;
        throw std::runtime_error("tick went wrong");
    });
    t->setInterval(10);
    t->setEnabled(true);
    bool postedAfter = false;
    // A thrown value that is not a standard exception has no message, so it is reported as
    // "unknown failure". The call posted after it still running shows the loop went on.
    loop.post([] { throw 42; });
    loop.post([&] { postedAfter = true; });
    const bool ticked = WaitFor(loop, [&] { return ticks >= 2 && postedAfter; });
    // The faulty timer is switched off before the capture ends, so it stops throwing and writing
    // more lines.
    t->setEnabled(false);
    const std::string console = testing::internal::GetCapturedStderr();
    // The assertion comes after `GetCapturedStderr`, so capture is always ended even when the wait
    // fails.
    ASSERT_TRUE(ticked);
    EXPECT_NE(console.find("uncaught failure in Timer_Faulty: \"tick went wrong\""),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("uncaught failure in deferred call: unknown failure"), std::string::npos)
        << console;
}

TEST_F(QtLoopTest, ClocksReadTheLocalTimeAndNeverRunBackwards) {
    const time_t t = ::time(nullptr);
    tm local{};
    ::localtime_r(&t, &local);
    // `tm_year` counts from 1900 and `tm_mon` from 0, hence the offsets that turn them into
    // calendar values.
    const DateTime expected{local.tm_year + 1900,
                            local.tm_mon + 1,
                            local.tm_mday,
                            local.tm_hour,
                            local.tm_min,
                            local.tm_sec,
                            0};
    // Two seconds allows for the whole-second local time and for a second boundary crossed between
    // the two readings.
    EXPECT_LT(std::abs(loop.now().epochMs() - expected.epochMs()), 2000);

    int64_t last = loop.monotonicMs();
    // A thousand readings in a row must never decrease.
    for (int i = 0; i < 1000; ++i) {
        const int64_t now = loop.monotonicMs();
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST_F(QtLoopTest, StationDelayRunsOtherHandlersAndLastsAtLeastItsTime) {
    Station station(*platform, dir.path());
    int ticks = 0;
    auto t = countingTimer("Timer_Delay", 10, ticks);
    t->setEnabled(true);
    const int64_t start = loop.monotonicMs();
    // `Delay(0.1)` must last more than 100 ms, and the 10-ms timer must tick during it.
    station.Delay(0.1);
    EXPECT_GT(loop.monotonicMs() - start, 100);
    EXPECT_GT(ticks, 0);
}

}  // namespace
}  // namespace ps
