// Stories of the credit-card terminal: the driver picks the credit card for the fee, the
// terminal acknowledges and asks for the card, its result pays the fee and is reported once;
// stray, damaged, foreign and split results.
#include <gtest/gtest.h>

#include <algorithm>

#include "cash/cash.h"
#include "ipass/ipass.h"
#include "reporting/reporting.h"
#include "sim/credit_card_terminal_sim.h"
#include "station/payment_logs.h"
#include "support/link_fixture.h"
#include "ui/customer_interface.h"
#include "ui/touch_keypad.h"

namespace ps::test {
namespace {

using sim::CarParkServer;

constexpr int kCCCom = 6;

struct TerminalSite {
    // The detail slips print on the e-invoice printer.
    LinkStation site{"[Client]\nMachineID=2\nCCCom=6\nEInvoiceCom=4\n"};
    sim::CreditCardTerminal terminal{site.platform.serial().plug(kCCCom)};

    void setUp() {
        site.server.on("Space", [](const auto&) {
            return std::vector<std::string>{
                CarParkServer::command("SpaceData", {"100", "30", "20"})};
        });
        for (const char* report : {"PayInfoCCC", "PayInfo"}) {
            site.server.on(report, [](const auto&) {
                return std::vector<std::string>{"RePayInfo?0?15?X?OK"};
            });
        }
        site.start();
        site.loop().advance(3000);
        ASSERT_TRUE(site->ipass().MSComm_CCC().isOpen());
    }
    Screen& sc() { return site->screen(); }
    void fee(int amount, const std::string& mode = "停車費") {
        site->state().gIsPaying = true;
        site.server.send(
            CarParkServer::command("StartPay", {"P88", "61", mode, std::to_string(amount), "0", "1",
                                                "0", "0", "2026/01/01 07:00:00"}));
        site.loop().advance(1000);
    }
    void pay() { site->ui().frm_Touch().Command_CCC_Click(); }
    std::vector<std::string> reports() { return site.server.messagesStartingWith("PayInfoCCC"); }
    bool errorLogHas(const std::string& text) {
        const auto log = site.errorLog();
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    // Today's credit-card log as text.
    std::string cccLog() {
        return ReadBig5(PaymentLogPath(site.dir.path(), "CCC_", site.loop().now()));
    }
    // Runs until the payment is reported or the time is up.
    void untilReported(int64_t maxMs = 5000) {
        for (int64_t t = 0; reports().empty() && t < maxMs; t += 10) site.loop().advance(10);
    }
};

struct CreditCard : ::testing::Test, TerminalSite {
    void SetUp() override { setUp(); }
};

TEST_F(CreditCard, TheResultPaysTheFeeOnce) {
    terminal.setApproving(true, 2000);
    fee(150);
    pay();
    EXPECT_TRUE(sc()["frm_Touch.Picture_CCC"].visible());
    site.loop().advance(500);
    ASSERT_EQ(terminal.requested(), std::vector<int64_t>{150});
    // The pair: the tap prompt.
    EXPECT_FALSE(sc()["frm_Touch.Picture1"].visible());
    EXPECT_EQ(sc()["frm_Touch.Lab_Msg"].caption(),
              "請使用支援感應的信用卡\r\n於信用卡卡機上感應繳費");
    EXPECT_EQ(terminal.acknowledgements(), 1);
    untilReported();
    EXPECT_EQ(sc()["Lab_Pay"].caption(), "150");
    EXPECT_EQ(sc()["Lab_NeedPay"].caption(), "0");
    EXPECT_EQ(sc()["Lab_NeedPay2"].caption(), "0");
    EXPECT_EQ(site->state().gCCPayMoney, 150);
    EXPECT_EQ(site->state().gCCReply, sim::CreditCardTerminal::kReference);
    EXPECT_TRUE(site->state().gCardPaid);
    site.loop().advance(10000);
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_EQ(terminal.acknowledgements(), 2);
    // The same result once more: acknowledged, not credited again.
    terminal.sendResult(150);
    site.loop().advance(1000);
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_EQ(terminal.acknowledgements(), 3);
}

TEST_F(CreditCard, TheDetailSlipByMode) {
    struct Case {
        const char* mode;
        std::vector<std::string> lines;  // on the slip; none for no slip
    };
    const std::vector<Case> cases = {
        {"費用制", {"繳費金額：150", "繳費模式：信用卡扣款"}},
        {"月租制", {"本次繳費金額：150", "繳費模式：信用卡扣款", "應繳費總金額：0"}},
        {"停車費", {}},
    };
    for (const auto& c : cases) {
        TerminalSite t;
        t.setUp();
        t.fee(150, c.mode);
        t.site.platform.einvoice().calls.clear();
        t.pay();
        t.site.loop().advance(5000);
        EXPECT_EQ(t.sc()["Lab_Pay"].caption(), "150") << c.mode;
        const auto& journal = t.site.platform.einvoice();
        if (c.lines.empty()) {
            EXPECT_TRUE(journal.texts().empty()) << c.mode;
        }
        for (const auto& line : c.lines)
            EXPECT_TRUE(journal.printed(line)) << c.mode << ": " << line;
    }
}

// The terminal sends a stray STX and "12", and 300 ms later the whole result: the stray bytes
// are junk, the result pays the fee.
TEST_F(CreditCard, AStrayStxBeforeTheResultDoesNotLoseTheCharge) {
    terminal.setApproving(true, 2300);
    fee(150);
    pay();
    site.platform.serial().device(kCCCom)->send(std::string("\x02"
                                                            "12"),
                                                2000);
    untilReported(8000);
    EXPECT_EQ(sc()["Lab_Pay"].caption(), "150");
    EXPECT_EQ(reports().size(), 1u);
}

// A text the terminal begins with STX and never ends is logged and acknowledged once the line
// has gone quiet, without waiting for the terminal's next bytes; the sale stays out and its
// result still pays the fee.
TEST_F(CreditCard, ATextCutShortIsLoggedAndAcknowledgedWhenTheLineGoesQuiet) {
    terminal.setApproving(true, 3000);
    fee(150);
    pay();
    site.loop().advance(500);
    ASSERT_EQ(terminal.acknowledgements(), 1);
    const std::string cut =
        "\x02"
        "01000000000RF0000";  // 18 bytes, no ETX
    site.platform.serial().device(kCCCom)->send(cut, 0);
    site.loop().advance(300);
    EXPECT_EQ(terminal.acknowledgements(), 2);
    // Kept on its one line: its STX is shown escaped.
    EXPECT_NE(cccLog().find("交易回應   P88   \\x0201000000000RF0000\r\n"), std::string::npos)
        << cccLog();
    untilReported(8000);
    EXPECT_EQ(sc()["Lab_Pay"].caption(), "150");
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_EQ(terminal.acknowledgements(), 3);
}

TEST_F(CreditCard, ASplitResultIsCreditedOnce) {
    terminal.setNextResult({false, true, 0});
    fee(150);
    pay();
    untilReported();
    EXPECT_EQ(sc()["Lab_Pay"].caption(), "150");
    site.loop().advance(5000);
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_EQ(terminal.acknowledgements(), 2);  // the pair and the whole result, once each
}

// Any result settles the sale it answers: one not credited is written down with every field,
// and the pay code may ask for a new sale.
TEST_F(CreditCard, ResultsThatAreNotTheAnswerAreAcknowledgedAndNotCredited) {
    struct Case {
        const char* what;
        bool ask;
        sim::CreditCardTerminal::Result result;
        const char* logged;
        bool uncertain;  // a sale it may answer: written down with the sale's fields
    };
    const std::vector<Case> cases = {
        {"no request", false, {}, "no sale request outstanding", false},
        {"bad check byte", true, {true, false, 0}, "check byte wrong", true},
        {"another amount", true, {false, false, 50}, "amount asked 150", true},
    };
    for (const auto& c : cases) {
        TerminalSite t;
        t.setUp();
        t.fee(150);
        if (c.ask) {
            t.terminal.setNextResult(c.result);
            t.pay();
        } else {
            t.terminal.sendResult(150);
        }
        t.site.loop().advance(3000);
        EXPECT_TRUE(t.reports().empty()) << c.what;
        EXPECT_NE(t.sc()["Lab_Pay"].caption(), "150") << c.what;
        EXPECT_FALSE(t.site->state().gCardPaid) << c.what;
        EXPECT_TRUE(t.errorLogHas(c.logged)) << c.what;
        EXPECT_GE(t.terminal.acknowledgements(), 1) << c.what;
        if (c.uncertain) {
            EXPECT_TRUE(
                t.errorLogHas("uncertain: credit card sale for payment P88 (pay code P88), "
                              "amount 150"))
                << c.what;
        }
        // The sale is settled: the driver may ask for a new one, which pays the fee once.
        const size_t asked = t.terminal.requested().size();
        t.terminal.setNextResult({});
        t.pay();
        t.untilReported();
        EXPECT_EQ(t.terminal.requested().size(), asked + 1) << c.what;
        EXPECT_EQ(t.reports().size(), 1u) << c.what;
        EXPECT_EQ(t.sc()["Lab_Pay"].caption(), "150") << c.what;
    }
}

// The countdown waits while the terminal holds the sale; an approval that comes after its payment
// closed (here the car park opened the next payment) is still reported, for its own payment and
// once, and credits nothing to the payment on the screen.
TEST_F(CreditCard, AResultForAPaymentNoLongerOpenIsReportedForThatPaymentOnce) {
    terminal.setApproving(true, 60000);  // the driver taps after a minute
    fee(150);
    pay();
    site.loop().advance(40000);
    EXPECT_FALSE(sc()["Lab_ID"].tag().empty()) << "the countdown ended a payment the card may pay";
    EXPECT_TRUE(site.server.messagesStartingWith("PayInfo").empty());
    site.server.send(CarParkServer::command(
        "StartPay", {"P99", "61", "停車費", "150", "0", "1", "0", "0", "2026/01/01 08:00:00"}));
    site.loop().advance(1000);
    ASSERT_EQ(sc()["Lab_ID"].caption(), "P99");
    untilReported(30000);
    EXPECT_EQ(reports(),
              std::vector<std::string>{"PayInfoCCC?P88?0?0?0?1?0?信用卡1?150?RF00000000001234?OK"});
    EXPECT_EQ(sc()["Lab_Pay"].caption(), "0");
    EXPECT_EQ(sc()["Lab_NeedPay"].caption(), "150");
    // The same result once more: acknowledged, never credited or reported again.
    terminal.sendResult(150);
    site.loop().advance(20000);
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_NE(sc()["Lab_Pay"].caption(), "150");
    // The next payment ends with nothing of the card's in it.
    for (const auto& m : site.server.messagesStartingWith("PayInfo?"))
        EXPECT_EQ(m, "PayInfo?P99?0?1?0?1?0?OK");
    EXPECT_EQ(terminal.charges(), 1);
}

// The result names no sale: while one is out on the terminal no other is asked, for any pay code;
// the driver is told to wait, and once the first is settled the next one goes.
TEST_F(CreditCard, NoSecondSaleIsAskedWhileOneIsOut) {
    struct Case {
        const char* story;
        const char* next;     // the pay code of the payment that asks next
        const char* credits;  // Lab_Pay of that payment after the first result
    };
    const std::vector<Case> cases = {
        {"the next payment of the same pay code", "P88", "150"},
        {"another pay code", "P99", "0"},
    };
    for (const auto& c : cases) {
        TerminalSite t;
        t.setUp();
        t.terminal.setApproving(false);  // the pair, then the terminal waits for the card
        t.fee(150);
        t.pay();
        t.site.loop().advance(2000);
        t.site.server.send(CarParkServer::command(
            "StartPay", {c.next, "61", "停車費", "150", "0", "1", "0", "0", "t"}));
        t.site.loop().advance(1000);
        t.sc()["frm_Touch.Lab_Msg"].setCaption("");
        t.pay();
        t.site.loop().advance(2000);
        EXPECT_EQ(t.terminal.requested(), std::vector<int64_t>{150}) << c.story;
        EXPECT_EQ(t.sc()["frm_Touch.Lab_Msg"].caption(),
                  "信用卡交易處理中\r\n請待前一筆交易完成後再試")
            << c.story;
        // The refused sale was never asked: the log holds the one request that went out.
        const std::string log = t.cccLog();
        EXPECT_NE(log.find("要求交易"), std::string::npos) << c.story;
        EXPECT_EQ(log.find("要求交易"), log.rfind("要求交易")) << c.story << "\n" << log;
        // The terminal answers the one sale it holds: the first payment's.
        t.terminal.sendResult(150);
        t.untilReported(5000);
        EXPECT_EQ(
            t.reports(),
            std::vector<std::string>{"PayInfoCCC?P88?0?0?0?1?0?信用卡1?150?RF00000000001234?OK"})
            << c.story;
        EXPECT_EQ(t.sc()["Lab_Pay"].caption(), c.credits) << c.story;
        if (std::string(c.next) == "P99") {
            t.terminal.setApproving(true, 500);
            t.pay();
            t.site.loop().advance(5000);
            EXPECT_EQ(t.terminal.requested().size(), 2u) << c.story;
            EXPECT_EQ(t.sc()["Lab_Pay"].caption(), "150") << c.story;
            EXPECT_EQ(t.reports().size(), 2u) << c.story;
        }
    }
}

// A terminal that never answers gives the sale up itself: the station holds the payment until
// then, writes the sale down as uncertain with every field, lets the countdown end the payment,
// and the pay code may ask for a new sale.
TEST_F(CreditCard, TheTerminalsOwnTimeOutSettlesTheSale) {
    terminal.setSilent(true);
    fee(150);
    pay();
    site.loop().advance(IPass::kCreditSaleGiveUpMs - 1000);
    EXPECT_FALSE(sc()["Lab_ID"].tag().empty()) << "the payment ended while the sale was out";
    EXPECT_TRUE(site.server.messagesStartingWith("PayInfo").empty());
    EXPECT_FALSE(errorLogHas("uncertain"));
    site.loop().advance(2000);
    EXPECT_TRUE(
        errorLogHas("uncertain: credit card sale for payment P88 (pay code P88), amount "
                    "150, card 0000000000, balance before 0, request 0100000000"));
    EXPECT_TRUE(errorLogHas("no result from the terminal"));
    site.loop().advance(40000);  // the countdown goes on and ends the payment
    EXPECT_EQ(site.server.messagesStartingWith("PayInfo"),
              std::vector<std::string>{"PayInfo?P88?0?1?0?1?0?OK"});
    terminal.setSilent(false);
    terminal.setApproving(true, 500);
    fee(150);
    pay();
    untilReported();
    EXPECT_EQ(terminal.requested().size(), 2u);
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_EQ(sc()["Lab_Pay"].caption(), "150");
}

}  // namespace
}  // namespace ps::test

#include "reporting/open_payment.h"

namespace ps::test {
namespace {

// The station was stopped while a sale was out on the terminal; it starts again and writes the
// sale down as uncertain. The terminal's approval then comes: the station holds the proof that
// the card was charged, and reports it for the sale's payment, as a late approval is.
// A stopped station's journal: payment P88, fee 150, with `paid` taken, and a sale of `sale` out
// on the terminal; the station starts again on it.
ps::OpenPayment PaymentP88(int paid) {
    ps::OpenPayment left;
    left.snap.payCode = left.snap.id = "P88";
    left.snap.mode = "停車費";
    left.snap.fee = 150;
    left.snap.paidAll = paid;
    left.snap.owes = paid < 150;
    return left;
}

void StartOnASaleLeftOut(TerminalSite& t, int paid, int sale = 150) {
    ps::OpenPayment left = PaymentP88(paid);
    left.means = PayMeans::CreditCard;
    left.inFlight =
        CardIntent{PayMeans::CreditCard, "sale", sale, "P88", 0, "sale " + std::to_string(sale)};
    OpenPaymentFile(t.site.dir.path()).write(left);
    t.setUp();
    ASSERT_TRUE(t.errorLogHas("uncertain: credit card sale for payment P88"));
}

// Error-log lines that write `amount` down as owed to the driver: not paid, or owed should a
// charge have gone through.
int WriteDowns(TerminalSite& t, int amount) {
    const auto log = t.site.errorLog();
    const std::string a = std::to_string(amount);
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& l) {
        return l.find("short " + a) != std::string::npos ||
               (l.find("change owed if") != std::string::npos &&
                l.find("amount " + a) != std::string::npos);
    }));
}

TEST(CreditCardRecovered, AnApprovalAfterTheRestartIsReportedForItsPaymentOnce) {
    TerminalSite t;
    ASSERT_NO_FATAL_FAILURE(StartOnASaleLeftOut(t, 0));

    t.terminal.sendResult(150);
    t.untilReported(30000);
    ASSERT_EQ(t.reports().size(), 1u);
    EXPECT_TRUE(t.reports()[0].starts_with("PayInfoCCC?P88?")) << t.reports()[0];
    EXPECT_NE(t.reports()[0].find("?150?" + std::string(sim::CreditCardTerminal::kReference)),
              std::string::npos)
        << t.reports()[0];
    EXPECT_FALSE(t.errorLogHas("no sale request outstanding"));
    // The same result again is no second report.
    t.terminal.sendResult(150);
    t.site.loop().advance(20000);
    EXPECT_EQ(t.reports().size(), 1u);
}

// A note came while the sale was out and the station was stopped before the answer: the restart
// takes the payment back, the approval pays the fee on top of the note, and what the driver put
// in above the fee is written down as change not paid, once.
TEST(CreditCardRecovered, CashTakenWhileTheSaleWasOutIsOwedBackAfterTheApproval) {
    TerminalSite t;
    ASSERT_NO_FATAL_FAILURE(StartOnASaleLeftOut(t, 100));

    t.terminal.sendResult(150);
    t.untilReported(30000);
    ASSERT_EQ(t.reports().size(), 1u);
    // The completion after the report works out the change.
    t.site.loop().advance(2000);
    EXPECT_TRUE(t.errorLogHas("change not paid: P88 asked 100 paid 0 short 100"));
    t.terminal.sendResult(150);
    t.site.loop().advance(20000);
    EXPECT_EQ(t.reports().size(), 1u);
    EXPECT_EQ(WriteDowns(t, 100), 1);
}

// Coins paid 60 of the fee while the sale of the 90 left was out, and the station was stopped
// before the answer. The payment is taken back; the operator asks for a stop and the approval
// comes a second later. The stop waits for it as for any sale out: the payment is reported once,
// with the card, not as cash first and the card's late approval after it.
TEST(CreditCardRecovered, AStopWaitsForTheSaleTheRestartTookBack) {
    TerminalSite t;
    ASSERT_NO_FATAL_FAILURE(StartOnASaleLeftOut(t, 60, 90));
    t.site.loop().advance(5000);
    ASSERT_EQ(t.sc()["Lab_ID"].caption(), "P88");
    t.site->state().gQuitProgram = true;
    t.site->Form_Unload();
    t.site.loop().advance(1000);
    t.terminal.sendResult(90);
    t.site.loop().advance(25000);
    ASSERT_EQ(t.reports().size(), 1u);
    EXPECT_TRUE(t.reports()[0].starts_with("PayInfoCCC?P88?60?")) << t.reports()[0];
    EXPECT_EQ(t.site.server.messagesStartingWith("PayInfo?"), std::vector<std::string>{});
}

// Coins paid the whole fee while the sale was out, and the station was stopped before the answer:
// the restart reports the cash and writes down the change the sale would leave owed if it was
// charged. The approval that then comes is reported for the payment; its change is not written
// down a second time.
TEST(CreditCardRecovered, AnApprovalAfterCashPaidTheFeeLeavesItsChangeWrittenDownOnce) {
    TerminalSite t;
    ASSERT_NO_FATAL_FAILURE(StartOnASaleLeftOut(t, 150, 50));
    EXPECT_EQ(WriteDowns(t, 50), 1);

    t.terminal.sendResult(50);
    t.untilReported(30000);
    ASSERT_EQ(t.reports().size(), 1u);
    t.site.loop().advance(20000);
    EXPECT_EQ(WriteDowns(t, 50), 1);
}

// A stopped station left 50 of cash beside an iPass deduct it cannot read back (no reader here) and
// a sale of 100 given up before: the start writes the payment down as unfinished, unreported. The
// sale's approval that then comes is the first report of the payment: it carries the cash.
TEST(CreditCardRecovered, AnApprovalForAPaymentWrittenDownUnfinishedCarriesItsCash) {
    TerminalSite t;
    ps::OpenPayment left = PaymentP88(50);
    left.inFlight = CardIntent{PayMeans::IPass, "0207", 100, "1234567890", 500, "deduct"};
    left.givenUp = {IPass::CreditSaleIntent(100, IPass::kCreditReference)};
    OpenPaymentFile(t.site.dir.path()).write(left);
    t.setUp();
    ASSERT_TRUE(t.errorLogHas("unfinished payment: P88 fee 150 paid 50"));

    t.terminal.sendResult(100);
    t.untilReported(30000);
    EXPECT_EQ(t.reports(),
              std::vector<std::string>{"PayInfoCCC?P88?50?0?0?1?0?信用卡1?100?" +
                                       std::string(sim::CreditCardTerminal::kReference) + "?OK"});
}

// A sale written down as uncertain (the terminal gave it up, or a stopped station left it) whose
// approval still comes gets one line in the error log saying it is settled, naming the sale in the
// words of its write-down, so staff do not chase a sale the car park has. A sale approved in time
// was never written down, and gets none.
TEST(CreditCardSettled, ALateApprovalSettlesTheSaleWrittenDownOnce) {
    enum class Sale { ApprovedInTime, GivenUpByTheTerminal, TakenBackAtTheRestart };
    struct Case {
        const char* story;
        Sale sale;
        const char* how;  // what the settled line says the approval did
    };
    const Case cases[] = {
        {"approved in time", Sale::ApprovedInTime, nullptr},
        {"given up by the terminal, approved after", Sale::GivenUpByTheTerminal,
         "credited to its payment"},
        {"left by a stopped station, approved after the restart", Sale::TakenBackAtTheRestart,
         "reported for its payment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        TerminalSite t;
        if (c.sale == Sale::TakenBackAtTheRestart) {
            ASSERT_NO_FATAL_FAILURE(StartOnASaleLeftOut(t, 0));
        } else {
            t.setUp();
            t.terminal.setApproving(false);
            t.fee(150);
            t.pay();
            t.site.loop().advance(
                c.sale == Sale::GivenUpByTheTerminal ? IPass::kCreditSaleGiveUpMs + 500 : 2000);
        }
        t.terminal.sendResult(150);
        t.untilReported(30000);
        ASSERT_EQ(t.reports().size(), 1u);
        t.terminal.sendResult(150);  // the same result again settles nothing more
        t.site.loop().advance(20000);

        std::vector<std::string> uncertain, settled;
        for (const std::string& l : t.site.errorLog()) {
            if (const size_t at = l.find(" uncertain: "); at != std::string::npos)
                uncertain.push_back(l.substr(at + 12, l.rfind(" (") - at - 12));
            if (const size_t at = l.find(" settled: "); at != std::string::npos)
                settled.push_back(l.substr(at + 10));
        }
        if (!c.how) {
            EXPECT_TRUE(uncertain.empty());
            EXPECT_TRUE(settled.empty()) << settled.front();
            continue;
        }
        ASSERT_EQ(uncertain.size(), 1u);
        EXPECT_TRUE(
            uncertain[0].starts_with("credit card sale for payment P88 (pay code P88), "
                                     "amount 150"))
            << uncertain[0];
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_TRUE(settled[0].starts_with(uncertain[0] + " (approved, amount 150, reference \"" +
                                           sim::CreditCardTerminal::kReference + "\": " + c.how +
                                           ")"))
            << settled[0];
    }
}

// The payment's report has gone (its countdown ran out, or a stop closed it) while its fee is
// still on the screen: the credit-card button asks the terminal for nothing, so the driver is
// never charged for a payment the car park already holds as finished.
TEST_F(CreditCard, NoSaleIsAskedForAPaymentAlreadyReported) {
    terminal.setApproving(true, 1000);
    fee(150);
    site->reporting().SendPayInfoCash();
    site.loop().advance(3000);
    ASSERT_EQ(site.server.messagesStartingWith("PayInfo?").size(), 1u);
    ASSERT_EQ(sc()["Lab_NeedPay"].caption(), "150");
    pay();
    site.loop().advance(5000);
    EXPECT_TRUE(terminal.requested().empty());
    EXPECT_TRUE(reports().empty());
    EXPECT_TRUE(errorLogHas("payment P88 already reported; no sale asked for 150"));
}

// A stop is finishing the payment as its countdown's end does: the credit-card button asks the
// terminal for nothing, so no sale is approved after the payment's report went out.
TEST_F(CreditCard, NoSaleIsAskedOnceAStopIsFinishingThePayment) {
    terminal.setApproving(true, 1000);
    fee(150);
    ASSERT_FALSE(site->cash().FinishPaymentBeforeStop(10.0));
    pay();
    site.loop().advance(5000);
    EXPECT_TRUE(terminal.requested().empty());
    EXPECT_TRUE(reports().empty());
    EXPECT_TRUE(errorLogHas("stop under way, payment P88 being finished; no sale asked for 150"));
}

}  // namespace
}  // namespace ps::test
