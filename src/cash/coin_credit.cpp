// Coin credit on the serial coin acceptors: each report raises the amount paid, lowers the amount
// due, goes to the server as "AddInsertCoinLog?" and to the payment log, restarts the countdown,
// and closes the payment when nothing is due any more.
#include <algorithm>
#include <optional>

#include "cash/cash.h"
#include "cash/cf7000_changer.h"
#include "cash/coin_acceptor.h"
#include "cash/message_name_by_mode.h"
#include "cash/refused_reads.h"
#include "cash/text_report.h"
#include "core/conversions.h"
#include "core/outside_text.h"
#include "core/scope_exit.h"
#include "easycard/easycard.h"
#include "ipass/ipass.h"
#include "reporting/open_payment.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "station/payment_logs.h"
#include "station/station.h"
#include "tickets/tickets.h"
#include "ui/customer_interface.h"

namespace ps {

void Cash::CoinReport(const CoinAcceptorKind& kind, const LineRead& read) {
    // One read may hold several reports (coins counted in quick succession), the start of a
    // report whose rest comes in the next read, or line noise: each report is money, noise never.
    Station& s = station();
    const auto index = static_cast<size_t>(&kind - kCoinAcceptors);
    const ReportLine::Outcome o = mCoinLines[index].take(read, s.loop().monotonicMs());
    LogReportLine(s, CoinHandlerName(kind), kind.port, "coin", kind.coinValue, o);
    // A faulty line is switched off once, and once more only when something switched it on,
    // through the acceptor's own off as every off.
    if (o.switchOff) TellCoinAcceptor(index, kAcceptOff);
    // The coins of one read came in together: they are credited together, with no wait between
    // them that would let a note, the completion or the payment's report go first and leave the
    // later coins of the read to a closed payment. The pause after a money message comes once,
    // after the read's last coin, and only that coin may close the payment.
    size_t last = 0;
    for (size_t i = 0; i < o.reports.size(); ++i)
        if (ReportDigit(o.reports[i]) > 0) last = i;
    // The earliest the line could have sent each report, which a late coin's bound counts from.
    const std::vector<ReportSent> sent = EarliestSends(read, o.reports);
    HandleEachReport(s, kind.port, o.reports,
                     [&](size_t i) { CreditCoinReport(kind, o.reports[i], i >= last, sent[i]); });
}

std::string Cash::CoinLogMessage(int value, std::string_view place) {
    return CoinLogMessage(TransactionId(), value, place);
}

std::string Cash::CoinLogMessage(const std::string& id, int value, std::string_view place) {
    const std::string name =
        MessageNameByMode(station().screen()["Lab_Mode"].caption(), "AddInsertCoinLog",
                          "AddInsertCoinLog2", "AddInsertCoinLog3");
    return name + "?" + id + "?" + std::to_string(value) + "?" + std::string(place) + "?繳費" +
           std::to_string(station().settings().gMachineID) + "?OK";
}

void Cash::WriteCoinPaymentLog(const std::string& id, int value) {
    station().logs().WrToLogOfMode(station().screen()["Lab_Mode"].caption(),
                                   EscapedOutside(id) + "\t" + std::to_string(value) + "元");
}

void Cash::CreditCoinReport(const CoinAcceptorKind& kind, const std::string& report,
                            bool lastOfRead, const ReportSent& sent) {
    auto& st = station().state();
    const auto& s = station().settings();
    const bool testing = Timer_CheckCoinHD().enabled();
    const int digit = ReportDigit(report);
    const int value = (digit < 0 ? 0 : digit) * kind.coinValue;

    // The 50- and 1-dollar acceptors keep the hardware test alive before anything else. The
    // report is read and dropped here: left in the port it would be taken for the next coin.
    if (!kind.testCheckLast && testing) {
        st.gCheckCoinHDCount = 20;
        return;
    }
    if (mCoinStop && !(kind.testCheckLast && testing)) {
        if (value > 0) RecordLateCoin(kind, value, "錢盒", sent);
        return;
    }
    if (s.gEnCoinLockCard == 1 && s.gC310com != 0 && station().tickets().mC310Handle != 0) {
        station().tickets().CloseC310Reader();
    }
    if (value == 0) {
        if (digit < 0)
            station().AddList3Debug(" -2 " + std::string(kind.port) + "_OnComm no count in " +
                                    BytesToHex(report));
        return;
    }
    if (kind.testCheckLast && testing) {
        Control& shown = station().screen()["Label1"];
        shown.setCaption(NumberText(Val(shown.caption()) + value));
        st.gCheckCoinHDCount = 20;
        return;
    }
    // Told off while its payment still takes money (a stop's off, with a card sale out or its
    // countdown's end still to come; a return to idle's): the coins on their way are the
    // payment's, but the line's reports after that off are held to the late coins' bound as
    // after any off, the rest a faulty line's. Unbounded, a line stuck there was credited whole.
    // A faulty line's own off in a payment that still wants money is not such an off: the
    // acceptor may never have heard it, and a report alone after the noise is a coin as before.
    // Read before the acceptor was told on again (at the port as the on went out): sent while it
    // was off, so held to that off's bound whichever payment the on opened; past it a faulty
    // line's, never the new payment's money.
    const bool heldToTheOff = ReadBeforeOn(kind, sent) ||
                              HandedOverFromFaultyLine(kind.port, sent) ||
                              (CoinAcceptorToldOff(kind) && (mStopAsked || !WantsMoneyTaken()));
    const int credited =
        heldToTheOff ? JudgeLateCoin(kind, value, sent, "after acceptance off") : value;
    if (credited == 0) return;
    CreditCoins(kind, credited, "錢盒", lastOfRead);
}

void Cash::CreditCoins(const CoinAcceptorKind& kind, int value, std::string_view place,
                       bool lastOfRead) {
    Station& s = station();
    auto& st = s.state();
    auto& screen = s.screen();

    // The payment this money is credited to, as it stands before anything below waits: the
    // message's send lets other events in (its completion may run, the next fee may open a
    // payment), and the close and report that follow are this payment's alone.
    CoinCredit credit;
    credit.ownerTag = screen["Lab_ID"].tag();
    credit.ownerId = screen["Lab_ID"].caption();
    // A completion that begins from here on counts this coin: Lab_Pay holds it before any wait.
    credit.completionsBefore = mCompletionsBegun;
    if (ChangerCoinOwedBack(kind, value, place, credit)) return;
    if (kind.marksCoinProcessing) st.gCoinProcessing = true;
    const bool dueBefore = Val(screen["Lab_NeedPay"].caption()) > 0;
    RaiseAmountPaid(value);
    ShowCodeEntryAfterMoney(kind);
    LowerAmountDue(value);
    const std::string message = WriteDownCoinCredit(kind, value, place, credit);
    // This coin paid the fee and no completion counts it: its close below starts the one that
    // pays the change. A countdown's end in its message's wait closes the payment as one paid
    // in its own close, so money taken in that end's waits is in the same change.
    const bool closeDue = dueBefore && screen["Lab_NeedPay"].caption() == "0" &&
                          !credit.completionCounts && !credit.ownerTag.empty();
    const auto due =
        closeDue ? std::optional(mCoinClosesDue.insert(credit.ownerTag)) : std::nullopt;
    const ScopeExit closed([this, due] {
        if (due) mCoinClosesDue.erase(*due);
    });
    SendCoinLog(kind, message, lastOfRead);
    s.reporting().ActDone();

    st.gCoinTimeLeft = s.settings().gCoinTime;
    if (kind.setsHoldOff) st.gCoinHoldOff = 3;
    CloseWhenNothingDue(kind, credit, lastOfRead);
}

bool Cash::ChangerCoinOwedBack(const CoinAcceptorKind& kind, int value, std::string_view place,
                               const CoinCredit& credit) {
    if (kind.port != "MSComm17") return false;
    Station& s = station();
    auto& screen = s.screen();
    const std::string& ownerId = credit.ownerId;
    // The payment on the screen was reported with money still due (its countdown ran out, a
    // return to idle or a stop ended it) and the changer took this coin on its way meanwhile:
    // the car park has the payment as it was reported, so the coin is paid back, not credited.
    const bool afterReport =
        credit.ownerTag.empty() && !ownerId.empty() && Val(screen["Lab_NeedPay"].caption()) > 0;
    // Back at idle, the last payment ended (its captions wiped while the changer's report of a
    // coin it took as its "off" went out was still on the line): none of that payment's money;
    // after a restart before any fee, the stopped station's payment's.
    const bool idle = ownerId.find_first_not_of(' ') == std::string::npos;
    if (!afterReport && !idle) return false;
    const std::string_view why =
        afterReport ? "after the payment's report" : "after the payment's end";
    const std::string settled = idle ? PaymentOfLateCoinAfterStart({}) : std::string();
    const int owed = JudgeLateCoin(kind, value, {}, why, settled);
    if (owed == 0 || (idle && CoinAfterRestartWrittenDown(kind, owed, place, ownerId, settled)))
        return true;
    OweCoinBack(kind, owed, place, why);
    return true;
}

void Cash::RaiseAmountPaid(int value) {
    Control& pay = station().screen()["Lab_Pay"];
    pay.setCaption(NumberText(Val(pay.caption()) + value));
}

void Cash::ShowCodeEntryAfterMoney(const CoinAcceptorKind& kind) {
    Station& s = station();
    auto& screen = s.screen();
    Control& choice = screen["frm_Touch.Picture1"];
    if (choice.visible()) {
        choice.setVisible(false);
        screen["frm_Touch.Picture3"].setVisible(true);
    }
    if (kind.cancelsCardPayment) CancelCardPayment();
    if (kind.writesTouchPrompt) s.ui().ShowCardPrompt();
}

void Cash::LowerAmountDue(int value) {
    Control& due = station().screen()["Lab_NeedPay"];
    const double left = Val(due.caption()) - value;
    due.setCaption(left < 0 ? "0" : NumberText(left));
}

std::string Cash::WriteDownCoinCredit(const CoinAcceptorKind& kind, int value,
                                      std::string_view place, CoinCredit& credit) {
    Station& s = station();
    // On disk before anything waits: a station stopped from here on finds the money at its start,
    // and the coin has its payment-log line whatever becomes of the message. Money after the
    // payment's change was worked out (a changer's deposit after the close) is written down there
    // as change not paid, so no completion may run for it and pay it a second time.
    // Its message and payment-log line follow the record at once, as its act: a stop between
    // them is written down as uncertain at the restart, never sent twice.
    credit.id = TransactionId();
    const std::string message = CoinLogMessage(value, place);
    // A changer coin after the change was worked out is paid back by the changer once its
    // payout has ended, as a completion of its own would.
    // A completion still to run counts the coin in its own change: it is no payback then.
    credit.changer = kind.port == "MSComm17" && !CompletionToCome();
    // The same for every coin: a completion already on its way closes the payment and reports it.
    // The countdown's end reports the payment as it stands and pays no change: a coin in its waits
    // that pays the fee closes the payment here, and its completion pays the change.
    credit.completionCounts = CompletionCountsMoney();
    credit.afterChange = s.reporting().PaymentCredited(
        PayMeans::Cash, {}, OutsideAct{OutsideAct::Kind::MoneyMessage, value, message},
        credit.changer);
    // What this coin adds to the money owed back, taken now: a coin credited in the waits below
    // asks its own payback.
    credit.lateOwed = s.reporting().LateMoneyOwed();
    WriteCoinPaymentLog(credit.id, value);
    return message;
}

void Cash::SendCoinLog(const CoinAcceptorKind& kind, const std::string& message, bool lastOfRead) {
    Station& s = station();
    const std::string source = CoinHandlerName(kind);
    auto& server = s.server();
    if (server.Winsock1().state() == kSockConnected) {
        const DateTime now = s.loop().now();
        const DateTime second{now.year, now.month, now.day, now.hour, now.minute, now.second, 0};
        if (kind.repeatRule && second == mLastCoin50Time) {
            // The server takes a second 50-dollar coin in the same second for a repeated report;
            // the coin is credited and logged all the same, and the error log keeps the message.
            s.WrErrLog(-6, source,
                       " repeat in the same second, not sent: " + EscapedOutside(message));
        } else {
            if (kind.repeatRule) mLastCoin50Time = second;
            SendOrRecord(message, source);
            s.reporting().ActDone();
            if (lastOfRead) s.Delay(0.5);
        }
    } else {
        SendOrRecord(message, source);
    }
}

void Cash::CloseWhenNothingDue(const CoinAcceptorKind& kind, const CoinCredit& credit,
                               bool lastOfRead) {
    Station& s = station();
    auto& screen = s.screen();
    const std::string& ownerTag = credit.ownerTag;
    const std::string& id = credit.id;
    // The message's wait lets other events run: the completion that counted this coin may have
    // closed and reported the payment meanwhile, and the next fee opened. What follows closes only
    // the coin's own payment, and only when no completion counted the coin.
    const bool closesHere = !credit.completionCounts && TransactionId() == id;
    // While a card's answer is awaited the payment is not closed here: the completion waits for
    // the answer.
    // Closed and reported only while it is still on the screen unreported: a payment its
    // completion reported meanwhile is not closed again, and one opened since is not this one.
    const bool ownerOpen = PaymentUnreported(ownerTag);
    if (closesHere && ownerOpen && kind.closesDirectly && lastOfRead &&
        screen["Lab_NeedPay"].caption() == "0" && !CardAnswerAwaited()) {
        // Its change, if any, is paid by the completion after the report; the acceptors' waits
        // count as the report's, so the next fee does not open in them.
        const Closing closing{*this};
        ReportBeforeCompletion([&] {
            Timer2().setEnabled(false);
            mCoinStop = true;
            SendCom(kAcceptOff);
            SendCom2(kAcceptOff);
            SendCom3(kAcceptOff);
            // The report's waits may run a return to idle: the payment stays on the screen for
            // the completion that pays its change.
            mCompletionDue = true;
            const ScopeExit due([this] { mCompletionDue = false; });
            if (PaymentUnreported(ownerTag)) s.reporting().SendPayInfoCash();
        });
    } else if (kind.reopensWhileDue && ownerOpen && !mCoinStop && Timer2().enabled() &&
               !StopUnderWay() && s.reporting().JournalWritable()) {
        // Money is still due: the note validator, switched off by a card payment, takes again
        // (not while the station cannot write money down). Only while the payment still takes
        // money: its countdown's end or a stop may have switched the acceptors off in the
        // message's wait, and a validator switched on again then takes notes for no payment.
        SendCom3(kAcceptOn);
    }
    if (credit.changer && credit.afterChange && credit.lateOwed > 0) {
        if (LateCoinsInPath(kind, 1, {}) > 0) {
            PayBackLateMoney(credit.lateOwed, id);
        } else {
            // On disk already as owed back: written down as not paid, the line error said.
            SayLateCoinLineFault(kind);
            WriteDownLateMoney({credit.lateOwed, id, screen["Lab_Mode"].caption(), false});
        }
    }
    // A completion that ran while the message went out counted this money already, whether it
    // is still running or has ended (and money the changer took after its change is then paid
    // back on its own): it is not started a second time, which would ask the changer anew in
    // place of its first change.
    if (closesHere && screen["Lab_NeedPay"].caption() == "0" && !Timer9().enabled() &&
        !credit.afterChange && !CompletionCountsMoney() &&
        mCompletionsBegun == credit.completionsBefore &&
        screen["Lab_ID"].caption() == credit.ownerId)
        StartCompletion();
}

void Cash::CancelCardPayment() {
    // A coin in the changer ends the card payment the driver had begun on the touch screen.
    Station& s = station();
    auto& screen = s.screen();
    if (screen["frm_Touch.Picture2"].visible()) {
        s.state().gStopCard = true;
        s.ipass().Timer_IPass_Clear().setEnabled(true);
        screen["frm_Touch.Picture2"].setVisible(false);
        for (const char* c : {"frm_Touch.Label8", "frm_Touch.Label9", "frm_Touch.Label10"})
            screen[c].setCaption("");
        screen["frm_Touch.Command4"].setEnabled(true);
        for (const char* c : {"frm_Touch.Picture1", "frm_Touch.Picture2", "frm_Touch.Picture_CCC"})
            screen[c].setVisible(false);
        s.ipass().Timer18().setEnabled(false);
        s.easyCard().Timer_SearchEM().setEnabled(false);
        if (s.settings().gEnTouchForm == 0) screen["frm_Touch"].setVisible(false);
    }
    s.ipass().Timer18().setEnabled(false);
    s.ipass().Timer19().setEnabled(false);
    s.ipass().InitIPassLCD();
    s.state().gStopIPassPoll = true;
}

void Cash::RecordLateCoin(const CoinAcceptorKind& kind, int value, std::string_view place,
                          const ReportSent& sent) {
    // The acceptor took a coin after acceptance was switched off (on its way as the "off" went
    // out): it is in the cash box, so it is recorded under the transaction it arrived in, though
    // it no longer counts for the payment, and the driver is owed it back. Past what an acceptor
    // told off has on its way, it is a faulty line's, whatever the screen shows.
    Station& s = station();
    const std::string& shown = s.screen()["Lab_ID"].caption();
    const bool idle =
        shown.find_first_not_of(' ') == std::string::npos && PaymentOfTheOff(kind).empty();
    // After a restart, the stopped station's last payment: its coins on their way.
    const std::string settled = idle ? PaymentOfLateCoinAfterStart(sent) : std::string();
    const int owed = JudgeLateCoin(
        kind, value, sent,
        idle && settled.empty() ? "with no payment open" : "after acceptance off", settled);
    if (owed == 0) return;
    if (idle) {
        if (!CoinAfterRestartWrittenDown(kind, owed, place, shown, settled))
            RecordIdleCoin(kind, owed);
        return;
    }
    // Otherwise the payment on the screen, or the one whose "off" it came after though the
    // screen went back to idle since: its TransactionId() is still that payment's.
    s.AddList3Debug(" -7 " + CoinHandlerName(kind) + " coin after acceptance off: " +
                    EscapedOutside(TransactionId()) + " " + std::to_string(owed));
    OweCoinBack(kind, owed, place, "after acceptance off");
}

void Cash::OweCoinBack(const CoinAcceptorKind& kind, int value, std::string_view place,
                       std::string_view why) {
    Station& s = station();
    const std::string id = TransactionId();
    const std::string source = CoinHandlerName(kind);
    const std::string message = CoinLogMessage(value, place);
    const bool payBack = CanPayBack() && !mLateCoinsWrittenDown;
    // Owed back on disk first, then written down and its message sent: a station stopped before
    // the money was paid back (or before its payout is on disk as change asked) finds it owed
    // at its next start and writes it down once.
    const bool journaled = s.reporting().MoneyAfterReportOwedBack(
        id, value, OutsideAct{OutsideAct::Kind::MoneyMessage, value, message});
    s.WriteDown(-7, source,
                " coin after acceptance off, not credited: " + EscapedOutside(id) + " " +
                    std::to_string(value) + "元 (" + std::string(why) + "; " +
                    std::string(payBack ? "paid back" : kOwedBackWrittenDown) + ")");
    WriteCoinPaymentLog(id, value);
    SendOrRecord(message, source);
    if (journaled) s.reporting().ActDone();
    if (payBack) {
        PayBackLateMoney(value, id);
    } else {
        WriteDownLateMoney({value, id, s.screen()["Lab_Mode"].caption(), journaled});
    }
}

bool Cash::CoinAfterRestartWrittenDown(const CoinAcceptorKind& kind, int value,
                                       std::string_view place, const std::string& shownId,
                                       const std::string& settled) {
    Station& s = station();
    const std::string& recovered = s.reporting().RecoveredPaymentId();
    const std::string& id = recovered.empty() ? settled : recovered;
    if (shownId.find_first_not_of(' ') != std::string::npos || !mLastPayId.empty() || id.empty())
        return false;
    const std::string source = CoinHandlerName(kind);
    const std::string message = CoinLogMessage(id, value, place);
    s.AddList3Debug(" -7 " + source + " coin after a restart, before any fee: " +
                    EscapedOutside(id) + " " + std::to_string(value));
    // Its read may wait in the journal with more past it, marked handled only after these
    // lines: the coin and its shortfall go down in one write, as a coin of no payment does, and
    // a start that finds them and not its message's end says the message as uncertain.
    const std::string where = source + " coin after a restart";
    s.AddList3Debug(" -9 " + where + " change short " + std::to_string(value));
    refusedReads().writeDown(
        kind.port,
        {{-7, source,
          " coin after acceptance off, not credited: " + EscapedOutside(id) + " " +
              std::to_string(value) + "元 (after a restart, before any fee; " +
              std::string(kOwedBackWrittenDown) + ")"},
         {kShortfallLogNumber, where, ShortfallDescription(id, value, 0)}},
        RefusedReads::LogLine{
            -14, "RecoverOpenPayment",
            " uncertain: money message " + EscapedOutside(message.substr(0, message.find('?'))) +
                " for payment " + EscapedOutside(id) +
                " (a coin after a restart, before any fee), amount " + std::to_string(value) +
                ", not known whether it reached the car park; not sent again"});
    WriteCoinPaymentLog(id, value);
    SendOrRecord(message, source);
    refusedReads().done();
    return true;
}

void Cash::RecordIdleCoin(const CoinAcceptorKind& kind, int value) {
    // No payment is open: the last driver's payment is over and must not be billed for it.
    Station& s = station();
    const std::string source = CoinHandlerName(kind);
    const std::string what = std::to_string(value) + "元 " + std::string(kind.port);
    s.AddList3Debug(" -7 " + source + " coin with no payment open: " + what);
    // Its read may wait in the journal with bytes past it, marked handled only after this line.
    refusedReads().writeDown(kind.port,
                             {{-7, source, " coin with no payment open, not credited: " + what}});
}

}  // namespace ps
