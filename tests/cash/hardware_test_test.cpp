// The operator's hardware test: every acceptor on for 20 seconds, money shown and not credited,
// each coin renewing the time, every acceptor off at the end.
#include <gtest/gtest.h>

#include "sim/note_validator_sim.h"
#include "support/cash_site.h"

namespace ps::test {
namespace {

const std::string kOn = std::string("\x02") + "91\x03";
const std::string kOff = std::string("\x02") + "92\x03";

TEST(HardwareTest, CountsDownAndSwitchesEverythingOffAtTheEnd) {
    CashSite site;
    site.label("frmMain").setCaption("站  收費程式");
    for (int port : {1, 2, 3}) site.line(port).clearWrites();
    site.cash().StartHardwareTest();
    EXPECT_EQ(site.label("Lab_Title").caption(), "硬體測試模式 20");
    for (int port : {1, 2, 3}) EXPECT_EQ(site.line(port).written(), kOn);
    site.advance(1000);
    EXPECT_EQ(site.label("Lab_Title").caption(), "硬體測試模式 19");
    site.advance(18000);
    EXPECT_EQ(site.label("Lab_Title").caption(), "硬體測試模式 1");
    site.advance(1000);
    EXPECT_EQ(site.label("Lab_Title").caption(), "站  收費程式");
    EXPECT_EQ(site.label("Label1").caption(), "應繳費用");
    EXPECT_FALSE(site.cash().Timer_CheckCoinHD().enabled());
    for (int port : {1, 2, 3}) EXPECT_EQ(site.line(port).writes().back(), kOff);
}

TEST(HardwareTest, CoinsAreShownNotCreditedAndRenewTheTime) {
    CashSite site;
    site.cash().StartHardwareTest();
    site.advance(16000);
    site.coin10->insert(2);
    site.advance(1000);
    EXPECT_EQ(site.label("Label1").caption(), "20");
    EXPECT_EQ(site.label("Lab_Title").caption(), "硬體測試模式 19");
    site.coin50->insert(1);
    site.advance(1000);
    EXPECT_EQ(site.label("Label1").caption(), "20");  // only the 10-dollar acceptor shows money
    EXPECT_EQ(site.label("Lab_Title").caption(), "硬體測試模式 19");
    EXPECT_EQ(site.label("Lab_Pay").caption(), "");
    EXPECT_TRUE(site.sent("AddInsertCoinLog").empty());

    // Enter cuts the test short at the next tick.
    site.station().state().gCheckCoinHDCount = 0;
    site.advance(1000);
    EXPECT_FALSE(site.cash().Timer_CheckCoinHD().enabled());
    // The 50-dollar report was read during the test; nothing of it is left for a later coin.
    site.startPay("StartPay?H1?5?停車費?100?0?1?0?0?t");
    site.coin10->insert(1);
    site.advance(1000);
    EXPECT_EQ(site.label("Lab_Pay").caption(), "10");
}

// A fee the car park sends while the test runs ends the test: the driver's coins from then on are
// credited to the payment and told to the car park, never shown as the test's.
TEST(HardwareTest, AFeeDuringTheTestEndsItAndTheDriversCoinsAreCredited) {
    CashSite site;
    site.label("frmMain").setCaption("站  收費程式");
    site.cash().StartHardwareTest();
    site.advance(3000);
    site.coin10->insert(1);
    site.advance(1000);
    ASSERT_EQ(site.label("Label1").caption(), "10");
    site.startPay("StartPay?H2?5?停車費?100?0?1?0?0?t");
    EXPECT_FALSE(site.cash().Timer_CheckCoinHD().enabled());
    EXPECT_EQ(site.label("Lab_Title").caption(), "站  收費程式");
    EXPECT_EQ(site.label("Label1").caption(), "應繳費用");
    site.advance(1500);
    site.coin10->insert(2);
    site.advance(1000);
    site.coin50->insert(1);
    site.advance(1000);
    EXPECT_EQ(site.label("Lab_Pay").caption(), "70");
    EXPECT_EQ(site.sent("AddInsertCoinLog?H2?"),
              (std::vector<std::string>{"AddInsertCoinLog?H2?20?錢盒?繳費1?OK",
                                        "AddInsertCoinLog?H2?50?錢盒?繳費1?OK"}));
    // The payment's acceptors stay on for the rest of its time: no test end switches them off.
    site.advance(20000);
    for (int port : {1, 2}) EXPECT_EQ(site.line(port).writes().back(), kOn) << port;
    site.coin10->insert(3);
    site.advance(5000);
    EXPECT_EQ(site.label("Lab_Pay").caption(), "100");
    EXPECT_EQ(site.sent("PayInfo?H2?100?").size(), 1u);
}

// The operator feeds a note in the test after a driver's payment (P9) was paid and reported. The
// test's note is no payment's: nothing of it waits under P9, and the next driver's note is
// credited to the next driver. Kept as P9's, it was taken for the next driver's stacked report:
// that 100 was written down as P9's, owed back, and the next driver was credited nothing.
TEST(HardwareTest, ATestNoteIsNoPaymentsAndTheNextDriversNoteIsCredited) {
    CashSite site(
        {.extraIni = "OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=1\n", .extraPorts = {8}});
    sim::IctValidator notes{site.line(8)};
    site.startPay("StartPay?P9?5?停車費?100?0?1?0?0?t");
    site.advance(1500);
    ASSERT_EQ(site.coin50->insert(2), 2);
    site.settle();
    site.advance(3000);
    ASSERT_EQ(site.sent("PayInfo?P9?").size(), 1u);

    site.cash().StartHardwareTest();
    site.advance(1500);
    ASSERT_TRUE(notes.insert(100));
    site.advance(3000);
    EXPECT_EQ(site.label("Label1").caption(), "100");
    site.advance(25000);
    ASSERT_FALSE(site.cash().Timer_CheckCoinHD().enabled());

    site.startPay("StartPay?Q1?5?停車費?300?0?1?0?0?t");
    site.advance(3000);
    ASSERT_TRUE(notes.insert(100));
    site.advance(5000);
    EXPECT_EQ(site.label("Lab_Pay").caption(), "100");
    EXPECT_EQ(site.sent("AddPaperCoin?Q1?100?").size(), 1u);
    const std::string log = site.errorLog();
    EXPECT_EQ(log.find("P9 100"), std::string::npos) << log;
}

}  // namespace
}  // namespace ps::test
