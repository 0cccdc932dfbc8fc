// Stories of a payment that has closed: once nothing can take money any more, no acceptor is left
// on for the next driver's coin, and a payment whose report goes before its change keeps its
// captions until that change is paid, whatever return to idle comes round meanwhile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cash/cash.h"
#include "core/file_sync.h"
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
    CashSite site{
        CashSiteOptions{.extraIni = "OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=1\nQRCode_Com=20\n"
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
            site.server.on(
                live, [](const auto&) { return std::vector<std::string>{"RePayInfo?0?15?X?OK"}; });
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
    return "StartPay?" + code + "?61?一般車?" + std::to_string(fee) +
           "?0?1?0?0?2026/01/01 07:00:00";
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

// The operator asks the station to stop while the credit-card terminal holds the sale for the
// whole fee. The stop finishes the payment first: the approval that comes is the payment's, its
// report is the card's, and no report of nothing paid claims the payment before it. The
// countdown's tick comes round at any moment of the booking, so the card is tapped at each tenth
// of a second.
TEST(PaymentClosed, AStopDuringTheCardSaleReportsTheCardsPayment) {
    for (int tapMs = 3000; tapMs < 4000; tapMs += 100) {
        SCOPED_TRACE("card tapped " + std::to_string(tapMs) + " ms after the sale");
        ClosingSite t;
        StartHeartbeat(t.st());
        t.site.startPay(Fee("S1", 90));
        t.run(1500);
        t.terminal.setApproving(true, tapMs);
        t.st().ui().frm_Touch().Command_CCC_Click();
        t.run(800);
        t.st().state().gQuitProgram = true;
        for (int i = 0; i < 300 && !t.site.st.platform.kiosk().quitRequested(); ++i) t.run(100);
        ASSERT_EQ(t.terminal.requested(), std::vector<int64_t>{90});
        const auto ccc = t.site.server.messagesStartingWith("PayInfoCCC");
        ASSERT_EQ(ccc.size(), 1u);
        EXPECT_TRUE(ccc[0].starts_with("PayInfoCCC?S1?0?0?0?1?0?信用卡1?90?")) << ccc[0];
        EXPECT_EQ(t.site.sent("PayInfo?"), std::vector<std::string>{});
        EXPECT_EQ(t.takingMoney(), std::vector<std::string>{});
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
    EXPECT_EQ(t.site.sent("PayInfo?"),
              (std::vector<std::string>{"PayInfo?C1?20?0?0?1?0?OK", "PayInfo?C2?100?0?0?1?0?OK"}));
    t.run(60000);
    EXPECT_EQ(t.site.errorLog().find("no payment open"), std::string::npos) << t.site.errorLog();
    EXPECT_EQ(ReadBig5(t.st().home() / "PayOpen"), "") << "a payment left open";
}

// The driver feeds a note and picks the credit card before the note is stacked: the terminal is
// asked for the whole fee and pays it. The note, stacked after the card's report, is no money of
// the payment: it is written down once as owed to the driver, never counted as change of a fee
// the card's booking has zeroed.
TEST(PaymentClosed, ANoteStackedAfterTheCardPaidTheWholeFeeIsOwedOnce) {
    ClosingSite t;
    t.site.startPay(Fee("N1", 170));
    t.run(1500);
    t.notes.setStackMs(3000);
    ASSERT_TRUE(t.notes.insert(100));
    t.run(100);
    t.terminal.setApproving(true, 500);
    t.st().ui().frm_Touch().Command_CCC_Click();
    t.run(15000);
    ASSERT_EQ(t.terminal.requested(), std::vector<int64_t>{170});
    ASSERT_EQ(t.notes.amountStacked(), 100);
    const auto ccc = t.site.sent("PayInfoCCC");
    ASSERT_EQ(ccc.size(), 1u);
    EXPECT_TRUE(ccc[0].starts_with("PayInfoCCC?N1?0?0?0?1?0?信用卡1?170?")) << ccc[0];
    std::vector<std::string> owed;
    for (const auto& line : SplitLines(t.site.errorLog()))
        if (line.find("change not paid") != std::string::npos) owed.push_back(line);
    ASSERT_EQ(owed.size(), 1u) << t.site.errorLog();
    EXPECT_NE(owed[0].find("change not paid: N1 asked 100 paid 0 short 100"), std::string::npos)
        << owed[0];
    EXPECT_EQ(t.site.hopper10->amountPaid() + t.site.hopper5->amountPaid(), 0);
    EXPECT_EQ(ReadBig5(t.st().home() / "PayOpen"), "") << "a payment left open";
}

// On a changer site, fee 25 is paid with a 50-dollar coin, and a 10-dollar coin drops just before
// the changer pays the 25 change: it is paid back after that change. The next fee comes at once;
// it waits until the coin is paid back, and is then a payment of its own: its coins, its change
// and its report, nothing of the last one's left open.
TEST(PaymentClosed, TheNextFeeWaitsForTheChangersPaybackOfTheLastPayment) {
    ChangerSite site;
    site.changer->setTube(0, 10);
    site.changer->setTube(1, 20);
    site.startPay("StartPay?K1?125?停車費?25?0?1?0?0?2026/01/01 06:00:00");
    site.advance(1500);
    ASSERT_TRUE(site.changer->insert(2));
    for (int i = 0; i < 200 && !site.cash().Timer21().enabled(); ++i) site.advance(50);
    ASSERT_TRUE(site.cash().Timer21().enabled());
    // 00 10 80 03 51 15 00: a 10-dollar coin into its tube.
    site.changer->sendRaw(std::string("\x00\x10\x80\x03\x51\x15\x00", 7));
    site.advance(300);
    site.server.send("StartPay?K2?125?停車費?40?0?1?0?0?2026/01/01 06:00:00?OK");
    for (int i = 0; i < 400 && site.label("Lab_ID").caption() != "K2"; ++i) site.advance(50);
    ASSERT_EQ(site.label("Lab_ID").caption(), "K2");
    EXPECT_EQ(site.sent("AddCoinLog7000"),
              (std::vector<std::string>{"AddCoinLog7000?0?20?5?0?25?K1?繳費1?OK",
                                        "AddCoinLog7000?0?10?0?0?10?K1?繳費1?OK"}))
        << "the next fee opened before the last payment's payback";
    site.advance(1500);
    ASSERT_TRUE(site.changer->insert(2));
    site.advance(15000);
    EXPECT_EQ(site.sent("AddCoinLog7000").size(), 3u);
    EXPECT_EQ(site.sent("AddCoinLog7000").back(), "AddCoinLog7000?0?10?0?0?10?K2?繳費1?OK");
    EXPECT_EQ(site.changer->amountPaid(), 45);
    EXPECT_EQ(site.errorLog().find("change not paid"), std::string::npos) << site.errorLog();
    EXPECT_EQ(site.errorLog().find("left unsettled"), std::string::npos) << site.errorLog();
    EXPECT_EQ(ReadBig5(site.station().home() / "PayOpen"), "") << "a payment left open";
}

// Fee 5 paid with a 50-dollar coin; a second 50 is already in the acceptor as the close's "off"
// goes out, and is reported 80 ms later. It is none of the payment's money: where hoppers are
// fitted they pay it back as change of its own, with its own change report, after the payment's
// 45; where no payout device is fitted it is written down as owed under its payment, once; a
// 1-dollar coin, which the hoppers cannot pay, is written down.
TEST(PaymentClosed, ACoinTakenAsTheClosesOffGoesOutIsOwedBack) {
    struct Case {
        const char* what;
        bool hoppers;
        int lateCom;  // the acceptor the late coin comes in
        int late;
        std::vector<std::string> change;
        int paidOut;
        int writtenDown;
    };
    const Case cases[] = {
        {"hoppers pay it back",
         true,
         2,
         50,
         {"AddCoinLog?40?P1?5?繳費1?OK", "AddCoinLog?50?P1?0?繳費1?OK"},
         95,
         0},
        // With no payout device no change message goes out at all.
        {"no payout device", false, 2, 50, {}, 0, 50},
        {"a coin the hoppers cannot pay",
         true,
         3,
         1,
         {"AddCoinLog?40?P1?5?繳費1?OK", "AddCoinLog?0?P1?0?繳費1?OK"},
         45,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CashSite site(CashSiteOptions{.hopper10Fitted = c.hoppers, .hopper5Fitted = c.hoppers});
        bool dropped = false;
        site.coin50->onAccepting([&](bool on) {
            if (on || dropped) return;
            dropped = true;
            site.line(c.lateCom).send("CA1\r", 80);
        });
        site.startPay(Fee("P1", 5));
        ASSERT_EQ(site.coin50->insert(1), 1);
        site.advance(15000);
        ASSERT_TRUE(dropped);
        EXPECT_EQ(site.coinLogTotal(), 50 + c.late) << "every coin taken is told to the car park";
        EXPECT_EQ(site.sent("AddCoinLog"), c.change);
        const int paidOut =
            c.hoppers ? site.hopper10->amountPaid() + site.hopper5->amountPaid() : 0;
        EXPECT_EQ(paidOut, c.paidOut);
        const std::string log = site.errorLog();
        EXPECT_NE(log.find("coin after acceptance off, not credited: P1 " + std::to_string(c.late) +
                           "元"),
                  std::string::npos)
            << log;
        const std::string owed = "change not paid: P1 asked " + std::to_string(c.late);
        size_t lines = 0;
        for (size_t at = log.find(owed); at != std::string::npos; at = log.find(owed, at + 1))
            ++lines;
        EXPECT_EQ(lines, c.writtenDown > 0 ? 1u : 0u) << log;
        if (c.writtenDown > 0) {
            EXPECT_NE(log.find(owed + " paid 0 short " + std::to_string(c.writtenDown)),
                      std::string::npos)
                << log;
        }
        EXPECT_EQ(ReadBig5(site.station().home() / "PayOpen"), "") << "a payment left open";
    }
}

// Fee 5 paid with a 50-dollar coin, a second 50 on its way as the close's "off" goes out; the
// disk fills the moment the journal holds that coin as owed back. The hoppers do not pay it back
// while the journal cannot keep their payout (a kill then would leave it written down as not paid
// though paid, and its change message lost): after the payback's minute it is written down, once.
TEST(PaymentClosed, ACoinOwedBackIsNotPaidBackWhileTheJournalCannotBeWritten) {
    CashSite site;
    const ScopedBeforeSyncHook hook([](const std::filesystem::path&, uint64_t,
                                       std::string_view bytes) {
        if (bytes.find("?L50?") == std::string_view::npos) return;
        SetWriteRefusal(
            [](const std::filesystem::path& file) { return file.filename() == "PayOpen"; });
    });
    bool dropped = false;
    site.coin50->onAccepting([&](bool on) {
        if (on || dropped) return;
        dropped = true;
        site.line(2).send("CA1\r", 80);
    });
    site.startPay(Fee("P1", 5));
    ASSERT_EQ(site.coin50->insert(1), 1);
    site.advance(90000);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(site.hopper10->amountPaid() + site.hopper5->amountPaid(), 45);
    EXPECT_EQ(site.sent("AddCoinLog"), std::vector<std::string>{"AddCoinLog?40?P1?5?繳費1?OK"});
    const std::string log = site.errorLog();
    const std::string owed = "change not paid: P1 asked 50 paid 0 short 50";
    const size_t first = log.find(owed);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(owed, first + 1), std::string::npos) << log;
}

// The station is killed 20 ms after a coin's report reached its line, inside the report's quiet
// gap, and starts again on what its disk held: the coin must come back written down under the
// payment it came after, and be told to the car park.
void KilledInTheQuietGapWritesTheCoinDown(CashSite& site, const std::string& id) {
    site.line(2).send("CA1\r");
    site.advance(20);  // inside the report's quiet gap
    TempDir disk;
    const auto image = disk.path() / "image";
    CopyDiskImage(site.station().home(), image);
    RestartOnImage(site.st, image);
    site.connect();
    site.advance(5000);
    const std::string log = ReadBig5(ErrorLogPath(image, site.st.loop().now()));
    EXPECT_NE(log.find("coin after acceptance off, not credited: " + id + " 50元"),
              std::string::npos)
        << log;
    EXPECT_EQ(ReadBig5(image / "PayOpen"), "") << "a payment left open";
}

// Fee 50 paid with a 50-dollar coin, the payment reported and acknowledged, its journal emptied.
// A coin on its way as the close's "off" went out is read only now, and the station is killed in
// the report's quiet gap: the bytes were on disk with the payment they are owed under, and the
// restart writes the coin down under it and tells the car park, never losing it.
TEST(PaymentClosed, ACoinReadAfterTheJournalWasEmptiedSurvivesAKillInItsQuietGap) {
    CashSite site;
    site.startPay(Fee("P2", 50));
    ASSERT_EQ(site.coin50->insert(1), 1);
    site.advance(15000);
    ASSERT_EQ(ReadBig5(site.station().home() / "PayOpen"), "") << "the payment is settled";
    KilledInTheQuietGapWritesTheCoinDown(site, "P2");
    EXPECT_EQ(site.coinLogTotal(), 100) << "every coin taken is told to the car park";
}

// Fee 50 and nothing paid: the countdown ends the payment, whose journal goes with nothing in it
// while the payment is still on the screen. A coin on its way as the countdown's "off" went out
// is read then, and the station is killed in the report's quiet gap: the coin is no less on disk
// than a settled payment's late coin.
TEST(PaymentClosed, ACoinAsAnUnpaidPaymentsCountdownEndsSurvivesAKillInItsQuietGap) {
    CashSite site;
    site.startPay(Fee("P3", 50));
    bool off = false;
    site.coin50->onAccepting([&](bool on) { off = off || !on; });
    for (int i = 0; i < 3000 && !off; ++i) site.advance(100);
    ASSERT_TRUE(off);
    ASSERT_EQ(site.station().screen()["Lab_ID"].caption(), "P3") << "the payment left the screen";
    ASSERT_EQ(ReadBig5(site.station().home() / "PayOpen"), "") << "the journal is kept";
    KilledInTheQuietGapWritesTheCoinDown(site, "P3");
    EXPECT_EQ(site.coinLogTotal(), 50) << "every coin taken is told to the car park";
}

// Fee 60: a 50-dollar coin, then the credit card for the 10 left. The acceptors go off before the
// card's report; the operator asks the station to stop just as that report goes out, and a
// 10-dollar coin already in its acceptor is reported 80 ms later. Nothing of the payment is left
// to do, but the stop still waits for the coin: it is told to the car park and owed back under
// the payment, never lost with the program's end.
TEST(PaymentClosed, AStopJustAfterTheCompletionsOffWaitsForTheCoinOnItsWay) {
    ClosingSite t;
    // The acceptors go off before the card's report; the completion comes after it.
    bool off = false;
    t.site.coin10->onAccepting([&](bool on) { off = off || !on; });
    t.site.startPay(Fee("P1", 60));
    ASSERT_EQ(t.site.coin50->insert(1), 1);
    t.run(1500);
    t.terminal.setApproving(true, 1000);
    t.st().ui().frm_Touch().Command_CCC_Click();
    for (int i = 0; i < 1000 && t.site.server.messagesStartingWith("PayInfoCCC").empty(); ++i)
        t.run(10);
    ASSERT_TRUE(off);
    ASSERT_EQ(t.site.server.messagesStartingWith("PayInfoCCC").size(), 1u);
    t.site.line(1).send("CA1\r", 80);
    t.st().state().gQuitProgram = true;
    t.st().Form_Unload();
    t.run(3000);
    EXPECT_EQ(t.site.coinLogTotal(), 60) << "every coin taken is told to the car park";
    EXPECT_NE(t.site.errorLog().find("coin after acceptance off, not credited: P1 10元"),
              std::string::npos)
        << t.site.errorLog();
}

// Fee 60: a 50-dollar coin, then the credit card for the 10 left, approved while the link to
// the car park is down. A 10-dollar coin comes around the approval: one taken before it (its
// report may come in the waits of the card's report) is paid back as change once, never written
// down as change not paid as well; after it the acceptors are off and the coin falls through.
TEST(PaymentClosed, ACoinWhileTheCardsReportWaitsIsPaidBackOnce) {
    bool tookSome = false;
    for (int coinMs = 0; coinMs < 1200; coinMs += 40) {
        SCOPED_TRACE("coin " + std::to_string(coinMs) + " ms after the link went down");
        ClosingSite t;
        t.site.startPay(Fee("P1", 60));
        ASSERT_EQ(t.site.coin50->insert(1), 1);
        t.run(1500);
        t.terminal.setApproving(true, 1000);
        t.st().ui().frm_Touch().Command_CCC_Click();
        t.run(500);
        t.site.st.platform.net().setUnreachable("127.0.0.1", true);
        t.st().server().Winsock1().close();
        t.run(coinMs);
        ASSERT_EQ(t.terminal.requested(), std::vector<int64_t>{10});
        // Once the approval is in the acceptors are off: a coin after it falls through.
        const int taken = t.site.coin10->insert(1) * 10;
        tookSome = tookSome || taken > 0;
        t.run(5000);
        t.site.st.platform.net().setUnreachable("127.0.0.1", false);
        t.run(60000);
        EXPECT_EQ(t.site.hopper10->amountPaid() + t.site.hopper5->amountPaid(), taken);
        EXPECT_EQ(t.site.errorLog().find("change not paid: P1"), std::string::npos)
            << t.site.errorLog();
    }
    EXPECT_TRUE(tookSome) << "no coin came in before the approval";
}

// Fee 10 paid with a 10-dollar coin; as the close's "off" goes out the 10- and the 1-dollar
// acceptors each have a coin on their way, reported 75 ms and 1 ms later, and the operator starts
// the hardware test in between. Both coins came before the test: P1's late coins, written down
// and owed back under P1's code, never shown as the test's and never lost.
struct TestOverLateCoinsCase {
    std::string story;
    int testAfterOffMs;  // the hardware test starts this long after the close's off
};

void PrintTo(const TestOverLateCoinsCase& c, std::ostream* os) {
    *os << c.story;
}

class HardwareTestOverLateCoins : public ::testing::TestWithParam<TestOverLateCoinsCase> {};

TEST_P(HardwareTestOverLateCoins, TheCoinsAreThePaymentsLateCoins) {
    CashSite site;
    bool dropped = false;
    auto test = site.st.loop().createTimer("operator");
    test->onTick([&] {
        test->setEnabled(false);
        site.cash().StartHardwareTest();
    });
    test->setInterval(GetParam().testAfterOffMs);
    site.coin10->onAccepting([&](bool on) {
        if (on || dropped) return;
        dropped = true;
        site.line(1).send("CA1\r", 75);
        site.line(3).send("CA1\r", 1);
        test->setEnabled(true);
    });
    site.startPay(Fee("P1", 10));
    ASSERT_EQ(site.coin10->insert(1), 1);
    site.advance(30000);
    ASSERT_TRUE(dropped);
    ASSERT_FALSE(test->enabled());

    EXPECT_EQ(site.sent("AddInsertCoinLog?P1?10?").size(), 2u);
    EXPECT_EQ(site.sent("AddInsertCoinLog?P1?1?").size(), 1u);
    const std::string log = site.errorLog();
    for (const char* line : {"MSComm1_OnComm coin after acceptance off, not credited: P1 10元",
                             "MSComm9_OnComm coin after acceptance off, not credited: P1 1元"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

INSTANTIATE_TEST_SUITE_P(Stories, HardwareTestOverLateCoins,
                         ::testing::Values(TestOverLateCoinsCase{"TestBetweenTheReports", 20},
                                           TestOverLateCoinsCase{"TestAsTheFirstIsRead", 1},
                                           TestOverLateCoinsCase{"TestJustAfterBoth", 90}),
                         StoryName{});

}  // namespace
}  // namespace ps::test
