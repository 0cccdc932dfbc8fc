// Story: a driver drops a 50 coin for a fee of 120 and asks the card or Taiwan Pay for the 70
// left; the request's answer never reaches the station (the terminal charges the card and its
// result is lost, the host keeps the order), and the station is killed. The restart takes the
// payment back, and the station is killed a second time: just after the take-back, or 3 s after
// the coins that pay the fee (while the payment still waits for a sale). Whatever the number of
// kills, the request rides with the payment until its report, and the change it would leave owed,
// were it charged, is written down once, from all the cash the payment took in the end; and the
// sale's approval that still comes is the sale's, credited or reported once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "ipass/ipass.h"
#include "server/server_link.h"
#include "sim/credit_card_terminal_sim.h"
#include "sim/qr_scanner_sim.h"
#include "sim/taiwan_pay_host.h"
#include "support/case_name.h"
#include "support/cash_site.h"
#include "support/payment_story.h"
#include "ui/customer_interface.h"
#include "ui/touch_keypad.h"

namespace ps::test {
namespace {

constexpr int kScannerCom = 20;
constexpr int kTerminalCom = 6;

struct RequestSite {
    CashSite site{{.hopper5Fitted = false,
                   .extraIni = "QRCode_Com=20\nStationID=S01\nTWPayIP=twpay-host\nCCCom=6\n",
                   .extraPorts = {kScannerCom, kTerminalCom}}};
    sim::TaiwanPayHost host{site.st.platform};
    sim::SimDeviceLine scannerLine{site.line(kScannerCom)};
    sim::QrScanner scanner{scannerLine};
    sim::CreditCardTerminal terminal{site.line(kTerminalCom)};
    std::filesystem::path images =
        site.st.dir.path().parent_path() / (site.st.dir.path().filename().string() + "-kills");
    int kills = 0;

    RequestSite() {
        host.listen();
        station().settings().gMachineID = 2;
    }
    ~RequestSite() { std::filesystem::remove_all(images); }
    Station& station() { return site.station(); }
    void advance(int64_t ms) { site.advance(ms); }

    void open(const std::string& mode = "一般車") {
        for (char c : std::string("1234\r")) {
            int16_t key = static_cast<int16_t>(c), shift = 0;
            station().ui().Form_KeyDown(key, shift);
        }
        advance(100);
        site.server.startPayment(
            "您好", {"1234", "61", mode, "120", "0", "1", "0", "0", "2026/01/01 07:00:00"});
        advance(100);
    }
    void drop50() {
        site.coin50->insert(1);
        advance(1500);
    }
    // The card charged for the sale, its result lost on the way.
    void saleLost() {
        terminal.setApproving(true, 500);
        terminal.setNextResult({.lost = true});
        station().ui().frm_Touch().Command_CCC_Click();
        advance(2000);
    }
    // The host keeps the order unanswered.
    void orderKept() {
        host.setAnswer(sim::TaiwanPayHost::Answer::Silence);
        scanner.scan("ABC123");
        advance(3000);
    }
    // Killed now; started again on what the disk held.
    std::filesystem::path killAndRestart() {
        std::filesystem::create_directories(images);
        const auto image = images / std::to_string(++kills);
        CopyDiskImage(station().home(), image);
        CutOffKilled(site.st);
        advance(500);
        RestartOnImage(site.st, image);
        site.connect();
        return image;
    }
    std::vector<std::string> errorLines() {
        return SplitLines(ReadBig5(ErrorLogPath(station().home(), site.st.loop().now())));
    }
    int linesWith(const std::string& text) {
        const auto lines = errorLines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
            return l.find(text) != std::string::npos;
        }));
    }
};

enum class Request { Sale, Order, OrderThenSale };
enum class SecondKill { AfterTheTakeBack, AfterThePayingCoins };

struct SecondKillCase {
    const char* name;
    Request request;
    SecondKill when;
};

void PrintTo(const SecondKillCase& c, std::ostream* os) {
    *os << c.name;
}

class RequestBesideCashSecondKill : public ::testing::TestWithParam<SecondKillCase> {};

TEST_P(RequestBesideCashSecondKill, WritesDownTheChangeItWouldOweOnce) {
    const SecondKillCase& c = GetParam();
    RequestSite t;
    t.open();
    t.drop50();
    if (c.request != Request::Sale) t.orderKept();
    if (c.request != Request::Order) t.saleLost();
    ASSERT_EQ(t.site.label("Lab_Pay").caption(), "50");

    t.killAndRestart();
    t.advance(3000);
    ASSERT_EQ(t.site.label("Lab_ID").caption(), "1234") << "the payment was not taken back";
    if (c.when == SecondKill::AfterTheTakeBack) {
        t.killAndRestart();
        t.advance(3000);
        t.drop50();
        t.drop50();
    } else {
        t.drop50();
        t.drop50();
        t.advance(1500);
        t.killAndRestart();
    }
    t.advance(90000);

    const std::string payment = " for payment 1234 (pay code 1234), amount ";
    // The cash took 150 of the fee of 120: its own change is 30, the request would add its 70.
    for (const char* what : {"credit card sale", "Taiwan Pay order"}) {
        const bool asked = std::string(what) == "credit card sale" ? c.request != Request::Order
                                                                   : c.request != Request::Sale;
        SCOPED_TRACE(what);
        EXPECT_EQ(t.linesWith(std::string("uncertain: ") + what + payment + "70"), asked ? 1 : 0);
        EXPECT_EQ(t.linesWith("uncertain: change owed if the " + std::string(what) +
                              " was charged" + payment + "70"),
                  asked ? 1 : 0);
    }
    EXPECT_EQ(t.linesWith("change owed if the"), c.request == Request::OrderThenSale ? 2 : 1);
    EXPECT_EQ(t.terminal.requested().size(), c.request == Request::Order ? 0u : 1u)
        << "the terminal was asked again";
    EXPECT_EQ(ReadBig5(t.station().home() / "PayOpen"), "") << "a payment left open";
}

INSTANTIATE_TEST_SUITE_P(
    Story, RequestBesideCashSecondKill,
    ::testing::Values(
        SecondKillCase{"SaleAfterTheTakeBack", Request::Sale, SecondKill::AfterTheTakeBack},
        SecondKillCase{"SaleWhileItIsWaitedFor", Request::Sale, SecondKill::AfterThePayingCoins},
        SecondKillCase{"OrderAfterTheTakeBack", Request::Order, SecondKill::AfterTheTakeBack},
        SecondKillCase{"OrderAfterThePayingCoins", Request::Order, SecondKill::AfterThePayingCoins},
        SecondKillCase{"OrderGivenUpForASaleAfterTheTakeBack", Request::OrderThenSale,
                       SecondKill::AfterTheTakeBack},
        SecondKillCase{"OrderGivenUpForASaleWhileTheSaleIsWaitedFor", Request::OrderThenSale,
                       SecondKill::AfterThePayingCoins}),
    [](const auto& info) { return std::string(info.param.name); });

// Cash of 50 for the fee of 120, then a Taiwan Pay order and a card sale of 70 each left without
// their answers, a kill, and the countdown ends the payment taken back. Neither request with the
// cash passes the fee, both together would: were both charged, 70 is owed back, and a line says
// so for the two together.
TEST(RequestBesideCashSecondKill, TwoRequestsThatPassTheFeeOnlyTogetherOweTheirChange) {
    RequestSite t;
    t.open();
    t.drop50();
    t.orderKept();
    t.saleLost();
    t.killAndRestart();
    t.advance(90000);
    EXPECT_EQ(t.linesWith("was charged"), 0) << "neither alone owes change";
    EXPECT_EQ(t.linesWith("uncertain: change owed if the Taiwan Pay order and the credit card sale "
                          "were charged for payment 1234 (pay code 1234), amount 70 (cash 50 "
                          "beside them, fee 120)"),
              1)
        << ReadBig5(ErrorLogPath(t.station().home(), t.site.st.loop().now()));
    EXPECT_EQ(ReadBig5(t.station().home() / "PayOpen"), "") << "a payment left open";
}

// The sale's approval that still comes after the kills: while the payment taken back is open (100
// of 120 paid) it is credited to it, and after the payment's report it is reported for it. Either
// way the car park has the card's money once and a line says the sale written down is settled,
// however many kills the sale rode through in the payment's record, also when the second kill
// left the payment paid in full and the restart reported it.
enum class Approval { WhileThePaymentIsOpen, AfterItsReport };
enum class Kills { One, TwoAfterTheTakeBack, TwoOnceTheCoinsPaid };

struct LateApprovalCase {
    const char* name;
    Kills kills;
    Approval when;
};

void PrintTo(const LateApprovalCase& c, std::ostream* os) {
    *os << c.name;
}

class SaleApprovedAfterTheKills : public ::testing::TestWithParam<LateApprovalCase> {};

TEST_P(SaleApprovedAfterTheKills, IsCreditedOrReportedOnceAndSettlesTheSale) {
    const LateApprovalCase& c = GetParam();
    RequestSite t;
    // The car park acknowledges the card's report too.
    t.site.server.on("PayInfoCCC",
                     [](const auto&) { return std::vector<std::string>{"RePayInfo?0?15?X?OK"}; });
    t.open();
    t.drop50();
    t.saleLost();
    for (int k = 0; k < (c.kills == Kills::TwoAfterTheTakeBack ? 2 : 1); ++k) {
        t.killAndRestart();
        t.advance(3000);
        ASSERT_EQ(t.site.label("Lab_ID").caption(), "1234") << "the payment was not taken back";
    }
    t.drop50();
    // The coins' 150, reported live, or by the restart that finds them paid in full.
    std::vector<std::string> cashReport{"PayInfo?1234?120?0?0?1?0?OK"};
    if (c.when == Approval::AfterItsReport) {
        t.drop50();
        if (c.kills == Kills::TwoOnceTheCoinsPaid) {
            t.advance(1500);
            t.killAndRestart();
            cashReport = {"PayInfo2?1234?150?0?0?0?0?OK"};
        }
        t.advance(90000);
        ASSERT_EQ(t.site.sent(cashReport[0].substr(0, cashReport[0].find('?') + 1)), cashReport)
            << "the coins' 150 were not reported";
    } else {
        ASSERT_EQ(t.site.label("Lab_Pay").caption(), "100");
    }
    t.terminal.sendResult(70);
    t.advance(90000);

    // Said settled in the very words of its write-down.
    const std::string sale =
        "credit card sale for payment 1234 (pay code 1234), amount 70, card 0000000000, balance "
        "before 0, request 0100000000";
    EXPECT_EQ(t.linesWith("result not credited"), 0);
    EXPECT_EQ(t.linesWith("uncertain: " + sale), 1);
    EXPECT_EQ(t.linesWith("settled: " + sale), 1);
    // Reported after the coins' report, the card's report carries none of their cash again.
    const std::string cash = c.when == Approval::AfterItsReport ? "0" : "50";
    EXPECT_EQ(t.site.sent("PayInfoCCC?"),
              std::vector<std::string>{"PayInfoCCC?1234?" + cash +
                                       "?0?0?1?0?信用卡1?70?RF00000000001234?OK"})
        << "the card's money not reported once";
    EXPECT_EQ(t.site.sent("PayInfo?").size() + t.site.sent("PayInfo2?").size(),
              c.when == Approval::AfterItsReport ? 1u : 0u);
    // Credited while open, the coins beyond the fee with the card's 70 are paid back; after the
    // report the change the card adds is owed, written down once. The coins' own change of 30 the
    // restart that reported them never paid (written down as not paid).
    const bool open = c.when == Approval::WhileThePaymentIsOpen;
    const char* change = open                                    ? "AddCoinLog?50?1234?0?繳費1?OK"
                         : c.kills == Kills::TwoOnceTheCoinsPaid ? "AddCoinLog?0?1234?0?繳費1?OK"
                                                                 : "AddCoinLog?30?1234?0?繳費1?OK";
    EXPECT_EQ(t.site.sent("AddCoinLog?"), std::vector<std::string>{change});
    EXPECT_EQ(t.linesWith("change owed if the credit card sale was charged"), open ? 0 : 1);
    EXPECT_EQ(t.terminal.requested().size(), 1u) << "the terminal was asked again";
    EXPECT_EQ(ReadBig5(t.station().home() / "PayOpen"), "") << "a payment left open";
}

INSTANTIATE_TEST_SUITE_P(
    Story, SaleApprovedAfterTheKills,
    ::testing::Values(LateApprovalCase{"OneKillWhileThePaymentIsOpen", Kills::One,
                                       Approval::WhileThePaymentIsOpen},
                      LateApprovalCase{"OneKillAfterItsReport", Kills::One,
                                       Approval::AfterItsReport},
                      LateApprovalCase{"TwoKillsWhileThePaymentIsOpen", Kills::TwoAfterTheTakeBack,
                                       Approval::WhileThePaymentIsOpen},
                      LateApprovalCase{"TwoKillsAfterItsReport", Kills::TwoAfterTheTakeBack,
                                       Approval::AfterItsReport},
                      LateApprovalCase{"TwoKillsTheSecondOnceTheCoinsPaidAfterItsReport",
                                       Kills::TwoOnceTheCoinsPaid, Approval::AfterItsReport}),
    [](const auto& info) { return std::string(info.param.name); });

// A sale of the 70 left beside 50 of coins is given up by the terminal, and the countdown reports
// the payment with its 50 and 70 still owing. The terminal then approves the sale: the car park,
// which adds up a pay code's reports, has the coins' 50 already, so the card's report, live or
// stored, carries the card's 70 alone, in every form.
struct ReportedCashCase {
    const char* story;
    const char* mode;
    bool linkDown;  // at the approval
    const char* cashReport;
    const char* cardReport;
};

void PrintTo(const ReportedCashCase& c, std::ostream* os) {
    *os << c.story;
}

class ApprovalAfterTheCashReport : public ::testing::TestWithParam<ReportedCashCase> {};

TEST_P(ApprovalAfterTheCashReport, CarriesNoCashAgain) {
    const ReportedCashCase& c = GetParam();
    RequestSite t;
    t.site.server.on("PayInfoCCC",
                     [](const auto&) { return std::vector<std::string>{"RePayInfo?0?15?X?OK"}; });
    t.open(c.mode);
    t.drop50();
    t.terminal.setApproving(false);
    t.station().ui().frm_Touch().Command_CCC_Click();
    t.advance(IPass::kCreditSaleGiveUpMs + 40000);
    ASSERT_EQ(t.site.sent("PayInfo"), std::vector<std::string>{c.cashReport});
    if (c.linkDown) {
        t.site.st.platform.net().setUnreachable("127.0.0.1", true);
        t.station().server().Winsock1().close();
    }
    t.terminal.sendResult(70);
    t.advance(5000);

    std::vector<std::string> card = t.site.sent("PayInfo");
    card.erase(card.begin());
    if (c.linkDown) card = StoredLines(t.station());
    EXPECT_EQ(card, std::vector<std::string>{c.cardReport});
    EXPECT_EQ(t.linesWith("settled: credit card sale for payment 1234"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Story, ApprovalAfterTheCashReport,
    ::testing::Values(
        ReportedCashCase{"reported live", "一般車", false, "PayInfo?1234?50?1?0?1?0?OK",
                         "PayInfoCCC?1234?0?0?0?1?0?信用卡1?70?RF00000000001234?OK"},
        ReportedCashCase{"the fee mode's form", "費用制", false, "PayInfo?1234?50?1?3?1?0?OK",
                         "PayInfo?1234?70?0?3?1?70?RF00000000001234?OK"},
        ReportedCashCase{"stored with the link down", "一般車", true, "PayInfo?1234?50?1?0?1?0?OK",
                         "PayInfoIPass2?1234?0?0?0?0?0?信用卡1?70?RF00000000001234?OK"}),
    [](const auto& info) { return CaseName(info.param.story); });

}  // namespace
}  // namespace ps::test
