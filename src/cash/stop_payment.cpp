// A stop asked for while a payment is under way (a stop signal, the settings screen's close, the
// operator's exit): the acceptors go off and the payment is finished as its countdown's end
// finishes it, its change paid and its report sent, before the program ends. The stop may be
// asked inside a wait of the payment itself (the hoppers' payout, a report's send), so it never
// waits there: a timer looks every 100 ms and unloads the station once nothing of the payment is
// left to do, or once the wait's bound has passed (what is still open then stays in the journal
// for the next start). A Taiwan Pay order or a credit-card sale still out near that bound is given
// up, so the payment's cash is reported before the exit. From the moment a stop is asked every
// device that takes money is off and nothing switches one on again, whatever road asks (a fee
// reply whose waits the stop came in, the countdown's wake-ups, a line that comes back, the
// hardware test). Its last look tells them off once more and lets a coin already on its way be
// credited or written down before the unload closes the lines, and a note the station accepted
// be stacked or taken as gone back. The unload itself still waits a second: a fee served in that
// wait opens its payment on disk for the next start, its acceptors off.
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
    mStopAsked = true;
    // With no payment under way the stop still takes its last look when the acceptors may be on
    // all the same (a payment ended by another path than its countdown), or went off a moment
    // ago (a completion's close), a coin on its way.
    const auto offAt = CoinAcceptorsOffAtMs();
    const bool justOff = offAt && s.loop().monotonicMs() < *offAt + kCoinsOnTheirWayMs;
    const bool acceptorsOn = mCoinAcceptorsOn;
    // Every device that takes money goes off now where one may be on, a stop under way
    // meanwhile: the note validator's off waits 0.2 s, and an unload asked again in that wait is
    // this one's.
    mStopping = true;
    if (MoneyTakerOn() || PaymentTakingMoney() || Timer9().enabled()) SwitchMoneyTakersOff();
    if (!PaymentTakingMoney() && !PaymentFinishing() && !acceptorsOn && !justOff &&
        !CoinReportsInTheirGap() && !noteValidator().StackedReportDue() &&
        !noteValidator().OffHeld()) {
        mStopping = false;
        return true;
    }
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
    // The last look: every device that takes money is told off once more, and a coin an acceptor
    // took just before is on its way: its report is read, its quiet gap ends and it is credited
    // or written down before the unload closes the lines.
    if (!mStopLastLook) {
        mStopLastLook = true;
        mStopEndAtMs = now + kCoinsOnTheirWayMs;
        SwitchMoneyTakersOff();
        mCoinAcceptorsOn = false;
        return;
    }
    // A report still in its gap is waited for a while longer, never for ever.
    if ((now < mStopEndAtMs || CoinReportsInTheirGap()) && now < mStopEndAtMs + kCoinsOnTheirWayMs)
        return;
    // A note the station accepted is credited or written down by its stacked report, or taken
    // off the journal as gone back once that report is no longer due, before the program ends.
    if (noteValidator().StackedReportDue()) return;
    // The note validator's off waits for a note in escrow to go back: it goes out before the
    // program ends, within the stop's bound.
    if (noteValidator().OffHeld() && now < mStopUntilMs) return;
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
    // the unload's wait: that payment is on disk, with no station left to credit a coin, and its
    // acceptors stayed off. It stays in PayOpen for the next start to take back.
    const bool paying = PaymentTakingMoney();
    if (!paying && !MoneyTakerOn()) return;
    // Nothing reads the lines after this: what waits there stays in them for the next start.
    mLinesLeftAtExit = true;
    SwitchMoneyTakersOff();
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
