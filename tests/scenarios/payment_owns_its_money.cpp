// Story: each payment owns its money from its fee to its last report, whatever arrives in
// between. The next fee that comes while the last payment is still completing waits for it; a
// return to idle never wipes a payment that holds money or waits for a Taiwan Pay answer; the
// heartbeat reports only money that was credited, never a booking under way; the cancel of a
// card payment asks for the fee again.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>

#include "core/text_file.h"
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

size_t Count(const std::vector<std::string>& messages, const std::string& prefix) {
    return static_cast<size_t>(std::count_if(messages.begin(), messages.end(),
                                             [&](const auto& m) { return m.starts_with(prefix); }));
}

std::string Fee(const std::string& code, int fee) {
    return "StartPay?" + code + "?5?停車費?" + std::to_string(fee) +
           "?0?1?0?0?2026/01/01 07:00:00?OK";
}

// --- The next fee while the last payment completes ----------------------------------------

struct NextFeeCase {
    std::string story;
    int afterReportMs;  // when the next fee comes, counted from the last payment's report
    std::string code;   // the next fee's pay code ("A1" is the last payment's own)
    bool fromSecondHost;
};

void PrintTo(const NextFeeCase& c, std::ostream* os) {
    *os << c.story;
}

class NextFeeDuringCompletion : public ::testing::TestWithParam<NextFeeCase> {};

// Payment A1: fee 30, one 50 coin, 20 of change from the hopper. The next fee comes while that
// completion runs (2.5 s after the report it has ended: the row that was always right): A1's
// change is paid and reported under A1, the next payment opens only then, takes its own coin and
// reports it under its own code.
TEST_P(NextFeeDuringCompletion, WaitsForTheLastPaymentAndKeepsEachPaymentsMoney) {
    const NextFeeCase& c = GetParam();
    CashSite site({.hopper5Fitted = false, .secondHost = "second-host"});
    site.advance(100);
    site.server.send(Fee("A1", 30));
    site.advance(3000);
    ASSERT_TRUE(site.coin50->accepting());
    ASSERT_EQ(site.coin50->insert(1), 1);
    for (int i = 0; i < 300 && site.sent("PayInfo?A1?").empty(); ++i) site.advance(10);
    ASSERT_EQ(site.sent("PayInfo?A1?").size(), 1u);

    // Sent on the car park's own clock, so it comes in the middle of whatever the station is
    // waiting for then (a completion waits for its hopper and its reports).
    (c.fromSecondHost ? *site.second : site.server)
        .sendLater(Fee(c.code, 30), std::max(c.afterReportMs, 1));
    site.settle();
    site.advance(3000);  // the next payment's hopper check

    // A1: its 20 paid by the hopper and reported under A1, nothing of it under the next code.
    EXPECT_EQ(site.hopper10->amountPaid(), 20);
    EXPECT_EQ(site.sent("AddCoinLog"), std::vector<std::string>{"AddCoinLog?20?A1?0?繳費1?OK"});
    EXPECT_EQ(site.label("Lab_ID").caption(), c.code);
    EXPECT_TRUE(site.coin50->accepting()) << "the next payment did not open";
    EXPECT_FALSE(site.cash().mCoinStop);
    const size_t ownReports = c.code == "A1" ? 1 : 0;
    EXPECT_EQ(site.sent("PayInfo?" + c.code + "?").size(), ownReports)
        << "the next payment was reported before it took any money";

    // The next payment's own coin: credited, reported and changed under its own code.
    ASSERT_EQ(site.coin50->insert(1), 1);
    for (int i = 0; i < 300 && site.sent("PayInfo?" + c.code + "?30?0?").size() <= ownReports; ++i)
        site.advance(10);
    site.settle();
    site.advance(3000);
    const auto reports = site.sent("PayInfo?" + c.code + "?30?0?");
    EXPECT_EQ(reports.size(), ownReports + 1) << "the next payment was not reported as paid";
    EXPECT_EQ(Count(site.sent("AddInsertCoinLog"), "AddInsertCoinLog?" + c.code + "?50?"),
              ownReports + 1);
    EXPECT_EQ(Count(site.sent("AddCoinLog"), "AddCoinLog?20?" + c.code + "?"), ownReports + 1);
    EXPECT_EQ(site.hopper10->amountPaid(), 40);
    EXPECT_EQ(site.errorLog().find("change not paid"), std::string::npos) << site.errorLog();
}

INSTANTIATE_TEST_SUITE_P(Sites, NextFeeDuringCompletion,
                         ::testing::Values(NextFeeCase{"AtTheReport", 0, "B2", false},
                                           NextFeeCase{"After200ms", 200, "B2", false},
                                           NextFeeCase{"After500ms", 500, "B2", false},
                                           NextFeeCase{"After700ms", 700, "B2", false},
                                           NextFeeCase{"After1000ms", 1000, "B2", false},
                                           NextFeeCase{"After2500ms", 2500, "B2", false},
                                           NextFeeCase{"TheSameCodeAgainAfter500ms", 500, "A1",
                                                       false},
                                           NextFeeCase{"SecondHostAfter700ms", 700, "B2", true}),
                         StoryName{});

// --- A close that began for one payment ------------------------------------------------------

// Fee 70 paid with a 100 note; a 50 coin follows 150 ms after the note's message, and the next
// fee comes meanwhile. The coin's message waits out its half second while the note's completion
// pays 80 and reports A1, and the next fee opens B2 as soon as that completion has ended: the
// coin's own close comes after it. It closes and reports nothing of B2, which has taken no
// money; B2 stays open and takes its own coin.
TEST(CloseOfAnEarlierPayment, NeverReportsTheNextPayment) {
    CashSite site(
        {.extraIni = "OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=1\n", .extraPorts = {8}});
    sim::IctValidator notes{site.line(8)};
    site.advance(100);
    site.server.send(Fee("A1", 70));
    site.advance(3000);
    ASSERT_TRUE(notes.insert(100));
    for (int i = 0; i < 300 && site.sent("AddPaperCoin?A1?").empty(); ++i) site.advance(10);
    site.server.send(Fee("B2", 70));
    site.advance(150);
    ASSERT_EQ(site.coin50->insert(1), 1);
    site.settle();
    site.advance(5000);

    EXPECT_EQ(site.sent("PayInfo?A1?").size(), 1u);
    EXPECT_TRUE(site.sent("PayInfo?B2?").empty()) << site.sent("PayInfo?B2?").front();
    EXPECT_EQ(site.label("Lab_ID").caption(), "B2");
    ASSERT_TRUE(site.coin50->accepting()) << "B2 takes no money";
    ASSERT_EQ(site.coin50->insert(1), 1);
    ASSERT_EQ(site.coin50->insert(1), 1);
    site.settle();
    site.advance(5000);
    EXPECT_EQ(site.sent("PayInfo?B2?"), std::vector<std::string>{"PayInfo?B2?70?0?0?1?0?OK"});
}

// --- A return to idle over a payment that holds money ---------------------------------------

struct IdleOverMoneyCase {
    std::string story;
    bool refusedFeeAfter;  // the message precedes a fee the station refuses
};

void PrintTo(const IdleOverMoneyCase& c, std::ostream* os) {
    *os << c.story;
}

class ReturnToIdleOverMoney : public ::testing::TestWithParam<IdleOverMoneyCase> {};

// 100 of 130 paid when the car park shows a message: its return to idle ends the payment as the
// countdown's end does (acceptors off, the report of the 100 with the debt), then the station
// goes to idle; a coin dropped afterwards is not taken.
TEST_P(ReturnToIdleOverMoney, EndsThePaymentAsItsCountdownWould) {
    CashSite site({.hopper5Fitted = false, .coinTime = 60});
    site.advance(100);
    site.server.send("ShowMessage?開始繳費?OK");
    site.server.send(Fee("M1", 130));
    site.advance(3000);
    ASSERT_EQ(site.coin50->insert(2), 2);
    site.advance(2000);
    ASSERT_EQ(site.label("Lab_Pay").caption(), "100");

    site.server.send("ShowMessage?請稍候?OK");
    if (GetParam().refusedFeeAfter) site.server.send(Fee("N2", 60));
    site.advance(11000);

    EXPECT_EQ(site.sent("PayInfo?M1?100?1?").size(), 1u) << "the money was not reported";
    EXPECT_FALSE(site.coin50->accepting()) << "the acceptor was left on";
    site.advance(30000);
    EXPECT_EQ(site.label("Lab_ID").caption(), "") << "the station did not return to idle";
    EXPECT_EQ(site.coin50->insert(1), 0) << "a coin was taken at idle";
    EXPECT_EQ(site.sent("PayInfo?M1").size(), 1u);
    EXPECT_EQ(site.errorLog().find("coin with no payment open"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Messages, ReturnToIdleOverMoney,
                         ::testing::Values(IdleOverMoneyCase{"MessageAlone", false},
                                           IdleOverMoneyCase{"MessageBeforeARefusedFee", true}),
                         StoryName{});

// --- A card picked while the payment is being closed ---------------------------------------

struct CardAtCloseCase {
    std::string story;
    bool byMessage;  // a message's return to idle closes it; else its countdown's end
};

void PrintTo(const CardAtCloseCase& c, std::ostream* os) {
    *os << c.story;
}

class CardPickedAsThePaymentCloses : public ::testing::TestWithParam<CardAtCloseCase> {};

// 100 of 130 paid in coins; the payment is closed with what it has, and the driver picks the
// credit card just as its acceptors go off (the close's waits let the touch in before its report
// goes). No sale is asked: one approved now would come after the report of the 100 and reach the
// car park as a second report of the payment.
TEST_P(CardPickedAsThePaymentCloses, AsksNoSaleAndReportsThePaymentOnce) {
    constexpr int kCardCom = 6;
    CashSite site({.hopper5Fitted = false, .extraIni = "CCCom=6\n", .extraPorts = {kCardCom}});
    sim::CreditCardTerminal terminal{site.line(kCardCom)};
    terminal.setApproving(true, 500);
    site.advance(100);
    if (GetParam().byMessage) site.server.send("ShowMessage?開始繳費?OK");
    site.server.send(Fee("K1", 130));
    site.advance(3000);
    ASSERT_EQ(site.coin50->insert(2), 2);
    site.advance(2000);
    ASSERT_EQ(site.label("Lab_Pay").caption(), "100");

    bool picked = false;
    site.coin50->onAccepting([&](bool on) {
        if (on || picked) return;
        picked = true;
        site.station().ui().frm_Touch().Command_CCC_Click();
    });
    if (GetParam().byMessage) site.server.send("ShowMessage?請稍候?OK");
    site.advance(40000);

    ASSERT_TRUE(picked) << "the acceptors never went off";
    EXPECT_TRUE(terminal.requested().empty()) << "a sale was asked for a payment being closed";
    EXPECT_EQ(site.sent("PayInfo?K1?100?").size(), 1u) << "the 100 was not reported";
    EXPECT_TRUE(site.sent("PayInfoCCC").empty()) << site.sent("PayInfoCCC").front();
    EXPECT_NE(site.errorLog().find("payment K1 being closed and reported; no sale asked for 30"),
              std::string::npos)
        << site.errorLog();
}

INSTANTIATE_TEST_SUITE_P(Closes, CardPickedAsThePaymentCloses,
                         ::testing::Values(CardAtCloseCase{"CountdownEnd", false},
                                           CardAtCloseCase{"MessagesReturnToIdle", true}),
                         StoryName{});

// --- Taiwan Pay against the returns to idle and the heartbeat -------------------------------

constexpr int kScannerCom = 20;

struct TWPayStation {
    CashSite site;
    sim::TaiwanPayHost host{site.st.platform};
    sim::SimDeviceLine line{site.line(kScannerCom)};
    sim::QrScanner scanner{line};

    explicit TWPayStation(int coinTime = 30)
        : site({.hopper5Fitted = false,
                .coinTime = coinTime,
                .extraIni = "QRCode_Com=20\nStationID=S01\nTWPayIP=twpay-host\n",
                .extraPorts = {kScannerCom}}) {
        host.listen();
        StartHeartbeat(site.station());
    }
    void typeCode(const std::string& code) {
        for (char ch : code + "\r") {
            int16_t key = ch == '\r' ? 13 : static_cast<int16_t>(ch), shift = 0;
            site.station().ui().Form_KeyDown(key, shift);
        }
        site.advance(100);
    }
    void success(int dollars) {
        host.server().send(
            sim::TaiwanPayHost::Result(std::to_string(dollars) + "00", "4001", "交易成功"));
    }
    std::string twPayReport() {
        const auto r = site.sent("PayInfoIPass?");
        return r.empty() ? std::string() : r.front();
    }
};

// A second scan while the first order is unanswered shows the wait with a message; its return to
// idle waits for the order's answer, and the host's success 25 s later is booked and reported.
TEST(TaiwanPayOrderOut, AReturnToIdleWaitsForTheOrdersAnswer) {
    TWPayStation t;
    t.host.setAnswer(sim::TaiwanPayHost::Answer::Silence);
    t.typeCode("1234");
    t.site.server.startPayment("您好",
                               {"1234", "61", "一般車", "120", "0", "1", "0", "0", "2026/01/01"});
    t.site.advance(3000);
    t.scanner.scan("ABC123");
    t.site.advance(3000);
    t.scanner.scan("ABC123");
    // Past the message's return to idle (the first of its ticks only ends the wait for the fee
    // query the typed code made).
    t.site.advance(25000);
    ASSERT_EQ(t.host.orders().size(), 1u);
    t.success(120);
    t.site.advance(5000);
    EXPECT_EQ(t.twPayReport(), "PayInfoIPass?1234?0?0?0?1?0?TWPay1?120?OK");
    EXPECT_EQ(t.site.errorLog().find("not booked"), std::string::npos) << t.site.errorLog();
}

// An ungreeted payment paid by Taiwan Pay, with a heartbeat every second: the heartbeat never
// reports it as cash while its order or its booking is under way.
TEST(TaiwanPayOrderOut, TheHeartbeatNeverReportsABookingAsCash) {
    TWPayStation t;
    t.site.station().server().Timer1().setInterval(1000);
    t.host.setAnswer(sim::TaiwanPayHost::Answer::Silence);
    t.typeCode("1234");
    t.site.server.send(Fee("1234", 120));
    t.site.advance(3000);
    t.scanner.scan("ABC123");
    t.site.advance(4000);
    t.success(120);
    t.site.advance(10000);
    EXPECT_TRUE(t.site.sent("PayInfo?").empty()) << t.site.sent("PayInfo?").front();
    EXPECT_EQ(t.twPayReport(), "PayInfoIPass?1234?0?0?0?1?0?TWPay1?120?OK");
}

// An ungreeted payment whose countdown runs out with nothing paid while its order is out: the
// host's success 12 s after that is booked for it and reported.
TEST(TaiwanPayOrderOut, ASuccessAfterAnUngreetedCountdownIsBooked) {
    TWPayStation t;
    t.host.setAnswer(sim::TaiwanPayHost::Answer::Silence);
    t.typeCode("1234");
    t.site.server.send(Fee("1234", 120));
    t.site.advance(3000);
    t.scanner.scan("ABC123");
    t.site.advance(31000 + 12000);  // the countdown's 30 s from the order, then 12 s
    t.success(120);
    t.site.advance(5000);
    EXPECT_EQ(t.twPayReport(), "PayInfoIPass?1234?0?0?0?1?0?TWPay1?120?OK");
    EXPECT_TRUE(t.site.sent("PayInfo?").empty());
    EXPECT_EQ(t.site.errorLog().find("not booked"), std::string::npos) << t.site.errorLog();
}

// A stop asked for while a payment waits for its Taiwan Pay scan: a code scanned then is not
// ordered. The stop ends the payment as its countdown's end does, with what it has; an order
// sent now would charge the driver after the payment's report went out.
TEST(TaiwanPayOrderOut, AScanDuringAStopIsNotOrdered) {
    TWPayStation t;
    t.typeCode("1234");
    t.site.server.startPayment("您好",
                               {"1234", "61", "一般車", "120", "0", "1", "0", "0", "2026/01/01"});
    t.site.advance(3000);
    t.site.station().state().gQuitProgram = true;
    t.site.station().Form_Unload();
    t.site.advance(100);
    t.scanner.scan("ABC123");
    t.site.advance(3000);
    EXPECT_TRUE(t.host.orders().empty()) << t.host.orders().front();
    EXPECT_NE(t.site.errorLog().find("stop under way, payment 1234 being finished; scan not "
                                     "ordered"),
              std::string::npos)
        << t.site.errorLog();
}

// A Taiwan Pay payment whose report waits for the car park's answer with PayOpen as its only copy
// (ReSendWait cannot be written): the next fee is refused, and no acceptor the paid payment left
// on takes a coin for a payment that never opened.
TEST(TaiwanPayOrderOut, AFeeRefusedForAnUnfiledReportLeavesNoAcceptorOn) {
    namespace fs = std::filesystem;
    TWPayStation t;
    t.site.server.on("PayInfoIPass", [](const auto&) { return std::vector<std::string>{}; });
    const fs::path home = t.site.st.dir.path();
    fs::remove_all(home / "ReSendWait");
    WriteFileBytes(home / "ReSendWait", "");
    t.typeCode("1234");
    t.site.server.startPayment("您好",
                               {"1234", "61", "一般車", "120", "0", "1", "0", "0", "2026/01/01"});
    t.site.advance(3000);
    t.scanner.scan("ABC123");
    t.site.advance(2000);
    t.success(120);
    t.site.advance(1500);
    ASSERT_EQ(t.twPayReport(), "PayInfoIPass?1234?0?0?0?1?0?TWPay1?120?OK");
    t.site.server.send(Fee("B2", 30));
    t.site.advance(1000);
    EXPECT_NE(t.site.errorLog().find("StartPay refused, the open payment cannot be written: B2"),
              std::string::npos)
        << t.site.errorLog();
    EXPECT_FALSE(t.site.coin50->accepting()) << "an acceptor takes money for no payment";
}

// A cash payment's report waits for the car park's answer with PayOpen as its only copy
// (ReSendWait cannot be written), and the car park sends the same code again: that fee is refused
// as any other would be, and the journal keeps the report, so a station killed now still files it
// at its next start.
TEST(ReportOnlyInTheJournal, TheSameCodeAgainIsRefusedAndTheReportSurvivesAKill) {
    namespace fs = std::filesystem;
    CashSite site({.hopper5Fitted = false});
    site.server.on("PayInfo", [](const auto&) { return std::vector<std::string>{}; });
    const fs::path home = site.st.dir.path();
    fs::remove_all(home / "ReSendWait");
    WriteFileBytes(home / "ReSendWait", "");
    site.advance(100);
    site.server.send(Fee("A1", 30));
    site.advance(3000);
    ASSERT_EQ(site.coin50->insert(1), 1);
    for (int i = 0; i < 300 && site.sent("PayInfo?A1?").empty(); ++i) site.advance(10);
    ASSERT_EQ(site.sent("PayInfo?A1?"), std::vector<std::string>{"PayInfo?A1?30?0?0?1?0?OK"});
    site.advance(500);
    site.server.send(Fee("A1", 30));
    site.advance(500);
    EXPECT_NE(site.errorLog().find("StartPay refused, the open payment cannot be written: A1"),
              std::string::npos)
        << site.errorLog();

    // Killed now, with the folders whole again on the disk it starts on.
    const fs::path image = home.parent_path() / (home.filename().string() + "-killed");
    struct Gone {
        fs::path p;
        ~Gone() { RemoveFolder(p); }
    } gone{image};
    CopyDiskImage(home, image);
    fs::remove(image / "ReSendWait");
    fs::create_directories(image / "ReSendWait");
    site.st.platform.serial().cutOpenPorts();
    site.server.on("PayInfo2",
                   [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
    RestartOnImage(site.st, image);
    site.connect();
    for (int i = 0; i < 60 && site.sent("PayInfo2?A1?").empty(); ++i) site.advance(1000);
    EXPECT_EQ(site.sent("PayInfo2?A1?"), std::vector<std::string>{"PayInfo2?A1?50?0?0?0?0?OK"})
        << ReadBig5(ErrorLogPath(image, site.st.loop().now()));
}

// --- The cancel of a card payment -----------------------------------------------------------

// ForceIPass=1, a fee with no greeting, the EasyCard choice and its cancel 4 s later: the cancel
// asks for the fee again, and the payment the car park opens with it takes cash and offers the
// cards again.
TEST(CardCancel, AnUngreetedPaymentsCancelAsksForTheFeeAgain) {
    CashSite site({.hopper5Fitted = false,
                   .extraIni = "EMCom=21\nForceIPass=1\nEnTouchForm=1\n",
                   .extraPorts = {21}});
    site.server.on("PayMoney", [](const std::vector<std::string>& f) {
        return std::vector<std::string>{Fee(f.at(1), 30)};
    });
    Station& st = site.station();
    st.screen()["frm_Touch"].setVisible(true);
    site.server.send(Fee("C7001234", 30));
    site.advance(3000);
    st.ui().frm_Touch().Command5_Click();
    site.advance(4000);
    ASSERT_FALSE(site.coin50->accepting());
    st.ui().frm_Touch().Command4_Click();
    site.advance(4000);

    EXPECT_EQ(site.sent("PayMoney?C7001234?").size(), 1u) << "the cancel asked for no fee";
    EXPECT_TRUE(site.coin50->accepting()) << "the driver cannot pay cash";
    EXPECT_FALSE(site.cash().mCoinStop);
    EXPECT_TRUE(st.screen()["frm_Touch.Picture1"].visible()) << "the card choice is hidden";
    ASSERT_EQ(site.coin50->insert(1), 1);
    for (int i = 0; i < 300 && site.sent("PayInfo?C7001234?").empty(); ++i) site.advance(10);
    site.settle();
    EXPECT_EQ(site.sent("PayInfo?C7001234?30?0?").size(), 1u);
}

// --- Money on its way as another car's fee comes --------------------------------------------

// Payment A1 (fee 100, nothing paid) takes money: a report written on its line a moment before
// the car park sends the fee of another car. What the line sent under A1's screen is A1's: a coin
// credited to A1 and reported with it, a token's hours granted to A1, a money token taken off
// A1's fee; none of it is B2's. In the hardware test the money is the test's, shown and never
// credited to the fee.
enum class MoneyLine { Coin50, HoursToken, MoneyToken, Changer };

struct FeeOverMoneyCase {
    std::string story;
    MoneyLine line;
    int beforeFeeMs;         // the report written this long before the fee reaches the station
    bool fromSecondHost;     // the fee comes from the second host
    bool hardwareTest;       // no payment open: the operator's hardware test runs
    std::string ownMessage;  // A1's money message, sent once (none in the hardware test)
};

void PrintTo(const FeeOverMoneyCase& c, std::ostream* os) {
    *os << c.story;
}

class MoneyOnItsWayAsAnotherFeeComes : public ::testing::TestWithParam<FeeOverMoneyCase> {};

TEST_P(MoneyOnItsWayAsAnotherFeeComes, IsCreditedToThePaymentItCameIn) {
    const FeeOverMoneyCase& c = GetParam();
    const bool changer = c.line == MoneyLine::Changer;
    const std::string tokens = c.line == MoneyLine::MoneyToken
                                   ? "TokenMode=1\nTokenMoney=10\nTokenMaxMoney=50\n"
                                   : "TokenMode=0\nTokenHour=2\nTokenMaxHour=4\n";
    CashSite site({.hopper5Fitted = false,
                   .extraIni = "CoinCom4=13\n" + tokens,
                   .extraPorts = {13},
                   .serialAcceptors = !changer,
                   .changer = changer,
                   .secondHost = "second-host"});
    site.server.on("PayInfo3",
                   [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
    site.advance(100);
    if (c.hardwareTest) {
        site.cash().StartHardwareTest();
    } else {
        site.server.send("ShowMessage?開始繳費?OK");
        site.server.send(Fee("A1", 100));
    }
    site.advance(3000);
    const int port = changer ? 4 : c.line == MoneyLine::Coin50 ? 2 : 13;
    // The changer's deposit reaches the port at once; its receive event waits its turn of the
    // loop behind what came meanwhile, as on a busy machine.
    if (changer) {
        site.line(port).handOverBeforeReceive(c.beforeFeeMs + 10);
        site.line(port).send(std::string("\x00\x10\x80\x03\x42\x01\x00", 7));
    } else {
        site.line(port).send("CA1\r");
    }
    (c.fromSecondHost ? *site.second : site.server).sendLater(Fee("B2", 60), c.beforeFeeMs);
    site.advance(40000);
    site.settle();

    // B2 may open once A1 is done with, and be reported as having taken nothing.
    for (const auto& m : site.sent("")) {
        const auto f = Fields(m);
        const bool money = m.starts_with("AddInsertCoinLog") || m.starts_with("PayInfo3") ||
                           m.starts_with("AddTokenMoneyLog") ||
                           (m.starts_with("PayInfo?") && f.size() > 2 && f[2] != "0");
        EXPECT_FALSE(money && f.size() > 1 && f[1] == "B2") << "B2 took A1's money: " << m;
    }
    if (c.hardwareTest) {
        EXPECT_EQ(site.label("Lab_ID").caption(), "B2");
        EXPECT_TRUE(site.sent("AddInsertCoinLog").empty()) << site.sent("AddInsertCoinLog")[0];
        EXPECT_EQ(site.label("Lab_Pay").caption(), "0");
        return;
    }
    std::set<std::string> own;
    for (const auto& m : site.sent(c.ownMessage)) own.insert(m);
    EXPECT_EQ(own.size(), 1u) << c.ownMessage;
    if (c.line != MoneyLine::HoursToken) {
        EXPECT_EQ(site.sent("PayInfo?A1?").size(), 1u) << "A1 not reported with its money";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, MoneyOnItsWayAsAnotherFeeComes,
    ::testing::Values(FeeOverMoneyCase{"Coin20msBefore", MoneyLine::Coin50, 20, false, false,
                                       "AddInsertCoinLog?A1?50?"},
                      FeeOverMoneyCase{"Coin5msBeforeFromTheSecondHost", MoneyLine::Coin50, 5, true,
                                       false, "AddInsertCoinLog?A1?50?"},
                      FeeOverMoneyCase{"HoursToken20msBefore", MoneyLine::HoursToken, 20, false,
                                       false, "PayInfo3?A1?"},
                      FeeOverMoneyCase{"HoursToken25msBeforeFromTheSecondHost",
                                       MoneyLine::HoursToken, 25, true, false, "PayInfo3?A1?"},
                      FeeOverMoneyCase{"MoneyToken20msBefore", MoneyLine::MoneyToken, 20, false,
                                       false, "AddTokenMoneyLog?A1?10?"},
                      FeeOverMoneyCase{"ChangerCoin20msBefore", MoneyLine::Changer, 20, false,
                                       false, "AddInsertCoinLog?A1?50?"},
                      FeeOverMoneyCase{"CoinOfTheHardwareTest20msBefore", MoneyLine::Coin50, 20,
                                       false, true, ""}),
    StoryName{});

}  // namespace
}  // namespace ps::test
