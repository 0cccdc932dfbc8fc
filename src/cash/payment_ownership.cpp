// A payment owns its money from its fee to its last report. The completion, the countdown's end,
// the returns to idle and the next fee all meet the payment on the screen; these rules make each
// of them act on the payment it belongs to: the next fee waits for the last payment's completion,
// and no return to idle wipes a payment that holds money or waits for an answer.
#include "cash/cash.h"
#include "cash/cf7000_changer.h"
#include "cash/note_validator.h"
#include "cash/token_acceptor.h"
#include "core/conversions.h"
#include "core/outside_text.h"
#include "core/scope_exit.h"
#include "easycard/easycard.h"
#include "ipass/ipass.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "station/station.h"

namespace ps {
namespace {

// More fees than this waiting for one completion are no driver's: the oldest go.
constexpr size_t kMostHeldStartPays = 4;
// How often a held fee looks whether the payment it waits for is done.
constexpr int kHeldStartPayPollMs = 100;

}  // namespace

bool Cash::MoneyCreditedOnScreen() {
    // Only what was credited to this payment counts: the amount paid above what it had before.
    // A request still out, or the journal of the last payment, is no money of this one.
    Control& pay = station().screen()["Lab_Pay"];
    return Val(pay.caption()) > Val(pay.tag());
}

bool Cash::UnreportedMoneyOnScreen() {
    const std::string& id = station().screen()["Lab_ID"].tag();
    // A money-mode token is in the payment's journal, not in the amount paid.
    return !id.empty() && (MoneyCreditedOnScreen() || station().reporting().PaymentHasMoneyOf(id));
}

bool Cash::CompletionUnderWay() const {
    return timer9_->enabled() || mCompleting || mCompletionDue || timer21_->enabled() ||
           mChangerPaying || mReportsBeforeCompletion > 0;
}

bool Cash::CompletionCountsMoney() const {
    return timer9_->enabled() || mCompleting || mCompletionDue || timer21_->enabled() ||
           mChangerPaying || mReportsBeforeCompletion > mCountdownClosings;
}

bool Cash::CompletionToCome() const {
    if (mCompleting) return !mChangeWorkedOut;
    // A card's or Taiwan Pay's report beside cash sets its completion going once it is out:
    // money credited in the report's waits is in that completion's change.
    return timer9_->enabled() || mCompletionDue || mReportsBeforeCompletion > mCountdownClosings;
}

bool Cash::AnswerAwaited() {
    return CardAnswerAwaited() || noteValidator().NoteInEscrow();
}

bool Cash::EndPaymentAsCountdownEnds() {
    Station& s = station();
    auto& st = s.state();
    Timer2().setEnabled(false);
    Timer13().setEnabled(true);
    // A payment that has money ends here whether or not the car park greeted the driver first
    // ("ShowMessage" marks gIsPaying): its money is reported, never left open. A card request
    // still waiting for its answer is no money: without a greeting nothing is reported, and the
    // request is written down as uncertain as the payment ends.
    const bool hasMoney = s.reporting().PaymentHasMoney() || MoneyCreditedOnScreen();
    if (!hasMoney) s.reporting().PaymentEndedWithoutMoney();
    if (!st.gIsPaying && !(st.gPaySession && hasMoney)) return false;
    if (st.gPaySession) {
        // The acceptors' commands wait (the note validator's two bytes): the report that follows
        // is this payment's, and no fee opens another one in between.
        auto& screen = s.screen();
        const std::string owner = screen["Lab_ID"].tag();
        const std::string ownerId = screen["Lab_ID"].caption();
        // A coin that paid the fee and still waits on its message leaves its close to come.
        const bool dueBefore =
            Val(screen["Lab_NeedPay"].caption()) > 0 || mCoinClosesDue.contains(owner);
        const Closing closing{*this};
        CloseCoinAndPaper();
        // Money taken in the waits of the commands above (the changer reports a coin it took as
        // its intake was being switched off) is this payment's, and may have paid its fee: the
        // coin left the close to this end, so its change is paid by a completion after the
        // report, as when a coin closes the payment itself. The payment keeps the screen for it.
        // Only a payment that still owed when its close began, or whose last coin's own close is
        // still to come: one already paid (a card paid its whole fee, its booking reports it) or
        // reported has no completion to come here, and money taken after that is owed back on
        // its own, never paid again as change.
        const bool paidInTheClose =
            dueBefore && PaymentUnreported(owner) && screen["Lab_NeedPay"].caption() == "0";
        {
            const bool dueBefore = mCompletionDue;
            if (paidInTheClose) mCompletionDue = true;
            const ScopeExit due([this, dueBefore] { mCompletionDue = dueBefore; });
            if (PaymentUnreported(owner)) s.reporting().SendPayInfoCash();
        }
        if (paidInTheClose && !Timer9().enabled() && !mCompleting &&
            screen["Lab_ID"].caption() == ownerId)
            StartCompletion();
    }
    return true;
}

Cash::IdleVerdict Cash::SettleBeforeIdle(std::string_view who) {
    Station& s = station();
    auto& screen = s.screen();
    // The completion still pays the change and reports it under the payment's own code.
    if (CompletionUnderWay()) return IdleVerdict::Wait;
    // Reported, but a Taiwan Pay booking still brings up its frame and opens its gate.
    if (s.server().TWPayClosing(screen["Lab_ID"].caption())) return IdleVerdict::Wait;
    const std::string id = screen["Lab_ID"].tag();
    if (id.empty()) return IdleVerdict::Free;  // reported, or never opened
    // The host or the card may yet take the money: its answer is booked for this payment.
    if (AnswerAwaited()) return IdleVerdict::Wait;
    if (!s.state().gPaySession || !MoneyCreditedOnScreen()) {
        // Nothing paid yet, but its countdown still runs and its acceptors take money: its
        // countdown's end ends it (acceptors off), and the return to idle comes after that. A
        // message's return to idle never wipes a payment the driver may still be paying.
        if (PaymentTakingMoney()) return IdleVerdict::Wait;
        return IdleVerdict::Free;
    }
    // Paid: the completion (cash) or the booking (a card, Taiwan Pay) that made it so is on its
    // way to the report, which is theirs to send.
    if (Val(screen["Lab_NeedPay"].caption()) <= 0) return IdleVerdict::Wait;
    s.AddList3Debug(" -1 " + std::string(who) + " payment " + EscapedOutside(id) +
                    " holds money: ended as its countdown's end ends it");
    s.WrErrLog(-1, who,
               " payment " + EscapedOutside(id) +
                   " held money at a return to idle: ended and reported as its "
                   "countdown's end does");
    EndPaymentAsCountdownEnds();
    return IdleVerdict::Ended;
}

bool Cash::PaymentUnreported(const std::string& payCode) {
    return !payCode.empty() && station().screen()["Lab_ID"].tag() == payCode;
}

bool Cash::PaymentOpenOnScreen() {
    return station().state().gPaySession && !station().screen()["Lab_ID"].tag().empty();
}

bool Cash::PaymentHoldsScreen(std::string_view who) {
    // A payment that holds money is ended as its countdown's end ends it, and the return to idle
    // follows later; one that is completing or waits for an answer keeps the screen until then.
    // A payment left on the screen (its countdown over, nothing paid) is wiped only once a coin
    // already on its way has been credited to it.
    return SettleBeforeIdle(who) != IdleVerdict::Free || CoinsOnTheirWayBeforeWipe(who);
}

bool Cash::CoinsOnTheirWayBeforeWipe(std::string_view who) {
    if (!PaymentOpenOnScreen()) return false;
    Station& s = station();
    const int64_t now = s.loop().monotonicMs();
    if (mCoinAcceptorsOn && !mCoinStop) {
        // Switched off, not closed: a coin the acceptor is still checking is this payment's.
        StopTakingMoney();
        mCoinAcceptorsOn = false;
        mWipeCoinsUntilMs = now + kCoinsOnTheirWayMs;
        s.AddList3Debug(" -1 " + std::string(who) + " payment " +
                        EscapedOutside(s.screen()["Lab_ID"].caption()) +
                        " acceptors off before the return to idle wipes it");
        return true;
    }
    // A report still in its gap is waited for a while longer, never for ever.
    if (now < mWipeCoinsUntilMs ||
        (CoinReportsInTheirGap() && now < mWipeCoinsUntilMs + kCoinsOnTheirWayMs))
        return true;
    // A money-mode token on its way was credited to it: in its journal, not in the amount paid.
    // It is ended and reported as a payment that holds money, never wiped with its journal open.
    const std::string id = s.screen()["Lab_ID"].tag();
    if (!s.reporting().PaymentHasMoneyOf(id)) return false;
    s.WrErrLog(-1, who,
               " payment " + EscapedOutside(id) +
                   " held money at a return to idle: ended and reported as its "
                   "countdown's end does");
    EndPaymentAsCountdownEnds();
    return true;
}

bool Cash::StartPayMustWait() {
    if (CompletionUnderWay()) return true;
    // Money taken after the last payment's change is paid back first: the payback
    // settles that payment's record, which the next fee would otherwise leave unsettled.
    if (PayingBackLateMoney()) return true;
    // An hours token's grant asks the fee of its payment again after its report: that payment
    // is not done with until then.
    if (tokenAcceptor().GrantUnderWay()) return true;
    Station& s = station();
    auto& screen = s.screen();
    if (screen["Lab_ID"].tag().empty()) return false;
    // A card, note or Taiwan Pay answer of this payment is still to come: booked for it, never
    // for the next. A credit-card sale is the exception: the terminal may hold it a minute, and
    // its late approval is reported for the payment it was asked for, whatever is on the screen.
    const std::string& id = screen["Lab_ID"].caption();
    if (s.ipass().CardTransactionInFlight() || s.easyCard().CardExchangeInFlight() ||
        noteValidator().NoteInEscrow() || s.server().TWPayOrderOutFor(id))
        return true;
    // Paid and not yet closed: a credit or a booking is on its way to the completion.
    return MoneyCreditedOnScreen() && Val(screen["Lab_NeedPay"].caption()) <= 0;
}

void Cash::CompletionStepEnded() {
    // The held fees look again at once: the next one may go now.
    if (mHeldStartPays.empty() || CompletionUnderWay() || !timerHeldStartPay_) return;
    timerHeldStartPay_->setInterval(1);
}

void Cash::ServeHeldStartPays() {
    if (mServingHeld) return;
    mServingHeld = true;
    const ScopeExit leave([this] { mServingHeld = false; });
    if (timerHeldStartPay_) timerHeldStartPay_->setInterval(kHeldStartPayPollMs);
    // A fee held behind a payment is served once that payment is reported: until then its
    // money would refuse the fee (an answer given up leaves the payment to its countdown's end).
    while (!mHeldStartPays.empty() && !StartPayMustWait() && !UnreportedMoneyOnScreen()) {
        HeldStartPay held = std::move(mHeldStartPays.front());
        mHeldStartPays.erase(mHeldStartPays.begin());
        const std::string code = held.fields.size() > 1 ? held.fields[1] : std::string();
        station().AddList3Debug(" -11 StartPay served once the last payment was done: " +
                                QuotedOutside(code));
        StartPay(held.fields, held.fromCentralServer);
    }
}

// Called by StartPay for a fee that must wait: it is kept, in its order, for ServeHeldStartPays.
void Cash::HoldStartPay(const std::vector<std::string>& f, bool fromCentralServer) {
    Station& s = station();
    const std::string code = f.size() > 1 ? f[1] : std::string();
    const std::string holder = s.screen()["Lab_ID"].caption();
    if (mHeldStartPays.size() >= kMostHeldStartPays) {
        const auto& dropped = mHeldStartPays.front().fields;
        s.WrErrLog(-11, "StartPay",
                   " too many fees while payment " + EscapedOutside(holder) +
                       " was completing, not served: " +
                       QuotedOutside(dropped.size() > 1 ? dropped[1] : std::string()));
        mHeldStartPays.erase(mHeldStartPays.begin());
    }
    s.AddList3Debug(" -11 StartPay " + QuotedOutside(code) + " waits: payment " +
                    EscapedOutside(holder) + " is completing or waits for an answer");
    mHeldStartPays.push_back({f, fromCentralServer});
    if (!timerHeldStartPay_) {
        timerHeldStartPay_ = s.loop().createTimer("HeldStartPay");
        timerHeldStartPay_->onTick(s.guarded("StartPay", [this] {
            ServeHeldStartPays();
            if (mHeldStartPays.empty()) timerHeldStartPay_->setEnabled(false);
        }));
    }
    if (!timerHeldStartPay_->enabled()) {
        timerHeldStartPay_->setInterval(kHeldStartPayPollMs);
        timerHeldStartPay_->setEnabled(true);
    }
}

}  // namespace ps
