// Stories of the bank-note validator in both protocols: the fee opens the validator, a note goes
// into escrow and is stacked, the station credits it once, writes the paper log, reports the
// note and the payment, and switches the validator off.
#include <gtest/gtest.h>

#include <memory>

#include "core/conversions.h"
#include "sim/note_validator_sim.h"
#include "support/cash_site.h"
#include "support/timed_line.h"

namespace ps::test {
namespace {

const std::string kIctIni = "OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=1\n";
const std::string kFramedIni =
    "OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=0\nCUN_Param0=0\nCUN_Param1=1\nCUN_Param2=1\n"
    "CUN_Param3=1\nCUN_Param4=1\nCUN_Param5=1\n";

std::string Byte(int b) {
    return std::string(1, static_cast<char>(b));
}

// The fee opens a payment; the countdown's first tick shows the code being paid.
void OpenPayment(CashSite& site, const std::string& id, int fee) {
    site.startPay("StartPay?" + id + "?5?停車費?" + std::to_string(fee) + "?0?1?0?0?t");
    site.advance(1500);
}

struct IctSite {
    CashSite site{{.hopper5Fitted = false, .extraIni = kIctIni, .extraPorts = {8}}};
    TimedLine timed{site.line(8)};
    sim::IctValidator validator{timed};
    SimSerialDevice& line = site.line(8);
    void open(const std::string& id, int fee) { OpenPayment(site, id, fee); }
};

TEST(NoteValidatorStory, IctNoteFromEscrowToStackPaysTheFee) {
    IctSite t;
    auto& site = t.site;
    t.line.clearWrites();
    site.server.send("ShowMessage?開始繳費");
    site.advance(500);
    site.server.send("StartPay?N100?125?停車費?100?0?1?0?0?2026/01/01 06:00:00");
    site.advance(1500);  // the countdown's first tick shows the code being paid
    // The validator is switched on: 02, and 0.2 s later 3E.
    ASSERT_EQ(t.timed.heard.size(), 2u);
    EXPECT_EQ(t.timed.heard[0].second, Byte(0x02));
    EXPECT_EQ(t.timed.heard[1].second, Byte(0x3E));
    EXPECT_NEAR(t.timed.heard[1].first - t.timed.heard[0].first, 200, 20);
    EXPECT_TRUE(t.validator.enabled());

    t.line.clearWrites();
    ASSERT_TRUE(t.validator.insert(100));
    site.advance(400);  // escrow 40 is answered 02
    EXPECT_EQ(t.line.writes(), std::vector<std::string>{Byte(0x02)});
    site.advance(1000);
    site.settle();
    site.advance(2000);

    EXPECT_EQ(site.sent("AddPaperCoin"),
              std::vector<std::string>{"AddPaperCoin?N100?100?繳費1?OK"});
    EXPECT_NE(site.payLog("Paper_").find("  N100\t100元"), std::string::npos);
    const auto payInfo = site.sent("PayInfo?");
    ASSERT_EQ(payInfo.size(), 1u);
    EXPECT_EQ(Fields(payInfo[0])[1], "N100");
    EXPECT_EQ(Fields(payInfo[0])[2], "100");
    // Switched off after the payment: 02, then 5E.
    ASSERT_GE(t.line.writes().size(), 3u);
    EXPECT_EQ(t.line.writes()[1], Byte(0x02));
    EXPECT_EQ(t.line.writes()[2], Byte(0x5E));
    EXPECT_FALSE(t.validator.enabled());
    EXPECT_EQ(t.validator.amountStacked(), 100);
}

struct ModeCase {
    const char* mode;
    const char* message;
    const char* log;
};

TEST(NoteValidatorStory, TheModeNamesTheNoteMessageAndThePaperLog) {
    const ModeCase cases[] = {{"費用制", "AddPaperCoin2?F1?100?繳費1?OK", "Paper_"},
                              {"月租制", "AddPaperCoin3?F1?100?繳費1?OK", "Mem_Paper_"}};
    for (const auto& c : cases) {
        IctSite t;
        t.site.startPay(std::string("StartPay?F1?5?") + c.mode + "?300?0?1?0?0?t?洗車");
        t.site.advance(1500);
        ASSERT_TRUE(t.validator.insert(100)) << c.mode;
        t.site.advance(3000);
        EXPECT_EQ(t.site.sent("AddPaperCoin"), std::vector<std::string>{c.message});
        EXPECT_NE(t.site.payLog(c.log).find("F1\t100元"), std::string::npos) << c.mode;
        EXPECT_EQ(t.site.label("Lab_NeedPay").caption(), "200");
    }
}

// The "off" at the end of a payment starts with the byte that accepts a note: a note in escrow
// then is stacked after its payment closed. It belongs to that payment, not to the next one.
TEST(NoteValidatorStory, ANoteStackedAfterItsPaymentClosedIsRecordedNotCreditedLater) {
    IctSite t;
    auto& site = t.site;
    t.open("L1", 100);
    // The note is in escrow, accepted, and on its way to the box when coins pay the fee.
    t.validator.setStackMs(2000);
    ASSERT_TRUE(t.validator.insert(500));
    site.advance(350);
    site.coin50->insert(2);
    site.settle();
    site.advance(3000);
    EXPECT_EQ(t.validator.amountStacked(), 500);
    EXPECT_EQ(site.sent("AddPaperCoin"), std::vector<std::string>{"AddPaperCoin?L1?500?繳費1?OK"});
    EXPECT_NE(site.payLog("Paper_").find("L1\t500元"), std::string::npos);
    EXPECT_NE(site.errorLog().find("L1 500元"), std::string::npos);
    // The payment was reported with what it took before the note.
    ASSERT_EQ(site.sent("PayInfo?").size(), 1u);
    EXPECT_EQ(Fields(site.sent("PayInfo?")[0])[2], "100");

    // The next payment starts at nothing paid.
    t.open("L2", 100);
    EXPECT_EQ(site.label("Lab_Pay").caption(), "0");
    EXPECT_EQ(site.sent("AddPaperCoin").size(), 1u);
}

// A second note goes into escrow while the first one, accepted, is still on its way to the box:
// each stacked report credits its own note, the older first, and none is worth nothing.
TEST(NoteValidatorStory, ASecondNoteInEscrowBeforeTheFirstIsStackedIsCreditedToo) {
    for (const int gapMs : {360, 500}) {
        SCOPED_TRACE(gapMs);
        IctSite t;
        auto& site = t.site;
        t.open("D1", 300);
        site.settle();
        ASSERT_TRUE(t.validator.insert(100));
        site.advance(gapMs);
        for (int i = 0; i < 20 && !t.validator.insert(500); ++i) site.advance(10);
        site.advance(3000);
        site.settle();
        EXPECT_EQ(t.validator.amountStacked(), 600);
        EXPECT_EQ(site.sent("AddPaperCoin"),
                  (std::vector<std::string>{"AddPaperCoin?D1?100?繳費1?OK",
                                            "AddPaperCoin?D1?500?繳費1?OK"}));
        EXPECT_EQ(site.errorLog().find("worth 0"), std::string::npos) << site.errorLog();
    }
}

// A note put in with one second of the countdown left: the countdown waits while it is in
// escrow, so a note stacked 2.5 s later pays its payment. A note that the validator holds far
// longer no longer holds the payment open; when it is stacked after all, it is owed to the
// driver, written down as change not paid, never kept in silence.
TEST(NoteValidatorStory, ANoteInEscrowAtTheCountdownsLastSecondIsCreditedOrOwed) {
    struct Case {
        const char* id;
        int stackMs;
        bool credited;
    };
    for (const Case c : {Case{"N1", 2200, true}, Case{"N2", 14000, false}}) {
        IctSite t;
        auto& site = t.site;
        t.open(c.id, 100);
        for (int i = 0; i < 400 && site.label("Label9").caption() != "1"; ++i) site.advance(100);
        ASSERT_EQ(site.label("Label9").caption(), "1") << c.id;
        t.validator.setStackMs(c.stackMs);
        ASSERT_TRUE(t.validator.insert(100)) << c.id;
        site.advance(c.stackMs + 5000);
        site.settle();
        site.advance(3000);

        const std::string id = c.id;
        EXPECT_EQ(t.validator.amountStacked(), 100) << id;
        EXPECT_EQ(site.sent("AddPaperCoin"),
                  std::vector<std::string>{"AddPaperCoin?" + id + "?100?繳費1?OK"});
        ASSERT_EQ(site.sent("PayInfo?").size(), 1u) << id;
        const std::string log = site.errorLog();
        if (c.credited) {
            EXPECT_EQ(site.label("Lab_Pay").caption(), "100") << id;
            EXPECT_EQ(Fields(site.sent("PayInfo?")[0])[2], "100") << id;
            EXPECT_EQ(log.find("not credited"), std::string::npos) << log;
        } else {
            EXPECT_EQ(Fields(site.sent("PayInfo?")[0])[2], "0") << id;
            EXPECT_NE(log.find("change not paid: " + id + " asked 100 paid 0 short 100"),
                      std::string::npos)
                << log;
        }
    }
}

// Everything after the byte that paid the fee is handled as the next read would be.
TEST(NoteValidatorStory, BytesAfterTheOneThatPaidAreNotDropped) {
    IctSite t;
    auto& site = t.site;
    t.open("J1", 100);
    t.line.clearWrites();
    site.line(8).send(Byte(0x40));
    site.advance(100);
    // Stacked, then at once a second note in escrow, in one read.
    site.line(8).send(Byte(0x10) + Byte(0x41));
    site.advance(50);
    site.line(8).send(Byte(0x10));
    site.settle();
    site.advance(2000);
    EXPECT_EQ(
        site.sent("AddPaperCoin"),
        (std::vector<std::string>{"AddPaperCoin?J1?100?繳費1?OK", "AddPaperCoin?J1?200?繳費1?OK"}));
    EXPECT_EQ(site.label("Label33").caption(), "200");  // the second note is change
    EXPECT_EQ(site.sent("PayInfo?").size(), 1u);
}

TEST(NoteValidatorStory, UnknownBytesAreLoggedAndAGoodReportAfterThemCredits) {
    IctSite t;
    auto& site = t.site;
    t.open("B1", 1000);
    t.validator.setNoise(std::string("\x55\xA7\x00", 3));
    ASSERT_TRUE(t.validator.insert(500));
    site.advance(3000);
    EXPECT_EQ(site.label("Lab_Pay").caption(), "500");
    EXPECT_EQ(site.sent("AddPaperCoin"), std::vector<std::string>{"AddPaperCoin?B1?500?繳費1?OK"});
    EXPECT_NE(site.errorLog().find("unknown bytes from the note validator: 55A700"),
              std::string::npos);
}

// A stacked report with no note in escrow keeps its message and log line at 0 and goes to the
// error log with its bytes.
TEST(NoteValidatorStory, AStackedReportWithoutEscrowCreditsZeroAndIsLogged) {
    IctSite t;
    auto& site = t.site;
    t.open("Z1", 100);
    site.line(8).send(Byte(0x10));
    site.advance(2000);
    EXPECT_EQ(site.sent("AddPaperCoin"), std::vector<std::string>{"AddPaperCoin?Z1?0?繳費1?OK"});
    EXPECT_NE(site.payLog("Paper_").find("Z1\t0元"), std::string::npos);
    EXPECT_NE(site.errorLog().find("stacked note worth 0 for Z1, raw bytes 10"), std::string::npos);
    EXPECT_EQ(site.label("Lab_NeedPay").caption(), "100");
}

// A second note put into escrow while the first one's credit waits for the server keeps its
// own value.
TEST(NoteValidatorStory, ANoteInEscrowDuringACreditKeepsItsValue) {
    IctSite t;
    auto& site = t.site;
    t.open("E1", 2000);
    site.line(8).send(Byte(0x43));
    site.advance(50);
    site.line(8).send(Byte(0x10));
    site.line(8).send(Byte(0x41), 100);  // inside the credit's wait
    site.line(8).send(Byte(0x10), 900);
    site.advance(3000);
    EXPECT_EQ(site.sent("AddPaperCoin"),
              (std::vector<std::string>{"AddPaperCoin?E1?1000?繳費1?OK",
                                        "AddPaperCoin?E1?200?繳費1?OK"}));
    EXPECT_EQ(site.label("Lab_Pay").caption(), "1200");
    EXPECT_EQ(site.label("Lab_NeedPay").caption(), "800");
}

// While no payment is open the validator's bytes wait; the power-up report is answered once a
// payment opens.
TEST(NoteValidatorStory, ThePowerUpReportWaitsForAPayment) {
    IctSite t;
    auto& site = t.site;
    // A report at the closed gate clears List1 once it holds more than 1000 lines.
    Control& list = site.label("List1");
    list.clearItems();
    for (int i = 0; i < 1000; ++i) list.addItem("line");
    t.line.clearWrites();
    t.validator.powerUp();
    site.advance(1000);
    EXPECT_EQ(list.items().size(), 1000u);
    {
        IctSite full;
        Control& fullList = full.site.label("List1");
        for (int i = 0; i < 1001; ++i) fullList.addItem("line");
        full.validator.powerUp();
        full.site.advance(1000);
        EXPECT_TRUE(fullList.items().empty());
    }
    // Only the idle "off" (02, then 5E) goes out, never an answer of its own.
    const auto& idle = t.line.writes();
    for (size_t i = 0; i < idle.size(); ++i)
        EXPECT_EQ(idle[i], Byte(i % 2 == 0 ? 0x02 : 0x5E)) << i;
    // The gate opens with the countdown's first tick: the report that waited is answered then,
    // after the "on" (02, then 3E), without waiting for the validator's next byte.
    t.line.clearWrites();
    t.open("P1", 100);
    EXPECT_EQ(t.line.writes(), (std::vector<std::string>{Byte(0x02), Byte(0x3E), Byte(0x02)}));
    t.line.clearWrites();
    site.line(8).send(Byte(0x40));
    site.advance(100);
    EXPECT_EQ(t.line.writes(), (std::vector<std::string>{Byte(0x02)}));
}

// The hardware test shows each stacked note and renews its time; nothing is credited. A second
// stacked report without a new escrow shows the note again.
TEST(NoteValidatorStory, TheHardwareTestShowsNotesWithoutCrediting) {
    IctSite t;
    auto& site = t.site;
    site.cash().StartHardwareTest();
    site.advance(5000);
    site.line(8).send(Byte(0x42) + Byte(0x10));
    site.line(8).send(Byte(0x10), 100);
    site.advance(500);
    EXPECT_EQ(site.label("Label1").caption(), "1000");
    EXPECT_EQ(site.station().state().gCheckCoinHDCount, 20);
    EXPECT_TRUE(site.sent("AddPaperCoin").empty());
    EXPECT_EQ(site.label("Lab_Pay").caption(), "");
}

// The idle "off" of every second never cuts the test's "on" in its 0.2 s between 02 and 3E,
// wherever in the second the operator starts the test.
TEST(NoteValidatorStory, TheHardwareTestSwitchesTheValidatorOnWheneverItStarts) {
    for (int startMs = 0; startMs < 1000; startMs += 100) {
        SCOPED_TRACE(startMs);
        IctSite t;
        t.site.advance(startMs);
        t.site.cash().StartHardwareTest();
        t.site.advance(1000);
        EXPECT_TRUE(t.validator.enabled());
    }
}

// ---- Framed protocol ----

struct FramedSite {
    CashSite site{{.hopper5Fitted = false, .extraIni = kFramedIni, .extraPorts = {8}}};
    sim::FramedValidator validator{site.line(8)};
    SimSerialDevice& line = site.line(8);
    void open(const std::string& id, int fee) { OpenPayment(site, id, fee); }
};

TEST(NoteValidatorStory, FramedStartUpAndIdleEnquiry) {
    FramedSite t;
    // The start-up frames.
    ASSERT_GE(t.line.writes().size(), 2u);
    EXPECT_EQ(BytesToHex(t.line.writes()[0]), "0208101F04000303");
    EXPECT_EQ(BytesToHex(t.line.writes()[1]), "0208110009000310");
    t.line.clearWrites();
    // An enquiry while idle gets mask 00; one cut in two by a noise byte before it too.
    t.validator.enquire();
    t.site.advance(100);
    EXPECT_EQ(t.line.writes(), std::vector<std::string>{HexToBytes("0208100009000311")});
}

TEST(NoteValidatorStory, FramedStackedNoteIsCreditedOnceInsideItsWindow) {
    FramedSite t;
    auto& site = t.site;
    t.open("S500", 1000);
    EXPECT_EQ(t.validator.mask(), 0x0F);  // up to the 1000 note for 1000 due
    const std::string stacked = sim::FramedValidator::StackedFrame(500);
    t.line.send(stacked);
    site.advance(1000);
    t.line.send(stacked);  // the same report 1 s later: not again
    site.advance(1000);
    EXPECT_EQ(site.sent("AddPaperCoin"),
              std::vector<std::string>{"AddPaperCoin?S500?500?繳費1?OK"});
    t.line.send(stacked);  // 2 s after the first: a new note
    site.advance(1000);
    EXPECT_EQ(site.sent("AddPaperCoin").size(), 2u);
    EXPECT_EQ(site.label("Lab_Pay").caption(), "1000");
    site.settle();
    site.advance(2000);
    EXPECT_EQ(site.sent("PayInfo?").size(), 1u);
}

TEST(NoteValidatorStory, FramedReportsInAnyGroupingAndBadFrames) {
    FramedSite t;
    auto& site = t.site;
    t.open("G1", 2000);
    // A frame with a bad check byte: logged, not credited.
    t.line.send(sim::FramedValidator::StackedFrame(1000, true));
    site.advance(2000);
    EXPECT_TRUE(site.sent("AddPaperCoin").empty());
    EXPECT_NE(site.errorLog().find("bad frame, not credited: 020B2010"), std::string::npos);
    // Noise, then a report cut into pieces: credited once.
    t.line.send(std::string("\x7F\x00", 2));
    t.validator.setSplit(4, 5);
    ASSERT_TRUE(t.validator.insert(100));
    site.advance(2500);
    // Two reports joined in one read with an enquiry between them.
    t.line.send(sim::FramedValidator::StackedFrame(200) + "\x05" +
                sim::FramedValidator::StackedFrame(500));
    site.advance(2500);
    EXPECT_EQ(
        site.sent("AddPaperCoin"),
        (std::vector<std::string>{"AddPaperCoin?G1?100?繳費1?OK", "AddPaperCoin?G1?200?繳費1?OK"}));
    EXPECT_NE(site.errorLog().find("bytes outside a frame: 7F00"), std::string::npos);
}

// A note's paper-log line is written before its message goes: it is in the log when the message
// is handed to the link, in both protocols; with the link down and no reconnect, the line is
// there and the message written down as not sent.
TEST(NoteValidatorStory, ThePaperLogLineGoesBeforeTheNoteMessage) {
    struct OrderCase {
        const char* story;
        bool framed;
        bool linkUp;
    };
    const OrderCase cases[] = {{"ICT, link up", false, true},
                               {"framed, link up", true, true},
                               {"ICT, link down", false, false},
                               {"framed, link down", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        std::unique_ptr<IctSite> ict;
        std::unique_ptr<FramedSite> framed;
        CashSite& site = c.framed ? (framed = std::make_unique<FramedSite>())->site
                                  : (ict = std::make_unique<IctSite>())->site;
        OpenPayment(site, "O1", 1000);
        // Whether the line was in the paper log as each note message was handed to the link.
        std::vector<bool> loggedAtSend;
        site.st.platform.net().holdWrites(
            site.station().server().Winsock1(), [&](std::string_view bytes) {
                if (bytes.starts_with("AddPaperCoin"))
                    loggedAtSend.push_back(site.payLog("Paper_").find("O1\t500元") !=
                                           std::string::npos);
                return false;
            });
        if (!c.linkUp) {
            site.st.platform.net().setUnreachable("127.0.0.1", true);
            site.station().server().Winsock1().close();
        }
        if (framed) {
            framed->line.send(sim::FramedValidator::StackedFrame(500));
        } else {
            ASSERT_TRUE(ict->validator.insert(500));
        }
        site.advance(3000);
        EXPECT_NE(site.payLog("Paper_").find("O1\t500元"), std::string::npos);
        if (c.linkUp) {
            EXPECT_EQ(loggedAtSend, std::vector<bool>{true});
            EXPECT_EQ(site.sent("AddPaperCoin"),
                      std::vector<std::string>{"AddPaperCoin?O1?500?繳費1?OK"});
        } else {
            EXPECT_TRUE(loggedAtSend.empty());
            EXPECT_NE(site.errorLog().find("not sent, link down: AddPaperCoin?O1?500?繳費1?OK"),
                      std::string::npos)
                << site.errorLog();
        }
    }
}

}  // namespace
}  // namespace ps::test
