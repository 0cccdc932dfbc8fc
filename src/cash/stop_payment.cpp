// A stop asked for while a payment is under way (a stop signal, the settings screen's close, the
// operator's exit): the acceptors go off and the payment is finished as its countdown's end
// finishes it, its change paid and its report sent, before the program ends. The stop may be
// asked inside a wait of the payment itself (the hoppers' payout, a report's send), so it never
// waits there: a timer looks every 100 ms and unloads the station once nothing of the payment is
// left to do, or once the wait's bound has passed (what is still open then stays in the journal
// for the next start). A Taiwan Pay order or a credit-card sale still out near that bound is given
// up, so the payment's cash is reported before the exit. Its last look switches the coin
// acceptors off and lets a coin already on its way be credited or written down before the unload
// closes the lines, and a note the station accepted be stacked or taken as gone back. The unload
// itself still waits a second: whatever an acceptor was switched on by in that wait, it goes off
// before the program ends.
#include <algorithm>

#include "cash/cash.h"
#include "cash/cf7000_changer.h"
#include "cash/note_validator.h"
#include "cash/text_report.h"
#include "core/conversions.h"
#include "core/outside_text.h"
#include "ipass/ipass.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "station/station.h"

namespace ps {
namespace {

constexpr int kStopTickMs = 100;
// A Taiwan Pay or credit-card answer is waited for until this long before the stop's bound: time
// left for the payment's report once the request is given up.
constexpr int64_t kReportBeforeBoundMs = 5000;

}  // namespace

bool Cash::CoinReportsInTheirGap() const {
    const auto lines = MoneyLines();
    return std::any_of(lines.begin(), lines.end(),
                       [](const TextReportReader* line) { return line->waiting(); });
}

bool Cash::PaymentTakingMoney() {
    auto& st = station().state();
    auto& screen = station().screen();
    return st.gPaySession && !screen["Lab_ID"].tag().empty() && Timer2().enabled() &&
           !Timer9().enabled();
}

bool Cash::PaymentFinishing() {
    Reporting& rep = station().reporting();
    auto& screen = station().screen();
    const bool hasMoney = rep.PaymentHasMoney() || MoneyCreditedOnScreen();
    return Timer9().enabled() || Timer21().enabled() || mHopperBusy ||
           !cf7000().mCF7000Cmd().empty() || PayingBackLateMoney() || rep.LiveReportWaiting() ||
           (!screen["Lab_ID"].tag().empty() && hasMoney);
}

bool Cash::FinishPaymentBeforeStop(double maxSeconds) {
    if (mStopReady) return true;
    if (mStopping) return false;
    Station& s = station();
    // With no payment under way the stop still takes its last look when the acceptors may be on
    // all the same (a payment ended by another path than its countdown), or went off a moment
    // ago (a completion's close), a coin on its way.
    const bool justOff = s.loop().monotonicMs() < mCoinAcceptorsOffAtMs + kCoinsOnTheirWayMs;
    if (!PaymentTakingMoney() && !PaymentFinishing() && !mCoinAcceptorsOn && !justOff &&
        !CoinReportsInTheirGap() && !noteValidator().StackedReportDue())
        return true;
    mStopping = true;
    if (PaymentTakingMoney() || PaymentFinishing()) {
        const std::string id = s.screen()["Lab_ID"].caption();
        s.AddList3Debug(" -1 Form_Unload stop during payment " + EscapedOutside(id) +
                        ": finished first");
        s.WrErrLog(-1, "Form_Unload",
                   " stop asked during payment " + EscapedOutside(id) +
                       ": acceptors off, the payment finished as its countdown's end finishes it");
    }
    const int64_t now = s.loop().monotonicMs();
    mStopUntilMs = now + static_cast<int64_t>(maxSeconds * 1000);
    mStopEndAtMs = now + kCoinsOnTheirWayMs;
    // A completion still to begin (it waits for a card's answer or the hoppers) has not switched
    // the acceptors off yet: a start that took its payment back may have left them all on, the
    // note validator too, which would take a note in escrow for a payment that is ending.
    if (PaymentTakingMoney() || Timer9().enabled()) StopTakingMoney();
    if (!timerStop_) {
        timerStop_ = s.loop().createTimer("Timer_Stop");
        timerStop_->setInterval(kStopTickMs);
        timerStop_->onTick(s.guarded("Timer_Stop", [this] { Timer_Stop_Timer(); }));
    }
    timerStop_->setEnabled(true);
    return false;
}

void Cash::GiveUpAnswersBeforeStop() {
    // The Taiwan Pay host and the credit-card terminal may take a minute to answer, longer than
    // a stop can wait: the payment ends as their give-up ends it, its cash reported and the
    // request written down as uncertain, within the stop's bound.
    Station& s = station();
    const std::string id = s.screen()["Lab_ID"].caption();
    constexpr std::string_view kWhy = "the station stopped before its result";
    if (s.server().TWPayOrderOutFor(id)) s.server().GiveUpTWPayOrder("Form_Unload", kWhy);
    if (s.ipass().CreditSaleOutFor(id)) s.ipass().GiveUpCreditSale(std::string(kWhy));
    // A sale a stopped station left for the payment it takes back is waited for as any other,
    // even while that payment is not yet back on the screen: given up only now, a result before
    // this is credited to its payment instead of reaching the car park as a second report.
    s.ipass().GiveUpRecoveredSale();
}

void Cash::Timer_Stop_Timer() {
    Station& s = station();
    auto& st = s.state();
    const int64_t now = s.loop().monotonicMs();
    // Inside a handler's wait (a credit sending its coin's message, the hoppers paying) that
    // handler has yet to finish its part of the payment: nothing is ended or unloaded under it.
    if (s.InsideDelay() && now < mStopUntilMs) return;
    if (now >= mStopEndAtMs && now >= mStopUntilMs - kReportBeforeBoundMs)
        GiveUpAnswersBeforeStop();
    if (now >= mStopEndAtMs && PaymentTakingMoney()) {
        // The countdown's own end, now: acceptors off, the report of what was paid.
        st.gCoinTimeLeft = 0;
        Timer2_Timer();
    }
    const bool left = PaymentTakingMoney() || PaymentFinishing();
    if (left && now < mStopUntilMs) return;
    // The last look: whatever switched a coin acceptor on since the stop was asked (a payment the
    // car park opened meanwhile), it goes off now, and a coin it took just before is on its way:
    // its report is read, its quiet gap ends and it is credited or written down before the
    // unload closes the lines.
    if (!mStopLastLook) {
        mStopLastLook = true;
        mStopEndAtMs = now + kCoinsOnTheirWayMs;
        for (SerialPort* line : {&MSComm1(), &MSComm5(), &MSComm9()})
            if (line->isOpen()) line->write(kAcceptOff);
        mCoinAcceptorsOn = false;
        return;
    }
    // A report still in its gap is waited for a while longer, never for ever.
    if ((now < mStopEndAtMs || CoinReportsInTheirGap()) && now < mStopEndAtMs + kCoinsOnTheirWayMs)
        return;
    // A note the station accepted is credited or written down by its stacked report, or taken
    // off the journal as gone back once that report is no longer due, before the program ends.
    if (noteValidator().StackedReportDue()) return;
    timerStop_->setEnabled(false);
    if (left) {
        s.WrErrLog(-1, "Form_Unload",
                   " stop during payment " + EscapedOutside(s.screen()["Lab_ID"].caption()) +
                       ": not finished in time, left in PayOpen for the next start");
    }
    mStopReady = true;
    s.Form_Unload();
}

void Cash::SwitchOffBeforeExit() {
    Station& s = station();
    // The stop found nothing to finish, so a fee the car park sent just before it is served in
    // the unload's wait: that payment is on disk and its acceptors on, with no station left to
    // credit a coin. It stays in PayOpen for the next start to take back.
    const bool paying = PaymentTakingMoney();
    if (!paying && !mCoinAcceptorsOn && !cf7000().Timer29().enabled()) return;
    StopTakingMoney();
    const std::string what =
        paying ? "payment " + EscapedOutside(s.screen()["Lab_ID"].caption()) + " (" +
                     s.screen()["Lab_Pay"].caption() +
                     " paid) opened during the stop: acceptors off, left in PayOpen for the next "
                     "start"
               : "acceptors found on with no payment taking money: switched off";
    s.AddList3Debug(" -1 Form_Unload " + what);
    s.WrErrLog(-1, "Form_Unload", " " + what);
}

}  // namespace ps
