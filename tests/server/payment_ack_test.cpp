// The server's acknowledgements of a payment report: what the customer reads and hears by status,
// mode and settings; the "LogOut?" of the gate path; the ticket stamp; the receipt offer and the
// e-invoice hand-over; and the release of a held ticket on every path.
#include "server/payment_ack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "core/error_log.h"
#include "station/station.h"
#include "easycard/easycard.h"
#include "einvoice/einvoice.h"
#include "ipass/ipass.h"
#include "server/server_command.h"
#include "server/server_link.h"
#include "sim/car_park_server.h"
#include "support/station_fixture.h"
#include "tickets/tickets.h"
#include "ui/customer_interface.h"

namespace ps::test {
namespace {

// Longer than twenty characters, so the stamp keeps only "0123456789ABCDEF0123" of it, as kStamp
// shows.
constexpr const char* kCardTime = "0123456789ABCDEF0123456789ABCDEF-FEDCBA9876543210";

AckStep Show(std::string text) {
    return {AckAction::ShowMessage, std::move(text)};
}
AckStep Voice(std::string file) {
    return {AckAction::PlayVoice, std::move(file)};
}
// Builds any expected step; the text defaults to empty for actions that carry none.
AckStep Do(AckAction a, std::string text = {}) {
    return {a, std::move(text)};
}

// Field 0 is the command name; ack below relies on that to pick the handler.
std::vector<std::string> Split(const std::string& text) {
    return SplitFields(text);
}

// ---- The plan: texts, voices and hand-over by status, mode and settings ----

struct PlanCase {
    // Defaults describe the plain station: no mode, space-number label hidden, printer off, no
    // gate, link up, no ticket held, nothing owed. Each row sets only what differs.
    const char* name;
    // Points to kRePayInfo or kRePayInfoMifare, which the rows show differ on status 3, the
    // space-number layout and stamping.
    const AckVariant* variant;
    std::string message;
    std::string mode = "";
    bool obo = false;
    uint8_t openPrinter = 0;
    uint8_t printMode = 0;
    bool gate = false;
    bool link = true;
    bool held = false;
    // The Lab_NeedPay caption, quoted in the owing texts, e.g. "30" gives "您尚有30元停車費用未繳清".
    std::string needPay = "0";
    std::vector<AckStep> want;
};

// The stamp expected from kCardTime and field 3 "XX112233445566778899": twenty card-time
// characters, then the value's last twelve, "445566778899".
const std::string kStamp =
    "0123456789ABCDEF0123"
    "445566778899";

// Each row fixes the full ordered plan. Owing rows end in TouchReset, a missing field ends in
// Abandon naming the first absent field, and a held Mifare ticket is captured or ejected before
// the text.
std::vector<PlanCase> PlanCases() {
    const AckVariant* plain = &kRePayInfo;
    const AckVariant* mifare = &kRePayInfoMifare;
    // Field 3, the ticket value; rows without it test what happens when it is missing.
    const std::string f3 = "?XX112233445566778899";
    return {
        {.name = "GateWithPrintingOffSendsLogOutAndNoVoice",
         .variant = plain,
         .message = "RePayInfo?0?15" + f3,
         .gate = true,
         .held = true,
         .want = {Do(AckAction::SendLogOut, "LogOut?A123?OK"),
                  Show("傳送資料至系統\r\n請您稍待一會兒")}},
        {.name = "GateButLinkDownTakesThePaidPath",
         .variant = plain,
         .message = "RePayInfo?0?15" + f3,
         .gate = true,
         .link = false,
         .held = true,
         .want = {Show("您已繳清費用  請於15分鐘內離場"), Do(AckAction::TicketStamp, kStamp),
                  Voice("15.mp3")}},
        {.name = "CarWashWithPrintingOff",
         .variant = plain,
         .message = "RePayInfo?0?15" + f3,
         .mode = "洗車業務",
         .held = true,
         .want = {Show("您的洗車費用已繳清.\r\n洗車服務將於預定時間內完成."), Voice("115.mp3")}},
        {.name = "SpaceNumberLayoutAlwaysSaysFourMinutes",
         .variant = plain,
         .message = "RePayInfo?0?15" + f3,
         .obo = true,
         .want = {Show("您已繳清費用  請於4分鐘內離場"), Voice("15.mp3")}},
        {.name = "MifareIgnoresTheSpaceLayoutAndAlwaysStamps",
         .variant = mifare,
         .message = "RePayInfoMifare?0?15" + f3,
         .obo = true,
         .want = {Show("您已繳清費用  請於15分鐘內離場"), Do(AckAction::TicketStamp, kStamp),
                  Voice("15.mp3")}},
        {.name = "FeeMode",
         .variant = plain,
         .message = "RePayInfo?0?15" + f3,
         .mode = "費用制",
         .want = {Show("您已繳清此筆費用"), Voice("15.mp3")}},
        {.name = "MonthlyRent",
         .variant = mifare,
         .message = "RePayInfoMifare?0?15" + f3,
         .mode = "月租制",
         .want = {Show("您已繳清月租費用，系統將自動延展您的租期，有任何問題請電洽客服，謝謝。"),
                  Do(AckAction::TicketStamp, kStamp), Voice("15.mp3")}},
        {.name = "ReceiptOfferKeepsTheServersMinutesInTheSpaceLayout",
         .variant = plain,
         .message = "RePayInfo?0?15" + f3,
         .obo = true,
         .openPrinter = 1,
         .printMode = 1,
         .held = true,
         .want = {Do(AckAction::ReceiptPrompt, "15分鐘"),
                  Show("您已繳清費用  請於15分鐘內離場\r\n如要列印收據請按 -(減)字鍵"),
                  Do(AckAction::TicketStamp, kStamp), Voice("13.mp3")}},
        {.name = "ReceiptOfferForACarWash",
         .variant = mifare,
         .message = "RePayInfoMifare?0?15" + f3,
         .mode = "洗車業務",
         .openPrinter = 1,
         .printMode = 1,
         .want = {Do(AckAction::ReceiptPrompt, "15分鐘"),
                  Show("您的洗車費用已繳清.\r\n如要列印收據請按 -(減)字鍵"), Voice("13.mp3")}},
        {.name = "EInvoiceHandOver",
         .variant = plain,
         .message = "RePayInfo?0?15" + f3,
         .mode = "特殊制",
         .openPrinter = 1,
         .printMode = 2,
         .held = true,
         .want = {Show("您已繳清費用  請於15分鐘內離場"), Do(AckAction::TicketStamp, kStamp),
                  Voice("13.mp3"), Do(AckAction::EInvoiceHandOver), Voice("15.mp3")}},
        {.name = "EInvoiceHandOverForACarWash",
         .variant = plain,
         .message = "RePayInfo?0?15" + f3,
         .mode = "洗車業務",
         .openPrinter = 1,
         .held = true,
         .want = {Show("您的洗車費用已繳清."), Voice("13.mp3"), Do(AckAction::EInvoiceHandOver),
                  Voice("15.mp3")}},
        {.name = "NoHandOverStampsAHeldCarWashTicket",
         .variant = plain,
         .message = "RePayInfo?2?15" + f3,
         .mode = "洗車業務",
         .held = true,
         .want = {Show("您的洗車費用已繳清."), Do(AckAction::TicketStamp, kStamp),
                  Voice("15.mp3")}},
        {.name = "MifareNoHandOverNeverStamps",
         .variant = mifare,
         .message = "RePayInfoMifare?2?15" + f3,
         .held = true,
         .want = {Show("您已繳清費用  請於15分鐘內離場"), Voice("15.mp3")}},
        {.name = "FreePeriodHasNoVoice",
         .variant = plain,
         .message = "RePayInfo?3?15" + f3,
         .want = {Show("還在免費時限內，不需要繳費")}},
        {.name = "OwingParking",
         .variant = plain,
         .message = "RePayInfo?1?15" + f3,
         .needPay = "30",
         .want = {Show("您尚有30元停車費用未繳清\r\n請繳清停車費用後再取車離場"), Voice("14.mp3"),
                  Do(AckAction::TouchReset)}},
        {.name = "BlankBeforeZeroIsOwing",
         .variant = plain,
         .message = "RePayInfo? 0?15" + f3,
         .needPay = "30",
         .want = {Show("您尚有30元停車費用未繳清\r\n請繳清停車費用後再取車離場"), Voice("14.mp3"),
                  Do(AckAction::TouchReset)}},
        {.name = "DoubleZeroIsOwing",
         .variant = plain,
         .message = "RePayInfo?00?15" + f3,
         .mode = "洗車業務",
         .needPay = "30",
         .want = {Show("您尚有30元洗車費用未繳清\r\n請繳清洗車費用後服務方可執行"), Voice("14.mp3"),
                  Do(AckAction::TouchReset)}},
        {.name = "OwingMonthlyRent",
         .variant = plain,
         .message = "RePayInfo?1?15" + f3,
         .mode = "月租制",
         .needPay = "500",
         .want = {Show("您尚有500元 月租金費用未繳清\r\n請繳清月租金後，租期方可自動延展"),
                  Voice("14.mp3"), Do(AckAction::TouchReset)}},
        {.name = "MifareOwingMonthlyGetsTheParkingText",
         .variant = mifare,
         .message = "RePayInfoMifare?1?15" + f3,
         .mode = "月租制",
         .needPay = "500",
         .want = {Do(AckAction::EjectTicket),
                  Show("您尚有500元停車費用未繳清\r\n請繳清停車費用後再取車離場"), Voice("14.mp3"),
                  Do(AckAction::TouchReset)}},
        {.name = "MifareFreePeriodAtTheGateTakesTheTicketIn",
         .variant = mifare,
         .message = "RePayInfoMifare?3?15" + f3,
         .gate = true,
         .held = true,
         .want = {Do(AckAction::CaptureTicket),
                  Show("您尚有0元停車費用未繳清\r\n請繳清停車費用後再取車離場"), Voice("14.mp3"),
                  Do(AckAction::TouchReset)}},
        {.name = "MifareNeverTakesInATicketWithMoneyDue",
         .variant = mifare,
         .message = "RePayInfoMifare?3?15" + f3,
         .gate = true,
         .held = true,
         .needPay = "20",
         .want = {Do(AckAction::EjectTicket),
                  Show("您尚有20元停車費用未繳清\r\n請繳清停車費用後再取車離場"), Voice("14.mp3"),
                  Do(AckAction::TouchReset)}},
        {.name = "MifareOwingWithoutAGateReturnsTheTicket",
         .variant = mifare,
         .message = "RePayInfoMifare?3?15" + f3,
         .held = true,
         .want = {Do(AckAction::EjectTicket),
                  Show("您尚有0元停車費用未繳清\r\n請繳清停車費用後再取車離場"), Voice("14.mp3"),
                  Do(AckAction::TouchReset)}},
        {.name = "MifareOwingCarWashLeavesTheTicketToTheClosingSteps",
         .variant = mifare,
         .message = "RePayInfoMifare?1?15" + f3,
         .mode = "洗車業務",
         .gate = true,
         .held = true,
         .needPay = "50",
         .want = {Show("您尚有50元洗車費用未繳清\r\n請繳清洗車費用後服務方可執行"), Voice("14.mp3"),
                  Do(AckAction::TouchReset)}},
        {.name = "TicketValueMissingEndsAfterThePaidText",
         .variant = plain,
         .message = "RePayInfo?0?15",
         .held = true,
         .want = {Show("您已繳清費用  請於15分鐘內離場"),
                  Do(AckAction::Abandon, "field 3 missing")}},
        {.name = "TicketValueIsNotNeededWithoutATicket",
         .variant = plain,
         .message = "RePayInfo?0?15",
         .want = {Show("您已繳清費用  請於15分鐘內離場"), Voice("15.mp3")}},
        {.name = "MinutesMissing",
         .variant = plain,
         .message = "RePayInfo?0",
         .want = {Do(AckAction::Abandon, "field 2 missing")}},
        {.name = "StatusMissing",
         .variant = mifare,
         .message = "RePayInfoMifare",
         .want = {Do(AckAction::Abandon, "field 1 missing")}},
    };
}

// Lets gtest print a case by its name when it reports a parameter.
void PrintTo(const PlanCase& c, std::ostream* os) {
    *os << c.name;
}

class AckPlan : public ::testing::TestWithParam<PlanCase> {};

// Lab_ID is fixed to "A123", which is why the gate rows expect "LogOut?A123?OK". The step count is
// asserted first, so the loop never indexes past either vector, and each mismatch is reported with
// its step index.
TEST_P(AckPlan, TextsVoicesAndHandOverByStatusModeAndSettings) {
    const PlanCase& c = GetParam();
    AckSituation s;
    s.fields = Split(c.message);
    s.labMode = c.mode;
    s.labId = "A123";
    s.labNeedPay = c.needPay;
    s.labCardTime = kCardTime;
    s.oboInputVisible = c.obo;
    s.openPrinter = c.openPrinter;
    s.printMode = c.printMode;
    s.gateOpen = c.gate;
    s.linkConnected = c.link;
    s.ticketHeld = c.held;
    const auto steps = PlanPaymentAck(*c.variant, s);
    ASSERT_EQ(steps.size(), c.want.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(static_cast<int>(steps[i].action), static_cast<int>(c.want[i].action)) << i;
        EXPECT_EQ(steps[i].text, c.want[i].text) << i;
    }
}

// Row names become test names, so each must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(PaymentAck, AckPlan, ::testing::ValuesIn(PlanCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the exact field counts. "0 " and "02" are owing, and so is a blank field. "3" is the free
// period only for the plain variant; Mifare reads it as owing.
TEST(AckStatus, OnlyTheWholeFieldCountsAndMifareKnowsNoFreePeriod) {
    struct Row {
        const char* field;
        AckStatus plain, mifare;
    };
    const Row rows[] = {
        {"0", AckStatus::Paid, AckStatus::Paid},
        {"2", AckStatus::PaidNoHandOver, AckStatus::PaidNoHandOver},
        {"3", AckStatus::FreePeriod, AckStatus::Owing},
        {"1", AckStatus::Owing, AckStatus::Owing},
        {"", AckStatus::Owing, AckStatus::Owing},
        {"0 ", AckStatus::Owing, AckStatus::Owing},
        {"02", AckStatus::Owing, AckStatus::Owing},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ParseAckStatus(r.field, kRePayInfo), r.plain) << r.field;
        EXPECT_EQ(ParseAckStatus(r.field, kRePayInfoMifare), r.mifare) << r.field;
    }
}

// The card time cut to twenty characters and the value's last twelve are joined, then padded on
// the left with '0' to 32. With "ABC" the 23 characters get nine zeros. Padding counts characters,
// so "票卡" gets thirty.
TEST(TicketStamp, KeepsTwentyTicketCharactersAndTheLastTwelveOfTheValue) {
    struct Row {
        std::string cardTime, value, want;
    };
    const Row rows[] = {
        {kCardTime, "XX112233445566778899", "0123456789ABCDEF0123445566778899"},
        {kCardTime, "ABC", "0000000000123456789ABCDEF0123ABC"},
        {"", "112233445566", "00000000000000000000112233445566"},
        {"", "", std::string(32, '0')},
        {"0123", "112233445566", "00000000000000000123112233445566"},
        // A value from outside in another script is never cut inside a character.
        {"", "票卡", std::string(30, '0') + "票卡"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(BuildTicketStamp(r.cardTime, r.value), r.want) << r.cardTime << " " << r.value;
    }
}

// In the rows, a paid sum above the fee gives Later, an equal one Now, and nothing paid None
// unless iPass paid. 費用制 and a blank mode give None even for a member; 月租制 gives Now only with
// member 1.
TEST(EInvoicePanel, ComesUpNowLaterOrNotByAmountsAndMode) {
    struct Row {
        const char *fee, *paid;
        bool iPass;
        const char* mode;
        uint8_t member;
        EInvoicePanel want;
    };
    const Row rows[] = {
        {"100", "120", false, "特殊制", 0, EInvoicePanel::Later},
        {"100", "100", false, "特殊制", 0, EInvoicePanel::Now},
        {"100", "100", false, "洗車業務", 0, EInvoicePanel::Now},
        {"100", "0", false, "特殊制", 0, EInvoicePanel::None},
        {"100", "0", true, "特殊制", 0, EInvoicePanel::Now},
        {"100", "100", false, "費用制", 1, EInvoicePanel::None},
        {"100", "100", false, "月租制", 0, EInvoicePanel::None},
        {"100", "100", false, "月租制", 1, EInvoicePanel::Now},
        {"100", "100", false, "", 1, EInvoicePanel::None},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ChooseEInvoicePanel(r.fee, r.paid, r.iPass, r.mode, r.member), r.want)
            << r.fee << " " << r.paid << " " << r.mode;
    }
}

// ---- The whole acknowledgement on a simulated station and server ----

class PaymentAckOnStation : public ::testing::Test {
  protected:
    // Both ends of the simulated link are set up: the server listens on 3515 and the station
    // points at loopback. Debug mode is on for the tests that read List3. The captions are the
    // screen state the handlers read: Lab_ID goes into LogOut, and the fee and paid sum are both
    // 100.
    void SetUp() override {
        server.listen(3515);
        st->CreateWorkingFolders();
        st->settings().gServerIP = "127.0.0.1";
        st->state().mDebugMode = true;
        Screen& s = st->screen();
        s["Lab_OBO_Input"].setVisible(false);
        s["Lab_ID"].setCaption("A123");
        s["Lab_Mode"].setCaption("");
        s["Lab_NeedPay"].setCaption("0");
        s["Lab_NeedPay2"].setCaption("100");
        s["Lab_Pay"].setCaption("100");
        s["Lab_CardTime"].setCaption(kCardTime);
    }

    // Tests that skip this leave the server link down, which GateWithTheServerDownSendsNothing
    // depends on.
    void connect() { ASSERT_TRUE(st->server().ReconnectBeforeSend(st->server().Winsock1(), 1.0)); }
    // The simulated device must be plugged at that COM number before the port can open.
    void open(SerialPort& port, int com) {
        st.platform.serial().plug(com);
        port.setCommPort(com);
        ASSERT_TRUE(port.open());
    }
    // Opens MSComm6 on port 6; the gate tests rely only on this.
    void openGate() { open(st->server().MSComm6(), 6); }
    // An open M1 port with gM1Busy set is a ticket held in the slot. The tests expect one
    // FinishTicketCard for it, after which gM1Busy is false.
    void holdSlotTicket() {
        open(st->tickets().MSComm_M1(), 4);
        st->state().gM1Busy = true;
    }

    // The server's answer as the dispatcher hands it on; then the wire settles.
    std::vector<AckStep> ack(const std::string& message) {
        // Any name other than "RePayInfoMifare" goes to RePayInfo.
        const auto f = Split(message);
        auto& link = st->server().Winsock1();
        auto steps = f[0] == "RePayInfoMifare" ? st->server().RePayInfoMifare(f, link)
                                               : st->server().RePayInfo(f, link);
        // Lets sent bytes reach the simulated server before the test reads its messages.
        st.loop().advance(100);
        return steps;
    }

    size_t count(const std::vector<AckStep>& steps, AckAction a) {
        return static_cast<size_t>(std::count_if(steps.begin(), steps.end(),
                                                 [a](const auto& s) { return s.action == a; }));
    }
    bool debugListHas(const std::string& part) {
        for (const auto& line : st->screen()["List3"].items()) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }
    // Reads the day's error log for the loop's current time, decoded from Big5.
    std::string errorLog() { return ReadBig5(ErrorLogPath(st->home(), st.loop().now())); }

    SimStation st;
    // Built on the station's platform, so it shares the simulated network the station sends
    // through.
    sim::CarParkServer server{st.platform};
};

// Exactly one LogOut, carrying Lab_ID. With no voice and no stamp written, Label83 stays empty.
TEST_F(PaymentAckOnStation, GateWithPrintingOffSendsExactlyOneLogOutAndNoVoice) {
    connect();
    openGate();
    const auto steps = ack("RePayInfo?0?15?XX112233445566778899");

    EXPECT_EQ(server.messagesStartingWith("LogOut?"), std::vector<std::string>{"LogOut?A123?OK"});
    EXPECT_EQ(count(steps, AckAction::PlayVoice), 0u);
    EXPECT_EQ(count(steps, AckAction::TicketStamp), 0u);
    EXPECT_EQ(st->screen()["Label83"].caption(), "");
    EXPECT_TRUE(std::find(steps.begin(), steps.end(), Show("傳送資料至系統\r\n請您稍待一會兒")) !=
                steps.end());
}

TEST_F(PaymentAckOnStation, GateWithTheServerDownSendsNothing) {
    openGate();
    const auto steps = ack("RePayInfo?0?15?XX112233445566778899");
    EXPECT_TRUE(server.messages().empty());
    EXPECT_TRUE(std::find(steps.begin(), steps.end(), Voice("15.mp3")) != steps.end());
}

// Both handlers mark the fee received and acknowledged and stop both card polls; only RePayInfo
// also zeroes the coin countdown, from 25 to 0. Flags and timers are set again for each row, so
// the second row cannot pass on the first's effects.
TEST_F(PaymentAckOnStation, AcknowledgesStopsTheCardPollsAndEndsTheCountdownOfRePayInfoOnly) {
    struct Row {
        const char* message;
        int coinTimeLeftAfter;
    };
    for (const Row r : {Row{"RePayInfo?0?15?X", 0}, Row{"RePayInfoMifare?0?15?X", 25}}) {
        State& state = st->state();
        state.mFeeReceived = state.mPayInfoAck = false;
        state.gCoinTimeLeft = 25;
        st->ipass().Timer18().setInterval(500);
        st->ipass().Timer18().setEnabled(true);
        st->easyCard().Timer_SearchEM().setInterval(500);
        st->easyCard().Timer_SearchEM().setEnabled(true);

        ack(r.message);

        EXPECT_TRUE(state.mFeeReceived) << r.message;
        EXPECT_TRUE(state.mPayInfoAck) << r.message;
        EXPECT_FALSE(st->ipass().Timer18().enabled()) << r.message;
        EXPECT_FALSE(st->easyCard().Timer_SearchEM().enabled()) << r.message;
        EXPECT_EQ(state.gCoinTimeLeft, r.coinTimeLeftAfter) << r.message;
    }
}

// A held slot ticket gets a stamp write; in this setup the reader does not write it.
TEST_F(PaymentAckOnStation, AFailedTicketStampIsLoggedAndShownInTheDebugList) {
    holdSlotTicket();
    const auto steps = ack("RePayInfo?0?15?XX112233445566778899");

    // The reader did not write the stamp: the hidden label, the debug list and the error log.
    EXPECT_EQ(st->screen()["Label83"].caption(), "Write Fail");
    EXPECT_TRUE(debugListHas("RePayInfo TicketStamp Write Fail"));
    EXPECT_NE(
        errorLog().find("RePayInfo ticket stamp \"0123456789ABCDEF0123445566778899\" not written"),
        std::string::npos);
    // The customer's texts and the release of the ticket go on.
    EXPECT_TRUE(std::find(steps.begin(), steps.end(), Voice("15.mp3")) != steps.end());
    // The held ticket is still finished exactly once, and gM1Busy is cleared.
    EXPECT_EQ(count(steps, AckAction::FinishTicketCard), 1u);
    EXPECT_FALSE(st->state().gM1Busy);
}

// The plan ends after the paid text, with no voice, yet the held ticket is released, and the error
// log and the debug list both name field 3.
TEST_F(PaymentAckOnStation, AMissingTicketValueStillReleasesTheHeldTicket) {
    holdSlotTicket();
    const auto steps = ack("RePayInfo?0?15");

    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps[0], Show("您已繳清費用  請於15分鐘內離場"));
    EXPECT_EQ(steps[1], Do(AckAction::Abandon, "field 3 missing"));
    EXPECT_EQ(count(steps, AckAction::PlayVoice), 0u);
    EXPECT_EQ(count(steps, AckAction::FinishTicketCard), 1u);
    EXPECT_FALSE(st->state().gM1Busy);
    EXPECT_NE(errorLog().find(" 9,RePayInfo field 3 missing"), std::string::npos);
    EXPECT_TRUE(debugListHas("RePayInfo field 3 missing"));
}

// Held in the slot and in the D3000 (handle 7) at once, the ticket is finished with a single
// FinishTicketCard that clears both busy flags.
TEST_F(PaymentAckOnStation, ATicketHeldInBothPlacesIsFinishedOnce) {
    holdSlotTicket();
    st->state().gD3000Handle = 7;
    st->state().gD3000Busy = true;
    const auto steps = ack("RePayInfo?2?15?X");
    EXPECT_EQ(count(steps, AckAction::FinishTicketCard), 1u);
    EXPECT_FALSE(st->state().gD3000Busy);
    EXPECT_FALSE(st->state().gM1Busy);
}

// Status 3 under Mifare: the ticket is captured only at a gate with nothing owed. Otherwise it is
// ejected, and the eject leaves its line in List3. A fresh station per row keeps ports and busy
// flags from carrying over.
TEST_F(PaymentAckOnStation, MifareFreePeriodIsTakenInButATicketWithMoneyDueGoesBack) {
    struct Row {
        const char* needPay;
        bool gate;
        AckAction release;
        bool trace;
    };
    const Row rows[] = {
        {"0", true, AckAction::CaptureTicket, false},
        {"20", true, AckAction::EjectTicket, true},
        {"0", false, AckAction::EjectTicket, true},
    };
    for (const Row& r : rows) {
        SimStation fresh;
        fresh->state().mDebugMode = true;
        if (r.gate) {
            fresh.platform.serial().plug(6);
            fresh->server().MSComm6().setCommPort(6);
            ASSERT_TRUE(fresh->server().MSComm6().open());
        }
        fresh.platform.serial().plug(4);
        fresh->tickets().MSComm_M1().setCommPort(4);
        ASSERT_TRUE(fresh->tickets().MSComm_M1().open());
        fresh->state().gM1Busy = true;
        fresh->screen()["Lab_NeedPay"].setCaption(r.needPay);

        // Called directly with no advance: the steps and state are checked as the handler leaves
        // them.
        const auto steps = fresh->server().RePayInfoMifare(Split("RePayInfoMifare?3?15?X"),
                                                           fresh->server().Winsock1());

        // The release is the first step, before any text.
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps[0].action, r.release) << r.needPay << " " << r.gate;
        EXPECT_FALSE(fresh->state().gM1Busy);
        // Released at once: the closing steps find nothing more to release.
        EXPECT_EQ(count(steps, AckAction::FinishTicketCard), 0u);
        const auto& list = fresh->screen()["List3"].items();
        const bool traced = std::any_of(list.begin(), list.end(), [](const std::string& l) {
            return l.find(" -23 MSComm_M1_OnComm EjectCardFront") != std::string::npos;
        });
        EXPECT_EQ(traced, r.trace) << r.needPay << " " << r.gate;
    }
}

// Printer on with print mode 1 sets gAskReceipt, shows Frame1 and puts the minutes field into
// Label17, e.g. "12" gives "12分鐘".
TEST_F(PaymentAckOnStation, ReceiptOfferOpensTheReceiptPanelWithTheMinutes) {
    st->settings().gOpenPrinter = 1;
    st->settings().gPrintMode = 1;
    st->screen()["Frame1"].setVisible(false);
    ack("RePayInfo?0?12?X");
    EXPECT_TRUE(st->state().gAskReceipt);
    EXPECT_TRUE(st->screen()["Frame1"].visible());
    EXPECT_EQ(st->screen()["Label17"].caption(), "12分鐘");
}

// In every row the panel wait is armed: Label29 is cleared, Label30 takes the paid sum,
// gBillTimeLeft takes gSetBillTime 30, Timer6 starts and Frame2 moves to top 0. Paid above fee
// arms Timer16, an equal sum gives "ShowFrame2", and 費用制 gives an empty panel text.
TEST_F(PaymentAckOnStation, EInvoiceHandOverArmsThePanelWaitAndBringsTheFrameUp) {
    struct Row {
        const char* paid;
        const char* mode;
        const char* panel;
        bool timer16;
    };
    const Row rows[] = {
        {"120", "特殊制", "Timer16", true},
        {"100", "特殊制", "ShowFrame2", false},
        {"100", "費用制", "", false},
    };
    for (const Row& r : rows) {
        SimStation fresh;
        Screen& s = fresh->screen();
        fresh->settings().gOpenPrinter = 1;
        fresh->settings().gPrintMode = 0;
        fresh->settings().gSetBillTime = 30;
        s["Lab_OBO_Input"].setVisible(false);
        s["Lab_Mode"].setCaption(r.mode);
        s["Lab_NeedPay2"].setCaption("100");
        s["Lab_Pay"].setCaption(r.paid);
        s["Label29"].setCaption("12345678");
        // Frame2 starts at 12000 so that its move to 0 can be seen.
        s["Frame2"].setTop(12000);
        fresh->eInvoice().Timer6().setInterval(1000);

        const auto steps =
            fresh->server().RePayInfo(Split("RePayInfo?0?15?X"), fresh->server().Winsock1());

        const auto handOver = std::find_if(steps.begin(), steps.end(), [](const auto& x) {
            return x.action == AckAction::EInvoiceHandOver;
        });
        ASSERT_NE(handOver, steps.end()) << r.paid << r.mode;
        EXPECT_EQ(handOver->text, r.panel) << r.paid << r.mode;
        EXPECT_EQ(s["Label29"].caption(), "");
        EXPECT_EQ(s["Label30"].caption(), r.paid);
        EXPECT_EQ(fresh->state().gBillTimeLeft, 30);
        EXPECT_TRUE(fresh->eInvoice().Timer6().enabled());
        EXPECT_EQ(fresh->ui().Timer16().enabled(), r.timer16) << r.paid << r.mode;
        EXPECT_EQ(s["Frame2"].top(), 0);
    }
}

// Lab_NeedPay 30 makes status 1 owing throughout.
TEST_F(PaymentAckOnStation, OwingResetsTheTouchScreenUnlessItShowsACardResult) {
    Screen& s = st->screen();
    // Puts the touch form into its card-result state: pictures 1, 2 and CCC shown, picture 3
    // hidden.
    auto showCards = [&] {
        s["frm_Touch"].setVisible(true);
        s["frm_Touch.Picture1"].setVisible(true);
        s["frm_Touch.Picture2"].setVisible(true);
        s["frm_Touch.Picture_CCC"].setVisible(true);
        s["frm_Touch.Picture3"].setVisible(false);
    };
    s["Lab_NeedPay"].setCaption("30");

    // While Timer19 runs, the owing ack plans no TouchReset and the card pictures stay up.
    showCards();
    st->ipass().Timer19().setInterval(1000);
    st->ipass().Timer19().setEnabled(true);
    auto steps = ack("RePayInfo?1?15?X");
    EXPECT_EQ(count(steps, AckAction::TouchReset), 0u);
    EXPECT_TRUE(s["frm_Touch.Picture2"].visible());
    EXPECT_FALSE(s["frm_Touch.Picture3"].visible());

    // With Timer19 stopped, TouchReset hides the card pictures and shows picture 3.
    st->ipass().Timer19().setEnabled(false);
    steps = ack("RePayInfo?1?15?X");
    EXPECT_EQ(count(steps, AckAction::TouchReset), 1u);
    EXPECT_FALSE(s["frm_Touch.Picture1"].visible());
    EXPECT_FALSE(s["frm_Touch.Picture2"].visible());
    EXPECT_FALSE(s["frm_Touch.Picture_CCC"].visible());
    EXPECT_TRUE(s["frm_Touch.Picture3"].visible());
    EXPECT_FALSE(s["frm_Touch"].visible());  // EnTouchForm 0

    // With gEnTouchForm 1 the reset leaves frm_Touch visible.
    showCards();
    st->settings().gEnTouchForm = 1;
    ack("RePayInfo?1?15?X");
    EXPECT_TRUE(s["frm_Touch"].visible());
    EXPECT_TRUE(s["frm_Touch.Picture3"].visible());
}

// An open iPass port on 18 lets the clear timer be checked.
TEST_F(PaymentAckOnStation, ClosingStepsClearTheIPassReaderAndBringTheWebPageBack) {
    open(st->ipass().MSComm18(), 18);
    st->ipass().Timer_IPass_Clear().setInterval(5000);
    Control& page = st->screen()["frm_Touch.WebBrowser1"];

    // The page starts at top 20000 so that a move to 0 can be seen.
    page.setTop(20000);
    // This Mifare ack starts Timer_IPass_Clear and plans no WebPageBack, so the page stays at
    // 20000.
    auto steps = ack("RePayInfoMifare?0?15?X");
    EXPECT_TRUE(st->ipass().Timer_IPass_Clear().enabled());
    EXPECT_EQ(count(steps, AckAction::WebPageBack), 0u);
    EXPECT_EQ(page.top(), 20000);

    // This RePayInfo ack plans one WebPageBack, which moves the page to 0.
    steps = ack("RePayInfo?0?15?X");
    EXPECT_EQ(count(steps, AckAction::WebPageBack), 1u);
    EXPECT_EQ(page.top(), 0);

    // A hidden page is left at 20000 by the same ack.
    page.setTop(20000);
    page.setVisible(false);
    ack("RePayInfo?0?15?X");
    EXPECT_EQ(page.top(), 20000);
}

}  // namespace
}  // namespace ps::test
