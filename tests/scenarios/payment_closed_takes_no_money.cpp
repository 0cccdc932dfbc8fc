// Stories of a payment that has closed: once nothing can take money any more, no acceptor is left
// on for the next driver's coin, and a payment whose report goes before its change keeps its
// captions until that change is paid, whatever return to idle comes round meanwhile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cash/cash.h"
#include "sim/credit_card_terminal_sim.h"
#include "sim/note_validator_sim.h"
#include "sim/qr_scanner_sim.h"
#include "sim/taiwan_pay_host.h"
#include "support/cash_site.h"
#include "support/payment_story.h"
#include "ui/customer_interface.h"
#include "ui/touch_keypad.h"

namespace ps::test {
namespace {

using sim::CarParkServer;

constexpr int kNoteCom = 8;
constexpr int kScannerCom = 20;
constexpr int kCardCom = 6;

// Coin acceptors and hoppers, the note validator, the Taiwan Pay scanner and the credit-card
// terminal; the car park acknowledges every report.
struct ClosingSite {
    CashSite site{CashSiteOptions{
        .extraIni = "OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=1\nQRCode_Com=20\n"
                    "StationID=S01\nTWPayIP=twpay-host\nCCCom=6\n",
        .extraPorts = {kNoteCom, kScannerCom, kCardCom}}};
    sim::IctValidator notes{site.line(kNoteCom)};
    sim::SimDeviceLine scannerLine{site.line(kScannerCom)};
    sim::QrScanner scanner{scannerLine};
    sim::CreditCardTerminal terminal{site.line(kCardCom)};
    sim::TaiwanPayHost host{site.st.platform};

    ClosingSite() {
        host.listen();
        for (const char* live : {"PayInfoIPass", "PayInfoCCC"}) {
            site.server.on(live, [](const auto&) {
                return std::vector<std::string>{"RePayInfo?0?15?X?OK"};
            });
        }
    }
    Station& st() { return site.station(); }
    void run(int64_t ms) { site.advance(ms); }
    // What could still take a driver's money.
    std::vector<std::string> takingMoney() {
        std::vector<std::string> on;
        if (site.coin10->accepting()) on.push_back("10-dollar acceptor");
        if (site.coin50->accepting()) on.push_back("50-dollar acceptor");
        if (site.coin1->accepting()) on.push_back("1-dollar acceptor");
        if (notes.enabled()) on.push_back("note validator");
        return on;
    }
};

// The car park's fee reply.
std::string Fee(const std::string& code, int fee) {
    return "StartPay?" + code + "?61?一般車?" + std::to_string(fee) + "?0?1?0?0?2026/01/01 07:00:00";
}

// Taiwan Pay or the credit card pays the whole fee, no cash in it: the payment is closed, and
// the coin of the next driver, who drops it before any fee is shown, falls through.
TEST(PaymentClosed, ACardThatPaysTheWholeFeeLeavesNoAcceptorOn) {
    enum class Means { TaiwanPay, CreditCard };
    struct Case {
        const char* name;
        Means means;
        const char* report;
    };
    const Case cases[] = {
        {"Taiwan Pay", Means::TaiwanPay, "PayInfoIPass?T1?0?0?0?1?0?TWPay1?70?OK"},
        {"credit card", Means::CreditCard, "PayInfoCCC?T1?0?0?0?1?0?信用卡1?70?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClosingSite t;
        t.site.startPay(Fee("T1", 70));
        t.run(1500);
        ASSERT_FALSE(t.takingMoney().empty()) << "the fee switches the acceptors on";
        if (c.means == Means::TaiwanPay) {
            t.scanner.scan("ABC123");
        } else {
            t.terminal.setApproving(true, 500);
            t.st().ui().frm_Touch().Command_CCC_Click();
        }
        t.run(8000);
        const auto reports = t.site.server.messagesStartingWith(
            c.means == Means::TaiwanPay ? "PayInfoIPass" : "PayInfoCCC");
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_TRUE(reports[0].starts_with(c.report)) << reports[0];
        EXPECT_EQ(t.takingMoney(), std::vector<std::string>{});
        // Long after, before the car park opens the next fee.
        t.run(40000);
        EXPECT_EQ(t.takingMoney(), std::vector<std::string>{});
        EXPECT_EQ(t.site.coin10->insert(1), 0) << "a coin taken with no payment open";
        t.run(2000);
        EXPECT_EQ(t.site.errorLog().find("no payment open"), std::string::npos)
            << t.site.errorLog();
        EXPECT_EQ(ReadBig5(t.st().home() / "PayOpen"), "") << "a payment left open";
    }
}

// A fee the car park opened without its greeting is paid in full by a 50-dollar coin while the
// link is down: the coin closes the payment and reports it at once, and its change is paid by
// the completion after the report's wait. A heartbeat's idle reset inside that wait leaves the
// payment to its completion: the change is paid and reported, and nothing stays open. The
// heartbeat comes round at any moment of the wait, so the fee opens at each tenth of its period.
TEST(PaymentClosed, AReturnToIdleInTheReportsWaitLeavesTheChangeToTheCompletion) {
    for (int offsetMs = 0; offsetMs < 10000; offsetMs += 500) {
        SCOPED_TRACE("fee opened " + std::to_string(offsetMs) + " ms into the heartbeat");
        CashSite site;
        StartHeartbeat(site.station());
        site.advance(offsetMs);
        site.st.platform.net().setUnreachable("127.0.0.1", true);
        site.station().server().Winsock1().close();
        site.cash().StartPay(Fields(Fee("U1", 40)));
        site.advance(300);
        ASSERT_TRUE(site.coin50->accepting());
        ASSERT_EQ(site.coin50->insert(1), 1);
        site.advance(4000);
        site.settle();
        site.advance(30000);
        site.st.platform.net().setUnreachable("127.0.0.1", false);
        site.advance(120000);
        EXPECT_EQ(site.hopper10->amountPaid(), 10);
        const auto stored = site.sent("PayInfo2");
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0], "PayInfo2?U1?50?0?0?0?0?OK");
        const std::string errors = site.errorLog();
        const bool changeReported =
            !site.sent("AddCoinLog?10?U1?").empty() ||
            errors.find("not sent, link down: AddCoinLog?10?U1?0?") != std::string::npos;
        EXPECT_TRUE(changeReported) << errors;
        EXPECT_EQ(ReadBig5(site.station().home() / "PayOpen"), "") << "a payment left open";
    }
}

// A fee the car park opened without its greeting; the greeting (or any message) comes while its
// countdown runs and nothing is paid yet. The message's return to idle leaves the payment to its
// countdown: a coin the driver drops after it is credited to that payment and reported with it,
// and once the countdown has ended the payment and its acceptors are gone.
TEST(PaymentClosed, AMessagesReturnToIdleLeavesAPaymentWhoseCountdownRuns) {
    CashSite site;
    StartHeartbeat(site.station());
    site.cash().StartPay(Fields(Fee("M1", 60)));
    site.advance(2000);
    site.server.send(CarParkServer::command("ShowMessage", {"您好"}));
    site.advance(15000);
    ASSERT_EQ(site.label("Lab_ID").caption(), "M1") << "the payment was wiped under its countdown";
    ASSERT_EQ(site.coin50->insert(1), 1);
    site.advance(1500);
    EXPECT_EQ(site.sent("AddInsertCoinLog"),
              std::vector<std::string>{"AddInsertCoinLog?M1?50?錢盒?繳費1?OK"});
    site.advance(90000);
    EXPECT_EQ(site.sent("PayInfo?"), std::vector<std::string>{"PayInfo?M1?50?1?0?1?0?OK"});
    EXPECT_FALSE(site.coin10->accepting());
    EXPECT_FALSE(site.coin50->accepting());
    EXPECT_EQ(site.coin10->insert(1), 0) << "a coin taken with no payment open";
    EXPECT_EQ(ReadBig5(site.station().home() / "PayOpen"), "") << "a payment left open";
}

// A payment whose countdown ran out with nothing paid stays on the screen until a return to idle
// wipes it. When the message's return to idle is the one that wipes it (the heartbeat, which
// would do the same, is not running here), its acceptors go with it.
TEST(PaymentClosed, AReturnToIdleThatWipesAPaymentSwitchesItsAcceptorsOff) {
    CashSite site;
    site.cash().StartPay(Fields(Fee("M2", 60)));
    site.advance(35000);
    ASSERT_EQ(site.label("Lab_ID").tag(), "M2") << "the situation this story is about";
    ASSERT_FALSE(site.cash().Timer2().enabled());
    site.server.send(CarParkServer::command("ShowMessage", {"您好"}));
    site.advance(20000);
    EXPECT_EQ(site.label("Lab_ID").caption(), "");
    EXPECT_FALSE(site.coin10->accepting());
    EXPECT_FALSE(site.coin50->accepting());
    EXPECT_EQ(site.coin10->insert(1), 0) << "a coin taken with no payment open";
    site.advance(2000);
    EXPECT_EQ(site.errorLog().find("no payment open"), std::string::npos) << site.errorLog();
}

// A coin that comes while the payment's completion is on its way is counted by that completion.
// Its own message's wait may last until the completion has reported the payment and the next fee,
// held meanwhile, has opened: the coin's handler then neither closes nor reports the next
// payment, which goes on taking the next driver's money until that driver has paid.
TEST(PaymentClosed, ACoinCountedByTheCompletionNeverClosesTheNextPayment) {
    ClosingSite t;
    t.site.startPay(Fee("C1", 20));
    t.run(1000);
    ASSERT_EQ(t.site.coin10->insert(2), 2);
    t.run(200);
    ASSERT_TRUE(t.site.cash().Timer9().enabled()) << "the situation this story is about";
    ASSERT_EQ(t.site.coin1->insert(1), 1);
    t.site.server.send(CarParkServer::command("ShowMessage", {"您好"}));
    t.site.server.send("StartPay?C2?61?一般車?100?0?1?0?0?2026/01/01 07:00:00?OK");
    t.run(8000);
    ASSERT_EQ(t.site.label("Lab_ID").caption(), "C2");
    EXPECT_EQ(t.site.sent("PayInfo?"), std::vector<std::string>{"PayInfo?C1?20?0?0?1?0?OK"});
    EXPECT_TRUE(t.site.coin50->accepting()) << "the next payment takes no money";
    ASSERT_EQ(t.site.coin50->insert(2), 2);
    t.run(3000);
    EXPECT_EQ(t.site.sent("PayInfo?"), (std::vector<std::string>{"PayInfo?C1?20?0?0?1?0?OK",
                                                                 "PayInfo?C2?100?0?0?1?0?OK"}));
    t.run(60000);
    EXPECT_EQ(t.site.errorLog().find("no payment open"), std::string::npos) << t.site.errorLog();
    EXPECT_EQ(ReadBig5(t.st().home() / "PayOpen"), "") << "a payment left open";
}

}  // namespace
}  // namespace ps::test
