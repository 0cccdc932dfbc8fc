// Story: a driver types the code, the server opens the payment, the driver scans a Taiwan Pay
// code: the order goes to the Taiwan Pay host, its result is booked on that payment once,
// reported to the central server and logged in the day's Taiwan Pay file. Results that are
// refused, late, repeated, split or without an amount never book the wrong payment or twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <sstream>

#include "core/outside_text.h"
#include "platform/sim/sim_tcp.h"
#include "reporting/reporting.h"
#include "sim/note_validator_sim.h"
#include "sim/qr_scanner_sim.h"
#include "sim/taiwan_pay_host.h"
#include "support/case_name.h"
#include "support/cash_site.h"
#include "support/payment_story.h"
#include "ui/customer_interface.h"

namespace ps::test {
namespace {

using Answer = sim::TaiwanPayHost::Answer;

constexpr int kScannerCom = 20;
const std::string kHostDown = "電子支付主機連線有錯誤\r\n  請您稍待一會兒再試一次";

struct TWPaySite {
    CashSite site;
    sim::TaiwanPayHost host{site.st.platform};
    sim::SimDeviceLine line{site.line(kScannerCom)};
    sim::QrScanner scanner{line};

    explicit TWPaySite(const std::string& hostIp = "twpay-host", const std::string& moreIni = "",
                       std::vector<int> morePorts = {})
        : site({.hopper5Fitted = false,
                .extraIni = "QRCode_Com=20\nStationID=S01\nTWPayIP=" + hostIp + "\n" + moreIni,
                .extraPorts = Ports(std::move(morePorts))}) {
        host.listen();
        station().settings().gMachineID = 2;
    }
    static std::vector<int> Ports(std::vector<int> more) {
        more.push_back(kScannerCom);
        return more;
    }
    Station& station() { return site.station(); }
    Control& label(const char* name) { return site.label(name); }
    void advance(int64_t ms) { site.advance(ms); }

    void key(int16_t code) {
        int16_t shift = 0;
        station().ui().Form_KeyDown(code, shift);
    }
    void typeCode(const std::string& code) {
        for (char c : code) key(static_cast<int16_t>(c));
        key(13);
        advance(100);
    }
    // The central server's greeting and fee start for the typed code.
    void open(const std::string& code, const std::string& fee, const std::string& mode = "一般車") {
        site.server.startPayment(
            "您好", {code, "61", mode, fee, "0", "1", "0", "0", "2026/01/01 07:00:00"});
        advance(100);
    }
    void scan(const std::string& code) {
        scanner.scan(code);
        advance(5000);
    }
    std::vector<std::string> sent(const std::string& command) { return site.sent(command); }
    // The typed code's fee of 120 and a coin of 50, then a scan: the order of the 70 left goes to
    // a host that says nothing.
    void unansweredOrderBesideACoin() {
        host.setAnswer(Answer::Silence);
        typeCode("1234");
        open("1234", "120");
        site.coin50->insert(1);
        advance(1500);
        scan("ABC123");
    }
    std::string dayLog() {
        return ReadBig5(site.st.dir.path() / "TWPay" /
                        (site.st.loop().now().format("yyyyMMdd") + ".txt"));
    }
};

TEST(TaiwanPayStory, AScannedCodePaysTheFeeAndIsReportedOnce) {
    TWPaySite t;
    t.typeCode("1234");
    t.open("1234", "120");
    ASSERT_EQ(t.label("Lab_NeedPay2").caption(), "120");
    t.scan("ABC123");

    EXPECT_EQ(t.host.orders(),
              std::vector<std::string>{"TW_Pay_Order?1?S01?1234?120?ABC123?2?停車費?OK"});
    EXPECT_EQ(t.label("Lab_Pay").caption(), "120");
    EXPECT_EQ(t.label("Lab_NeedPay").caption(), "0");
    EXPECT_EQ(t.label("Lab_TWPay_Money").caption(), "120");
    EXPECT_EQ(t.dayLog(), "TW_Pay_RS_Result?x|x|12000|x|x|4001|交易成功|x\r\n");
    EXPECT_EQ(t.sent("TW_Pay_RS_Result"),
              std::vector<std::string>{"TW_Pay_RS_Result?x|x|12000|x|x|4001|交易成功|x|2?OK"});
    EXPECT_EQ(t.sent("PayInfoIPass"),
              std::vector<std::string>{"PayInfoIPass?1234?0?0?0?1?0?TWPay1?120?OK"});
    // The order and the result closed with their 03 byte; the payment report has none.
    EXPECT_EQ(t.host.server().messagesWithEtx(), t.host.orders());
    EXPECT_EQ(t.site.server.messagesWithEtx(), t.sent("TW_Pay_RS_Result"));
    EXPECT_TRUE(t.station().screen()["Frame2"].visible());
    EXPECT_FALSE(t.station().cash().Timer2().enabled());
    // A Taiwan Pay payment owes no change: nothing is left open and nothing is reported as unpaid.
    t.advance(100000);
    EXPECT_EQ(ReadBig5(t.site.st.dir.path() / "PayOpen"), "") << "a payment left open";
    EXPECT_TRUE(t.sent("AddCoinLog").empty());
    // The paid payment takes no more coins.
    EXPECT_FALSE(t.site.coin10->accepting());
    EXPECT_FALSE(t.site.coin50->accepting());
    EXPECT_FALSE(t.site.coin1->accepting());
}

// The host has taken the money when its result arrives: a station stopped between the booking and
// its payment report reports the payment, Taiwan Pay amount and all, at its next start.
TEST(TaiwanPayStory, AStationStoppedAfterTheResultStillReportsThePayment) {
    TWPaySite t;
    const auto image =
        t.site.st.dir.path().parent_path() / (t.site.st.dir.path().filename().string() + "-image");
    t.site.server.onMessage([&](const std::string& m) {
        if (m.starts_with("TW_Pay_RS_Result")) CopyDiskImage(t.station().home(), image);
    });
    t.typeCode("1234");
    t.open("1234", "120");
    t.scan("ABC123");
    ASSERT_TRUE(std::filesystem::exists(image / "PayOpen"));
    t.site.server.clearMessages();
    t.site.server.on("PayInfoIPass2",
                     [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });

    RestartOnImage(t.site.st, image);
    t.advance(30000);
    EXPECT_EQ(t.sent("PayInfoIPass2"),
              std::vector<std::string>{"PayInfoIPass2?1234?0?0?0?0?0?TWPay1?120?OK"});
    EXPECT_TRUE(t.sent("PayInfoIPass?").empty());
    EXPECT_EQ(ReadBig5(image / "PayOpen"), "") << "a payment left open";
    std::filesystem::remove_all(image);
}

// A coin dropped while the order is out, then the station stops before the host answers: were
// the order charged, the coin and the order pass the fee. The restarted station cannot know, so
// the change that would be owed is written down with the order, neither paid nor lost. The cash
// itself is taken back and reported.
TEST(TaiwanPayStory, AStopWhileTheOrderIsOutWritesDownTheChangeACoinBesideItWouldOwe) {
    TWPaySite t;
    const auto image =
        t.site.st.dir.path().parent_path() / (t.site.st.dir.path().filename().string() + "-image");
    t.typeCode("1234");
    t.open("1234", "120");
    t.site.coin50->insert(1);
    t.advance(1500);
    ASSERT_EQ(t.label("Lab_NeedPay").caption(), "70");
    t.host.setAnswer(Answer::Late);
    t.scanner.scan("ABC123");
    t.advance(3000);
    ASSERT_EQ(t.host.orders(),
              std::vector<std::string>{"TW_Pay_Order?1?S01?1234?70?ABC123?2?停車費?OK"});
    t.site.coin50->insert(1);
    t.advance(1500);
    CopyDiskImage(t.station().home(), image);

    RestartOnImage(t.site.st, image);
    // Its countdown starts again in full and its end reports the cash.
    t.advance(45000);
    const std::string log = ReadBig5(ErrorLogPath(image, t.site.st.loop().now()));
    EXPECT_NE(log.find("uncertain: change owed if the Taiwan Pay order was charged for payment "
                       "1234 (pay code 1234), amount 50"),
              std::string::npos)
        << log;
    EXPECT_TRUE(t.sent("AddCoinLog").empty()) << "change paid on a guess";
    EXPECT_EQ(t.sent("PayInfo"), std::vector<std::string>{"PayInfo?1234?100?1?0?1?0?OK"}) << log;
    EXPECT_EQ(log.find("unfinished payment"), std::string::npos) << log;
    std::filesystem::remove_all(image);
}

// Where a test keeps the disk of a station it stops, to start it again on.
std::filesystem::path ImageBeside(TWPaySite& t) {
    return t.site.st.dir.path().parent_path() /
           (t.site.st.dir.path().filename().string() + "-image");
}

// Fee 120 for code 1234, a 50 coin, then a scan whose order for the other 70 the host leaves
// unanswered.
void OrderOutBesideAFifty(TWPaySite& t) {
    t.typeCode("1234");
    t.open("1234", "120");
    t.site.coin50->insert(1);
    t.advance(1500);
    t.host.setAnswer(Answer::Late);
    t.scanner.scan("ABC123");
    t.advance(3000);
    ASSERT_EQ(t.host.orders(),
              std::vector<std::string>{"TW_Pay_Order?1?S01?1234?70?ABC123?2?停車費?OK"});
}

// The station starts again on the image; the payment it takes back takes that many 50 coins and
// its countdown runs out. The error log it leaves.
std::string TakenBackTakesFifties(TWPaySite& t, const std::filesystem::path& image, int coins) {
    RestartOnImage(t.site.st, image);
    t.advance(5000);
    t.site.coin50->insert(coins);
    t.advance(45000);
    return ReadBig5(ErrorLogPath(image, t.site.st.loop().now()));
}

// The payment taken back after such a stop takes more coins before its countdown ends: the change
// the order would owe, were it charged, is what all its cash and the order passed the fee by.
TEST(TaiwanPayStory, ThePaymentTakenBackAfterAStopWithTheOrderOutCountsItsLaterCoins) {
    TWPaySite t;
    const auto image = ImageBeside(t);
    ASSERT_NO_FATAL_FAILURE(OrderOutBesideAFifty(t));
    CopyDiskImage(t.station().home(), image);

    const std::string log = TakenBackTakesFifties(t, image, 1);
    EXPECT_EQ(t.sent("PayInfo"), std::vector<std::string>{"PayInfo?1234?100?1?0?1?0?OK"}) << log;
    EXPECT_NE(log.find("uncertain: change owed if the Taiwan Pay order was charged for payment "
                       "1234 (pay code 1234), amount 50"),
              std::string::npos)
        << log;
    EXPECT_TRUE(t.sent("AddCoinLog").empty()) << "change paid on a guess";
    std::filesystem::remove_all(image);
}

// The same stop with the cash alone past the fee: its own change (30) is written down as change
// not paid, and only what the order would add to it (its 70) is uncertain, never the 30 twice.
TEST(TaiwanPayStory, AStopWhileTheOrderIsOutWithCashPastTheFeeWritesDownEachPartOfTheChangeOnce) {
    TWPaySite t;
    const auto image = ImageBeside(t);
    ASSERT_NO_FATAL_FAILURE(OrderOutBesideAFifty(t));
    t.site.coin50->insert(1);
    t.advance(1500);
    t.site.coin50->insert(1);
    t.advance(1500);
    ASSERT_EQ(t.label("Lab_Pay").caption(), "150");
    CopyDiskImage(t.station().home(), image);

    RestartOnImage(t.site.st, image);
    t.advance(30000);
    const std::string log = ReadBig5(ErrorLogPath(image, t.site.st.loop().now()));
    EXPECT_NE(log.find("uncertain: change owed if the Taiwan Pay order was charged for payment "
                       "1234 (pay code 1234), amount 70"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("change not paid: 1234 asked 30 paid 0 short 30"), std::string::npos) << log;
    std::filesystem::remove_all(image);
}

// The operator's stop gives the unanswered order up (written down as uncertain) and is finishing
// the payment when the station is killed, before its report. The payment is taken back at the
// next start and takes more coins, past the fee: its own change (30) is paid, and at its report
// what the order would add to it, were it charged (its 70), is still written down, the order
// itself not a second time.
TEST(TaiwanPayStory, AnOrderAStopGaveUpStillCountsInTheChangeAfterAKillBeforeTheReport) {
    // The close's command to the note validator waits for its answer: the kill falls in that wait.
    TWPaySite t("twpay-host", "OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=1\n", {8});
    sim::IctValidator notes{t.site.line(8)};
    const auto image = ImageBeside(t);
    ASSERT_NO_FATAL_FAILURE(OrderOutBesideAFifty(t));
    // Killed at the first event after the stop gave the order up.
    bool killed = false;
    t.site.st.loop().afterEachEvent([&] {
        if (killed || t.station().reporting().CardRequestOut(PayMeans::TWPay)) return;
        killed = true;
        CopyDiskImage(t.station().home(), image);
        CutOffKilled(t.site.st);
        t.station().server().Winsock5().close();
    });
    t.station().state().gQuitProgram = true;
    t.station().Form_Unload();
    t.advance(25000);
    t.site.st.loop().afterEachEvent({});
    ASSERT_TRUE(killed);
    ASSERT_TRUE(t.sent("PayInfo").empty()) << "reported before the kill";

    const std::string log = TakenBackTakesFifties(t, image, 2);
    EXPECT_EQ(t.sent("PayInfo"), std::vector<std::string>{"PayInfo?1234?120?0?0?1?0?OK"}) << log;
    EXPECT_EQ(t.site.hopper10->amountPaid(), 30);
    EXPECT_NE(log.find("uncertain: change owed if the Taiwan Pay order was charged for payment "
                       "1234 (pay code 1234), amount 70"),
              std::string::npos)
        << log;
    const auto orderWrittenDown = SplitLines(log);
    EXPECT_EQ(std::count_if(orderWrittenDown.begin(), orderWrittenDown.end(),
                            [](const std::string& l) {
                                return l.find("uncertain: Taiwan Pay order for payment 1234") !=
                                       std::string::npos;
                            }),
              1)
        << log;
    EXPECT_EQ(log.find("unfinished payment"), std::string::npos) << log;
    EXPECT_EQ(ReadBig5(image / "PayOpen"), "") << "a payment left open";
    std::filesystem::remove_all(image);
}

// The station is killed with a payment opened and nothing paid; the restart takes it back, and
// its countdown runs out with nothing paid. The car park's greeting went with the killed station,
// so the payment stays on the screen until a return to idle. A scan then orders nothing: no
// countdown is left to give an unanswered order up, and its record would stay in PayOpen.
TEST(TaiwanPayStory, AScanAfterTheCountdownEndedAPaymentTakenBackOrdersNothing) {
    TWPaySite t;
    const auto image = ImageBeside(t);
    t.typeCode("1234");
    t.open("1234", "120");
    t.advance(1500);
    CopyDiskImage(t.station().home(), image);
    RestartOnImage(t.site.st, image);
    // Its countdown runs out 28 s on; the screen keeps it a few seconds more.
    t.advance(32000);
    ASSERT_EQ(t.label("Lab_ID").caption(), "1234");
    t.host.setAnswer(Answer::Silence);
    t.scanner.scan("ABC123");
    t.advance(300000);
    EXPECT_TRUE(t.host.orders().empty());
    EXPECT_EQ(ReadBig5(image / "PayOpen"), "") << "a payment left open";
    std::filesystem::remove_all(image);
}

// The car park's message starts the return to idle, which waits while the payment is open and
// tries again every few seconds. Wherever its tick falls in the booking of the Taiwan Pay result,
// the paid payment still gets its invoice frame with its "LogOut?" and one gate pulse.
TEST(TaiwanPayStory, AReturnToIdleDuringTheBookingLeavesItsFrameExitAndGate) {
    constexpr int kGateCom = 21;
    constexpr int kShowTimeMs = 4000;
    // Its first tick only lets the answer to the code's fee query come; the second one resets.
    for (int offset = 0; offset < 2 * kShowTimeMs; offset += 250) {
        TWPaySite t("twpay-host", "showtime=4\nEnOpenDoor=1\nDoorCom=21\n", {kGateCom});
        const auto& gate = t.site.line(kGateCom).rtsHistory();
        t.typeCode("1234");
        t.open("1234", "120");
        t.site.server.send("ShowMessage?請掃描付款條碼?OK");
        t.advance(offset);
        const size_t restingGate = gate.size();
        t.scan("ABC123");
        const std::string at = "scanned " + std::to_string(offset) + " ms after the message";
        EXPECT_FALSE(t.sent("PayInfoIPass").empty()) << at;
        EXPECT_EQ(t.sent("LogOut"), std::vector<std::string>{"LogOut?1234?OK"}) << at;
        ASSERT_EQ(gate.size(), restingGate + 2) << at;
        EXPECT_FALSE(gate[restingGate].second) << at;
        EXPECT_TRUE(gate[restingGate + 1].second) << at;
    }
}

TEST(TaiwanPayStory, AFeeModePaymentOpensNoInvoiceFrame) {
    TWPaySite t;
    t.typeCode("1234");
    t.open("1234", "120", "費用制");
    t.scan("ABC123");
    EXPECT_EQ(t.label("Lab_TWPay_Money").caption(), "120");
    EXPECT_EQ(t.sent("TW_Pay_RS_Result").size(), 1u);
    EXPECT_FALSE(t.station().screen()["Frame2"].visible());
}

// The edge cases of a scan and of the host's answer, on a payment of code 1234.
struct EdgeCase {
    std::string name;
    std::string fee = "120";
    bool typed = true;
    std::string code = "ABC123";
    Answer answer = Answer::Success;
    std::optional<std::string> result = {};  // sent by the host instead of its script
    size_t orders = 1;
    std::string labPay = "120";
    size_t reports = 1;
    std::string touchMsg = {};
};

void PrintTo(const EdgeCase& c, std::ostream* os) {
    *os << c.name;
}

class TaiwanPayEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(TaiwanPayEdges, BookAtMostOnceOnTheRightPayment) {
    const EdgeCase& c = GetParam();
    TWPaySite t;
    if (c.typed) {
        t.typeCode("1234");
        t.open("1234", c.fee);
    } else {
        t.site.server.startPayment(
            "您好", {"1234", "61", "一般車", c.fee, "0", "1", "0", "0", "2026/01/01 07:00:00"});
        t.advance(100);
        t.label("Lab_InPut").setCaption("");
    }
    t.label("frm_Touch.Lab_Msg").setCaption("");
    if (c.result)
        t.host.setAnswer(Answer::Silence);
    else
        t.host.setAnswer(c.answer);
    t.scan(c.code);
    if (c.result) {
        t.host.server().send(*c.result);
        // Booked and reported within 3 s; later the heartbeat may replay the stored report.
        t.advance(3000);
    }
    EXPECT_EQ(t.host.orders().size(), c.orders);
    EXPECT_EQ(t.label("Lab_Pay").caption(), c.labPay);
    EXPECT_EQ(t.sent("TW_Pay_RS_Result").size(), c.reports);
    EXPECT_EQ(t.sent("PayInfoIPass").size(), c.reports);
    EXPECT_EQ(t.label("frm_Touch.Lab_Msg").caption(), c.touchMsg);
    EXPECT_TRUE(t.site.st.loop().uncaught().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TaiwanPayEdges,
    ::testing::Values(
        EdgeCase{.name = "part 2 of 999 books 9",
                 .result = "TW_Pay_RS_Result?x|x|999|x|x|4001|交易成功|x",
                 .labPay = "9"},
        EdgeCase{.name = "4001 with part 6 empty is a success",
                 .result = "TW_Pay_RS_Result?x|x|12000|x|x|4001||x"},
        EdgeCase{.name = "success text with another code is a success",
                 .result = "TW_Pay_RS_Result?x|x|12000|x|x|0000|交易成功|x"},
        EdgeCase{.name = "refusal shows the host's text and sends nothing",
                 .answer = Answer::Refusal,
                 .labPay = "0",
                 .reports = 0,
                 .touchMsg = "台灣Pay錯誤訊息：\r\n餘額不足"},
        EdgeCase{.name = "refusal without part 6 leaves the message line",
                 .result = "TW_Pay_RS_Result?x|x|12000|x|x|5001",
                 .labPay = "0",
                 .reports = 0},
        EdgeCase{.name = "result without field 1 books nothing",
                 .result = "TW_Pay_RS_Result",
                 .labPay = "0",
                 .reports = 0},
        EdgeCase{.name = "success without an amount books nothing",
                 .answer = Answer::NoAmount,
                 .labPay = "0",
                 .reports = 0},
        EdgeCase{.name = "fee 10000 is ordered", .fee = "10000", .labPay = "10000"},
        EdgeCase{.name = "fee 10001 is not ordered",
                 .fee = "10001",
                 .orders = 0,
                 .labPay = "0",
                 .reports = 0},
        EdgeCase{
            .name = "nothing owed, no order", .fee = "0", .orders = 0, .labPay = "0", .reports = 0},
        EdgeCase{.name = "no code on the screen, no order",
                 .typed = false,
                 .orders = 0,
                 .labPay = "0",
                 .reports = 0},
        EdgeCase{.name = "code holding a separator is not sent",
                 .code = "AB?C",
                 .orders = 0,
                 .labPay = "0",
                 .reports = 0},
        EdgeCase{.name = "code holding a control character is not sent",
                 .code = "ABC\r\n",
                 .orders = 0,
                 .labPay = "0",
                 .reports = 0},
        EdgeCase{.name = "split result books once", .answer = Answer::Split},
        EdgeCase{.name = "duplicate result books once", .answer = Answer::Duplicate}),
    [](const auto& info) { return CaseName(info.param.name); });

// Scanners end a code with CR, LF or CR LF, as set in their menus: whichever it is, the code
// goes without it; a code that still holds a control byte or a "?" after it would break the order.
TEST(TaiwanPayStory, TheScannersLineEndIsNoPartOfTheCode) {
    struct Case {
        const char* code;
        const char* lineEnd;
        const char* ordered;  // the order's code field; nullptr: no order
    };
    const Case cases[] = {
        {"ABC123", "\r", "ABC123"},       // CR
        {"ABC123", "\n", "ABC123"},       // LF
        {"ABC123", "\r\n", "ABC123"},     // CR LF
        {"ABC123", "", "ABC123"},         // none
        {" ABC123 ", "\r\n", "ABC123"},   // spaces around the code go too
        {"ABC123", "\n\r", nullptr},      // LF CR is no line end: an LF is left
        {"ABC123\r\n", "\r\n", nullptr},  // a line end inside the code
        {"AB\tC", "\r\n", nullptr},       // another control byte
        {"AB?C", "\n", nullptr},          // the field separator
    };
    for (const Case& c : cases) {
        const std::string story =
            "code \"" + std::string(c.code) + "\" line end \"" + c.lineEnd + "\"";
        TWPaySite t;
        t.scanner.setLineEnd(c.lineEnd);
        t.typeCode("1234");
        t.open("1234", "120");
        t.scan(c.code);
        if (c.ordered) {
            EXPECT_EQ(t.host.orders(),
                      std::vector<std::string>{"TW_Pay_Order?1?S01?1234?120?" +
                                               std::string(c.ordered) + "?2?停車費?OK"})
                << story;
            EXPECT_EQ(t.label("Lab_Pay").caption(), "120") << story;
        } else {
            EXPECT_TRUE(t.host.orders().empty()) << story;
            EXPECT_NE(t.site.errorLog().find("scanned code not fit for an order"),
                      std::string::npos)
                << story;
        }
    }
}

// The scanner's line end may come in reads of its own, 300 ms after the code: it ends that code,
// it is never a second, empty scan ("台灣Pay交易處理中" while the first order is out).
TEST(TaiwanPayStory, ALineEndInAReadOfItsOwnIsNoSecondScan) {
    const std::vector<std::vector<std::string>> groupings = {
        {"ABC123\r\n"},         {"ABC123\r", "\n"}, {"ABC123", "\r\n"},
        {"ABC123", "\r", "\n"}, {"ABC123\n"},       {"ABC123", "\n"},
        {"ABC123\r"},           {"ABC123", "\r"},   {"ABC123\r", "\n", ""},
    };
    for (const auto& reads : groupings) {
        std::string story;
        for (const auto& r : reads) story += "[" + QuotedOutside(r) + "]";
        SCOPED_TRACE(story);
        TWPaySite t;
        t.host.setAnswer(Answer::Silence);
        t.typeCode("1234");
        t.open("1234", "120");
        for (size_t i = 0; i < reads.size(); ++i)
            t.line.send(reads[i], static_cast<int64_t>(i) * 300);
        t.advance(5000);
        EXPECT_EQ(t.host.orders(),
                  std::vector<std::string>{"TW_Pay_Order?1?S01?1234?120?ABC123?2?停車費?OK"});
        EXPECT_EQ(t.label("Lab_Message").caption().find("台灣Pay交易處理中"), std::string::npos)
            << t.label("Lab_Message").caption();
        EXPECT_EQ(t.site.errorLog().find("MSComm_QRCode_OnComm"), std::string::npos)
            << t.site.errorLog();
    }
}

// A long scan with a control byte is refused: the rest of it, come in later reads up to its line
// end, belongs to it and is refused with it, never ordered as a code of its own (the host would
// charge it). One line says the scan was refused; the driver's next scan is ordered.
TEST(TaiwanPayStory, TheRestOfARefusedScanIsNoOrderOfItsOwn) {
    struct Case {
        const char* what;
        const char* lineEnd;
        size_t pieceBytes;
        int64_t gapMs;
    };
    const Case cases[] = {
        {"CR, reads of 4 kB", "\r", 4096, 50},
        {"CR LF, reads of 1 kB 200 ms apart", "\r\n", 1024, 200},
        {"LF, reads of 3 kB", "\n", 3000, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TWPaySite t;
        t.scanner.setLineEnd(c.lineEnd);
        t.typeCode("1234");
        t.open("1234", "120");
        t.scanner.scan("Z\x01" + std::string(10000, 'Q'), c.pieceBytes, c.gapMs);
        t.advance(5000);
        EXPECT_TRUE(t.host.orders().empty()) << t.host.orders().front().substr(0, 60);
        const std::string log = t.site.errorLog();
        size_t lines = 0;
        for (size_t at = 0; (at = log.find("MSComm_QRCode_OnComm", at)) != std::string::npos; ++at)
            ++lines;
        EXPECT_EQ(lines, 1u);
        EXPECT_NE(log.find("scanned code not fit for an order, ignored: \"Z\\x01QQQ"),
                  std::string::npos);
        t.scan("ABC123");
        EXPECT_EQ(t.host.orders(),
                  std::vector<std::string>{"TW_Pay_Order?1?S01?1234?120?ABC123?2?停車費?OK"});
        EXPECT_EQ(t.label("Lab_Pay").caption(), "120");
    }
}

TEST(TaiwanPayStory, ALateResultIsBookedForItsOwnPaymentNotTheNextDriversFee) {
    TWPaySite t;
    t.host.setAnswer(Answer::Late);
    t.typeCode("1234");
    t.open("1234", "120");
    t.scan("ABC123");
    ASSERT_EQ(t.host.orders().size(), 1u);
    // The next driver's fee comes while the first order is still out: it waits for the order's
    // result, which the host has charged and which is booked and reported for the first payment
    // alone; the next payment then opens with nothing of it.
    t.advance(sim::TaiwanPayHost::kLateMs - 10000);
    t.open("5678", "80");
    t.advance(2000);
    EXPECT_EQ(t.label("Lab_ID").caption(), "1234") << "the next fee did not wait for the order";
    t.advance(10000);
    EXPECT_EQ(t.label("Lab_ID").caption(), "5678");
    EXPECT_EQ(t.label("Lab_Pay").caption(), "0");
    EXPECT_EQ(t.label("Lab_NeedPay2").caption(), "80");
    EXPECT_EQ(t.label("Lab_NeedPay").caption(), "80");
    EXPECT_TRUE(t.station().cash().Timer2().enabled());
    EXPECT_GT(t.station().state().gCoinTimeLeft, 5) << "the first payment's end ended the next";
    EXPECT_EQ(t.sent("TW_Pay_RS_Result"),
              std::vector<std::string>{"TW_Pay_RS_Result?x|x|12000|x|x|4001|交易成功|x|2?OK"});
    // The live report (and the watchdog's one resend: this car park does not answer it).
    ASSERT_FALSE(t.sent("PayInfoIPass").empty());
    for (const auto& m : t.sent("PayInfoIPass"))
        EXPECT_EQ(m, "PayInfoIPass?1234?0?0?0?1?0?TWPay1?120?OK");
    EXPECT_NE(t.dayLog().find("TW_Pay_RS_Result?"), std::string::npos);
    EXPECT_EQ(t.site.errorLog().find("not booked"), std::string::npos);
}

// Fees the car park sends while an order is out wait for it. The host never answers: the order
// is given up and the payment's cash reported, and only then are the held fees served, in their
// order, none refused for the money of the payment they waited for.
TEST(TaiwanPayStory, FeesHeldBehindAnUnansweredOrderAreServedAfterThePaymentIsReported) {
    TWPaySite t;
    t.unansweredOrderBesideACoin();
    ASSERT_EQ(t.host.orders().size(), 1u);
    for (const char* code : {"5671", "5672", "5673", "5674"}) t.open(code, "80");
    ASSERT_EQ(t.label("Lab_ID").caption(), "1234") << "a fee did not wait for the order";
    for (int ms = 0; t.sent("PayInfo?1234?").empty() && ms < 200000; ms += 100) t.advance(100);
    ASSERT_EQ(t.sent("PayInfo?1234?"), std::vector<std::string>{"PayInfo?1234?50?1?0?1?0?OK"});
    t.advance(2000);
    EXPECT_EQ(t.label("Lab_ID").caption(), "5674");
    EXPECT_EQ(t.label("Lab_NeedPay").caption(), "80");
    EXPECT_TRUE(t.station().cash().Timer2().enabled());
    EXPECT_EQ(t.site.errorLog().find("has money in that is not reported"), std::string::npos)
        << t.site.errorLog();
    EXPECT_EQ(t.site.errorLog().find("not served"), std::string::npos) << t.site.errorLog();
}

// The host leaves the order unanswered past its time: the countdown ends the payment, which is
// reported with its coin, and the order is written down as uncertain. The result that still comes
// gets one line saying it is settled, naming the order in the words of its write-down and what
// the host did; a result that came in time was never written down and gets none.
TEST(TaiwanPaySettled, AResultAfterTheOrderWasWrittenDownSettlesItOnce) {
    struct Case {
        const char* story;
        bool late;
        const char* result;
        const char* how;  // what the settled line says the result did
    };
    const Case cases[] = {
        {"answered in time", false, "TW_Pay_RS_Result?x|x|12000|x|x|4001|交易成功|x", nullptr},
        {"charged after the payment closed", true, "TW_Pay_RS_Result?x|x|12000|x|x|4001|交易成功|x",
         "charged by the host after its payment closed, not booked"},
        {"refused after the payment closed", true, "TW_Pay_RS_Result?x|x|12000|x|x|5001|餘額不足|x",
         "refused by the host, nothing charged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        TWPaySite t;
        t.unansweredOrderBesideACoin();
        ASSERT_EQ(t.host.orders().size(), 1u);
        if (c.late) {
            for (int ms = 0; t.sent("PayInfo?1234?").empty() && ms < 200000; ms += 100)
                t.advance(100);
            ASSERT_EQ(t.sent("PayInfo?1234?").size(), 1u);
        }
        t.host.server().send(c.result);
        t.advance(3000);
        t.host.server().send(c.result);  // the same result again settles nothing more
        t.advance(3000);

        std::vector<std::string> uncertain, settled;
        std::istringstream log(t.site.errorLog());
        for (std::string l; std::getline(log, l);) {
            if (l.ends_with('\r')) l.pop_back();
            if (const size_t at = l.find(" uncertain: Taiwan Pay order"); at != std::string::npos)
                uncertain.push_back(l.substr(at + 12, l.rfind(" (") - at - 12));
            if (const size_t at = l.find(" settled: "); at != std::string::npos)
                settled.push_back(l.substr(at + 10));
        }
        if (!c.how) {
            EXPECT_TRUE(uncertain.empty()) << uncertain.front();
            EXPECT_TRUE(settled.empty()) << settled.front();
            continue;
        }
        EXPECT_EQ(uncertain.size(), 1u);
        if (uncertain.empty()) continue;
        EXPECT_TRUE(uncertain[0].starts_with(
            "Taiwan Pay order for payment 1234 (pay code 1234), amount 70, card ABC123"))
            << uncertain[0];
        EXPECT_EQ(settled, std::vector<std::string>{uncertain[0] + " (" + c.how + ")"});
    }
}

// The countdown ended the payment and reported what it took; the fee is still on the screen
// when a driver scans. The host would charge an order that no open payment can book: none goes.
TEST(TaiwanPayStory, AScanAfterThePaymentWasReportedOrdersNothing) {
    TWPaySite t;
    t.typeCode("1234");
    t.open("1234", "120");
    t.advance(40000);
    ASSERT_EQ(t.sent("PayInfo?").size(), 1u) << "the countdown's end reports the payment";
    ASSERT_EQ(t.label("Lab_ID").caption(), "1234");
    t.scan("ABC123");
    EXPECT_TRUE(t.host.orders().empty());
    EXPECT_NE(t.site.errorLog().find("scan not ordered"), std::string::npos);
}

// The driver scans again while the host has not answered the first order: the host could charge
// both, so no second order goes out for that payment until the first one is answered.
TEST(TaiwanPayStory, ASecondScanOrdersNothingWhileTheFirstOrderIsUnanswered) {
    struct Case {
        const char* story;
        Answer first;
        size_t orders;  // after the second scan
    };
    const Case cases[] = {
        {"first order unanswered", Answer::Silence, 1},
        {"first order refused", Answer::Refusal, 2},
    };
    for (const Case& c : cases) {
        TWPaySite t;
        t.host.setAnswer(c.first);
        t.typeCode("1234");
        t.open("1234", "120");
        t.scan("ABC123");
        ASSERT_EQ(t.host.orders().size(), 1u) << c.story;
        t.host.setAnswer(Answer::Silence);
        t.scan("ABC123");
        EXPECT_EQ(t.host.orders().size(), c.orders) << c.story;
        // The answer to the order that went last pays the fee, once.
        t.host.server().send(sim::TaiwanPayHost::Result("12000", "4001", "交易成功"));
        t.advance(3000);
        EXPECT_EQ(t.label("Lab_Pay").caption(), "120") << c.story;
        EXPECT_EQ(t.sent("PayInfoIPass").size(), 1u) << c.story;
    }
}

TEST(TaiwanPayStory, AnUnreachableHostShowsTheConnectionErrorAfterASecond) {
    TWPaySite t("twpay-host");
    t.site.st.platform.net().setUnreachable("twpay-host", true);
    t.typeCode("1234");
    t.open("1234", "120");
    const int64_t start = t.site.st.loop().monotonicMs();
    t.scanner.scan("ABC123");
    t.advance(1);
    EXPECT_GE(t.site.st.loop().monotonicMs() - start, 1000);
    EXPECT_EQ(t.label("Lab_Message").caption(), kHostDown);
    EXPECT_TRUE(t.host.orders().empty());
}

TEST(TaiwanPayStory, NoHostSetShowsTheConnectionErrorAndLogsOnce) {
    TWPaySite t("");
    t.typeCode("1234");
    t.open("1234", "120");
    t.scan("ABC123");
    EXPECT_EQ(t.label("Lab_Message").caption(), kHostDown);
    t.scan("ABC123");
    const std::string log = t.site.errorLog();
    EXPECT_NE(log.find("TWPayIP"), std::string::npos);
    EXPECT_EQ(log.find("TWPayIP"), log.rfind("TWPayIP"));
    EXPECT_TRUE(t.host.orders().empty());
}

TEST(TaiwanPayStory, OtherTextOnTheHostLinkIsLoggedAndChangesNothing) {
    TWPaySite t;
    t.host.setAnswer(Answer::Silence);
    t.typeCode("1234");
    t.open("1234", "120");
    t.scan("ABC123");
    t.host.server().send("Hello?1?OK");
    t.advance(1000);
    EXPECT_EQ(t.label("Lab_Pay").caption(), "0");
    EXPECT_NE(t.site.errorLog().find("not a Taiwan Pay result: \"Hello?1?OK\""), std::string::npos);
    EXPECT_EQ(t.dayLog(), "");
    // The host drops the connection: the next scan connects again and orders.
    t.host.server().dropConnections();
    t.advance(100);
    t.host.setAnswer(Answer::Success);
    t.scan("ABC123");
    EXPECT_EQ(t.host.orders().size(), 2u);
    EXPECT_EQ(t.label("Lab_Pay").caption(), "120");
}

}  // namespace
}  // namespace ps::test
