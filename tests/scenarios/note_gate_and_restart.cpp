// Story: the single-byte note validator takes any 02 as the accept of the note in escrow, and the
// station writes 02 at the start of its own on and off commands too. A note whose escrow report
// meets the closed gate (a payment opened less than a second ago, or one just ended) is stacked
// all the same; and a note accepted just before the station is killed is stacked after it died.
// Every such note is credited to the payment it was fed to or written down as owed to its
// driver, once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/conversions.h"
#include "sim/credit_card_terminal_sim.h"
#include "sim/note_validator_sim.h"
#include "support/cash_site.h"
#include "support/payment_story.h"
#include "ui/customer_interface.h"
#include "ui/touch_keypad.h"

namespace ps::test {
namespace {

const std::string kIctIni = "OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=1\n";

std::string Byte(int b) {
    return std::string(1, static_cast<char>(b));
}

struct NoteSite {
    // The validator beside the site's coin devices and whatever more names (the credit-card
    // terminal, the changer in place of the acceptors).
    explicit NoteSite(CashSiteOptions more = {}) {
        more.hopper5Fitted = false;
        more.extraIni = kIctIni + more.extraIni;
        more.extraPorts.push_back(8);
        site_.emplace(std::move(more));
    }
    std::optional<CashSite> site_;
    CashSite& site = *site_;
    SimSerialDevice& line() { return site.line(8); }
    void startPay(const std::string& id, int fee) {
        site.startPay("StartPay?" + id + "?5?停車費?" + std::to_string(fee) + "?0?1?0?0?t");
    }
    int notesCredited(const std::string& id, int value) {
        int n = 0;
        for (const auto& m : site.sent("AddPaperCoin?" + id + "?" + std::to_string(value) + "?"))
            n += m.empty() ? 0 : 1;
        return n;
    }
    // Back to idle: no payment open, the code being paid no longer shown.
    void untilIdle() {
        for (int i = 0; i < 600 && !site.label("Lab_InPut").caption().empty(); ++i)
            site.advance(100);
        ASSERT_FALSE(site.cash().Timer2().enabled());
        ASSERT_EQ(site.label("Lab_InPut").caption(), "");
    }
    // The error log of the station running now (a restarted one keeps its own program folder).
    std::string errorLog() {
        return ReadBig5(ErrorLogPath(site.station().home(), site.st.loop().now()));
    }
    // The station dies here: a new one starts on what its disk held.
    TempDir disk;
    // duringStart runs just before the new start begins, so what it sends reaches the station
    // inside the start-up.
    void killAndRestart(const std::function<void()>& duringStart = {}) {
        die();
        restart(duringStart);
    }
    // What its disk holds now is what the new start finds; from now on it reaches nobody.
    void die() {
        CopyDiskImage(site.station().home(), image());
        CutOffKilled(site.st);
    }
    void restart(const std::function<void()>& duringStart = {}) {
        site.advance(2000);
        if (duringStart) duringStart();
        RestartOnImage(site.st, image());
        site.connect();
        site.advance(3000);
    }
    std::filesystem::path image() const { return disk.path() / "image"; }
};

// The validator beside the credit-card terminal, whose card the driver never taps.
struct NoteAndCardSite : NoteSite {
    NoteAndCardSite() : NoteSite({.extraIni = "CCCom=6\n", .extraPorts = {6}}) {
        terminal.setApproving(false);
    }
    sim::IctValidator validator{line()};
    sim::CreditCardTerminal terminal{site.line(6)};
};

// The escrow report reaches the closed gate and is held; the station's own 02 (its "on" at the
// fee, before the report came) had already accepted the note, and the stacked report follows.
// The note is the payment's when it is still open, else owed under it; never "without a note".
TEST(NoteGateStory, AStackedReportAtTheClosedGateTakesTheNoteWhoseEscrowReportWaits) {
    struct Case {
        const char* story;
        bool paymentEnded;
    };
    for (const Case c : {Case{"before the countdown's first tick", false},
                         Case{"after its payment ended", true}}) {
        SCOPED_TRACE(c.story);
        NoteSite t;
        auto& site = t.site;
        t.startPay("G1", 300);
        if (c.paymentEnded) {
            site.advance(1500);
            for (int i = 0; i < 6; ++i) site.coin50->insert(1);
            site.settle();
            t.untilIdle();
        } else {
            site.advance(100);
        }
        site.line(8).clearWrites();
        t.line().send(Byte(0x40));
        site.advance(50);
        // Held at the gate: not answered.
        EXPECT_TRUE(t.line().writes().empty());
        t.line().send(Byte(0x10));
        site.advance(4000);
        site.settle();
        const std::string log = t.errorLog();
        EXPECT_EQ(log.find("without a note"), std::string::npos) << log;
        EXPECT_EQ(t.notesCredited("G1", 100), 1) << log;
        if (c.paymentEnded) {
            EXPECT_NE(log.find("not credited: G1 100元"), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("not credited"), std::string::npos) << log;
            EXPECT_EQ(site.label("Lab_Pay").caption(), "100");
            EXPECT_EQ(site.label("Lab_NeedPay").caption(), "200");
        }
    }
}

// A note fed before the countdown's first tick: its escrow report waits at the closed gate and is
// answered as soon as the gate opens, not left for the validator to hand back.
TEST(NoteGateStory, ANoteInEscrowAtTheClosedGateIsAnsweredWhenTheGateOpens) {
    NoteSite t;
    auto& site = t.site;
    sim::IctValidator validator{t.line()};
    t.startPay("H1", 300);
    site.advance(300);  // the "on": 02, then 3E 0.2 s later
    ASSERT_TRUE(validator.insert(100));
    site.advance(8000);
    EXPECT_EQ(validator.notesReturned(), 0);
    EXPECT_EQ(validator.amountStacked(), 100);
    EXPECT_EQ(t.notesCredited("H1", 100), 1);
    EXPECT_EQ(site.label("Lab_Pay").caption(), "100");
}

// A note whose escrow report waits at the closed gate when the station writes the 02 of its own
// command is accepted by that byte: it is on disk before the byte goes, so a station killed
// before its stacked report writes it down as owed at its restart.
TEST(NoteGateStory, ANoteAcceptedByTheStationsOwnCommandSurvivesAKill) {
    NoteSite t;
    auto& site = t.site;
    t.startPay("K1", 100);
    site.advance(1500);
    site.coin50->insert(2);
    site.settle();
    t.untilIdle();
    site.line(8).clearWrites();
    t.line().send(Byte(0x40));
    site.advance(50);
    ASSERT_TRUE(t.line().writes().empty());
    // The next fee's "on" starts with 02: the note is accepted and goes into the box.
    t.startPay("K2", 200);
    site.advance(100);
    t.killAndRestart();
    site.advance(5000);
    const std::string log = t.errorLog();
    EXPECT_NE(log.find("not credited: K1 100元"), std::string::npos) << log;
    EXPECT_EQ(t.notesCredited("K1", 100), 1);
    EXPECT_EQ(t.notesCredited("K2", 100), 0);
}

// K1 paid with coins and back at idle; a 100 note's escrow report reaches the closed gate; K2's
// fee opens and its "on" 02 accepts the note.
void NoteAtTheClosedGateThenTheNextFee(NoteSite& t) {
    auto& site = t.site;
    t.startPay("K1", 100);
    site.advance(1500);
    site.coin50->insert(2);
    site.settle();
    t.untilIdle();
    t.line().send(Byte(0x40));
    site.advance(50);
    t.startPay("K2", 200);
}

// The same accept, but the validator had already handed the note back (it waited in escrow at
// the closed gate longer than the validator keeps one): no stacked report ever comes. The
// acceptance leaves the payment's journal, written down, so the payment's end leaves PayOpen
// empty and a later restart writes down no note that was never taken.
TEST(NoteGateStory, AnAcceptedNoteNeverReportedStackedLeavesTheJournal) {
    NoteSite t;
    auto& site = t.site;
    NoteAtTheClosedGateThenTheNextFee(t);
    site.advance(15000);
    t.untilIdle();
    site.advance(2000);
    EXPECT_EQ(ReadBig5(site.station().home() / "PayOpen"), "") << "a note left in the journal";
    EXPECT_NE(t.errorLog().find("not reported stacked within 10 s, taken as gone back to the driver: K1 100"),
              std::string::npos)
        << t.errorLog();
    t.killAndRestart();
    site.advance(5000);
    const std::string log = t.errorLog();
    EXPECT_EQ(log.find("not credited"), std::string::npos) << log;
    EXPECT_EQ(t.notesCredited("K1", 100) + t.notesCredited("K2", 100), 0);
}

// The same accept, and the operator stops the station right after it: the stop ends the program
// only once the note's stacked report is no longer due. A note that went back leaves the journal
// before the exit, and the restart writes down nothing; one that is stacked during the stop is
// written down there, once.
TEST(NoteGateStory, AStopWaitsForTheStackedReportOfANoteItsOwnCommandAccepted) {
    struct Case {
        const char* story;
        bool stacked;
    };
    for (const Case c :
         {Case{"the note had gone back", false}, Case{"the note is stacked", true}}) {
        SCOPED_TRACE(c.story);
        NoteSite t;
        auto& site = t.site;
        NoteAtTheClosedGateThenTheNextFee(t);
        site.advance(200);
        if (c.stacked) t.line().send(Byte(0x10), 3000);
        site.station().state().gQuitProgram = true;
        for (int i = 0; i < 300 && !site.st.platform.kiosk().quitRequested(); ++i)
            site.advance(100);
        ASSERT_TRUE(site.st.platform.kiosk().quitRequested());
        t.killAndRestart();
        site.advance(5000);
        const std::string log = t.errorLog();
        const int recorded = t.notesCredited("K1", 100) + t.notesCredited("K2", 100);
        EXPECT_EQ(recorded, c.stacked ? 1 : 0) << log;
        EXPECT_EQ(log.find("before the stop and never reported stacked"), std::string::npos) << log;
    }
}

// A note accepted (02 written after its escrow report) just before the station is killed: its
// stacked report is lost with the process. The restart credits it to the payment it takes back,
// once; a stacked report that still comes after the restart does not credit it again.
TEST(NoteGateStory, ANoteAcceptedBeforeAKillIsCreditedOnceAfterTheRestart) {
    for (const bool reportAfterRestart : {false, true}) {
        SCOPED_TRACE(reportAfterRestart ? "stacked report after the restart" : "report lost");
        NoteSite t;
        auto& site = t.site;
        t.startPay("R1", 300);
        site.advance(1500);
        site.coin50->insert(1);
        site.advance(1000);
        site.line(8).clearWrites();
        t.line().send(Byte(0x40));
        site.advance(100);
        ASSERT_EQ(t.line().writes(), std::vector<std::string>{Byte(0x02)});
        t.killAndRestart();
        if (reportAfterRestart) t.line().send(Byte(0x10));
        site.advance(3000);
        const std::string log = t.errorLog();
        EXPECT_EQ(t.notesCredited("R1", 100), 1) << log;
        EXPECT_EQ(site.label("Lab_Pay").caption(), "150") << log;
        EXPECT_EQ(log.find("not credited"), std::string::npos) << log;
        site.advance(40000);
        site.settle();
        site.advance(2000);
        EXPECT_EQ(t.notesCredited("R1", 100), 1) << t.errorLog();
        const auto payInfo = site.sent("PayInfo?R1?");
        ASSERT_FALSE(payInfo.empty());
        EXPECT_EQ(Fields(payInfo.back())[2], "150");
    }
}

// A note fed while the station starts again, its validator left on by the station that died:
// its escrow report is read at once (the validator's line opens with the coin lines, before the
// start-up's first wait) and waits at the closed gate; the "on" of the payment taken back
// accepts it, and it is credited to that payment.
TEST(NoteGateStory, ANoteFedDuringTheStartUpIsCreditedToThePaymentTakenBack) {
    NoteSite t;
    auto& site = t.site;
    t.startPay("S1", 300);
    site.advance(1500);
    site.coin50->insert(1);
    site.advance(1000);
    t.killAndRestart([&] { t.line().send(Byte(0x40), 300); });
    t.line().send(Byte(0x10), 400);
    site.advance(3000);
    const std::string log = t.errorLog();
    EXPECT_EQ(log.find("without a note"), std::string::npos) << log;
    EXPECT_EQ(t.notesCredited("S1", 100), 1) << log;
    EXPECT_EQ(site.label("Lab_Pay").caption(), "150") << log;
}

// The same with the validator itself, and a coin of the same driver during the start-up that
// pays the rest: the payment taken back completes at once, its gate closed before the escrow
// report could be answered. The validator spoke while the station started, so nothing waits for
// it to hand a note back: the first 02 the station writes accepts the note before the validator
// gives up on it, and it goes into the box and is credited to its payment once.
TEST(NoteGateStory, ANoteReportedDuringTheStartUpIsAcceptedBeforeTheValidatorGivesItBack) {
    NoteSite t;
    auto& site = t.site;
    sim::IctValidator validator{t.line()};
    t.startPay("S2", 100);
    site.advance(1500);
    site.coin50->insert(1);
    site.advance(1000);
    t.killAndRestart([&] {
        ASSERT_TRUE(validator.insert(100));
        site.coin50->insert(1);
    });
    site.advance(12000);
    const std::string log = t.errorLog();
    EXPECT_EQ(validator.notesReturned(), 0) << log;
    EXPECT_EQ(validator.amountStacked(), 100) << log;
    EXPECT_EQ(t.notesCredited("S2", 100), 1) << log;
}

// The validator, left on by a station killed with a payment open, holds a note in escrow whose
// report went to the dead station. The new start takes the payment back but writes no 02 to the
// validator until it would have handed that note back: a 02 would put a note of unknown value in
// the box. Then its "on" goes out and notes are taken again.
TEST(NoteGateStory, ANoteInEscrowWhileTheStationWasDeadIsNeverStackedUnknown) {
    NoteSite t;
    auto& site = t.site;
    sim::IctValidator validator{t.line()};
    t.startPay("D1", 300);
    site.advance(1500);
    site.coin50->insert(1);
    site.advance(1000);
    ASSERT_TRUE(validator.insert(100));
    site.advance(100);  // its escrow report is still on its way
    t.killAndRestart();
    site.advance(12000);
    const std::string log = t.errorLog();
    EXPECT_EQ(log.find("without a note"), std::string::npos) << log;
    EXPECT_EQ(validator.amountStacked(), 0);
    EXPECT_EQ(validator.notesReturned(), 1);
    EXPECT_TRUE(validator.enabled());
    ASSERT_TRUE(validator.insert(100));
    site.advance(3000);
    EXPECT_EQ(t.notesCredited("D1", 100), 1) << log;
    EXPECT_EQ(site.label("Lab_Pay").caption(), "150");
}

// The 02 that starts the station's own "on", written while the validator still checks a note
// the driver just fed, is no accept: only a note reported in escrow is. Killed before that report
// is read, the station never learns of the note; the validator hands it back to the driver
// rather than putting it in the box.
TEST(NoteGateStory, AnOnCommandWhileTheValidatorStillChecksANoteDoesNotAcceptIt) {
    NoteSite t;
    auto& site = t.site;
    sim::IctValidator validator{t.line()};
    t.startPay("C1", 300);
    site.advance(1500);
    site.coin50->insert(1);
    site.advance(1000);
    ASSERT_TRUE(validator.insert(100));
    site.advance(20);
    site.cash().SendCom3(kAcceptOn);  // 02, then 3E 0.2 s later: the note's report is not out yet
    t.killAndRestart();
    site.advance(12000);
    const std::string log = t.errorLog();
    EXPECT_EQ(validator.amountStacked(), 0) << log;
    EXPECT_EQ(validator.notesReturned(), 1);
    EXPECT_EQ(t.notesCredited("C1", 100), 0) << log;
}

// Killed while a credit-card request waits for the terminal, the payment's validator left on
// and a note of its driver's still being checked: the start writes the payment down as unfinished
// and takes nothing back, and the validator is switched off only once it would have handed that
// note back, since the 02 of the "off" would put a note of unknown value in the box.
TEST(NoteGateStory, ANoteInEscrowAfterAKillWithACardRequestOutIsNeverStackedUnknown) {
    NoteAndCardSite t;
    auto& site = t.site;
    auto& validator = t.validator;
    t.startPay("U1", 300);
    site.advance(1500);
    site.station().ui().frm_Touch().Command_CCC_Click();
    site.advance(500);
    ASSERT_TRUE(validator.enabled());
    ASSERT_TRUE(validator.insert(100));
    site.advance(100);  // its escrow report is still on its way
    const auto image = t.disk.path() / "image";
    CopyDiskImage(site.station().home(), image);
    CutOffKilled(site.st);
    site.advance(500);
    RestartOnImage(site.st, image);
    site.connect();
    site.advance(15000);
    const std::string log = t.errorLog();
    EXPECT_EQ(log.find("without a note"), std::string::npos) << log;
    EXPECT_EQ(validator.amountStacked(), 0) << log;
    EXPECT_EQ(validator.notesReturned(), 1);
    EXPECT_FALSE(validator.enabled()) << "the validator is switched off after the hold";
}

// A payment paid by card beside cash: its acceptors go off before its report. The station is
// killed inside that off, between its two bytes, with the validator still on and the report not
// yet out: the new start finds the payment paid in full and settles it, taking nothing back. A note
// fed while it starts is the driver's of that payment: written down as owed under it, once, never
// stacked unknown; the validator is switched off once the start is over.
TEST(NoteGateStory, ANoteFedAfterAKillInsideTheCardPaymentsOffIsOwedUnderIt) {
    NoteSite t{{.extraIni = "CCCom=6\n", .extraPorts = {6}}};
    auto& site = t.site;
    sim::IctValidator validator{t.line()};
    sim::CreditCardTerminal terminal{site.line(6)};
    terminal.setApproving(true, 300);
    t.startPay("K1", 300);
    site.advance(1500);
    ASSERT_TRUE(validator.enabled());
    site.coin50->insert(1);  // cash first keeps the validator on beside the card
    site.advance(1000);
    // Killed 100 ms after the approval leaves the terminal: inside the off's wait between its
    // two bytes.
    bool killed = false, onAtKill = false, reportedAtKill = true;
    terminal.onRequest([&](int64_t) {
        site.st.loop().scheduleIn(300 + 100, [&] {
            killed = true;
            onAtKill = validator.enabled();
            reportedAtKill = !site.sent("PayInfoCCC?K1?").empty();
            t.die();
        });
    });
    site.station().ui().frm_Touch().Command_CCC_Click();
    for (int i = 0; i < 1000 && !killed; ++i) site.advance(10);
    ASSERT_TRUE(killed);
    ASSERT_TRUE(onAtKill);
    ASSERT_FALSE(reportedAtKill);
    t.restart([&] { site.st.loop().scheduleIn(700, [&] { validator.insert(100); }); });
    site.advance(15000);
    const std::string log = t.errorLog();
    EXPECT_EQ(validator.amountStacked(), 100) << log;
    const std::string owed = "not credited: K1 100元";
    ASSERT_NE(log.find(owed), std::string::npos) << log;
    EXPECT_EQ(log.find(owed, log.find(owed) + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("without a note"), std::string::npos) << log;
    EXPECT_FALSE(validator.enabled()) << "the validator is switched off after the start";
}

// A stop asked while the changer's coin is being credited (its message's wait): the stop switches
// the acceptors off and ends the payment with money still due. The coin's credit, ending after
// that, does not switch the note validator on again, so the station never ends its program with
// the validator taking notes for no payment.
TEST(NoteGateStory, ACoinCreditedDuringAStopLeavesTheValidatorOff) {
    NoteSite t{{.serialAcceptors = false, .changer = true}};
    auto& site = t.site;
    sim::IctValidator validator{t.line()};
    t.startPay("P1", 300);
    site.advance(1500);
    ASSERT_TRUE(validator.enabled());
    bool onAfterStop = false;
    // The stop comes as the coin's message is out, in the credit's wait that follows it.
    site.server.onMessage([&](const std::string& m) {
        if (!m.starts_with("AddInsertCoinLog?P1?50?")) return;
        site.st.loop().scheduleIn(100, [&] {
            validator.onEnabled([&](bool on) { onAfterStop = onAfterStop || on; });
            site.station().Form_Unload();
        });
    });
    ASSERT_TRUE(site.changer->insert(2));
    for (int i = 0; i < 100 && !site.st.platform.kiosk().quitRequested(); ++i) site.advance(100);
    EXPECT_TRUE(site.st.platform.kiosk().quitRequested());
    EXPECT_FALSE(onAfterStop) << t.errorLog();
    EXPECT_FALSE(validator.enabled()) << t.errorLog();
}

// The station is killed with a payment paid in full and not settled: the start settles it
// and takes nothing back, but the validator was left on. A note fed during the start-up is the
// driver's of that payment, written down as owed under it.
TEST(NoteGateStory, ANoteFedDuringTheStartUpAfterAPaidPaymentIsOwedUnderIt) {
    NoteSite t;
    auto& site = t.site;
    t.startPay("F1", 40);
    site.advance(1500);
    site.coin50->insert(1);
    // Killed as the payment's report goes out, its change still to pay.
    for (int i = 0; i < 500 && site.sent("PayInfo?").empty(); ++i) site.advance(10);
    ASSERT_FALSE(site.cash().Timer2().enabled());
    t.killAndRestart([&] { t.line().send(Byte(0x40), 300); });
    t.line().send(Byte(0x10), 100);
    site.advance(3000);
    const std::string log = t.errorLog();
    EXPECT_NE(log.find("not credited: F1 100元"), std::string::npos) << log;
    EXPECT_EQ(t.notesCredited("F1", 100), 1) << log;
}

// Killed with a credit-card sale out beside the payment's cash: the start takes the payment back,
// and it waits for the sale with the gate closed. A driver's note meets the closed gate and the
// validator hands it back. Its escrow report, still waiting at the gate when the sale is given up
// and the gate opens, answers nothing: the next driver's note is that driver's payment's, and
// never stacked as the handed-back note of the payment before.
TEST(NoteGateStory, ANoteHandedBackAtTheClosedGateIsNoMoneyOfTheNextPayment) {
    NoteAndCardSite t;
    auto& site = t.site;
    auto& validator = t.validator;
    t.startPay("W1", 100);
    site.advance(1500);
    site.coin50->insert(1);
    site.advance(1000);
    site.station().ui().frm_Touch().Command_CCC_Click();
    site.advance(500);
    ASSERT_EQ(t.terminal.requested(), std::vector<int64_t>{50});
    t.killAndRestart();
    site.advance(10000);  // the validator's commands wait after the start, then its "on"
    ASSERT_TRUE(validator.enabled());
    ASSERT_EQ(site.label("Lab_ID").tag(), "W1");
    ASSERT_TRUE(validator.insert(100));
    site.advance(8000);
    ASSERT_EQ(validator.notesReturned(), 1) << "the note went back at the closed gate";
    // The terminal's wait is over: the sale is given up and the countdown shows W1 again.
    for (int i = 0; i < 900 && site.label("Lab_InPut").caption() != "W1"; ++i) site.advance(100);
    ASSERT_EQ(site.label("Lab_InPut").caption(), "W1");
    ASSERT_EQ(site.coin50->insert(1), 1);
    site.advance(3000);  // the coin's message and its wait
    site.settle();
    ASSERT_FALSE(site.sent("PayInfo?W1?100?").empty()) << t.errorLog();
    t.startPay("W2", 300);
    site.advance(1500);
    ASSERT_TRUE(validator.insert(100));
    site.advance(3000);
    const std::string log = t.errorLog();
    EXPECT_EQ(validator.amountStacked(), 100);
    EXPECT_EQ(t.notesCredited("W2", 100), 1) << log;
    EXPECT_EQ(t.notesCredited("W1", 100), 0) << log;
    EXPECT_EQ(site.label("Lab_Pay").caption(), "100");
    EXPECT_EQ(log.find("not credited"), std::string::npos) << log;
}

// A driver feeds a note before the fee's first second, then picks the credit card and never taps
// it: the gate stays closed, the escrow report waits unanswered and the validator hands the note
// back. The car park opens the next payment while that report is a few seconds old: the validator
// may or may not still hold the note, so no 02 goes until it surely has handed it back, and the
// next payment's "on" takes no note. That driver's note is then that payment's, credited once;
// a kill after its stacked report writes no second note down at the restart.
TEST(NoteGateStory, ANoteHandedBackWhileItsReportWaitsIsNoAcceptOfTheNextOn) {
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "killed after the stacked report" : "no kill");
        NoteAndCardSite t;
        auto& site = t.site;
        auto& validator = t.validator;
        t.startPay("V1", 250);
        site.advance(300);  // the "on"
        ASSERT_TRUE(validator.enabled());
        ASSERT_TRUE(validator.insert(100));
        site.advance(100);
        site.station().ui().frm_Touch().Command_CCC_Click();
        site.advance(5500);
        ASSERT_EQ(validator.notesReturned(), 1) << "the note went back at the closed gate";
        ASSERT_EQ(site.label("Lab_InPut").caption(), "") << "the gate stayed closed";
        site.advance(1500);
        // Some 7 s after the escrow report.
        t.startPay("V2", 300);
        site.advance(6000);
        ASSERT_EQ(site.label("Lab_InPut").caption(), "V2");
        ASSERT_TRUE(validator.insert(100));
        site.advance(1000);
        ASSERT_EQ(validator.amountStacked(), 100);
        if (kill) t.killAndRestart();
        site.advance(3000);
        const std::string log = t.errorLog();
        EXPECT_EQ(t.notesCredited("V2", 100), 1) << log;
        EXPECT_EQ(t.notesCredited("V1", 100), 0) << log;
        EXPECT_EQ(log.find("not credited"), std::string::npos) << log;
    }
}

// A note's escrow report comes while the credit of the note before it waits (a changer coin
// credited in that wait), so it is read and not yet answered; the coin's credit ends with the
// validator's "on", whose 02 accepts the note. The station is killed before the stacked report:
// the note is on disk from that 02, and the restart credits it to the payment it takes back.
TEST(NoteGateStory, ANoteAcceptedByAnOnWhileTheCreditBeforeItWaitsSurvivesAKill) {
    NoteSite t{{.serialAcceptors = false, .changer = true}};
    auto& site = t.site;
    t.startPay("Q1", 300);
    site.advance(1500);
    t.line().send(Byte(0x40));
    site.advance(50);
    ASSERT_EQ(t.line().writes().back(), Byte(0x02));
    // The first note is stacked as the driver's coin drops; the next note reaches escrow in the
    // coin's credit, nested in the first note's. The station dies as the first byte it writes
    // after that goes out.
    bool escrowSent = false, dead = false;
    site.server.onMessage([&](const std::string& m) {
        if (!m.starts_with("AddInsertCoinLog?Q1?50?")) return;
        site.st.loop().scheduleIn(100, [&] {
            t.line().send(Byte(0x40));
            escrowSent = true;
        });
    });
    t.line().onWrite([&](const std::string& bytes) {
        if (!escrowSent || dead) return;
        EXPECT_EQ(bytes, Byte(0x02));
        t.die();
        dead = true;
    });
    ASSERT_TRUE(site.changer->insert(2));
    site.advance(180);
    t.line().send(Byte(0x10));
    for (int i = 0; i < 300 && !dead; ++i) site.advance(10);
    ASSERT_TRUE(dead);
    t.restart();
    site.advance(3000);
    const std::string log = t.errorLog();
    EXPECT_EQ(t.notesCredited("Q1", 100), 2) << log;
    EXPECT_EQ(site.label("Lab_Pay").caption(), "250") << log;
    EXPECT_EQ(log.find("not credited"), std::string::npos) << log;
}

// The validator's on and off commands begin with the 02 that accepts a note, so they wait while
// the station cannot know whether a note is in escrow: after a start that took a payment back,
// for a note no payment was open to take, for a note whose escrow report went unanswered. The
// waits hold one command between them: whatever is asked meanwhile, nothing reaches the
// validator until every wait has ended, and then the last command asked goes.
// - The start's hold: the payment taken back asks its "on", then coins pay its rest and its
//   completion asks the "off": the "off" goes when the hold ends, never the "on".
// - The "off" waits for a note fed while no payment was open; a payment opens meanwhile, its
//   "on" ends that wait, and the note's report, some seconds old, holds the "on" until the note
//   is surely back: then the "on" goes.
TEST(NoteGateStory, TheWaitsHoldOneCommandAndTheLastAskedGoesWhenAllHaveEnded) {
    struct Written {
        int64_t atMs;
        std::string bytes;
    };
    struct Case {
        const char* story;
        // Plays the story; returns when every wait has ended (monotonic ms).
        std::function<int64_t(NoteSite&, std::vector<Written>&)> play;
        char last;  // the command byte that goes: 3E on, 5E off
    };
    const auto record = [](NoteSite& t, std::vector<Written>& w) {
        w.clear();
        t.line().onWrite([&t, &w](const std::string& b) {
            w.push_back({t.site.st.loop().monotonicMs(), b});
        });
    };
    const Case cases[] = {
        {"the start's hold, the payment taken back paid in it",
         [&](NoteSite& t, std::vector<Written>& w) {
             auto& site = t.site;
             t.startPay("H1", 300);
             site.advance(1500);
             site.coin50->insert(1);
             site.advance(1000);
             t.die();
             int64_t started = 0;
             t.restart([&] {
                 record(t, w);
                 started = site.st.loop().monotonicMs();
             });
             EXPECT_EQ(site.label("Lab_ID").caption(), "H1") << "taken back";
             site.coin50->insert(5);
             for (int i = 0; i < 60 && site.sent("PayInfo?H1?").empty(); ++i) site.advance(100);
             EXPECT_EQ(site.sent("PayInfo?H1?").size(), 1u);
             EXPECT_LT(site.st.loop().monotonicMs(), started + 10000) << "paid after the hold";
             return started + 10000;
         },
         '\x5E'},
        {"the off's wait, then a payment's on held by the escrow wait",
         [&](NoteSite& t, std::vector<Written>& w) {
             auto& site = t.site;
             site.advance(3000);
             record(t, w);
             const int64_t report = site.st.loop().monotonicMs();
             t.line().send(Byte(0x40));  // a note fed while no payment is open
             site.advance(5000);
             t.startPay("E1", 300);
             return report + 10000;
         },
         '\x3E'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        NoteSite t;
        std::vector<Written> w;
        const int64_t waitsEnd = c.play(t, w);
        t.site.advance(std::max<int64_t>(0, waitsEnd - t.site.st.loop().monotonicMs()) + 1500);
        std::string before, after;
        for (const Written& x : w) (x.atMs < waitsEnd ? before : after) += x.bytes;
        EXPECT_EQ(before, "") << "written while a wait was on";
        EXPECT_TRUE(after.starts_with('\x02')) << BytesToHex(after);
        // The command bytes that went once the waits had ended (their 02 bytes aside).
        std::string commands = after;
        std::erase(commands, '\x02');
        EXPECT_FALSE(commands.empty()) << "the last command asked never went";
        EXPECT_EQ(commands, std::string(commands.size(), c.last)) << BytesToHex(after);
        EXPECT_EQ(t.notesCredited("E1", 100), 0) << "the note of no payment taken";
    }
}

// A note fed while the link to the car park is down: its message waits for the link; in that wait
// a coin comes, its completion pays the change, and the next fee opens, leaving the note's payment
// for it. The note's message reaches the car park or is written down as not sent, once: also when
// the station is killed before the note's wait ends, and the new start has only the next fee's
// journal.
TEST(NoteGateStory, ANoteWhoseMessageWaitsForTheLinkAsTheNextFeeOpensIsWrittenDownOnce) {
    for (const bool kill : {true, false}) {
        SCOPED_TRACE(kill ? "killed in the note's wait" : "not killed");
        NoteSite t;
        auto& site = t.site;
        sim::IctValidator validator{t.line()};
        t.startPay("L1", 70);
        site.advance(1500);
        site.st.platform.net().setUnreachable("127.0.0.1", true);
        site.station().server().Winsock1().close();
        bool nextFee = false, noteWaiting = false;
        std::function<void()> look = [&] {
            if (site.label("Lab_Pay").caption() != "100") {
                site.st.loop().scheduleIn(10, look);
                return;
            }
            site.coin10->insert(1);
            auto changeWrittenDown = [&] {
                return t.errorLog().find("not sent, link down: AddCoinLog?40?L1?") !=
                       std::string::npos;
            };
            for (int i = 0; i < 100 && !changeWrittenDown(); ++i) site.station().Delay(0.1);
            noteWaiting = t.notesCredited("L1", 100) == 0 &&
                          t.errorLog().find("AddPaperCoin?L1?") == std::string::npos;
            t.startPay("L2", 100);
            nextFee = true;
            if (kill) t.die();
        };
        site.st.loop().scheduleIn(10, look);
        ASSERT_TRUE(validator.insert(100));
        site.advance(3000);
        ASSERT_TRUE(nextFee);
        ASSERT_TRUE(noteWaiting);
        if (kill) {
            t.restart();
        } else {
            site.st.platform.net().setUnreachable("127.0.0.1", false);
            site.connect();
        }
        site.advance(5000);
        const std::string log = t.errorLog();
        int notSent = 0;
        for (const auto& line : SplitLines(log))
            if (line.find("not sent") != std::string::npos &&
                line.find("AddPaperCoin?L1?100?") != std::string::npos)
                ++notSent;
        EXPECT_EQ(t.notesCredited("L1", 100) + notSent, 1) << log;
    }
}

}  // namespace
}  // namespace ps::test
