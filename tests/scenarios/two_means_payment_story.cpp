// Stories of one payment paid by two means: the driver drops coins, then pays the rest by iPass,
// credit card or Taiwan Pay, or drops a coin while the card's answer is still to come. The card
// is asked for what is still due when it is asked; cash that comes while its answer is awaited
// belongs to the same payment; what the two took beyond the fee is paid back as change; and the
// one report carries both; with nothing left due the card is asked nothing. A note alone, with
// the iPass payment opened by itself, leaves the payment open until its countdown ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cash/cash.h"
#include "ipass/ipass.h"
#include "sim/change_hopper_sim.h"
#include "sim/coin_acceptor_sim.h"
#include "sim/credit_card_terminal_sim.h"
#include "sim/easycard_reader_sim.h"
#include "sim/integrated_coin_machine_sim.h"
#include "sim/note_validator_sim.h"
#include "sim/qr_scanner_sim.h"
#include "sim/taiwan_pay_host.h"
#include "support/ipass_site.h"
#include "support/link_fixture.h"
#include "ui/customer_interface.h"
#include "ui/touch_keypad.h"

namespace ps::test {
namespace {

using sim::CarParkServer;

constexpr const char* kCard = "A1B2C3D4";
constexpr int kTerminalCom = 6;
constexpr int kNoteCom = 8;
constexpr int kScannerCom = 20;

// The car park greets the driver and opens payment P77 with the fee.
void GreetAndOpen(LinkStation& site, int fee) {
    site.server.send("ShowMessage?開始繳費");
    site.loop().advance(200);
    site.server.send(
        CarParkServer::command("StartPay", {"P77", "61", "停車費", std::to_string(fee), "0", "1",
                                            "0", "0", "2026/01/01 07:00:00"}));
    site.loop().advance(1500);
}

// A site with coins (10 and 50 dollars), both change hoppers, a note validator, the iPass
// reader (its payment opens by itself with the fee), a credit-card terminal and a Taiwan Pay
// scanner; the car park acknowledges every report.
struct TwoMeansSite {
    IPassSite site{
        "CoinCom=1\nCoinCom2=2\nOpenPayCoin=1\nPayCoinCom=7\nOpenPayCoin5=1\nPayCoinCom5=16\n"
        "OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=1\nCCCom=6\nQRCode_Com=20\n"
        "StationID=S01\nTWPayIP=twpay-host\nCoinTime=120\n"};
    SimSerialHub& serial = site.platform.serial();
    sim::CoinAcceptor coin10{serial.plug(1), site.loop(), 10};
    sim::CoinAcceptor coin50{serial.plug(2), site.loop(), 50};
    sim::ChangeHopper hopper10{serial.plug(7), site.loop(), 10};
    sim::ChangeHopper hopper5{serial.plug(16), site.loop(), 5};
    TimedLine noteLine{serial.plug(kNoteCom)};
    sim::IctValidator notes{noteLine};
    sim::CreditCardTerminal terminal{serial.plug(kTerminalCom)};
    sim::SimDeviceLine scannerLine{serial.plug(kScannerCom)};
    sim::QrScanner scanner{scannerLine};
    sim::TaiwanPayHost host{site.platform};

    TwoMeansSite() {
        host.listen();
        site.answerFreeSpace();
        site.server.on("CheckIPassBLUser", [](const auto&) {
            return std::vector<std::string>{CarParkServer::command("IPassBLUserRespone", {"0"})};
        });
        for (const char* report : {"PayInfoIPass", "PayInfoCCC", "PayInfo"}) {
            site.server.on(report, [](const auto&) {
                return std::vector<std::string>{"RePayInfo?0?15?X?OK"};
            });
        }
        site.signOn();
        site.reader.card().id = kCard;
        site.reader.takeCardAway();
    }
    Station& st() { return *site.station; }
    Screen& sc() { return st().screen(); }
    void run(int64_t ms) { site.loop().advance(ms); }
    // The car park greets the driver and opens the payment; the iPass payment opens by itself.
    void open(int fee) {
        GreetAndOpen(site, fee);
    }
    void drop50(int coins = 1) {
        coin50.insert(coins);
        run(1500);
    }
    // The card is held until the reader has the deduct; then the events of during() run.
    void tapCard(const std::function<void()>& during = {}) {
        site.reader.holdCard(kCard);
        for (int t = 0; site.reader.count("0207") == 0 && t < 15000; t += 10) run(10);
        if (during) during();
        run(8000);
        site.reader.takeCardAway();
    }
    std::vector<std::string> sent(const std::string& command) {
        return site.server.messagesStartingWith(command);
    }
    int changePaid() { return hopper10.amountPaid() + hopper5.amountPaid(); }
};

// Coins first, then the card, credit card or Taiwan Pay pays what is still due; a coin dropped
// while its answer is awaited is change. Each case: what the card was asked for, the report, the
// change paid.
TEST(TwoMeansPayment, TheSecondMeansPaysWhatIsStillDueAndTheReportCarriesBoth) {
    enum class Means { IPass, CreditCard, TaiwanPay };
    struct Case {
        const char* name;
        Means means;
        bool coinWhileOut;  // a 50 coin while the card's answer is awaited
        int asked;
        const char* report;
        int change;
    };
    const Case cases[] = {
        {"iPass after a coin", Means::IPass, false, 80, "PayInfoIPass?P77?50?0?0?1?0?一卡通1?80?OK",
         0},
        {"iPass with a coin during the deduct", Means::IPass, true, 80,
         "PayInfoIPass?P77?50?0?0?1?0?一卡通1?80?OK", 50},
        {"credit card after a coin", Means::CreditCard, false, 80, nullptr, 0},
        {"credit card with a coin during the sale", Means::CreditCard, true, 80, nullptr, 50},
        {"Taiwan Pay after a coin", Means::TaiwanPay, false, 80,
         "PayInfoIPass?P77?50?0?0?1?0?TWPay1?80?OK", 0},
        {"Taiwan Pay with a coin while the order is out", Means::TaiwanPay, true, 80,
         "PayInfoIPass?P77?50?0?0?1?0?TWPay1?80?OK", 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoMeansSite t;
        t.open(130);
        t.drop50();
        ASSERT_EQ(t.sc()["Lab_NeedPay"].caption(), "80");
        switch (c.means) {
            case Means::IPass:
                t.tapCard([&] {
                    if (c.coinWhileOut) t.coin50.insert(1);
                });
                EXPECT_EQ(t.site.reader.card().balance, 500 - c.asked);
                break;
            case Means::CreditCard:
                t.terminal.setApproving(true, 3000);
                t.st().ui().frm_Touch().Command_CCC_Click();
                t.run(1000);
                if (c.coinWhileOut) t.coin50.insert(1);
                t.run(8000);
                ASSERT_EQ(t.terminal.requested(), std::vector<int64_t>{c.asked});
                break;
            case Means::TaiwanPay:
                t.host.setAnswer(c.coinWhileOut ? sim::TaiwanPayHost::Answer::Late
                                                : sim::TaiwanPayHost::Answer::Success);
                t.scanner.scan("ABC123");
                t.run(3000);
                ASSERT_EQ(t.host.orders(), std::vector<std::string>{"TW_Pay_Order?1?S01?P77?" +
                                                                    std::to_string(c.asked) +
                                                                    "?ABC123?2?停車費?OK"});
                if (c.coinWhileOut) t.coin50.insert(1);
                t.run(c.coinWhileOut ? sim::TaiwanPayHost::kLateMs + 5000 : 8000);
                break;
        }
        t.run(10000);
        if (c.means == Means::CreditCard) {
            const auto ccc = t.sent("PayInfoCCC");
            ASSERT_EQ(ccc.size(), 1u);
            EXPECT_TRUE(ccc[0].starts_with("PayInfoCCC?P77?50?0?0?1?0?信用卡1?80?")) << ccc[0];
        } else {
            EXPECT_EQ(t.sent("PayInfoIPass"), std::vector<std::string>{c.report});
        }
        EXPECT_TRUE(t.sent("PayInfo?").empty()) << "the cash alone reported";
        EXPECT_EQ(t.changePaid(), c.change);
        if (c.change > 0) {
            EXPECT_EQ(t.sent("AddCoinLog"),
                      std::vector<std::string>{"AddCoinLog?50?P77?0?繳費2?OK"});
        } else {
            EXPECT_TRUE(t.sent("AddCoinLog").empty());
        }
        EXPECT_EQ(ReadBig5(t.st().home() / "PayOpen"), "") << "a payment left open";
    }
}

// A site with the integrated coin machine (it pays the change), a note validator and the
// EasyCard reader; the car park answers the blacklist query and acknowledges every report.
struct EasyCardBesideCashSite {
    LinkStation site{
        "[Client]\nMachineID=2\nEMCom=21\nForceIPass=0\nEMDeviceID=54321\nUseNewCoin=1\n"
        "NewCoinCom1=14\nNCPowerCom1=15\nOpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=1\n"
        "CoinTime=120\n"};
    SimSerialHub& serial = site.platform.serial();
    sim::EasyCardReader reader{serial.plug(21)};
    sim::IntegratedCoinMachine machine{serial.plug(14)};
    SimSerialDevice& machinePower = serial.plug(15);
    TimedLine noteLine{serial.plug(kNoteCom)};
    sim::IctValidator notes{noteLine};
    int blacklistAnswerMs = 20;

    EasyCardBesideCashSite() {
        site.server.on("CheckEMBLUser", [this](const auto&) {
            site.server.sendLater("EMBLUserRespone?0", blacklistAnswerMs);
            return std::vector<std::string>{};
        });
        for (const char* report : {"PayInfoIPass", "PayInfo"}) {
            site.server.on(report, [](const auto&) {
                return std::vector<std::string>{"RePayInfo?0?15?X?OK"};
            });
        }
        site.start();
        run(3000);
    }
    Screen& sc() { return site.station->screen(); }
    void run(int64_t ms) { site.loop().advance(ms); }
    void open(int fee) {
        GreetAndOpen(site, fee);
    }
    void placeCard(int balance) {
        sim::EasyCardReader::Card card;
        card.setBalance(balance);
        card.setNumber("0123456789ABCD");
        reader.placeCard(card);
    }
    void pressEasyCard() { site.station->ui().frm_Touch().Command5_Click(); }
};

// The EasyCard key, then cash while the card is searched for, read and asked: the card is asked
// for what the cash left due when its deduct goes, and for nothing when the cash paid it all or
// called the card payment off.
// Each case: the cash, the fee, the card's balance, what it was asked, the report.
TEST(TwoMeansPayment, EasyCardIsAskedForWhatTheCashLeftDue) {
    using Op = sim::EasyCardReader::Op;
    enum class Cash { OneCoin, TwoCoins, NoteBeforeTheDeduct };
    struct Case {
        const char* name;
        Cash cash;
        int fee;
        int balance;
        int asked;  // 0: no deduct
        const char* report;
    };
    const Case cases[] = {
        {"a coin as the card is searched for, the card holding less than the fee", Cash::OneCoin,
         100, 60, 50, "PayInfoIPass?P77?50?0?0?1?0?悠遊卡1?50?54321?OK"},
        {"two coins pay it all as the card is searched for", Cash::TwoCoins, 100, 500, 0,
         "PayInfo?P77?100?0?0?1?0?OK"},
        {"a note pays it all just before the deduct", Cash::NoteBeforeTheDeduct, 100, 500, 0,
         "PayInfo?P77?100?0?0?1?0?OK"},
        // The note calls the card payment off: the rest is the driver's to pay, or the countdown
        // ends the payment with what it took.
        {"a note pays part just before the deduct", Cash::NoteBeforeTheDeduct, 150, 500, 0,
         "PayInfo?P77?100?1?0?1?0?OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EasyCardBesideCashSite t;
        t.open(c.fee);
        t.placeCard(c.balance);
        switch (c.cash) {
            case Cash::OneCoin:
                t.pressEasyCard();
                t.machine.insert(50);
                break;
            case Cash::TwoCoins:
                t.pressEasyCard();
                t.machine.insert(50);
                t.run(100);
                t.machine.insert(50);
                break;
            case Cash::NoteBeforeTheDeduct:
                // The note is taken as the key is pressed and stacked while the car park answers
                // the card's blacklist query.
                t.blacklistAnswerMs = 3000;
                t.notes.setStackMs(2500);
                ASSERT_TRUE(t.notes.insert(100));
                t.run(100);
                t.pressEasyCard();
                break;
        }
        t.run(130000);
        EXPECT_EQ(t.reader.count(Op::Deduct), c.asked > 0 ? 1 : 0);
        EXPECT_EQ(t.reader.card().balance(), c.balance - c.asked);
        const auto reports = t.site.server.messagesStartingWith("PayInfo");
        EXPECT_EQ(reports, std::vector<std::string>{c.report});
        EXPECT_EQ(t.machine.amountPaidOut(), 0) << "change paid";
        EXPECT_EQ(ReadBig5(t.site.dir.path() / "PayOpen"), "") << "a payment left open";
    }
}

// The station is stopped while the Taiwan Pay host or the credit-card terminal still owes its
// answer, which may take a minute. The stop waits for it as long as its bound allows; an answer
// that comes pays as it always does. Past that the stop ends the payment as the request's give-up
// does: the cash is reported (and its change paid, where the coins passed the fee), the request is
// written down as uncertain once, and the station ends. Nothing is left for a restart. Coins that
// came beside the request may pass the fee with it: what it would then add to the change is
// written down with it, once, never paid on a guess.
TEST(TwoMeansPayment, AStopWhileTheSecondMeansIsOutReportsTheCashAndWritesTheRequestDown) {
    enum class Means { CreditCard, TaiwanPay };
    struct Case {
        const char* name;
        Means means;
        int coinsWhileOut;    // 50 coins dropped while the answer is awaited
        int answerAfterStop;  // ms after the stop; 0: never
        const char* report;
        int change;
        const char* uncertain;  // nullptr: nothing written down
        int ifCharged;          // the change written down as owed were the request charged
    };
    const char* twUncertain =
        "uncertain: Taiwan Pay order for payment P77 (pay code P77), amount 80, card ABC123";
    const Case cases[] = {
        {"Taiwan Pay order unanswered", Means::TaiwanPay, 0, 0, "PayInfo?P77?50?1?0?1?0?OK", 0,
         twUncertain, 0},
        {"credit-card sale without its card", Means::CreditCard, 0, 0, "PayInfo?P77?50?1?0?1?0?OK",
         0, "uncertain: credit card sale for payment P77 (pay code P77), amount 80", 0},
        {"Taiwan Pay order unanswered, a coin beside it", Means::TaiwanPay, 1, 0,
         "PayInfo?P77?100?1?0?1?0?OK", 0, twUncertain, 50},
        {"Taiwan Pay order unanswered, coins past the fee", Means::TaiwanPay, 2, 0,
         "PayInfo?P77?130?0?0?1?0?OK", 20, twUncertain, 80},
        {"Taiwan Pay order answered while the stop waits", Means::TaiwanPay, 0, 8000,
         "PayInfoIPass?P77?50?0?0?1?0?TWPay1?80?OK", 0, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoMeansSite t;
        t.open(130);
        t.drop50();
        if (c.means == Means::TaiwanPay) {
            t.host.setAnswer(sim::TaiwanPayHost::Answer::Silence);
            t.scanner.scan("ABC123");
            t.run(2000);
            ASSERT_EQ(t.host.orders().size(), 1u);
        } else {
            t.terminal.setApproving(false);
            t.st().ui().frm_Touch().Command_CCC_Click();
            t.run(2000);
            ASSERT_EQ(t.terminal.requested(), std::vector<int64_t>{80});
        }
        if (c.coinsWhileOut > 0) t.drop50(c.coinsWhileOut);
        t.run(1000);
        t.st().state().gQuitProgram = true;
        t.st().Form_Unload();
        auto& kiosk = t.site.platform.kiosk();
        for (int ms = 100; !kiosk.quitRequested() && ms < 30000; ms += 100) {
            t.run(100);
            if (ms == c.answerAfterStop)
                t.host.server().send(sim::TaiwanPayHost::Result("8000", "4001", "交易成功"));
        }
        ASSERT_TRUE(kiosk.quitRequested());
        EXPECT_EQ(t.sent("PayInfo"), std::vector<std::string>{c.report});
        EXPECT_EQ(t.changePaid(), c.change);
        const auto log = t.site.errorLog();
        const auto uncertain = std::count_if(log.begin(), log.end(), [&](const std::string& l) {
            return l.find(c.uncertain ? c.uncertain : "uncertain") != std::string::npos;
        });
        EXPECT_EQ(uncertain, c.uncertain ? 1 : 0) << "the request written down once";
        const std::string ifCharged =
            "was charged for payment P77 (pay code P77), amount " + std::to_string(c.ifCharged);
        const auto changeIfCharged =
            std::count_if(log.begin(), log.end(), [&](const std::string& l) {
                return l.find("uncertain: change owed if the") != std::string::npos;
            });
        const auto changeIfChargedRight = std::count_if(
            log.begin(), log.end(),
            [&](const std::string& l) { return l.find(ifCharged) != std::string::npos; });
        EXPECT_EQ(changeIfCharged, c.ifCharged > 0 ? 1 : 0) << "the change if charged, once";
        EXPECT_EQ(changeIfChargedRight, changeIfCharged) << "the change if charged, its amount";
        EXPECT_EQ(ReadBig5(t.st().home() / "PayOpen"), "") << "a payment left open";
    }
}

// The car park opens the next fee as soon as the last payment is reported; a driver who scans at
// once, before the countdown's first tick, still has the last car's code under the fee. The
// order is for the payment on the screen: its code, what it still owes, and its report.
TEST(TwoMeansPayment, AScanJustAfterTheNextFeeOpensOrdersForThatPayment) {
    TwoMeansSite t;
    t.open(30);
    t.coin50.insert(1);
    for (int ms = 0; t.sent("PayInfo?").empty() && ms < 20000; ms += 10) t.run(10);
    ASSERT_EQ(t.sent("PayInfo?"), std::vector<std::string>{"PayInfo?P77?30?0?0?1?0?OK"});
    t.site.server.send(CarParkServer::command(
        "StartPay", {"P78", "61", "停車費", "120", "0", "1", "0", "0", "2026/01/01 07:00:00"}));
    // Held while the last payment's completion ends, then served.
    for (int ms = 0; t.sc()["Lab_ID"].caption() != "P78" && ms < 5000; ms += 10) t.run(10);
    ASSERT_EQ(t.sc()["Lab_ID"].caption(), "P78");
    ASSERT_EQ(t.sc()["Lab_InPut"].caption(), "P77") << "the situation this story is about";
    t.scanner.scan("ABC123");
    t.run(15000);
    EXPECT_EQ(t.host.orders(),
              std::vector<std::string>{"TW_Pay_Order?1?S01?P78?120?ABC123?2?停車費?OK"});
    EXPECT_EQ(t.sent("PayInfoIPass"),
              std::vector<std::string>{"PayInfoIPass?P78?0?0?0?1?0?TWPay1?120?OK"});
    EXPECT_EQ(ReadBig5(t.st().home() / "PayOpen"), "") << "a payment left open";
}

// The iPass payment that opens by itself stays up beside the cash: a payment the coins alone
// pay is a cash payment, reported as such.
TEST(TwoMeansPayment, CoinsAlonePayACashPaymentWhileTheCardPanelIsUp) {
    TwoMeansSite t;
    t.open(30);
    ASSERT_TRUE(t.sc()["frm_Touch.Picture2"].visible());
    t.coin10.insert(3);
    t.run(10000);
    EXPECT_EQ(t.sent("PayInfo?"), std::vector<std::string>{"PayInfo?P77?30?0?0?1?0?OK"});
    EXPECT_TRUE(t.sent("PayInfoIPass").empty());
}

// A note alone on a fee it does not cover: the driver is still paying, and the payment stays
// open until the countdown ends, not five seconds after the note.
TEST(TwoMeansPayment, ANoteAloneLeavesThePaymentOpenUntilItsCountdownEnds) {
    TwoMeansSite t;
    t.open(130);
    ASSERT_TRUE(t.notes.insert(100));
    t.run(2000);
    ASSERT_EQ(t.sc()["Lab_NeedPay"].caption(), "30");
    t.run(30000);
    EXPECT_TRUE(t.sent("PayInfo").empty()) << "the payment closed while the driver pays";
    t.drop50();
    t.run(10000);
    EXPECT_EQ(t.sent("PayInfo?"), std::vector<std::string>{"PayInfo?P77?130?0?0?1?0?OK"});
    EXPECT_EQ(t.changePaid(), 20);
}

// The credit card alone pays the whole fee: the acceptors go off with the approval, and a coin
// the acceptor was still checking then is taken all the same. That coin is no part of the
// payment: the error log holds exactly the coin under the payment's own code, never the card's
// amount with it (the card's flow zeroes the fee caption), and the hoppers pay it back as change
// of its own. A coin dropped after it falls through.
TEST(TwoMeansPayment, ACoinAfterTheCreditCardPaidTheFeeIsOwedAsItselfOnly) {
    TwoMeansSite t;
    t.open(130);
    t.terminal.setApproving(true, 2000);
    t.st().ui().frm_Touch().Command_CCC_Click();
    t.coin10.setCheckMs(4000);
    t.run(1000);
    ASSERT_EQ(t.coin10.insert(1), 1);
    t.run(2000);
    ASSERT_EQ(t.terminal.requested(), std::vector<int64_t>{130});
    ASSERT_EQ(t.sent("PayInfoCCC").size(), 1u);
    EXPECT_FALSE(t.coin10.accepting());
    t.run(5000);
    std::vector<std::string> coinLines;
    for (const auto& line : t.site.errorLog()) {
        if (line.find("not credited") != std::string::npos ||
            line.find("change not paid") != std::string::npos)
            coinLines.push_back(line);
    }
    ASSERT_EQ(coinLines.size(), 1u);
    EXPECT_NE(coinLines[0].find("coin after acceptance off, not credited: P77 10元"),
              std::string::npos)
        << coinLines[0];
    EXPECT_EQ(t.coin10.insert(1), 0);
    EXPECT_EQ(t.sent("PayInfoCCC").size(), 1u);
    EXPECT_EQ(t.changePaid(), 10);
    EXPECT_EQ(t.sent("AddCoinLog"), std::vector<std::string>{"AddCoinLog?10?P77?0?繳費2?OK"});
}

// The credit card alone pays the whole fee while a note is on its way: the note is credited
// after the card and closes the payment once more. Its change is the note alone, paid as far as
// the hoppers can (nine ten-dollar coins), the rest written down: never the card's amount with it.
TEST(TwoMeansPayment, ANoteAfterTheCreditCardPaidTheFeeIsChangeAsItselfOnly) {
    TwoMeansSite t;
    t.open(130);
    t.terminal.setApproving(true, 2000);
    t.st().ui().frm_Touch().Command_CCC_Click();
    // The note goes in while the sale is out.
    t.run(200);
    ASSERT_TRUE(t.notes.insert(100));
    for (int i = 0; i < 500 && t.sent("PayInfoCCC").empty(); ++i) t.run(10);
    ASSERT_EQ(t.sent("PayInfoCCC").size(), 1u);
    t.run(15000);
    std::vector<std::string> shortLines;
    for (const auto& line : t.site.errorLog()) {
        if (line.find("change not paid") != std::string::npos) shortLines.push_back(line);
    }
    ASSERT_EQ(t.sent("AddPaperCoin").size(), 1u);
    EXPECT_EQ(t.changePaid(), 90);
    ASSERT_EQ(shortLines.size(), 1u) << testing::PrintToString(shortLines);
    EXPECT_NE(shortLines[0].find("change not paid: P77 asked 100 paid 90 short 10"),
              std::string::npos)
        << shortLines[0];
    EXPECT_EQ(t.sent("AddCoinLog?"), std::vector<std::string>{"AddCoinLog?90?P77?0?繳費2?OK"});
}

}  // namespace
}  // namespace ps::test
