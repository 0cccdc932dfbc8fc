// Stories of the credit-card terminal: the driver picks the credit card for the fee, the
// terminal acknowledges and asks for the card, its result pays the fee and is reported once;
// stray, damaged, foreign and split results.
#include <gtest/gtest.h>

#include <algorithm>

#include "ipass/ipass.h"
#include "sim/credit_card_terminal_sim.h"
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

TEST_F(CreditCard, ResultsThatAreNotTheAnswerAreAcknowledgedAndNotCredited) {
    struct Case {
        const char* what;
        bool ask;
        sim::CreditCardTerminal::Result result;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"no request", false, {}, "no sale request outstanding"},
        {"bad check byte", true, {true, false, 0}, "check byte wrong"},
        {"another amount", true, {false, false, 50}, "amount asked 150"},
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
    }
}

TEST_F(CreditCard, AResultForAPaymentNoLongerOpenIsNotCredited) {
    terminal.setApproving(true, 60000);
    fee(150);
    pay();
    site.loop().advance(40000);  // the payment's countdown ends it
    terminal.sendResult(150);
    site.loop().advance(1000);
    EXPECT_TRUE(reports().empty());
    EXPECT_TRUE(errorLogHas("is no longer open"));
}

}  // namespace
}  // namespace ps::test
