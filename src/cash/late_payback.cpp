// Money owed back after a payment's change was worked out or its acceptors were switched off (a
// coin the device took on its way as the "off" went out, a changer deposit after the close): it
// is none of the payment's, so it is paid back as change of its own, with its own change report,
// once the payment's own payout has ended; where the site has no payout device, or the payment's
// change never settles, it is written down as change not paid under its payment, once.
// Paid back only within a bound: an acceptor told "off" takes no coin beyond those already in its
// path, so a line that keeps reporting coins after it is a faulty line, never paid out.
#include <algorithm>

#include "cash/acceptance_order.h"
#include "cash/cash.h"
#include "cash/cf7000_changer.h"
#include "cash/change_hopper.h"
#include "cash/coin_acceptor.h"
#include "cash/refused_reads.h"
#include "core/conversions.h"
#include "core/outside_text.h"
#include "core/scope_exit.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "station/station.h"

namespace ps {
namespace {

// How many ticks a payback waits for the payment's own change to settle (a minute).
constexpr int kPayBackWaits = 120;

// What a late coin (or token) past the bound is written down as, in the words of its line.
std::string PastThePath(const CoinAcceptorKind& kind) {
    return std::string(kind.counted) +
           " after acceptance off, past what an acceptor told off has on its way";
}

}  // namespace

void Cash::PayBackLateMoney(int amount, const std::string& id) {
    Station& s = station();
    s.AddList3Debug(" -7 money after the close, paid back: " + EscapedOutside(id) + " " +
                    std::to_string(amount));
    mLateMoney.push_back({amount, id, s.screen()["Lab_Mode"].caption(), false});
    if (!timerPayBack_) {
        timerPayBack_ = s.loop().createTimer("Timer_PayBack");
        timerPayBack_->setInterval(500);
        timerPayBack_->onTick(s.guarded("Timer_PayBack_Timer", [this] { Timer_PayBack_Timer(); }));
    }
    timerPayBack_->setEnabled(true);
}

bool Cash::PayingBackLateMoney() const {
    return timerPayBack_ && timerPayBack_->enabled();
}

void Cash::Timer_PayBack_Timer() {
    // Behind the payment's own change: never while it is worked out or paid.
    Station& s = station();
    if (cf7000().PayingChange() || CompletionUnderWay() || mHopperBusy) return;
    while (!mLateMoney.empty()) {
        LateMoney late = mLateMoney.front();
        // A payment still on the screen unreported works its own change out first.
        const bool ownerOpen =
            s.screen()["Lab_ID"].caption() == late.id && !s.screen()["Lab_ID"].tag().empty();
        // Nor while the journal cannot be written: a payout it cannot keep a kill would leave
        // written down as not paid.
        const int going = ownerOpen || !s.reporting().JournalWritable()
                              ? 0
                              : s.reporting().LatePaybackGoing(late.id, late.amount);
        if (going == 0 && ++mPayBackWaits < kPayBackWaits) return;
        mLateMoney.pop_front();
        mPayBackWaits = 0;
        if (going == 0) {
            // The payment's change never settled: the money owed back is written down instead.
            WriteDownLateMoney(late);
            continue;
        }
        late.journaled = going > 0;
        ChangerPayingBack(true);
        const ScopeExit paying([this] { ChangerPayingBack(false); });
        if (MSComm17().isOpen()) {
            cf7000().PayBackLateMoney(late);
        } else {
            PayBackByHoppers(late);
        }
    }
    timerPayBack_->setEnabled(false);
}

void Cash::NoteLateCoinWindow(std::string_view port, const std::string& command, bool leftOn,
                              uint64_t readsBeforeOff) {
    LateCoinWindow& w = mLateCoinWindows[std::string(port)];
    if (CommandHas(command, "91")) {
        // The first on after an off keeps that off for what its line brought before the on; an
        // on said again keeps the first one's.
        LateCoinWindow next;
        next.on = true;
        if (w.on) {
            next.offBeforeOn = std::move(w.offBeforeOn);
            next.readsBeforeOn = w.readsBeforeOn;
        } else if (w.offAtMs && readsBeforeOff > 0) {
            next.readsBeforeOn = readsBeforeOff;
            w.offBeforeOn.reset();
            next.offBeforeOn = std::make_shared<LateCoinWindow>(std::move(w));
        }
        w = std::move(next);
    } else if (CommandHas(command, "92") && (w.on || !w.offAtMs)) {
        // The first "off" after an "on", or the first of a start: the "off" said again between
        // payments moves nothing.
        // Only a payment on the screen: an off at idle (a hardware test's, a start's) leaves none.
        const std::string& shown = station().screen()["Lab_ID"].caption();
        w = LateCoinWindow{
            .offAtMs = station().loop().monotonicMs(),
            .onBeforeOff = w.on || leftOn,
            .readsBeforeOff = readsBeforeOff,
            .payment = shown.find_first_not_of(' ') != std::string::npos ? shown : std::string(),
            .offBeforeOn = nullptr,
            .readsBeforeOn = 0};
    }
}

std::optional<int64_t> Cash::CoinAcceptorsOffAtMs() const {
    std::optional<int64_t> last;
    for (const CoinAcceptorKind& kind : kCoinAcceptors) {
        const auto it = mLateCoinWindows.find(kind.port);
        if (it == mLateCoinWindows.end() || it->second.on || !it->second.onBeforeOff) continue;
        last = std::max(last.value_or(*it->second.offAtMs), *it->second.offAtMs);
    }
    return last;
}

std::optional<int64_t> Cash::LateCoinsOffAgoMs(const std::string& id) {
    // The last off of the payment's lines: its coins' time runs longest.
    std::optional<int64_t> ago;
    const int64_t now = station().loop().monotonicMs();
    for (const auto& [port, w] : mLateCoinWindows) {
        if (w.on || !w.offAtMs || w.payment != id || now - *w.offAtMs > kLateCoinPathMs) continue;
        ago = std::min(ago.value_or(now - *w.offAtMs), now - *w.offAtMs);
    }
    return ago;
}

std::string Cash::PaymentOfLateCoinAfterStart(const ReportSent& sent) {
    Station& s = station();
    if (!mLastPayId.empty()) return {};
    // The payment the stopped station left in its journal, which the start settled.
    if (const std::string& recovered = s.reporting().RecoveredPaymentId(); !recovered.empty())
        return recovered;
    const auto& settled = s.reporting().SettledPaymentOfLateCoins();
    if (!settled) return {};
    // No time kept for the read: it came now, or earlier, which is as much the payment's. What
    // the stopped station read and handed over came before its journal's last write.
    const int64_t now = s.loop().monotonicMs();
    const bool handedOver = mHandingOver && sent.readNo == 0;
    const int64_t sentAt = sent.fromMs.value_or(
        handedOver ? s.reporting().JournalWrittenMs().value_or(now) : now);
    return sentAt <= settled->offAtMs + kLateCoinPathMs ? settled->id : std::string();
}

bool Cash::CoinAcceptorToldOff(const CoinAcceptorKind& kind) const {
    const auto it = mLateCoinWindows.find(kind.port);
    return it != mLateCoinWindows.end() && !it->second.on && it->second.offAtMs.has_value();
}

std::string Cash::PaymentOfTheOff(const CoinAcceptorKind& kind) {
    const auto it = mLateCoinWindows.find(kind.port);
    if (it == mLateCoinWindows.end() || it->second.on || !it->second.offAtMs) return {};
    // Still the last payment: a fee since then that switched no acceptor on is not that payment.
    const LateCoinWindow& w = it->second;
    return w.payment == mLastPayId ? w.payment : std::string();
}

bool Cash::ReadBeforeOn(const CoinAcceptorKind& kind, const ReportSent& sent) const {
    const auto it = mLateCoinWindows.find(kind.port);
    return it != mLateCoinWindows.end() && it->second.on && it->second.offBeforeOn &&
           sent.readNo != 0 && sent.readNo <= it->second.readsBeforeOn;
}

void Cash::OpenLateCoinWindowIfNone(std::string_view port) {
    if (!mLateCoinWindows.contains(port)) NoteLateCoinWindow(port, kAcceptOff);
}

bool Cash::HandedOverFromFaultyLine(std::string_view port, const ReportSent& sent) {
    if (!mHandingOver || sent.readNo != 0 || !(sent.afterOff || refusedReads().FaultyAtStop(port)))
        return false;
    OpenLateCoinWindowIfNone(port);
    return true;
}

void Cash::LineTakesMoneyAgain(TextReportReader& line) {
    // A read still to handle was sent while the acceptor was off: the line comes right only
    // after it, at its next on.
    if (line.holdsUnhandled()) return;
    refusedReads().lineCameRight(line.name());
}

Cash::LateCoinWindow& Cash::WindowOfReport(const CoinAcceptorKind& kind, const ReportSent& sent) {
    LateCoinWindow& w = mLateCoinWindows[std::string(kind.port)];
    return ReadBeforeOn(kind, sent) ? *w.offBeforeOn : w;
}

int Cash::LateCoinsInPath(const CoinAcceptorKind& kind, int coins, const ReportSent& sent) {
    LateCoinWindow& w = WindowOfReport(kind, sent);
    // Read as the off went out (it waited at the port, read just before the off was written): a
    // coin the acceptor took while it was on. What is read after the off reached the port after
    // that read, and the line sent it no earlier than the wire's own delay before: the coins
    // on their way, however early in that delay, each of the bound. A read of no known count
    // (bytes a stopped station handed over) counts against it too.
    if (w.offAtMs && w.onBeforeOff && sent.readNo != 0 && sent.readNo <= w.readsBeforeOff)
        return coins;
    // Every doubt about when the line sent the report counts for the device: a read whose bytes
    // could have come before the bound's end is within it, whenever the station read it.
    const bool inTime = !w.offAtMs || !sent.fromMs || *sent.fromMs <= *w.offAtMs + kLateCoinPathMs;
    if (!inTime) return 0;
    // The bound is coins: of a report of several, those past what the path holds are refused.
    const int within = std::clamp(kLateCoinsInPath - w.coinsPaidBack, 0, coins);
    w.coinsPaidBack += within;
    return within;
}

int Cash::JudgeLateCoin(const CoinAcceptorKind& kind, int value, const ReportSent& sent,
                        std::string_view why, std::string_view payment) {
    // The bound counts coins: a report of several ("CA9") is paid back as far as the bound goes,
    // and its coins past it are refused with the faulty line's reads.
    const int coinValue = kind.coinValue > 0 ? kind.coinValue : value;
    const int coins = coinValue > 0 ? std::max(value / coinValue, 1) : 1;
    const int within = LateCoinsInPath(kind, coins, sent);
    if (within == coins) return value;
    const int owed = within * coinValue;
    // The coins owed back are on disk only with their own record, after this refusal's: a start
    // that finds the read unmarked hands them to the line again.
    RefuseLateCoin(kind, value - owed, why,
                   within > 0 ? "CA" + std::to_string(within) + "\r" : std::string(), sent,
                   payment);
    return owed;
}

void Cash::SayLateCoinLineFault(const CoinAcceptorKind& kind, const ReportSent& sent) {
    const bool beforeOn = ReadBeforeOn(kind, sent);
    LateCoinWindow& w = WindowOfReport(kind, sent);
    if (w.faultSaid) return;
    w.faultSaid = true;
    Station& s = station();
    const std::string source = CoinHandlerName(kind);
    const std::string what(kind.counted);
    s.AddList3Debug(" -2 " + source + " line fault: " + what +
                    "s after acceptance off past those on their way" +
                    (beforeOn ? ", read before the on" : ", the acceptor told off again"));
    s.WrErrLog(-2, source,
               " line fault: " + std::string(kind.port) + " reports " + what +
                   "s after acceptance off past the " + std::to_string(kLateCoinsInPath) + " " +
                   what + "s an acceptor told off may have on their way within " +
                   std::to_string(kLateCoinPathMs) + " ms; none of them is paid back" +
                   (beforeOn ? "; read before the acceptor was told on again, it stays on"
                             : ", the acceptor is told off again"));
    // Told on since for a payment that takes coins: what the line sends after that on is the
    // payment's, and its own line faults switch it off as any.
    if (!beforeOn) TellMoneyTakerOff(kind.port);
}

void Cash::RefuseLateCoin(const CoinAcceptorKind& kind, int value, std::string_view why,
                          std::string_view kept, const ReportSent& sent, std::string_view payment) {
    SayLateCoinLineFault(kind, sent);
    const int coins = kind.coinValue > 0 ? std::max(value / kind.coinValue, 1) : 1;
    refusedReads().refused(
        CoinHandlerName(kind), kind.port, PastThePath(kind), coins, kind.counted,
        kind.countIsMoney ? std::optional(value) : std::nullopt,
        ": " + EscapedOutside(payment.empty() ? TransactionId() : std::string(payment)) + " (" +
            std::string(why) + "; written down, not paid back)",
        kept);
}

bool Cash::CanPayBack() {
    return MSComm17().isOpen() || MSComm7().isOpen();
}

void Cash::WriteDownLateMoney(const LateMoney& late) {
    Station& s = station();
    const auto act = ShortfallActOf(late.id, kLateMoneyWhere, late.amount, 0);
    const bool journaled = s.reporting().LateOwedWrittenDown(late.id, late.amount, act);
    RecordChangeShortfallOf(late.id, kLateMoneyWhere, late.amount, 0);
    if (journaled) s.reporting().ActDone();
}

void Cash::PayBackByHoppers(const LateMoney& late) {
    Station& s = station();
    auto& st = s.state();
    // Its own plan, as a completion splits change: tens up to the hopper's cap and one five.
    st.gChange100 = 0;
    st.gChange10 = static_cast<int16_t>(std::min((late.amount / 10) * 10, kHopperTenCap));
    st.gChange5 = static_cast<int16_t>(late.amount - st.gChange10 >= 5 ? 5 : 0);
    st.gChangeDue = true;
    const std::string paid = PayChangeByHoppers("", "", late.journaled, late.id);
    const int v = static_cast<int>(Val(paid));
    ReportHopperChange(late.id, late.mode, kLateMoneyWhere, late.amount, v, late.journaled,
                       paid.empty() ? 0 : HoppersUncertain());
}

}  // namespace ps
