// Story: the driver pays in coins under the countdown. Each coin raises the amount paid, lowers
// the amount due, goes to the server as "AddInsertCoinLog?" and restarts the countdown.
#include <gtest/gtest.h>

#include <ostream>

#include "support/cash_site.h"

namespace ps::test {
namespace {

TEST(CoinsUnderCountdown, EachCoinIsCreditedAndReported) {
    CashSite site;
    site.startPay("StartPay?C1?5?停車費?100?0?1?0?0?t");
    site.advance(10000);
    EXPECT_EQ(site.label("Label9").caption(), "21");

    site.coin10->insert(1);
    site.advance(1000);
    EXPECT_EQ(site.label("Lab_Pay").caption(), "10");
    EXPECT_EQ(site.label("Lab_NeedPay").caption(), "90");
    site.advance(1000);
    EXPECT_EQ(site.label("Label9").caption(), "29");  // the countdown started again

    site.coin1->insert(3);
    site.advance(1000);
    site.coin50->insert(1);
    site.advance(1000);
    EXPECT_EQ(site.label("Lab_Pay").caption(), "63");
    EXPECT_EQ(site.label("Lab_NeedPay").caption(), "37");
    EXPECT_EQ(site.sent("AddInsertCoinLog"),
              (std::vector<std::string>{"AddInsertCoinLog?C1?10?錢盒?繳費1?OK",
                                        "AddInsertCoinLog?C1?3?錢盒?繳費1?OK",
                                        "AddInsertCoinLog?C1?50?錢盒?繳費1?OK"}));
    EXPECT_TRUE(site.cash().Timer2().enabled());
    // Each coin has its payment-log line.
    const std::string log = site.payLog();
    for (const char* line : {"  C1\t10元", "  C1\t3元", "  C1\t50元"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

// A "RePayInfo" that comes while the driver is still paying (a late or repeated answer to an
// earlier report) is an acknowledgement and nothing more: the countdown runs on, the driver
// pays the rest, and the payment is reported once, paid in full.
TEST(CoinsUnderCountdown, AStrayAcknowledgementLeavesThePaymentRunning) {
    for (const std::string ack :
         {"RePayInfo?0?15?X?OK", "RePayInfo?1?15?X?OK", "RePayInfo?3?15?X?OK"}) {
        SCOPED_TRACE(ack);
        CashSite site;
        site.startPay("StartPay?H1?5?停車費?400?0?1?0?0?t");
        site.coin50->insert(6);
        site.advance(6000);
        ASSERT_EQ(site.label("Lab_Pay").caption(), "300");
        site.station().state().mPayInfoAck = false;
        site.server.send(ack);
        site.advance(3000);
        EXPECT_TRUE(site.station().state().mPayInfoAck);
        EXPECT_TRUE(site.cash().Timer2().enabled());
        EXPECT_GT(site.station().state().gCoinTimeLeft, 20);
        EXPECT_TRUE(site.sent("PayInfo").empty()) << "reported part-paid";
        EXPECT_TRUE(site.coin10->accepting());

        site.coin50->insert(2);
        site.advance(2000);
        site.settle();
        ASSERT_EQ(site.sent("PayInfo?").size(), 1u);
        EXPECT_TRUE(site.sent("PayInfo?")[0].starts_with("PayInfo?H1?400?0?"))
            << site.sent("PayInfo?")[0];
        EXPECT_NE(site.errorLog().find("payment H1 is open and not reported"), std::string::npos);
    }
}

// The report arrives in pieces: the coin is credited once, for the count it carries.
TEST(CoinsUnderCountdown, AReportInPiecesCreditsItsCoinsOnce) {
    CashSite site;
    site.coin10->setChunker([](const std::string& r) {
        return std::vector<std::pair<std::string, int>>{
            {r.substr(0, 1), 0}, {r.substr(1, 1), 8}, {r.substr(2), 15}};
    });
    site.startPay("StartPay?C2?5?停車費?100?0?1?0?0?t");
    site.coin10->insert(2);
    site.advance(2000);
    EXPECT_EQ(site.label("Lab_Pay").caption(), "20");
    EXPECT_EQ(site.sent("AddInsertCoinLog"),
              std::vector<std::string>{"AddInsertCoinLog?C2?20?錢盒?繳費1?OK"});
}

struct ModeCase {
    std::string mode;
    std::string name;
    std::string logPrefix;  // the payment log the coin goes to
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

class CoinMessageByMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(CoinMessageByMode, NamesTheMessageAfterTheMode) {
    CashSite site({.hopper5Fitted = false});
    site.startPay("StartPay?M1?5?" + GetParam().mode + "?100?0?1?0?0?t?洗車");
    site.coin10->insert(1);
    site.advance(1000);
    EXPECT_EQ(site.sent("AddInsertCoinLog"),
              std::vector<std::string>{GetParam().name + "?M1?10?錢盒?繳費1?OK"});
    EXPECT_NE(site.payLog(GetParam().logPrefix).find("M1\t10元"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, CoinMessageByMode,
                         ::testing::Values(ModeCase{"停車費", "AddInsertCoinLog", ""},
                                           ModeCase{"費用制", "AddInsertCoinLog2", ""},
                                           ModeCase{"月租制", "AddInsertCoinLog3", "Mem_Coin_"}),
                         [](const auto& info) { return info.param.name; });

// Fee 15, two 10-dollar coins: the 10-dollar acceptor leaves the close to the completion.
TEST(CoinsUnderCountdown, TenDollarCoinsLeaveTheCloseToTheCompletion) {
    CashSite site;
    site.startPay("StartPay?C3?5?停車費?15?0?1?0?0?t");
    site.coin10->insert(1);
    site.advance(1000);
    site.line(1).clearWrites();
    site.coin10->insert(1);
    site.advance(900);
    EXPECT_EQ(site.label("Lab_NeedPay").caption(), "0");
    EXPECT_TRUE(site.cash().Timer9().enabled());
    EXPECT_TRUE(site.line(1).writes().empty());
    site.advance(10000);
    EXPECT_EQ(site.line(1).written(), std::string("\x02") + "92\x03");
    EXPECT_EQ(site.sent("AddCoinLog"), std::vector<std::string>{"AddCoinLog?0?C3?5?繳費1?OK"});
    EXPECT_EQ(site.hopper5->amountPaid(), 5);
}

// Two 50-dollar coins in the same second: both credited; the server hears of the first only,
// the error log keeps the second message.
TEST(CoinsUnderCountdown, ASecondFiftyInTheSameSecondIsCreditedAndKept) {
    CashSite site;
    site.startPay("StartPay?C4?5?停車費?300?0?1?0?0?t");
    site.advance(1000 - site.st.loop().now().millisecond);
    site.line(2).send("CA1\r", 0);
    site.line(2).send("CA1\r", 200);
    site.advance(2000);
    EXPECT_EQ(site.label("Lab_Pay").caption(), "100");
    EXPECT_EQ(site.sent("AddInsertCoinLog").size(), 1u);
    EXPECT_NE(site.errorLog().find("repeat in the same second, not sent: AddInsertCoinLog?C4?50"),
              std::string::npos);
    // Both coins are in the payment log.
    const std::string log = site.payLog();
    EXPECT_NE(log.find("C4\t50元"), log.rfind("C4\t50元"));
}

TEST(CoinsUnderCountdown, AReportWithoutACountCreditsNothing) {
    CashSite site;
    site.startPay("StartPay?C5?5?停車費?100?0?1?0?0?t");
    site.line(1).send("CA", 0);
    site.advance(500);
    site.line(1).send("CAx\r", 0);
    site.advance(500);
    EXPECT_EQ(site.label("Lab_Pay").caption(), "0");
    EXPECT_TRUE(site.sent("AddInsertCoinLog").empty());
}

// Two 10-dollar coins whose reports reach the port in one read (the station was busy as they
// came), and a coin on another acceptor
// (or the note that pays the rest) right behind them: the coins of the read came first and are
// the payment's, credited before the other coin can close it; none of them is left over as a
// coin after the close.
TEST(CoinsUnderCountdown, CoinsOfOneReadAreCreditedBeforeAnotherCoinCloses) {
    struct Case {
        const char* name;
        int fee;
        int afterMs;  // when the 50 follows the read
    };
    const Case cases[] = {
        {"the 50 in the first coin's wait", 60, 120},
        {"the 50 just after the quiet gap", 60, 60},
        {"the read itself pays the fee, the 50 is change", 20, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CashSite site;
        site.startPay("StartPay?J1?5?停車費?" + std::to_string(c.fee) + "?0?1?0?0?t");
        site.advance(900);
        // Sent 50 ms apart while the station was busy: they wait in the line for its next read.
        site.line(1).sendAfterBusy("CA1\rCA1\r", 100, 100);
        site.line(2).send("CA1\r", 100 + c.afterMs);
        site.advance(3000);
        site.settle();
        site.advance(20000);
        EXPECT_EQ(site.coinLogTotal(), 70);
        EXPECT_EQ(site.errorLog().find("coin after acceptance off"), std::string::npos)
            << site.errorLog();
        ASSERT_EQ(site.sent("PayInfo?").size(), 1u);
        EXPECT_TRUE(site.sent("PayInfo?")[0].starts_with("PayInfo?J1?" + std::to_string(c.fee) +
                                                         "?"))
            << site.sent("PayInfo?")[0];
        EXPECT_EQ(site.hopper10->amountPaid() + site.hopper5->amountPaid(), 70 - c.fee);
    }
}

// The link is down: the coin is credited and its message goes to the error log in full.
TEST(CoinsUnderCountdown, ACoinWithTheLinkDownIsKeptInTheErrorLog) {
    CashSite site;
    site.startPay("StartPay?C6?5?停車費?100?0?1?0?0?t");
    site.station().server().Winsock1().close();
    site.coin50->insert(1);
    site.advance(1000);
    EXPECT_EQ(site.label("Lab_Pay").caption(), "50");
    EXPECT_TRUE(site.sent("AddInsertCoinLog").empty());
    EXPECT_NE(site.errorLog().find("not sent, link down: AddInsertCoinLog?C6?50?錢盒?繳費1?OK"),
              std::string::npos);
}

}  // namespace
}  // namespace ps::test
