// The end of a cash payment: the change split for the hoppers, the "AddCoinLog?" report, change
// that could not be paid, and the power line of the integrated acceptor.
#include <gtest/gtest.h>

#include <ostream>

#include "support/cash_site.h"

namespace ps::test {
namespace {

struct ChangeCase {
    int fee;
    int coins50;
    std::string shown;  // Label33
    int tens;           // paid by the 10-dollar hopper
    int fives;          // paid by the 5-dollar hopper
    std::string coinLog;
    int shortfall;
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << "fee " << c.fee << " change " << c.shown;
}

class ChangeSplit : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangeSplit, PaysWhatTheHoppersCanAndRecordsTheRest) {
    const auto& c = GetParam();
    CashSite site;
    site.startPay("StartPay?A123?5?停車費?" + std::to_string(c.fee) + "?0?1?0?0?t");
    site.line(2).send("CA" + std::to_string(c.coins50) + "\r");
    site.advance(1000);
    site.settle();
    EXPECT_EQ(site.label("Label33").caption(), c.shown);
    EXPECT_EQ(site.label("Lab_Pay").caption(), std::to_string(c.fee));
    EXPECT_EQ(site.hopper10->amountPaid(), c.tens);
    EXPECT_EQ(site.hopper5->amountPaid(), c.fives);
    EXPECT_EQ(site.sent("AddCoinLog"), std::vector<std::string>{c.coinLog});
    const std::string shortLine = "short " + std::to_string(c.shortfall);
    EXPECT_EQ(site.errorLog().find(shortLine) != std::string::npos, c.shortfall > 0)
        << site.errorLog();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangeSplit,
    ::testing::Values(ChangeCase{50, 3, "100", 90, 0, "AddCoinLog?90?A123?0?繳費1?OK", 10},
                      ChangeCase{1, 2, "99", 90, 5, "AddCoinLog?90?A123?5?繳費1?OK", 4},
                      ChangeCase{47, 1, "3", 0, 0, "AddCoinLog?0?A123?0?繳費1?OK", 3},
                      ChangeCase{35, 1, "15", 10, 5, "AddCoinLog?10?A123?5?繳費1?OK", 0},
                      ChangeCase{10, 4, "190", 90, 0, "AddCoinLog?90?A123?0?繳費1?OK", 100}),
    [](const auto& info) {
        return "fee_" + std::to_string(info.param.fee) + "_change_" + info.param.shown;
    });

// The change hopper's line is gone by the time the payment completes: no device can pay the 20,
// and the car park hears so as it does when the hoppers pay nothing.
TEST(PaymentCompletion, AChangeHopperGoneTellsTheCarParkNothingWasPaid) {
    CashSite site;
    site.startPay("StartPay?A124?5?停車費?30?0?1?0?0?t");
    site.cash().MSComm7().close();
    site.line(2).send("CA1\r");
    site.advance(1000);
    site.settle();
    EXPECT_EQ(site.sent("AddCoinLog"), std::vector<std::string>{"AddCoinLog?0?A124?0?繳費1?OK"});
    EXPECT_EQ(site.sent("PayInfo").size(), 1u);
    EXPECT_NE(site.errorLog().find("no payout device"), std::string::npos);
    EXPECT_NE(site.errorLog().find("short 20"), std::string::npos);
}

TEST(PaymentCompletion, AnExactPaymentPaysNoChange) {
    CashSite site;
    site.startPay("StartPay?E1?5?停車費?50?0?1?0?0?t");
    site.line(7).clearWrites();
    site.coin50->insert(1);
    site.advance(10000);
    EXPECT_EQ(site.label("Label33").caption(), "0");
    EXPECT_TRUE(site.line(7).writes().empty());
    EXPECT_TRUE(site.sent("AddCoinLog").empty());
    EXPECT_TRUE(site.cash().mCoinStop);
    EXPECT_FALSE(site.cash().Timer2().enabled());
}

// A change plan left over from a payout that failed is never paid to the next customer.
TEST(PaymentCompletion, AStalePlanIsNotPaidLater) {
    CashSite site;
    auto& st = site.station().state();
    st.gChange10 = 60;
    st.gChangeDue = true;
    site.startPay("StartPay?E2?5?停車費?50?0?1?0?0?t");
    site.coin50->insert(1);
    site.advance(10000);
    EXPECT_TRUE(site.hopper10->orders().empty());
}

// The completion waits one tick while a 10-dollar coin is being credited.
TEST(PaymentCompletion, WaitsATickForACreditUnderWay) {
    CashSite site;
    site.startPay("StartPay?E3?5?停車費?10?0?1?0?0?t");
    auto& st = site.station().state();
    st.gCoinProcessing = true;
    site.cash().Timer9().setEnabled(true);
    site.advance(500);
    EXPECT_TRUE(site.cash().Timer9().enabled());
    EXPECT_FALSE(st.gCoinProcessing);
    EXPECT_FALSE(site.cash().mCoinStop);
    site.advance(500);
    EXPECT_FALSE(site.cash().Timer9().enabled());
    EXPECT_TRUE(site.cash().mCoinStop);
}

// A remote payout holds the hoppers: the customer's completion waits for it, then pays.
TEST(PaymentCompletion, WaitsForARemotePayoutToFinish) {
    CashSite site;
    site.startPay("StartPay?E4?5?停車費?30?0?1?0?0?t");
    site.st.loop().scheduleIn(100, [&] { site.coin50->insert(1); });
    site.cash().RemotePayCoin(Fields("RemotePayCoin?40?R1?R2?1"));
    site.advance(15000);
    EXPECT_EQ(site.hopper10->orders(), (std::vector<int>{4, 2}));
    EXPECT_EQ(site.sent("AddCoinLog?"), std::vector<std::string>{"AddCoinLog?20?E4?0?繳費1?OK"});
}

TEST(PaymentCompletion, TheIntegratedAcceptorLosesPowerOnlyAtRest) {
    CashSite site({.extraIni = "UseNewCoin=1\nNCPowerCom1=15\n"});
    site.st.platform.serial().plug(15);
    site.station().devices().OpenSerialDevices();
    ASSERT_TRUE(site.cash().MSComm15().isOpen());
    site.label("Frame1").setVisible(false);
    site.startPay("StartPay?E5?5?停車費?30?0?1?0?0?t");
    EXPECT_TRUE(site.line(15).rts());
    site.coin50->insert(1);
    site.advance(1000);
    site.settle();
    EXPECT_EQ(site.label("Label33").caption(), "20");
    EXPECT_TRUE(site.cash().Timer13().enabled());
    site.advance(4000);
    EXPECT_TRUE(site.line(15).rts());  // change still shown
    // The return to idle clears the change: the power goes at the next tick.
    site.advance(15000);
    EXPECT_EQ(site.label("Label33").caption(), "");
    EXPECT_FALSE(site.line(15).rts());
    EXPECT_FALSE(site.cash().Timer13().enabled());
}

}  // namespace
}  // namespace ps::test
