// Story: a card or Taiwan Pay request that may take the driver's money (the iPass deduct, the
// credit-card sale, the Taiwan Pay order) is on disk in PayOpen before the device or host has
// it, and a station stopped before the answer settles it at its next start: the iPass card is
// read back (a debit found is reported once, none found is written down as such; the EasyCard
// read back is in the EasyCard story), anything else is written down as uncertain with every
// field. Nothing is charged again, no change is owed
// for a card payment, and nothing of it is left in PayOpen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "core/error_log.h"
#include "ipass/ipass.h"
#include "platform/database.h"
#include "reporting/open_payment.h"
#include "reporting/reporting.h"
#include "sim/credit_card_terminal_sim.h"
#include "sim/qr_scanner_sim.h"
#include "sim/taiwan_pay_host.h"
#include "support/cash_site.h"
#include "support/ipass_site.h"
#include "support/payment_story.h"
#include "ui/customer_interface.h"
#include "ui/touch_keypad.h"

namespace ps::test {
namespace {

using sim::CarParkServer;

constexpr const char* kCard = "A1B2C3D4";

std::optional<ps::OpenPayment> PayOpenIn(const std::filesystem::path& home) {
    OpenPaymentFile file(home);
    const auto line = file.read();
    if (!line) return std::nullopt;
    return ParseOpenPaymentLine(*line);
}

std::filesystem::path ImageOf(SimStation& st) {
    return st.dir.path().parent_path() / (st.dir.path().filename().string() + "-image");
}

bool Has(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// --- On disk before the request goes out ----------------------------------------------------

TEST(CardRequestInFlight, TheIPassDeductIsOnDiskBeforeTheReaderHasIt) {
    IPassSite site;
    site.answerFreeSpace();
    site.server.on("CheckIPassBLUser", [](const auto&) {
        return std::vector<std::string>{CarParkServer::command("IPassBLUserRespone", {"0"})};
    });
    site.signOn();
    ASSERT_EQ(site.caption("Label77"), "正常");
    std::optional<ps::OpenPayment> seen;
    const auto image = ImageOf(site);
    site.reader.onRequest([&](const std::string& payload) {
        if (payload.rfind("020701", 0) != 0) return;
        seen = PayOpenIn(site.dir.path());
        CopyDiskImage(site.dir.path(), image);  // killed with the deduct at the reader
    });
    site.reader.card().id = kCard;
    site.reader.failNext("0207", {.silent = true, .charged = true});
    // A payment the car park opened without greeting first (no "ShowMessage").
    site.server.send(CarParkServer::command(
        "StartPay", {"P77", "61", "停車費", "100", "0", "1", "0", "0", "2026/01/01 07:00:00"}));
    site.loop().advance(1500);
    site.reader.holdCard(kCard);
    for (int t = 0; t < 15000 && !seen; t += 10) site.loop().advance(10);
    ASSERT_TRUE(seen && seen->inFlight) << "PayOpen held no deduct when the reader took it";
    EXPECT_EQ(seen->snap.id, "P77");
    EXPECT_EQ(seen->inFlight->means, PayMeans::IPass);
    EXPECT_EQ(seen->inFlight->kind, "0207");
    EXPECT_EQ(seen->inFlight->amount, 100);
    EXPECT_EQ(seen->inFlight->card, kCard);
    EXPECT_EQ(seen->inFlight->balanceBefore, 500);
    EXPECT_EQ(seen->inFlight->request.rfind("020701", 0), 0u);

    // The reader took the money and never answered; the station starts again on what it left
    // and reads the card still on the reader: the payment is reported once, nothing is charged
    // again, no change is owed.
    ASSERT_EQ(site.reader.card().balance, 400);
    site.server.clearMessages();
    site.server.on("PayInfoIPass2",
                   [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
    // The authentication program writes its code into the folder the station now runs on.
    site.platform.ipassAuthTool().fit([&](const std::string& a1, const std::string& a2) {
        std::ofstream(image / "Auth.cod") << sim::IPassReader::ExpectedAuthCode(a1, a2) << "\r\n";
    });
    RestartOnImage(site, image);
    site.loop().advance(40000);
    EXPECT_EQ(site.server.messagesStartingWith("PayInfoIPass2"),
              std::vector<std::string>{"PayInfoIPass2?P77?0?0?0?0?0?一卡通1?100?OK"})
        << ReadBig5(ErrorLogPath(image, site.loop().now()));
    EXPECT_EQ(site.reader.count("0207"), 1) << "never charged again";
    EXPECT_EQ(site.reader.card().balance, 400);
    EXPECT_TRUE(site.server.messagesStartingWith("AddCoinLog").empty());
    EXPECT_EQ(ReadBig5(image / "PayOpen"), "") << "a payment left open";
    std::filesystem::remove_all(image);
}

TEST(CardRequestInFlight, TheCreditCardSaleIsOnDiskBeforeTheTerminalHasIt) {
    LinkStation site{"[Client]\nMachineID=2\nCCCom=6\n"};
    sim::CreditCardTerminal terminal{site.platform.serial().plug(6)};
    terminal.setSilent(true);
    site.start();
    site.loop().advance(3000);
    site.server.send(CarParkServer::command(
        "StartPay", {"P88", "61", "停車費", "150", "0", "1", "0", "0", "2026/01/01 07:00:00"}));
    site.loop().advance(1000);
    site->ui().frm_Touch().Command_CCC_Click();
    for (int t = 0; t < 3000 && terminal.requested().empty(); t += 10) site.loop().advance(10);
    ASSERT_FALSE(terminal.requested().empty());
    const auto seen = PayOpenIn(site.dir.path());
    const auto image = ImageOf(site);
    CopyDiskImage(site.dir.path(), image);  // killed with the sale at the terminal
    ASSERT_TRUE(seen && seen->inFlight);
    EXPECT_EQ(seen->snap.id, "P88");
    EXPECT_EQ(seen->inFlight->means, PayMeans::CreditCard);
    EXPECT_EQ(seen->inFlight->amount, 150);
    EXPECT_FALSE(seen->inFlight->request.empty());

    const size_t asked = terminal.requested().size();
    site.server.clearMessages();
    RestartOnImage(site, image);
    site.loop().advance(30000);
    const std::string errors = ReadBig5(ErrorLogPath(image, site.loop().now()));
    EXPECT_NE(errors.find("uncertain: credit card sale for payment P88"), std::string::npos)
        << errors;
    EXPECT_EQ(terminal.requested().size(), asked) << "never asked again";
    EXPECT_TRUE(site.server.messagesStartingWith("PayInfo").empty());
    EXPECT_TRUE(site.server.messagesStartingWith("AddCoinLog").empty());
    EXPECT_EQ(ReadBig5(image / "PayOpen"), "") << "a payment left open";
    std::filesystem::remove_all(image);
}

TEST(CardRequestInFlight, TheTaiwanPayOrderIsOnDiskBeforeTheHostHasIt) {
    CashSite site({.hopper5Fitted = false,
                   .extraIni = "QRCode_Com=20\nStationID=S01\nTWPayIP=twpay-host\n",
                   .extraPorts = {20}});
    sim::TaiwanPayHost host{site.st.platform};
    host.listen();
    host.setAnswer(sim::TaiwanPayHost::Answer::Silence);
    sim::SimDeviceLine line{site.line(20)};
    sim::QrScanner scanner{line};
    std::optional<ps::OpenPayment> seen;
    const auto image = ImageOf(site.st);
    host.server().onMessage([&](const std::string&) {
        seen = PayOpenIn(site.st.dir.path());
        CopyDiskImage(site.st.dir.path(), image);  // killed with the order at the host
    });
    site.label("Lab_InPut").setCaption("1234");  // the code the driver typed
    site.server.startPayment(
        "您好", {"1234", "61", "一般車", "120", "0", "1", "0", "0", "2026/01/01 07:00:00"});
    site.advance(100);
    scanner.scan("ABC123");
    site.advance(3000);
    ASSERT_TRUE(seen && seen->inFlight)
        << "PayOpen held no order when the host took it: " << ReadBig5(image / "PayOpen");
    EXPECT_EQ(seen->snap.id, "1234");
    EXPECT_EQ(seen->inFlight->means, PayMeans::TWPay);
    EXPECT_EQ(seen->inFlight->amount, 120);
    EXPECT_EQ(seen->inFlight->card, "ABC123");
    EXPECT_EQ(seen->inFlight->request, "TW_Pay_Order?1?S01?1234?120?ABC123?1?停車費?OK");

    site.server.clearMessages();
    RestartOnImage(site.st, image);
    site.advance(30000);
    const std::string errors = ReadBig5(ErrorLogPath(image, site.st.loop().now()));
    EXPECT_NE(errors.find("uncertain: Taiwan Pay order for payment 1234 (pay code 1234), "
                          "amount 120, card ABC123, balance before 0, request "
                          "TW_Pay_Order?1?S01?1234?120?ABC123?1?停車費?OK"),
              std::string::npos)
        << errors;
    EXPECT_EQ(host.orders().size(), 1u) << "never ordered again";
    EXPECT_TRUE(site.sent("PayInfo").empty());
    EXPECT_TRUE(site.sent("AddCoinLog").empty());
    EXPECT_EQ(ReadBig5(image / "PayOpen"), "") << "a payment left open";
    std::filesystem::remove_all(image);
}

// --- Settled when its payment ends ------------------------------------------------------------

// A station with the credit-card terminal, which pairs and then waits for the card, and a car
// park that answers every report on time.
struct SaleSite {
    LinkStation site{"[Client]\nMachineID=2\nCCCom=6\nCoinTime=20\n"};
    sim::CreditCardTerminal terminal{site.platform.serial().plug(6)};
    SaleSite() {
        terminal.setApproving(false);
        for (const char* report : {"PayInfoCCC", "PayInfo"}) {
            site.server.on(report, [](const auto&) {
                return std::vector<std::string>{"RePayInfo?0?15?X?OK"};
            });
        }
    }
};

// Another car's fee takes the screen while the sale of a payment with nothing credited is at
// the terminal: the approval that comes after is reported for its payment, and nothing of that
// payment is left in PayOpen, so a station killed then takes no payment back to report it again
// as having taken nothing.
TEST(CardRequestInFlight, ASaleAnsweredAfterAnotherFeeLeavesNothingOpen) {
    SaleSite sale;
    LinkStation& site = sale.site;
    sim::CreditCardTerminal& terminal = sale.terminal;
    site.start();
    site.loop().advance(3000);
    site.server.send(CarParkServer::command(
        "StartPay", {"P88", "61", "停車費", "150", "0", "1", "0", "0", "2026/01/01 07:00:00"}));
    site.loop().advance(1000);
    site->ui().frm_Touch().Command_CCC_Click();
    for (int t = 0; t < 3000 && terminal.requested().empty(); t += 10) site.loop().advance(10);
    ASSERT_EQ(terminal.requested(), std::vector<int64_t>{150});
    site.server.send(CarParkServer::command(
        "StartPay", {"P89", "61", "停車費", "200", "0", "1", "0", "0", "2026/01/01 07:00:00"}));
    site.loop().advance(1000);
    ASSERT_EQ(site->screen()["Lab_ID"].caption(), "P89");
    terminal.sendResult(150);
    site.loop().advance(3000);
    EXPECT_EQ(site.server.messagesStartingWith("PayInfo"),
              std::vector<std::string>{"PayInfoCCC?P88?0?0?0?1?0?信用卡1?150?RF00000000001234?OK"});
    EXPECT_FALSE(PayOpenIn(site.dir.path())) << "the answered payment left open";

    const auto image = ImageOf(site);
    CopyDiskImage(site.dir.path(), image);  // killed with the next car's fee on the screen
    site.server.clearMessages();
    RestartOnImage(site, image);
    site.loop().advance(60000);
    const std::string errors = ReadBig5(ErrorLogPath(image, site.loop().now()));
    EXPECT_EQ(errors.find("payment taken back after a restart: P88"), std::string::npos) << errors;
    for (const auto& m : site.server.messagesStartingWith("PayInfo"))
        EXPECT_FALSE(m.starts_with("PayInfo?P88?")) << "reported again as having taken nothing";
    std::filesystem::remove_all(image);
}

// The credit-card sale out when the countdown would end the payment: the countdown waits until the
// terminal gives the sale up by itself; the sale is written down then, with every field, and the
// payment ends with no money, reported only where the car park greeted the driver (the payment's
// own end); a later payment of the same pay code may ask a new sale, whose result pays it once.
struct SaleOutCase {
    const char* story;
    bool greeted;
    std::vector<std::string> reportedAtTheEnd;
};

class SaleOutAtThePaymentsEnd : public ::testing::TestWithParam<SaleOutCase> {};

TEST_P(SaleOutAtThePaymentsEnd, WaitsForTheTerminalAndIsWrittenDownWhenItGivesUp) {
    const SaleOutCase& c = GetParam();
    SaleSite sale;
    LinkStation& site = sale.site;
    sim::CreditCardTerminal& terminal = sale.terminal;
    site.start();
    site.loop().advance(3000);
    auto payByCreditCard = [&] {
        if (c.greeted) site.server.send("ShowMessage?您好");
        site.server.send(CarParkServer::command(
            "StartPay", {"P88", "61", "停車費", "150", "0", "1", "0", "0", "2026/01/01 07:00:00"}));
        site.loop().advance(1000);
        site->ui().frm_Touch().Command_CCC_Click();
    };
    payByCreditCard();
    site.loop().advance(40000);  // the countdown waits for the terminal
    EXPECT_FALSE(site->screen()["Lab_ID"].tag().empty()) << "ended while the sale was out";
    EXPECT_TRUE(site.server.messagesStartingWith("PayInfo").empty());
    site.loop().advance(IPass::kCreditSaleGiveUpMs);  // the terminal gives up, the countdown ends
    ASSERT_EQ(terminal.requested(), std::vector<int64_t>{150});
    EXPECT_TRUE(Has(site.errorLog(),
                    "uncertain: credit card sale for payment P88 (pay code P88), amount 150, card "
                    "0000000000, balance before 0, request 0100000000"));
    EXPECT_TRUE(Has(site.errorLog(), "the terminal has given the sale up"));
    EXPECT_EQ(ReadBig5(site.dir.path() / "PayOpen"), "") << "left for the next payment";
    EXPECT_EQ(site.server.messagesStartingWith("PayInfo"), c.reportedAtTheEnd);

    site.server.clearMessages();
    payByCreditCard();
    site.loop().advance(1000);
    EXPECT_EQ(terminal.requested().size(), 2u) << "no new sale after the terminal gave one up";
    terminal.sendResult(150);
    site.loop().advance(5000);
    EXPECT_EQ(site.server.messagesStartingWith("PayInfo"),
              std::vector<std::string>{"PayInfoCCC?P88?0?0?0?1?0?信用卡1?150?RF00000000001234?OK"});
    EXPECT_EQ(ReadBig5(site.dir.path() / "PayOpen"), "");
}

INSTANTIATE_TEST_SUITE_P(
    CreditCard, SaleOutAtThePaymentsEnd,
    ::testing::Values(SaleOutCase{"greeted", true, {"PayInfo?P88?0?1?0?1?0?OK"}},
                      SaleOutCase{"not greeted", false, {}}),
    StoryName());

// --- Settled at the next start ----------------------------------------------------------------

ps::OpenPayment Left(PayMeans means, const std::string& kind, int amount, const std::string& card,
                     int before, const std::string& request) {
    ps::OpenPayment p;
    p.snap.payCode = p.snap.id = "P9";
    p.snap.mode = "停車費";
    p.snap.fee = amount;
    p.snap.owes = true;
    p.means = means;
    p.inFlight = CardIntent{means, kind, amount, card, before, request};
    return p;
}

struct StoppedCase {
    const char* story;
    ps::OpenPayment left;
    std::string uncertain;  // the error line's part naming every field
};

class StoppedWithRequestOut : public ::testing::TestWithParam<StoppedCase> {};

TEST_P(StoppedWithRequestOut, IsWrittenDownAsUncertainAndNeverSentAgain) {
    const StoppedCase& c = GetParam();
    CashSiteOptions o;
    o.beforeStart = [&c](const std::filesystem::path& home) {
        WriteBig5(home / "PayOpen", OpenPaymentLine(c.left));
    };
    CashSite site(o);
    StartHeartbeat(site.station());
    site.advance(30000);
    const std::string errors = site.errorLog();
    EXPECT_NE(errors.find("uncertain: " + c.uncertain), std::string::npos) << errors;
    EXPECT_NE(errors.find("not charged again"), std::string::npos) << errors;
    EXPECT_EQ(ReadBig5(site.st.dir.path() / "PayOpen"), "") << "a payment left open";
    EXPECT_TRUE(site.sent("PayInfo").empty());
    EXPECT_TRUE(site.sent("AddCoinLog").empty()) << "no change for a card request";
    EXPECT_TRUE(site.station().reporting().StoredReports().empty());
}

INSTANTIATE_TEST_SUITE_P(
    CardRequest, StoppedWithRequestOut,
    ::testing::Values(
        StoppedCase{"iPass deduct, no reader fitted",
                    Left(PayMeans::IPass, "0207", 100, kCard, 500, "020701AB"),
                    "iPass 0207 for payment P9 (pay code P9), amount 100, card A1B2C3D4, balance "
                    "before 500, request 020701AB"},
        StoppedCase{"EasyCard deduct, no reader fitted",
                    Left(PayMeans::EasyCard, "deduct", 80, "1234567890123456", 300, "8001020040"),
                    "EasyCard deduct for payment P9 (pay code P9), amount 80, card "
                    "1234567890123456, balance before 300, request 8001020040"},
        StoppedCase{"credit-card sale", Left(PayMeans::CreditCard, "sale", 150, "", 0, "REQ150"),
                    "credit card sale for payment P9 (pay code P9), amount 150, card , balance "
                    "before 0, request REQ150"},
        StoppedCase{"Taiwan Pay order",
                    Left(PayMeans::TWPay, "order", 120, "ABC123", 0,
                         "TW_Pay_Order?1?S01?P9?120?ABC123?1?停車費?OK"),
                    "Taiwan Pay order for payment P9 (pay code P9), amount 120, card ABC123, "
                    "balance before 0, request TW_Pay_Order?1?S01?P9?120?ABC123?1?停車費?OK"}),
    StoryName());

// The iPass reader can say after a start what the card holds: the deduct left out is read back.
struct ReadBackCase {
    const char* story;
    bool cardThere;
    int balanceNow;
    std::vector<std::string> replayed;
    std::string errorPart;
};

class IPassReadBack : public ::testing::TestWithParam<ReadBackCase> {};

TEST_P(IPassReadBack, SettlesTheDeductLeftOut) {
    const ReadBackCase& c = GetParam();
    IPassSite site;
    site.answerFreeSpace();
    site.server.on("PayInfoIPass2",
                   [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
    WriteBig5(site.dir.path() / "PayOpen",
              OpenPaymentLine(Left(PayMeans::IPass, "0207", 100, kCard, 500, "020701AB")));
    site.reader.card().id = kCard;
    site.reader.card().balance = c.balanceNow;
    if (c.cardThere) {
        site.reader.holdCard(kCard);
    } else {
        site.reader.takeCardAway();
    }
    site.signOn();
    StartHeartbeat(*site.station);
    site.loop().advance(30000);
    EXPECT_EQ(site.server.messagesStartingWith("PayInfoIPass2"), c.replayed);
    EXPECT_TRUE(site.server.messagesStartingWith("PayInfoIPass?").empty());
    EXPECT_EQ(site.reader.count("0207"), 0) << "never charged again";
    EXPECT_TRUE(Has(site.errorLog(), c.errorPart)) << c.errorPart;
    EXPECT_EQ(ReadBig5(site.dir.path() / "PayOpen"), "") << "a payment left open";
    EXPECT_TRUE(site.server.messagesStartingWith("AddCoinLog").empty());
    // A charge found adds the card's transaction row a live deduct adds, once; nothing else does.
    std::string why;
    auto db = OpenSqliteDatabase(site.dir.path() / "IPass.db", why);
    auto rows = db ? db->query(
                         "SELECT UserID, InitBalance, TranAmount, TranBalance, RequestComm "
                         "FROM IPassLog")
                   : std::nullopt;
    const size_t found = rows ? rows->size() : 0;
    ASSERT_EQ(found, c.replayed.size());
    if (found == 1) {
        EXPECT_EQ(DbText((*rows)[0][0]), "P9");
        EXPECT_EQ(DbText((*rows)[0][1]), "500");
        EXPECT_EQ(DbText((*rows)[0][2]), "100");
        EXPECT_EQ(DbText((*rows)[0][3]), std::to_string(c.balanceNow));
        EXPECT_EQ(DbText((*rows)[0][4]), "020701AB");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Restart, IPassReadBack,
    ::testing::Values(
        ReadBackCase{"charged",
                     true,
                     400,
                     {"PayInfoIPass2?P9?0?0?0?0?0?一卡通1?100?OK"},
                     "card request found done by reading the card back, reported"},
        ReadBackCase{"not charged", true, 500, {}, "found not done by reading the card back"},
        ReadBackCase{"card gone", false, 400, {}, "uncertain: iPass 0207 for payment P9"}),
    StoryName());

}  // namespace
}  // namespace ps::test
