// Stories of the integrated coin machine: coins credited during a payment, coins paid straight
// back outside one, its status byte on the screen, and the change it pays, one command every
// three seconds.
#include <gtest/gtest.h>

#include "cash/integrated_coin_machine.h"
#include "core/conversions.h"
#include "sim/integrated_coin_machine_sim.h"
#include "support/cash_site.h"
#include "support/timed_line.h"

namespace ps::test {
namespace {

const std::string kMachineIni = "UseNewCoin=1\nNewCoinCom1=14\nNCPowerCom1=15\n";

struct MachineSite {
    CashSite site{{.hopper10Fitted = false,
                   .hopper5Fitted = false,
                   .extraIni = kMachineIni,
                   .extraPorts = {14, 15}}};
    TimedLine timed{site.line(14)};
    sim::IntegratedCoinMachine machine{timed};

    IntegratedCoinMachine& station() { return site.cash().newCoin(); }
    // The payout commands the station wrote, as hex, with their times.
    std::vector<std::pair<int64_t, std::string>> payouts() {
        std::vector<std::pair<int64_t, std::string>> out;
        for (const auto& [at, bytes] : timed.heard) {
            if (bytes.size() == 4 && bytes[1] == '\x0B') out.emplace_back(at, BytesToHex(bytes));
        }
        return out;
    }
    void open(const std::string& id, int fee) {
        site.startPay("StartPay?" + id + "?5?停車費?" + std::to_string(fee) + "?0?1?0?0?t");
        site.advance(1500);
    }
};

TEST(IntegratedCoinMachineStory, ACoinInAPaymentIsCreditedAndItsStatusShown) {
    MachineSite t;
    auto& site = t.site;
    t.open("K1", 30);
    EXPECT_EQ(site.line(15).rts(), true);  // the machine's power is on for the payment
    site.line(14).send(sim::IntegratedCoinMachine::CoinReport(10));
    site.advance(1000);
    EXPECT_EQ(site.label("Lab_Pay").caption(), "10");
    EXPECT_EQ(site.label("Lab_NeedPay").caption(), "20");
    EXPECT_EQ(site.sent("AddInsertCoinLog"),
              std::vector<std::string>{"AddInsertCoinLog?K1?10?錢盒?繳費1?OK"});
    EXPECT_NE(site.payLog().find("K1\t10元"), std::string::npos);
    EXPECT_EQ(site.label("Label65").caption(), "00000000");
    EXPECT_EQ(site.label("Label36").caption(), "正常");
    EXPECT_FALSE(site.cash().Timer9().enabled());
    EXPECT_GT(site.station().state().gCoinHoldOff, 0);
}

TEST(IntegratedCoinMachineStory, ACoinOutsideAPaymentGoesBackThreeSecondsLater) {
    MachineSite t;
    auto& site = t.site;
    site.line(14).send(sim::IntegratedCoinMachine::CoinReport(10));
    site.advance(100);
    const int64_t reported = site.st.loop().monotonicMs();
    EXPECT_EQ(site.label("Lab_Message").caption(), "非繳費狀態請勿投幣");
    site.advance(3500);
    ASSERT_EQ(t.payouts().size(), 1u);
    EXPECT_EQ(t.payouts()[0].second, "AA0B1001");
    EXPECT_NEAR(t.payouts()[0].first - reported, 3000, 100);
    EXPECT_TRUE(site.sent("AddInsertCoinLog").empty());
    EXPECT_EQ(site.label("Lab_Pay").caption(), "");
}

// Two coins outside a payment, then the fee opens one: neither refund is replaced by the start
// command, each goes three seconds after the one before.
TEST(IntegratedCoinMachineStory, RefundsQueueAndAreNeverReplaced) {
    MachineSite t;
    auto& site = t.site;
    site.line(14).send(sim::IntegratedCoinMachine::CoinReport(50));
    site.line(14).send(sim::IntegratedCoinMachine::CoinReport(1), 500);
    site.advance(700);
    t.open("R1", 100);
    site.advance(6000);
    const auto p = t.payouts();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].second, "AA0B5001");
    EXPECT_EQ(p[1].second, "AA0B0101");
    EXPECT_NEAR(p[1].first - p[0].first, 3000, 100);
    EXPECT_EQ(t.machine.starts(), 1);  // the fee's start command went at once
}

TEST(IntegratedCoinMachineStory, TheStatusByteBecomesFlagsAndTheScreen) {
    struct Case {
        uint8_t status;
        const char* flags;
        const char* label36;
    };
    const Case cases[] = {{0x80, "00001000", "暫停"},
                          {0x10, "00000001", "正常"},
                          {0x0F, "11110000", "正常"},
                          {0xF0, "00001111", "暫停"}};
    MachineSite t;
    for (const auto& c : cases) {
        t.machine.setStatus(c.status);
        t.machine.sendStatus();
        t.site.advance(100);
        EXPECT_EQ(t.site.label("Label65").caption(), c.flags) << int(c.status);
        EXPECT_EQ(t.site.label("Label36").caption(), c.label36) << int(c.status);
    }
    // The no-coin page goes with the paused state.
    t.machine.setStatus(0x80);
    t.machine.sendStatus();
    t.site.advance(100);
    EXPECT_NE(t.site.label("WebBrowser1").caption().find("NoCoin.htm"), std::string::npos);
}

TEST(IntegratedCoinMachineStory, ThePayoutSkipsFlaggedCoinsAndSpacesItsCommands) {
    struct Case {
        uint8_t status;
        int16_t amount;
        std::vector<std::string> commands;
        int asked;
    };
    const Case cases[] = {
        {0x00, 88, {"AA0B5001", "AA0B1003", "AA0B0501", "AA0B0103"}, 88},
        {0x00, 100, {"AA0B5001", "AA0B1005"}, 100},
        {0x10, 100, {"AA0B1010"}, 100},
        {0xA0, 49, {"AA0B0110"}, 10},  // flags 4 and 6: 39 stay unpaid
        {0xF0, 30, {}, 0},
        {0x00, 0, {}, 0},
    };
    for (const auto& c : cases) {
        MachineSite t;
        t.machine.setStatus(c.status);
        t.machine.sendStatus();
        t.site.advance(100);
        t.site.station().state().gChangeDue = true;
        EXPECT_EQ(t.station().PayChangeByNewCoin(c.amount), c.asked) << c.amount;
        const auto p = t.payouts();
        std::vector<std::string> commands;
        for (size_t i = 0; i < p.size(); ++i) {
            commands.push_back(p[i].second);
            if (i > 0) {
                EXPECT_NEAR(p[i].first - p[i - 1].first, 3000, 100);
            }
        }
        EXPECT_EQ(commands, c.commands) << c.amount;
        EXPECT_FALSE(t.site.station().state().gChangeDue);
    }
}

// Change the machine leaves unpaid goes to the error log and the message line.
TEST(IntegratedCoinMachineStory, ChangeLeftUnpaidIsLoggedAndShown) {
    MachineSite t;
    auto& site = t.site;
    // The acknowledgement would put its own text on the message line.
    site.server.on("PayInfo", [](const auto&) { return std::vector<std::string>{}; });
    t.machine.setStatus(0xA0);
    t.open("U1", 51);
    site.line(14).send(sim::IntegratedCoinMachine::CoinReport(50, 0xA0));
    site.line(14).send(sim::IntegratedCoinMachine::CoinReport(50, 0xA0), 800);
    site.advance(2000);
    site.settle();
    site.advance(2000);
    EXPECT_EQ(site.label("Label33").caption(), "49");
    EXPECT_EQ(t.machine.amountPaidOut(), 10);
    EXPECT_NE(site.errorLog().find("U1 asked 49 paid 10 short 39"), std::string::npos);
    EXPECT_EQ(site.label("Lab_Message").caption(), "找零不足39元  請洽服務人員");
    EXPECT_EQ(site.sent("PayInfo?").size(), 1u);
}

TEST(IntegratedCoinMachineStory, ReportsInAnyGroupingAndBadBytes) {
    MachineSite t;
    auto& site = t.site;
    t.open("G1", 500);
    // Cut in two reads: credited once.
    t.machine.setSplit(2, 30);
    t.machine.insert(10);
    site.advance(1000);
    EXPECT_EQ(site.label("Lab_Pay").caption(), "10");
    // Two reports in one read: both credited.
    t.machine.setSplit(1, 0);
    t.machine.holdNext();
    t.machine.insert(5);
    t.machine.insert(50);
    site.advance(2000);
    EXPECT_EQ(site.label("Lab_Pay").caption(), "65");
    // Noise, and a piece that never got its trailer, before a good report: only it counts.
    t.machine.setNoise(std::string("\x13\x37\xAA\x0A\x01", 5));
    t.machine.insert(1);
    site.advance(1000);
    EXPECT_EQ(site.label("Lab_Pay").caption(), "66");
    EXPECT_EQ(site.coinLogTotal(), 66);
    EXPECT_NE(site.errorLog().find("bytes that are no report, dropped: 1337AA0A01"),
              std::string::npos);
    // The trailer alone, or a report without it: nothing.
    site.line(14).send(std::string("\xAA\xED\xED\xED", 4));
    site.advance(500);
    EXPECT_EQ(site.label("Lab_Pay").caption(), "66");
}

TEST(IntegratedCoinMachineStory, TheHardwareTestOnlyRenewsItsTime) {
    MachineSite t;
    auto& site = t.site;
    site.cash().StartHardwareTest();
    site.advance(5000);
    site.line(14).send(sim::IntegratedCoinMachine::CoinReport(50));
    site.advance(100);
    EXPECT_EQ(site.station().state().gCheckCoinHDCount, 20);
    EXPECT_TRUE(t.payouts().empty());
    EXPECT_TRUE(site.sent("AddInsertCoinLog").empty());
}

}  // namespace
}  // namespace ps::test
