// The end of the start-up for the cash: a payment that a stopped station left taking money is
// taken back on the screen with its acceptors, its countdown going on from where it was (or
// ending at once as a countdown's end does, when its time is up); the coin bytes it had read
// and never handled go through the live path; and a "StartPay" that came during the start-up
// is served.
#include <algorithm>
#include <utility>

#include "cash/cash.h"
#include "cash/cf7000_changer.h"
#include "cash/note_validator.h"
#include "cash/nri_coin_validator.h"
#include "cash/refused_reads.h"
#include "cash/text_report.h"
#include "cash/token_acceptor.h"
#include "core/conversions.h"
#include "core/outside_text.h"
#include "ipass/ipass.h"
#include "reporting/reporting.h"
#include "station/station.h"
#include "ui/customer_interface.h"

namespace ps {

void Cash::StationReady() {
    Station& s = station();
    // Coin reports held while the station started go through from now on, after the payment
    // they belong to is back on the screen.
    mReady = true;
    // Refused reads a stopped station summed and never wrote down.
    s.guard("Timer_RefusedReads", [&] { refusedReads().writeSums(); });
    s.guard("ResumeOpenPayment", [&] { ResumeOpenPayment(); });
    // The NRI validator's coins of the start-up, on disk since its library posted them.
    for (const auto& held : std::exchange(mNriHeld, {}))
        s.guard("WindowProc", [&] { NriCoinPosted(held.first, held.second); });
    // A terminal's result for its sale that came meanwhile is credited to it before anything else.
    s.guard("MSComm_CCC_OnComm", [&] { s.ipass().CreditResultHeldAtStart(); });
    auto held = std::exchange(mStartPaysBeforeReady, {});
    for (const HeldStartPay& h : held)
        s.guard("StartPay", [&] { StartPay(h.fields, h.fromCentralServer); });
}

void Cash::ResumeOpenPayment() {
    Station& s = station();
    Reporting& rep = s.reporting();
    auto& st = s.state();
    const auto& set = s.settings();
    auto& screen = s.screen();
    s.guard("RecoverOpenPayment", [&] { nri().HandOverCoinsLeft(); });
    const auto bytes = rep.TakeRecoveredCoinBytes();
    const OpenPayment* found = rep.ResumablePayment();
    // Its acceptors were on when it stopped: what they took meanwhile is no faulty line's.
    const bool leftOn = found != nullptr;
    // Its acceptors were left on: a note may wait in escrow with its report gone to the stopped
    // station. So they were for a payment it left open that is not taken back (a card request
    // left without its answer, a report under way): the validator is only switched off by a
    // command whose 02 would accept that note.
    if (found || !rep.RecoveredPaymentId().empty()) noteValidator().HoldAcceptsAfterStart();
    int left = 0;
    std::string id;
    if (found) {
        const PaymentSnapshot snap = found->snap;
        const bool money = rep.PaymentHasMoney();
        left = static_cast<int>(std::clamp<int64_t>(set.gCoinTime - rep.resumableAgeSeconds(), 0,
                                                    std::max<int>(set.gCoinTime, 0)));
        if (!money && left <= 0 && bytes.empty()) {
            // Opened and never paid, and its countdown is long over: nothing to take back.
            rep.PaymentEndedWithoutMoney();
            found = nullptr;
        } else {
            id = snap.id;
            screen["Lab_ID"].setCaption(snap.id);
            screen["Lab_ID"].setTag(snap.id);
            st.gPayCode = snap.payCode;
            mLastPayId = snap.payCode;
            // The fee was last asked for its code: a token's hours (one read by the stopped
            // station among them) ask again for that code before the countdown shows it.
            if (!snap.payCode.empty()) st.mLastInput = snap.payCode;
            screen["Lab_Mode"].setCaption(snap.mode);
            screen["Lab_NeedPay2"].setCaption(std::to_string(snap.fee));
            screen["Lab_Pay"].setCaption(std::to_string(snap.paidAll));
            screen["Lab_Pay"].setTag(std::to_string(snap.paidEarlier));
            const int due = snap.paidAll > snap.paidEarlier ? std::max(0, snap.fee - snap.paidAll)
                                                            : snap.fee - snap.paidEarlier;
            screen["Lab_NeedPay"].setCaption(std::to_string(due));
            screen["Label74"].setCaption(std::to_string(snap.discountMoney));
            screen["Label33"].setCaption("0");
            s.ui().Timer_ReSetOff();
            st.Lock = true;
            st.gPaySession = true;
            mCoinStop = false;
            rep.PaymentResumed();
        }
    }
    // What the lines had read goes through the live path once: credited to the payment taken
    // back, or written down as a coin after the close or with no payment open.
    // Bytes read for a payment that had closed (paid in full) are its late coins, as the live
    // path finds them with the payment still on the screen.
    const bool heldDeposits = cf7000().DepositsHeld();
    const bool closedPayment =
        !found && (!bytes.empty() || heldDeposits) && !rep.RecoveredPaymentId().empty();
    if (closedPayment) {
        screen["Lab_ID"].setCaption(rep.RecoveredPaymentId());
        mLastPayId = rep.RecoveredPaymentId();
    }
    // Late coins of a payment a stopped station left are written down, not paid back: its
    // driver may be gone.
    mLateCoinsWrittenDown = closedPayment;
    // The acceptors the stopped station told off for its payment, and never on again: what their
    // lines send from now on, read as this station started or handed over, comes after that off,
    // held to its bound as the live station holds it until the acceptor is told on.
    for (TextReportReader* line : MoneyLines())
        if (rep.StillOffAtStart(line->name())) OpenLateCoinWindowIfNone(line->name());
    mHandingOver = true;
    for (const auto& entry : bytes) {
        const std::string& raw = entry.second;
        // The NRI validator's coins: the payment taken back's, as the validator was on for it.
        if (entry.first == NriCoinValidator::kLine) {
            s.guard("WindowProc", [&] {
                nri().Replay(raw, rep.AfterOffAtStart(entry.first, raw.size()),
                             [&](int32_t cents, bool afterOff) {
                                 HandleNriCoin(
                                     cents, found != nullptr && !afterOff,
                                     [this](int16_t dollars) { NRI_Coin_Process(dollars); });
                             });
            });
        }
        for (TextReportReader* line : MoneyLines()) {
            if (entry.first == line->name())
                s.guard(entry.first + "_OnComm",
                        [&] { line->replay(raw, rep.AfterOffAtStart(entry.first, raw.size())); });
        }
    }
    mLateCoinsWrittenDown = false;
    mHandingOver = false;
    // Notes accepted and never reported stacked: credited to the payment taken back, or owed.
    noteValidator().ResumeAcceptedNotes(bytes, found ? id : std::string());
    // So do the deposits the changer reported while the station started.
    if (heldDeposits) cf7000().HandleHeldDeposits(closedPayment);
    if (closedPayment) screen["Lab_ID"].setCaption("");
    if (!found) {
        SwitchOffLeftOn(leftOn);
        tokenAcceptor().ResumeHeldToken(bytes, std::string());
        return;
    }
    // The credit sequence ran its own course (a payment paid in full is completing); otherwise the
    // countdown goes on with the time it had left, and at 0 its next tick ends the payment.
    const bool taking = !mCoinStop && !Timer9().enabled() && !screen["Lab_ID"].tag().empty();
    s.AddList3Debug(" -14 ResumeOpenPayment " + EscapedOutside(id) + " countdown " +
                    std::to_string(left));
    s.WrErrLog(-14, "ResumeOpenPayment",
               " payment taken back after a restart: " + EscapedOutside(id) + " paid " +
                   screen["Lab_Pay"].caption() + " of " + screen["Lab_NeedPay2"].caption() +
                   (taking ? ", countdown " + std::to_string(left) + " s" : ""));
    if (taking) {
        st.gCoinTimeLeft = static_cast<int16_t>(left);
        Timer2().setEnabled(true);
        if (left > 0) {
            SwitchAcceptorsOn();
        } else {
            // Its end may wait for a card sale's answer: the validator takes coins meanwhile.
            TakeBackNriAcceptance();
        }
    }
    // A token held for the hold-off waits again for the payment taken back, now on its way.
    tokenAcceptor().ResumeHeldToken(bytes, id);
}

}  // namespace ps
