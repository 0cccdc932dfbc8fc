// The payment countdown Timer2 and the operator's hardware test Timer_CheckCoinHD, both ticking
// once a second.
#include "cash/cash.h"
#include "cash/note_validator.h"
#include "core/conversions.h"
#include "easycard/easycard.h"
#include "ipass/ipass.h"
#include "printing/printing.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "station/station.h"

namespace ps {

void Cash::Timer2_Timer() {
    Station& s = station();
    auto& st = s.state();
    const auto& set = s.settings();
    auto& screen = s.screen();

    screen["Label9"].setCaption(std::to_string(st.gCoinTimeLeft));
    // While the iPass reader holds a deduct or autoload, or the credit-card terminal a sale for
    // this payment, the payment stays open for its answer.
    const std::string& id = screen["Lab_ID"].caption();
    if (s.ipass().CardTransactionInFlight() || s.ipass().CreditSaleOutFor(id)) return;
    if (id != screen["Lab_InPut"].caption() && id.find_first_not_of(' ') != std::string::npos) {
        screen["Lab_InPut"].setCaption(id);
        // The note validator's gate opens with it: a note that waited in escrow is answered now.
        noteValidator().GateMayHaveOpened();
    }
    // A long wait wakes the note validator again, twice at most.
    const int elapsed = set.gCoinTime - st.gCoinTimeLeft;
    if (elapsed == 27 && st.gCoinTimeLeft > 3) SendCom3(kAcceptOn);
    if (elapsed == 55 && st.gCoinTimeLeft >= 5) SendCom3(kAcceptOn);

    if (st.gCoinTimeLeft <= 0) {
        // While the EasyCard reader works on the card (a read, the blacklist wait, a deduct) the
        // card may yet be debited: the time-out waits for the exchange, a tick at a time, so the
        // payment is not reported as cash while its card report is still to come.
        if (s.easyCard().CardExchangeInFlight()) return;
        // A note the validator holds in escrow is being stacked into this payment: the time-out
        // waits for it the same way, so the note is credited rather than left to a closed payment.
        if (noteValidator().NoteInEscrow()) return;
        // A Taiwan Pay order out with the host may yet be paid: its result is booked for this
        // payment, so the time-out waits for it until the order is answered or given up.
        if (s.server().TWPayOrderOutFor(id)) return;
        if (EndPaymentAsCountdownEnds()) return;
        screen["frm_Touch.Picture2"].setVisible(false);
        screen["frm_Touch.Picture_CCC"].setVisible(false);
    }
    --st.gCoinTimeLeft;
}

void Cash::StartHardwareTest() {
    Station& s = station();
    auto& screen = s.screen();
    s.printing().PrintSignin();
    const std::string shownBefore = screen["Lab_ID"].tag();
    // Money sent before the test began is the screen's it was sent under, never the test's: coins
    // on their way as the last payment's "off" went out are that payment's late coins, owed back
    // under its code. Their reports are waited for and handled before the test's screen and "on"
    // take the lines.
    WaitForMoneyOnItsWayAfterOff();
    HandleMoneyOnItsWay();
    // A fee took the screen in that wait: the money is its driver's, and the test is not begun.
    if (PaymentOpenOnScreen() && screen["Lab_ID"].tag() != shownBefore) {
        s.AddList3Debug(" -1 hardware test not begun: a fee came as it started");
        return;
    }
    mCoinStop = false;
    s.state().gCheckCoinHDCount = 20;
    screen["Lab_Title"].setCaption("硬體測試模式 20");
    screen["Lab_InPut"].setCaption("");
    screen["Lab_OBO_Input"].setCaption("");
    // The test runs before its acceptors are switched on: the note validator's "on" waits 0.2 s
    // between its two bytes, and the idle "off" of every second, held back only while the test
    // runs, would otherwise go out in that wait and leave the validator off for the whole test.
    Timer_CheckCoinHD().setEnabled(true);
    StartCheckCoinHD();
}

void Cash::WaitForMoneyOnItsWayAfterOff() {
    // A device told off a moment ago after being on reports what it had on its way within
    // kCoinsOnTheirWayMs of that off, as a stop and a return to idle wait for it.
    std::optional<int64_t> offAt;
    for (const auto& [port, w] : mLateCoinWindows)
        if (!w.on && w.onBeforeOff && w.offAtMs)
            offAt = std::max(offAt.value_or(*w.offAtMs), *w.offAtMs);
    const int64_t left = offAt ? *offAt + kCoinsOnTheirWayMs - station().loop().monotonicMs() : 0;
    if (left > 0) station().Delay(static_cast<double>(left) / 1000.0);
}

void Cash::Timer_CheckCoinHD_Timer() {
    Station& s = station();
    auto& st = s.state();
    auto& screen = s.screen();
    st.gCheckCoinHDCount = static_cast<int16_t>(st.gCheckCoinHDCount - 1);
    if (st.gCheckCoinHDCount > 0) {
        screen["Lab_Title"].setCaption("硬體測試模式 " + std::to_string(st.gCheckCoinHDCount));
        return;
    }
    HardwareTestEnded();
}

void Cash::LeaveHardwareTestScreen() {
    auto& screen = station().screen();
    Timer_CheckCoinHD().setEnabled(false);
    screen["Lab_Title"].setCaption(screen["frmMain"].caption());
    screen["Label1"].setCaption("應繳費用");
}

void Cash::EndHardwareTestForPayment() {
    Station& s = station();
    // As the test's own end, but for the offs: the payment switches its acceptors on next.
    LeaveHardwareTestScreen();
    s.state().gCheckCoinHDCount = 0;
    s.AddList3Debug(" -1 StartPay hardware test ended by a fee");
}

void Cash::HardwareTestEnded() {
    Station& s = station();
    auto& screen = s.screen();
    // Stopped before the sends, so the "off" is no longer held back as during the test.
    LeaveHardwareTestScreen();
    // The acceptors took money for the test: money they take with no payment on the screen (on
    // its way as the "off" below goes out) is no earlier payment's, the last one paid or the one
    // a stopped station left. The intake closes as at idle, so a coin or token on its way is
    // judged as a late one and written down with its worth under no payment, as on a station
    // that never had one: never credited to an empty code, never sent under a code whose
    // payment is over.
    if (screen["Lab_ID"].caption().find_first_not_of(' ') == std::string::npos) {
        mLastPayId.clear();
        s.reporting().ForgetRecoveredPayment();
        mCoinStop = true;
    }
    SendCom(kAcceptOff);
    SendCom2(kAcceptOff);
    SendCom3(kAcceptOff);
}

}  // namespace ps
