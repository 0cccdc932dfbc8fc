// Enter's two closing branches: the submit of the operator's space-adjust mode, and the cash
// finish that closes the intake and hands the payment to the report.
#include "ui/cash_finish.h"

#include <gtest/gtest.h>

#include "cash/cash.h"
#include "core/error_log.h"
#include "easycard/easycard.h"
#include "ipass/ipass.h"
#include "server/server_link.h"
#include "sim/car_park_server.h"
#include "station/station.h"
#include "support/acceptor_log.h"
#include "support/station_fixture.h"
#include "ui/customer_interface.h"

namespace ps::test {
namespace {

// Space-adjust mode is read from Lab_Title. Its end is checked by Lab_Title showing frmMain's
// caption again.
constexpr const char* kCaption = "澄朔岳停車場  收費程式";

class SpaceAdjustSubmit : public ::testing::Test {
  protected:
    // Port 3515 listens before the station is pointed at 127.0.0.1. Label57 to Label59 seed the
    // free count and the two used counts, and only the used counts, 3 and 5, go into the message.
    void SetUp() override {
        server.listen(3515);
        st->CreateWorkingFolders();
        st->settings().gServerIP = "127.0.0.1";
        Screen& s = st->screen();
        s["frmMain"].setCaption(kCaption);
        s["Lab_Title"].setCaption(std::string(kSpaceAdjustTitle));
        s["Label57"].setCaption("12");
        s["Label58"].setCaption("3");
        s["Label59"].setCaption("5");
    }
    // 100 ms of virtual time lets the reconnect and the send finish before the server is
    // inspected.
    bool enter() {
        const bool handled = st->ui().SpaceAdjustSubmit();
        st.loop().advance(100);
        return handled;
    }

    SimStation st;
    sim::CarParkServer server{st.platform};
};

TEST_F(SpaceAdjustSubmit, SendsTheTwoCountsAndLeavesTheMode) {
    // The link is down at first: one reconnect, then the counts go out.
    EXPECT_TRUE(enter());
    EXPECT_EQ(server.messages(), std::vector<std::string>{"PayChangeCarSpace?3?5?OK"});
    EXPECT_EQ(st->screen()["Lab_Title"].caption(), kCaption);
}

TEST_F(SpaceAdjustSubmit, WithTheServerUnreachableNothingIsSentTheModeEndsAndTheLossIsLogged) {
    // The connect fails, yet the mode still ends and the unsent message is found in the day's
    // error log by its text.
    st.platform.net().setUnreachable("127.0.0.1", true);
    EXPECT_TRUE(enter());
    EXPECT_TRUE(server.messages().empty());
    EXPECT_EQ(st->screen()["Lab_Title"].caption(), kCaption);
    EXPECT_NE(ReadBig5(ErrorLogPath(st->home(), st.loop().now()))
                  .find("SpaceAdjustSubmit PayChangeCarSpace?3?5?OK not sent"),
              std::string::npos);
}

// Outside the mode the submit returns false, so Enter is handled elsewhere, and no connection is
// even tried.
TEST_F(SpaceAdjustSubmit, OutsideTheModeEnterGoesOn) {
    st->screen()["Lab_Title"].setCaption(kCaption);
    EXPECT_FALSE(enter());
    EXPECT_TRUE(server.messages().empty());
    EXPECT_EQ(server.connectionCount(), 0);
}

class CashFinish : public ::testing::Test {
  protected:
    // Mid-payment: paying in an open session, no coin hold-off, 7 of 60 coin seconds left, three
    // timers at 500 ms and pictures 1 and 2 showing.
    void SetUp() override {
        State& state = st->state();
        state.gIsPaying = true;
        state.gPaySession = true;
        state.gCoinHoldOff = 0;
        state.gCoinTimeLeft = 7;
        st->settings().gCoinTime = 60;
        st->cash().mCoinStop = false;
        for (Timer* t :
             {&st->ipass().Timer18(), &st->easyCard().Timer_SearchEM(), &st->cash().Timer2()}) {
            t->setInterval(500);
            t->setEnabled(true);
        }
        st->cash().Timer13().setInterval(2000);
        Screen& s = st->screen();
        s["frm_Touch"].setVisible(true);
        s["frm_Touch.Picture1"].setVisible(true);
        s["frm_Touch.Picture2"].setVisible(true);
        s["frm_Touch.Picture_CCC"].setVisible(false);
        s["frm_Touch.Picture3"].setVisible(false);
        s["frm_Touch.Label_StartIPassMsg"].setCaption("請投幣");
    }
    // Nothing of the open payment was touched.
    void expectUntouched() {
        EXPECT_FALSE(st->cash().mCoinStop);
        EXPECT_TRUE(st->cash().Timer2().enabled());
        EXPECT_EQ(st->state().gCoinTimeLeft, 7);
        EXPECT_TRUE(st->screen()["frm_Touch.Picture1"].visible());
    }

    SimStation st;
};

TEST_F(CashFinish, ClosesTheIntakeStopsTheCountdownAndShowsTheCodeEntry) {
    // With MSComm15 open the finish also starts Timer13; the next test, without it, sees Timer13
    // stay off.
    st.platform.serial().plug(15);
    st->cash().MSComm15().setCommPort(15);
    ASSERT_TRUE(st->cash().MSComm15().open());

    EXPECT_TRUE(st->ui().CashFinish());

    EXPECT_TRUE(st->cash().mCoinStop);
    EXPECT_FALSE(st->ipass().Timer18().enabled());
    EXPECT_FALSE(st->easyCard().Timer_SearchEM().enabled());
    EXPECT_FALSE(st->cash().Timer2().enabled());
    EXPECT_TRUE(st->cash().Timer13().enabled());
    // The countdown restarts at gCoinTime, 60, rather than staying at the 7 seconds left.
    EXPECT_EQ(st->state().gCoinTimeLeft, 60);
    Screen& s = st->screen();
    EXPECT_FALSE(s["frm_Touch.Picture1"].visible());
    EXPECT_FALSE(s["frm_Touch.Picture2"].visible());
    EXPECT_TRUE(s["frm_Touch.Picture3"].visible());
    // With gEnTouchForm at its default the touch form itself hides.
    EXPECT_FALSE(s["frm_Touch"].visible());
    EXPECT_EQ(s["frm_Touch.Label_StartIPassMsg"].caption(), "使用多元支付繳款  省時又方便");
    // The flags that belong to the payment stay for the report and the return to idle.
    EXPECT_TRUE(st->state().gIsPaying);
}

TEST_F(CashFinish, TheTouchScreenStaysWhenConfiguredAndAMetalKeypadKeepsItsPrompt) {
    // gEnTouchForm 1 keeps the form, and a nonzero gMetalCom keeps the prompt, though Picture3 is
    // still shown.
    st->settings().gEnTouchForm = 1;
    st->settings().gMetalCom = 3;
    EXPECT_TRUE(st->ui().CashFinish());
    Screen& s = st->screen();
    EXPECT_TRUE(s["frm_Touch"].visible());
    EXPECT_TRUE(s["frm_Touch.Picture3"].visible());
    EXPECT_EQ(s["frm_Touch.Label_StartIPassMsg"].caption(), "請投幣");
    // Without the integrated coin acceptor there is no power line to switch off.
    EXPECT_FALSE(st->cash().Timer13().enabled());
}

TEST_F(CashFinish, EnterRightAfterACoinOrAfterTheReportDoesNothing) {
    // A nonzero gCoinHoldOff makes Enter swallowed but ignored.
    st->state().gCoinHoldOff = 2;
    EXPECT_TRUE(st->ui().CashFinish());
    expectUntouched();

    st->state().gCoinHoldOff = 0;
    st->state().gPaySession = false;  // the report went out
    // Still true: while gIsPaying holds, Enter is consumed rather than passed on.
    EXPECT_TRUE(st->ui().CashFinish());
    expectUntouched();
}

TEST_F(CashFinish, WithoutAPaymentEnterGoesOn) {
    st->state().gIsPaying = false;
    // With gIsPaying false the call returns false, so Enter goes on elsewhere.
    EXPECT_FALSE(st->ui().CashFinish());
    expectUntouched();
}

// On a site with its acceptors and the car park: every fitted acceptor is told "92" before the
// report goes, the note validator before the changer or NRI validator, and the payment is
// reported.
TEST(CashFinishOnASite, SwitchesEveryAcceptorOffThenReportsThePayment) {
    // Each row is a fit and the exact sequence the acceptor log must show. told() is compared
    // whole, so order and repeats count, as in the last row, where COM1 and the changer appear
    // twice.
    const AcceptorOrder rows[] = {
        {{"changer and single-byte validator", true}, {kNotesAccept, kNotesInhibit, kChangerOff}},
        {{"changer and framed validator", true, false, true}, {kFramedNotesOff, kChangerOff}},
        {{"NRI and single-byte validator"}, {kNotesAccept, kNotesInhibit, "NRI off"}},
        {{"NRI and framed validator", false, false, true}, {kFramedNotesOff, "NRI off"}},
        {{"coin acceptors, changer and single-byte validator", true, true},
         {"COM1 92", kChangerOff, "COM2 92", "COM3 92", kNotesAccept, kNotesInhibit, "COM1 92",
          kChangerOff}},
    };
    for (const AcceptorOrder& r : rows) {
        SCOPED_TRACE(r.fit.name);
        PaymentOnFit p(r.fit, "F1");
        // A site whose payment for code F1 still wants money, checked before Enter.
        ASSERT_TRUE(p.site.cash().WantsMoneyTaken());
        EXPECT_TRUE(p.site.st->ui().CashFinish());
        // Every switch-off is already recorded when CashFinish returns, before any time passes.
        EXPECT_EQ(p.log->told(), r.told);
        // 100 ms later exactly one PayInfo has reached the server, and it is for F1.
        p.site.advance(100);
        const auto reports = p.site.sent("PayInfo?");
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_TRUE(reports[0].starts_with("PayInfo?F1?")) << reports[0];
    }
}

}  // namespace
}  // namespace ps::test
