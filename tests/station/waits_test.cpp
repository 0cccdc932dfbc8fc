// Delay and the debug list on the simulated clock.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/station_fixture.h"

namespace ps {
namespace {

using test::SimStation;

// Each test gets a fresh station whose simulated clock starts at 0 ms.
class WaitTest : public ::testing::Test {
  protected:
    SimStation st;
    SimEventLoop& loop() { return st.loop(); }
};

TEST_F(WaitTest, NegativeWaitReturnsAtOnceWithoutRunningEvents) {
    bool ran = false;
    loop().post([&] { ran = true; });
    st->Delay(-1);
    EXPECT_FALSE(ran);
    EXPECT_EQ(loop().monotonicMs(), 0);
}

// Delay(0) still pumps the queue once. The clock moving to at most 1 ms shows that the wait ends
// at the next reading after the pump.
TEST_F(WaitTest, ZeroWaitRunsPendingEventsOnceAndReturnsAtTheNextReading) {
    int ran = 0;
    loop().post([&] { ++ran; });
    st->Delay(0);
    EXPECT_EQ(ran, 1);
    EXPECT_GT(loop().monotonicMs(), 0);
    EXPECT_LE(loop().monotonicMs(), 1);
}

// Delay takes seconds, so 1.0 is 1000 ms. A 300 ms timer ticks at 300, 600 and 900. The wait ends
// at its first reading past 1000, below 1010.
TEST_F(WaitTest, OtherHandlersRunInsideTheWait) {
    auto timer = loop().createTimer("Timer1");
    std::vector<int64_t> ticks;
    timer->onTick([&] { ticks.push_back(loop().monotonicMs()); });
    timer->setInterval(300);
    timer->setEnabled(true);
    st->Delay(1.0);
    EXPECT_EQ(ticks, (std::vector<int64_t>{300, 600, 900}));
    EXPECT_GT(loop().monotonicMs(), 1000);
    EXPECT_LT(loop().monotonicMs(), 1010);
}

// The timer first fires at 100 and disables itself, so it runs only once. Its 0.5 s wait ends near
// 600, before the outer 2 s wait resumes and runs past 2000.
TEST_F(WaitTest, WaitsNestAndTheInnerOneEndsFirst) {
    auto timer = loop().createTimer("Timer2");
    int64_t innerEnd = -1;
    timer->onTick([&] {
        timer->setEnabled(false);
        st->Delay(0.5);  // a handler that waits inside another handler's wait
        innerEnd = loop().monotonicMs();
    });
    timer->setInterval(100);
    timer->setEnabled(true);
    st->Delay(2.0);
    EXPECT_GE(innerEnd, 600);
    EXPECT_LT(innerEnd, 700);
    EXPECT_GT(loop().monotonicMs(), 2000);
}

// A start of 23:59:59.500 plus 1 s gives 00:00:00.500 on day 13. The bounds show the wait did not
// run a day long.
TEST_F(WaitTest, WaitAcrossMidnightEndsAfterMidnightNotADayLater) {
    loop().setNow(DateTime{2026, 12, 12, 23, 59, 59, 500});
    st->Delay(1.0);
    const DateTime t = loop().now();
    EXPECT_EQ(t.day, 13);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_GE(t.millisecond, 500);
    EXPECT_LT(t.millisecond, 520);
}

// Lines are added only in debug mode, as "HH:MM:SS " and then the text. The list still grows at
// 1000 entries. The add that finds 1001 entries clears the list first, and listIndex always points
// at the newest line.
TEST_F(WaitTest, DebugListOnlyInDebugModeAndBounded) {
    Control& list = st->screen()["List3"];
    st->AddList3Debug("hidden");
    EXPECT_TRUE(list.items().empty());

    st->state().mDebugMode = true;
    loop().setNow(DateTime{2026, 12, 12, 9, 5, 7, 0});
    for (int i = 0; i < 1000; ++i) st->AddList3Debug("line " + std::to_string(i));
    EXPECT_EQ(list.items().size(), 1000u);
    // The text starts with a blank, so two spaces follow the time.
    st->AddList3Debug(" -28 MSComm_M1_OnComm EjectCardFront");
    EXPECT_EQ(list.items().size(), 1001u);  // 1000 is not yet too many
    EXPECT_EQ(list.items().back(), "09:05:07  -28 MSComm_M1_OnComm EjectCardFront");
    EXPECT_EQ(list.listIndex(), 1000);
    st->AddList3Debug("after");
    ASSERT_EQ(list.items().size(), 1u);  // cleared first at 1001
    EXPECT_EQ(list.items()[0], "09:05:07 after");
    EXPECT_EQ(list.listIndex(), 0);

    st->state().mDebugMode = false;
    st->AddList3Debug("ignored");
    EXPECT_EQ(list.items().size(), 1u);
}

// guard catches the failure and writes it to List3 and to the day's error log, Err plus yymmdd,
// then returns. The next guard call still runs its handler.
TEST_F(WaitTest, GuardTurnsAFailureIntoLogLinesAndTheStationGoesOn) {
    std::filesystem::create_directory(st.dir.path() / "Log");
    st->state().mDebugMode = true;
    loop().setNow(DateTime{2021, 12, 24, 15, 12, 45, 0});
    bool after = false;
    st->guard("Timer9_Timer", [] { throw std::runtime_error("bad frame"); });
    st->guard("Timer1_Timer", [&] { after = true; });
    EXPECT_TRUE(after);
    // The failure's text is quoted: it may carry what a device or the car park sent.
    EXPECT_EQ(st->screen()["List3"].items().back(), "15:12:45  -1 Timer9_Timer \"bad frame\"");
    EXPECT_EQ(test::ReadBig5(st.dir.path() / "Log" / "Err211224.LOG"),
              "15:12:45-1,Timer9_Timer \"bad frame\"\r\n");
}

// A log line is the time, then the number, with a blank where -1 has its minus sign. Then comes a
// comma and the handler name, joined to the text with no separator.
TEST_F(WaitTest, ErrorLogLineHasABlankBeforeANonNegativeNumber) {
    std::filesystem::create_directory(st.dir.path() / "Log");
    loop().setNow(DateTime{2021, 12, 24, 15, 12, 45, 0});
    st->WrErrLog(9, "Winsock1_DataArrival", "Subscript out of range");
    EXPECT_EQ(test::ReadBig5(st.dir.path() / "Log" / "Err211224.LOG"),
              "15:12:45 9,Winsock1_DataArrivalSubscript out of range\r\n");
}

}  // namespace
}  // namespace ps
