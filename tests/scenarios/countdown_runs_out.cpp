// Story: the driver stops paying and the countdown runs out. The acceptors are switched off and
// what was paid is reported; no change is paid. A coin the acceptor was still checking when it
// was switched off is recorded under the transaction, not lost.
#include <gtest/gtest.h>

#include "support/cash_site.h"
#include "support/payment_story.h"

namespace ps::test {
namespace {

const std::string kOff = std::string("\x02") + "92\x03";
const std::string kOn = std::string("\x02") + "91\x03";

TEST(CountdownRunsOut, ClosesThePaymentWithWhatWasPaid) {
    CashSite site;
    site.startPay("StartPay?T1?5?停車費?50?0?1?0?0?t");
    site.coin10->insert(1);
    site.advance(1000);
    site.line(7).clearWrites();
    site.advance(29000);
    EXPECT_TRUE(site.cash().Timer2().enabled());
    site.advance(1100);

    EXPECT_EQ(site.label("Label9").caption(), "0");
    EXPECT_FALSE(site.cash().Timer2().enabled());
    EXPECT_TRUE(site.cash().mCoinStop);
    for (int port : {1, 2, 3}) EXPECT_EQ(site.line(port).writes().back(), kOff) << "COM" << port;
    EXPECT_FALSE(site.coin10->accepting());
    EXPECT_EQ(site.label("Lab_Pay").caption(), "10");
    EXPECT_TRUE(site.line(7).writes().empty());  // no change
    EXPECT_TRUE(site.sent("AddCoinLog").empty());
    EXPECT_FALSE(site.cash().Timer9().enabled());
    // What was paid is reported once.
    EXPECT_EQ(site.sent("PayInfo?").size(), 1u);
}

// The car park may open the payment with "StartPay" alone, no "ShowMessage" greeting before it:
// the payment is under way all the same. The heartbeat's idle reset leaves it alone, and the
// countdown ends it with its coin reported and nothing left in PayOpen.
TEST(CountdownRunsOut, APaymentOpenedWithoutAGreetingEndsAndIsReported) {
    CashSite site;
    StartHeartbeat(site.station());
    site.advance(12000);
    site.server.send("StartPay?T5?5?停車費?50?0?1?0?0?t?OK");
    site.advance(200);
    ASSERT_FALSE(site.station().state().gIsPaying) << "the story needs a payment not greeted";
    site.coin10->insert(1);
    site.advance(20000);
    EXPECT_EQ(site.label("Lab_ID").caption(), "T5") << "the idle reset wiped the payment";
    site.advance(20000);

    EXPECT_FALSE(site.cash().Timer2().enabled());
    EXPECT_FALSE(site.coin10->accepting());
    ASSERT_EQ(site.sent("PayInfo?").size(), 1u);
    EXPECT_TRUE(site.sent("PayInfo?")[0].starts_with("PayInfo?T5?10?")) << site.sent("PayInfo?")[0];
    EXPECT_EQ(ReadBig5(site.st.dir.path() / "PayOpen"), "") << "a payment left open";
}

// The same payment with its coin a few seconds after the fee, when the heartbeat that counts the
// idle station has already come round once: the idle reset must wait for the payment, so the
// coin is reported and its change paid, however the payment was opened.
class UngreetedCoinLater : public ::testing::TestWithParam<int> {};

TEST_P(UngreetedCoinLater, IsReportedAndItsChangePaid) {
    CashSite site({.hopper5Fitted = false});
    StartHeartbeat(site.station());
    site.advance(16000);  // the tick at 15 s counted the idle station once
    site.server.send("StartPay?S2?61?停車費?30?0?1?0?0?2026/01/01 07:00:00");
    site.advance(GetParam() * 1000);
    ASSERT_FALSE(site.station().state().gIsPaying) << "the story needs a payment not greeted";
    site.coin50->insert(1);
    site.advance(500);
    site.settle();

    EXPECT_EQ(site.sent("AddInsertCoinLog"),
              std::vector<std::string>{"AddInsertCoinLog?S2?50?錢盒?繳費1?OK"});
    ASSERT_EQ(site.sent("PayInfo?").size(), 1u);
    EXPECT_TRUE(site.sent("PayInfo?")[0].starts_with("PayInfo?S2?30?")) << site.sent("PayInfo?")[0];
    EXPECT_EQ(site.hopper10->orders(), std::vector<int>{2});
    EXPECT_EQ(site.sent("AddCoinLog?"), std::vector<std::string>{"AddCoinLog?20?S2?0?繳費1?OK"});
    EXPECT_EQ(site.errorLog(), "");
}

INSTANTIATE_TEST_SUITE_P(SecondsAfterTheFee, UngreetedCoinLater, ::testing::Values(5, 7, 9),
                         [](const auto& info) { return std::to_string(info.param) + "_s"; });

// A payment that is not greeted, whose countdown runs out with nothing paid, is wiped by the idle
// reset; its acceptors go off with it, so no coin is taken for a payment that is no more.
TEST(CountdownRunsOut, AnUngreetedPaymentWipedAtIdleLeavesNoAcceptorOn) {
    CashSite site({.hopper5Fitted = false});
    StartHeartbeat(site.station());
    site.advance(16000);
    site.server.send("StartPay?S3?61?停車費?30?0?1?0?0?t");
    site.advance(1000);
    ASSERT_TRUE(site.coin50->accepting());
    site.advance(45000);
    EXPECT_EQ(site.label("Lab_ID").caption(), "");
    EXPECT_FALSE(site.coin50->accepting());
    EXPECT_FALSE(site.coin10->accepting());
    EXPECT_EQ(site.coin50->insert(1), 0);
    site.advance(2000);
    EXPECT_TRUE(site.sent("AddInsertCoinLog").empty());
    EXPECT_TRUE(site.sent("PayInfo").empty());
}

// The same payment takes a coin after its countdown ran out and before the idle reset: no
// countdown will end it any more, so the heartbeat ends it, reported with its coin, acceptors off.
TEST(CountdownRunsOut, ACoinAfterAnUngreetedCountdownIsReported) {
    CashSite site({.hopper5Fitted = false});
    StartHeartbeat(site.station());
    site.advance(16000);
    site.server.send("StartPay?S4?61?停車費?30?0?1?0?0?t");
    site.advance(1000);
    while (site.cash().Timer2().enabled()) site.advance(100);
    ASSERT_TRUE(site.coin10->accepting());
    site.coin10->insert(1);
    site.advance(20000);

    ASSERT_EQ(site.sent("PayInfo?").size(), 1u);
    EXPECT_TRUE(site.sent("PayInfo?")[0].starts_with("PayInfo?S4?10?")) << site.sent("PayInfo?")[0];
    EXPECT_FALSE(site.coin10->accepting());
    EXPECT_FALSE(site.coin50->accepting());
    EXPECT_EQ(site.label("Lab_ID").caption(), "");
    EXPECT_EQ(ReadBig5(site.st.dir.path() / "PayOpen"), "") << "a payment left open";
    // A new payment opens as usual.
    site.server.send("StartPay?S5?61?停車費?30?0?1?0?0?t");
    site.advance(1000);
    EXPECT_EQ(site.label("Lab_ID").caption(), "S5");
}

// The same payment, its coin dropped an instant before the heartbeat's return to idle: the
// acceptor takes it and its report comes after the return to idle has begun. The acceptors go off
// first and the payment waits for the coin on its way: it is credited and reported with the
// payment, never written down as a coin with no payment open.
class UngreetedCoinJustBeforeIdle : public ::testing::TestWithParam<int> {};

TEST_P(UngreetedCoinJustBeforeIdle, IsCreditedAndReported) {
    const auto prelude = [](CashSite& site) {
        StartHeartbeat(site.station());
        site.advance(16000);
        site.server.send("StartPay?S6?61?停車費?30?0?1?0?0?t");
        site.advance(1000);
        while (site.cash().Timer2().enabled()) site.advance(100);
    };
    // When the return to idle switches the acceptors off, found on a twin station with no coin.
    int64_t offAt = -1;
    {
        CashSite twin({.hopper5Fitted = false});
        prelude(twin);
        ASSERT_TRUE(twin.coin10->accepting());
        twin.coin10->onAccepting([&](bool on) {
            if (!on && offAt < 0) offAt = twin.st.loop().monotonicMs();
        });
        twin.advance(30000);
        ASSERT_GE(offAt, 0);
    }
    CashSite site({.hopper5Fitted = false});
    prelude(site);
    site.advance(offAt - GetParam() - site.st.loop().monotonicMs());
    ASSERT_EQ(site.coin10->insert(1), 1) << "the acceptor must still take the coin";
    site.advance(20000);

    EXPECT_EQ(site.sent("AddInsertCoinLog"),
              std::vector<std::string>{"AddInsertCoinLog?S6?10?錢盒?繳費1?OK"});
    ASSERT_EQ(site.sent("PayInfo?").size(), 1u);
    EXPECT_TRUE(site.sent("PayInfo?")[0].starts_with("PayInfo?S6?10?")) << site.sent("PayInfo?")[0];
    EXPECT_EQ(site.errorLog().find("no payment open"), std::string::npos) << site.errorLog();
    EXPECT_FALSE(site.coin10->accepting());
    EXPECT_FALSE(site.coin50->accepting());
    EXPECT_EQ(site.label("Lab_ID").caption(), "");
    EXPECT_EQ(ReadBig5(site.st.dir.path() / "PayOpen"), "") << "a payment left open";
}

INSTANTIATE_TEST_SUITE_P(MsBeforeTheOff, UngreetedCoinJustBeforeIdle, ::testing::Values(100, 170),
                         [](const auto& info) { return std::to_string(info.param) + "_ms"; });

TEST(CountdownRunsOut, ALongWaitWakesTheCountingHoppersTwice) {
    CashSite site({.countingHoppers = true, .coinTime = 60});
    site.startPay("StartPay?T2?5?停車費?50?0?1?0?0?t");
    site.line(10).clearWrites();
    site.advance(58000);
    // At 33 and at 5 seconds left; without a note validator the time-out's "off" does not
    // reach them.
    EXPECT_EQ(site.line(10).writes(), (std::vector<std::string>{kOn, kOn}));
    // Once the payment has closed, the housekeeping tells them "off" every second.
    site.advance(5000);
    const auto& w = site.line(10).writes();
    ASSERT_GT(w.size(), 2u);
    EXPECT_EQ(w.back(), kOff);
}

TEST(CountdownRunsOut, ACoinTakenAfterTheOffIsRecordedNotCredited) {
    CashSite site;
    site.startPay("StartPay?T3?5?停車費?50?0?1?0?0?t");
    site.coin10->insert(1);
    site.advance(30000);
    // The acceptor takes a coin an instant before the time-out; its report comes after it.
    site.coin50->setCheckMs(900);
    ASSERT_EQ(site.coin50->insert(1), 1);
    site.advance(3000);

    EXPECT_EQ(site.label("Lab_Pay").caption(), "10");
    EXPECT_EQ(site.sent("AddInsertCoinLog"),
              (std::vector<std::string>{"AddInsertCoinLog?T3?10?錢盒?繳費1?OK",
                                        "AddInsertCoinLog?T3?50?錢盒?繳費1?OK"}));
    EXPECT_NE(site.errorLog().find("coin after acceptance off, not credited: T3 50元"),
              std::string::npos);
    EXPECT_NE(site.payLog().find("T3\t50元"), std::string::npos);
}

TEST(CountdownRunsOut, OutsideAPaymentOnlyTheCardPanelsGo) {
    CashSite site;
    site.startPay("StartPay?T4?5?停車費?50?0?1?0?0?t");
    site.station().state().gIsPaying = false;
    site.label("frm_Touch.Picture2").setVisible(true);
    site.advance(32000);
    EXPECT_FALSE(site.label("frm_Touch.Picture2").visible());
    EXPECT_FALSE(site.cash().mCoinStop);
    EXPECT_EQ(site.station().state().gCoinTimeLeft, -1);
}

}  // namespace
}  // namespace ps::test
