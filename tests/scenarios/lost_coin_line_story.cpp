// Story: the 10-dollar coin acceptor's line goes away (its adapter pulled, its power cut) and
// comes back. The station tries its line again at a steady, slow pace, says once that it is lost
// and once that it is back, and then tells the acceptor what the station wants of it: taking
// coins while a payment takes money, off otherwise.
#include <gtest/gtest.h>

#include <string>

#include "support/cash_site.h"

namespace ps::test {
namespace {

TEST(LostCoinLine, IsTriedAgainAtASteadyPaceAndTheAcceptorIsSetAsThePaymentWants) {
    struct Case {
        const char* name;
        bool paying;              // a payment takes money while the line is away
        bool acceptingAtPowerUp;  // what the acceptor does when it is back
    };
    for (const Case c : {Case{"during a payment, back switched off", true, false},
                         Case{"at idle, back switched on", false, true}}) {
        SCOPED_TRACE(c.name);
        CashSite site({.coinTime = 300});
        if (c.paying) {
            site.startPay("StartPay?L1?5?停車費?100?0?1?0?0?t");
            site.coin10->insert(1);
            site.advance(1000);
            ASSERT_EQ(site.label("Lab_Pay").caption(), "10");
        }
        SimSerialDevice& line = site.line(1);
        line.setFailOpen(true);
        line.lose();
        site.coin10->powerCycle(c.acceptingAtPowerUp);
        ASSERT_FALSE(site.cash().MSComm1().isOpen());

        // A minute away: a try every few seconds, never a tight loop.
        const int triesBefore = line.openTries();
        site.advance(60000);
        const int tries = line.openTries() - triesBefore;
        EXPECT_GE(tries, 10);
        EXPECT_LE(tries, 13);
        EXPECT_FALSE(site.cash().MSComm1().isOpen());

        line.setFailOpen(false);
        site.advance(SerialDevices::kLostLineRetryMs);
        EXPECT_TRUE(site.cash().MSComm1().isOpen());
        EXPECT_EQ(site.coin10->accepting(), c.paying);
        // Back, it is tried no more.
        const int triesBack = line.openTries();
        site.advance(30000);
        EXPECT_EQ(line.openTries(), triesBack);

        const std::string log = site.errorLog();
        EXPECT_EQ(Count(log, "MSComm1 COM1 lost"), 1u) << log;
        EXPECT_EQ(Count(log, "MSComm1 COM1 back"), 1u) << log;

        if (c.paying) {
            // A coin after the line is back is credited and reported.
            site.coin10->insert(1);
            site.advance(1000);
            EXPECT_EQ(site.label("Lab_Pay").caption(), "20");
            EXPECT_EQ(site.sent("AddInsertCoinLog"),
                      (std::vector<std::string>{"AddInsertCoinLog?L1?10?錢盒?繳費1?OK",
                                                "AddInsertCoinLog?L1?10?錢盒?繳費1?OK"}));
        } else {
            EXPECT_EQ(site.coin10->insert(1), 0);
        }
    }
}

}  // namespace
}  // namespace ps::test
