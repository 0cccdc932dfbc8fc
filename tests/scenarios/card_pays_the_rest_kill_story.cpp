// Story: a driver puts a 100 note in the validator for a fee of 120 on a station with the CF7000
// changer, then pays the rest by credit card. The approval is reported at once, and the
// completion comes after it. The station is killed
// as that report reaches the car park: its journal already holds nothing of the payment. While it
// is down the next driver feeds a note or drops a coin, and the station starts again on what its
// disk held.
//
// The acceptors were switched off before the report, so the dead station left none on: the note
// validator holds nothing in escrow that the start's own commands would accept unheard, and the
// changer credits no coin to a payment no one opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/text_file.h"
#include "ipass/ipass.h"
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

struct ChangerNotesAndCard : CashSite {
    ChangerNotesAndCard()
        : CashSite(CashSiteOptions{
              .extraIni = "OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=1\nCCCom=6\n",
              .extraPorts = {8, 6},
              .serialAcceptors = false,
              .changer = true}) {
        changer->setTube(1, 20);
    }
    sim::IctValidator notes{line(8)};
    sim::CreditCardTerminal terminal{*st.platform.serial().device(6)};
    TempDir disk;
    std::filesystem::path image = disk.path() / "image";

    // Killed with the credit-card sale out, down for a while, started again on what the disk held.
    void killWithTheSaleOut(int64_t downMs) {
        CopyDiskImage(station().home(), image);
        CutOffKilled(st);
        advance(downMs);
        RestartOnImage(st, image);
    }
};

struct MoneyWhileDown {
    const char* what;
    bool note;  // a 100 note fed, else a 10-dollar coin dropped in the changer
};

class CardPaysTheRestKill : public ::testing::TestWithParam<MoneyWhileDown> {};

TEST_P(CardPaysTheRestKill, LeavesNoAcceptorOnForTheNextStart) {
    ChangerNotesAndCard site;
    site.startPay("StartPay?K7?30?停車費?120?0?1?0?0?t");
    site.advance(1500);
    ASSERT_TRUE(site.notes.insert(100));
    site.advance(3000);
    ASSERT_EQ(site.label("Lab_NeedPay").caption(), "20");

    // Killed the moment the card's report reaches the car park.
    bool killed = false, notesOn = true, changerOn = true;
    site.server.onMessage([&](const std::string& m) {
        if (killed || !m.starts_with("PayInfoCCC?K7?")) return;
        killed = true;
        notesOn = site.notes.enabled();
        changerOn = site.changer->accepting();
        CopyDiskImage(site.station().home(), site.image);
        site.st.platform.net().setUnreachable("127.0.0.1", true);
        site.station().server().Winsock1().close();
    });
    site.terminal.setApproving(true, 500);
    site.station().ui().frm_Touch().Command_CCC_Click();
    for (int i = 0; i < 500 && !killed; ++i) site.advance(10);
    ASSERT_TRUE(killed);
    EXPECT_FALSE(notesOn) << "the note validator was still on as the report went";
    EXPECT_FALSE(changerOn) << "the changer was still on as the report went";

    // Down: whatever the dead station left on takes the next driver's money.
    site.st.platform.serial().cutOpenPorts();
    const bool taken = GetParam().note ? site.notes.insert(100) : site.changer->insert(1);
    site.advance(600);
    RestartOnImage(site.st, site.image);
    site.connect();
    site.advance(20000);

    const std::string log = ReadBig5(ErrorLogPath(site.image, site.st.loop().now()));
    EXPECT_FALSE(taken) << "a device the dead station left on took the money";
    EXPECT_EQ(site.notes.amountStacked(), 100) << log;
    EXPECT_EQ(log.find("without a note"), std::string::npos) << log;
    EXPECT_EQ(log.find("no payment open"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Story, CardPaysTheRestKill,
                         ::testing::Values(MoneyWhileDown{"note", true},
                                           MoneyWhileDown{"coin", false}),
                         [](const auto& info) { return std::string(info.param.what); });

// The same with Taiwan Pay for the rest: the note validator is off before the report goes.
TEST(CardPaysTheRestKill, TaiwanPayForTheRestSwitchesTheNoteValidatorOffBeforeItsReport) {
    CashSite site({.extraIni = "OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=1\nQRCode_Com=20\n"
                               "StationID=S01\nTWPayIP=twpay-host\n",
                   .extraPorts = {8, 20},
                   .serialAcceptors = false,
                   .changer = true});
    sim::IctValidator notes{site.line(8)};
    sim::TaiwanPayHost host{site.st.platform};
    host.listen();
    site.station().settings().gMachineID = 2;
    sim::SimDeviceLine scannerLine{site.line(20)};
    sim::QrScanner scanner{scannerLine};
    site.startPay("StartPay?K9?30?停車費?120?0?1?0?0?t");
    site.advance(1500);
    ASSERT_TRUE(notes.insert(100));
    site.advance(3000);
    ASSERT_EQ(site.label("Lab_NeedPay").caption(), "20");
    bool reported = false, notesOn = true;
    site.server.onMessage([&](const std::string& m) {
        if (reported || !m.starts_with("PayInfoIPass?K9?")) return;
        reported = true;
        notesOn = notes.enabled();
    });
    scanner.scan("ABC123");
    site.advance(10000);
    ASSERT_TRUE(reported);
    EXPECT_FALSE(notesOn) << "the note validator was still on as the report went";
}

// A 100 note for a fee of 120, then the credit card for the 20 left; the station is killed with
// the sale out, and the terminal charges the card while it is down (its result reaches nobody).
// The new start takes the payment back and writes the sale down as uncertain. Once the terminal
// would have given it up, the driver asks the card again and it is approved: the payment is
// reported with the second sale, and the 20 the first would leave owed, had it been charged, is
// written down under the payment.
TEST(CardPaysTheRestKill, ASecondSaleAfterTheOneLeftWasGivenUpWritesDownTheChangeItWouldLeaveOwed) {
    ChangerNotesAndCard site;
    site.startPay("StartPay?K8?30?停車費?120?0?1?0?0?t");
    site.advance(1500);
    ASSERT_TRUE(site.notes.insert(100));
    site.advance(3000);
    site.terminal.setApproving(false);
    site.station().ui().frm_Touch().Command_CCC_Click();
    site.advance(500);
    site.killWithTheSaleOut(1000);
    site.connect();
    site.advance(1000);
    ASSERT_EQ(site.label("Lab_ID").caption(), "K8");

    for (int i = 0; i < 1000 && site.station().ipass().CreditSaleOutFor("K8"); ++i)
        site.advance(100);
    ASSERT_FALSE(site.station().ipass().CreditSaleOutFor("K8"));
    ASSERT_EQ(site.label("Lab_ID").caption(), "K8");
    site.terminal.setApproving(true, 500);
    site.station().ui().frm_Touch().Command_CCC_Click();
    site.advance(20000);

    const std::string log = ReadBig5(ErrorLogPath(site.image, site.st.loop().now()));
    ASSERT_FALSE(site.sent("PayInfoCCC?K8?").empty()) << log;
    const std::string owed =
        "uncertain: change owed if the credit card sale was charged for payment K8 (pay code K8), "
        "amount 20";
    ASSERT_NE(log.find(owed), std::string::npos) << log;
    EXPECT_EQ(log.find(owed, log.find(owed) + 1), std::string::npos) << log;
}

// A 100 note and a 10 coin for a fee of 120, the credit card asked for the 10 left; the station is
// killed with the sale out, and a 10 coin dropped as it starts again pays the fee. The new start
// takes the payment back paid in full: its completion waits for the sale the dead station left.
// The operator asks a stop then: every acceptor goes off, the note validator too, and a note the
// next driver feeds is handed straight back, never taken in escrow for a payment that is ending.
TEST(CardPaysTheRestKill, AStopWhileTheCompletionWaitsSwitchesTheNoteValidatorOff) {
    ChangerNotesAndCard site;
    site.startPay("StartPay?K6?30?停車費?120?0?1?0?0?t");
    site.advance(1500);
    ASSERT_TRUE(site.notes.insert(100));
    site.advance(3000);
    ASSERT_TRUE(site.changer->insert(1));
    site.advance(2000);
    ASSERT_EQ(site.label("Lab_NeedPay").caption(), "10");
    site.terminal.setApproving(false);
    site.station().ui().frm_Touch().Command_CCC_Click();
    site.advance(500);
    site.killWithTheSaleOut(500);
    ASSERT_TRUE(site.changer->insert(1)) << "the dead station left the changer on";
    site.connect();
    site.advance(12000);
    ASSERT_EQ(site.label("Lab_ID").caption(), "K6");
    ASSERT_EQ(site.label("Lab_NeedPay").caption(), "0");

    site.station().state().gQuitProgram = true;
    site.advance(1500);
    EXPECT_FALSE(site.notes.insert(100)) << "a note was taken while the payment was ending";
    // Off until the program ends, whatever the countdown still running beside the completion does.
    int onAt = -1;
    for (int ms = 1500; ms < 30000 && onAt < 0; ms += 100) {
        if (site.notes.enabled()) onAt = ms;
        site.advance(100);
    }
    EXPECT_EQ(onAt, -1) << "the note validator was on " << onAt << " ms after the stop was asked";
    site.advance(30000);
    EXPECT_EQ(site.notes.amountStacked(), 100);
    const std::string log = ReadBig5(ErrorLogPath(site.image, site.st.loop().now()));
    EXPECT_EQ(log.find("note accepted before"), std::string::npos) << log;
}

}  // namespace
}  // namespace ps::test
