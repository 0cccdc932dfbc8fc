#include "cash/token_acceptor.h"

#include <string_view>
#include <utility>

#include "cash/cash.h"
#include "cash/coin_acceptor.h"
#include "cash/integrated_coin_machine.h"
#include "cash/text_report.h"
#include "core/conversions.h"
#include "core/outside_text.h"
#include "core/scope_exit.h"
#include "reporting/open_payment.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "station/station.h"
#include "tickets/tickets.h"
#include "ui/customer_interface.h"

namespace ps {
namespace {

constexpr std::string_view kHandler = "MSComm13_OnComm";
// The journal line of an hours-mode token waiting for the hold-off: the payment it came in for.
// Its report is marked handled once the token waits; the line keeps it until it is counted or
// written down, so a station stopped in the hold finds it at its next start.
constexpr std::string_view kHoldJournal = "MSComm13.hold";
// The journal line of an hours-mode token whose grant's report is under way: it goes on disk with
// the report's claim, which marks the token's read handled, and keeps the token until its hours
// are on record or it is written down, so a station stopped in the grant's waits finds it at its
// next start.
constexpr std::string_view kGrantJournal = "MSComm13.grant";

std::string Trimmed(const std::string& text) {
    const size_t b = text.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return text.substr(b, text.find_last_not_of(' ') - b + 1);
}

}  // namespace

TokenAcceptor::TokenAcceptor(Station& station)
    : station_(station),
      reader_(std::make_unique<TextReportReader>(
          station, "MSComm13", [this](const LineRead& read) { MSComm13_OnComm(read); })),
      timerHold_(station.loop().createTimer("Timer_TokenHold")) {
    timerHold_->setInterval(1000);
    timerHold_->onTick(
        station.guarded("Timer_TokenHold_Timer", [this] { Timer_TokenHold_Timer(); }));
}

TokenAcceptor::~TokenAcceptor() = default;

SerialPort& TokenAcceptor::port() {
    return reader_->port();
}

void TokenAcceptor::MSComm13_OnComm(const LineRead& read) {
    // Reports are cut at their line ends: two in one read count both, noise counts nothing.
    Station& s = station_;
    const ReportLine::Outcome o = line_.take(read, s.loop().monotonicMs());
    // In the hours mode a token is time, not money.
    const auto& set = s.settings();
    LogReportLine(s, kHandler, "MSComm13", "token", set.gTokenMode == 0 ? 0 : set.gTokenMoney, o);
    if (o.switchOff) s.cash().SendCom4(kAcceptOff);
    // The earliest the line could have sent each report, which the late tokens' bound counts
    // from.
    const std::vector<ReportSent> sent = EarliestSends(read, o.reports);
    HandleEachReport(s, "MSComm13", o.reports,
                     [&](size_t i) { TokenReport(o.reports[i], sent[i]); });
}

void TokenAcceptor::TokenReport(const std::string& report, const ReportSent& sent) {
    Station& s = station_;
    const auto& set = s.settings();
    const int digit = ReportDigit(report);
    if (s.cash().mCoinStop || s.cash().HandedOverFromFaultyLine("MSComm13", sent)) {
        if (digit > 0) RecordLateTokens(digit, sent);
        return;
    }
    if (set.gEnCoinLockCard == 1 && set.gC310com != 0 && s.tickets().mC310Handle != 0)
        s.tickets().CloseC310Reader();
    if (digit <= 0) {
        if (digit < 0) {
            s.AddList3Debug(" -2 MSComm13_OnComm no count in " + BytesToHex(report));
            s.WrErrLog(-2, kHandler, " no token count in " + BytesToHex(report));
        }
        return;
    }
    if (set.gTokenMode == 0) {
        // One grant per payment: the tokens past the first in the same report count nothing,
        // on record before the grant's waits.
        if (digit > 1) WriteDownToken(s.cash().TransactionId(), Uncounted::SameReport, digit - 1);
        HoursMode();
    } else {
        MoneyMode(digit);
    }
}

void TokenAcceptor::MoneyMode(int tokens) {
    Station& s = station_;
    auto& cash = s.cash();
    auto& st = s.state();
    const auto& set = s.settings();
    auto& screen = s.screen();

    if (cash.Timer_CheckCoinHD().enabled()) {
        // The test counts a token as a ten-dollar coin.
        st.gCheckCoinHDCount = 20;
        Control& shown = screen["Label1"];
        shown.setCaption(NumberText(Val(shown.caption()) + tokens * 10));
        return;
    }
    const int worth = tokens * set.gTokenMoney;
    st.gCoinProcessing = true;
    Control& fee = screen["Lab_NeedPay2"];
    fee.setCaption(NumberText(Val(fee.caption()) - worth));
    Control& granted = screen["Label74"];
    granted.setCaption(NumberText(Val(granted.caption()) + worth));
    if (Val(granted.caption()) >= set.gTokenMaxMoney) cash.SendCom4(kAcceptOff);
    Control& due = screen["Lab_NeedPay"];
    due.setCaption(NumberText(Val(due.caption()) - worth));
    if (Val(fee.caption()) < 0) fee.setCaption("0");
    if (Val(due.caption()) < 0) due.setCaption("0");
    // One message per token: the server counts the tokens by their messages.
    const std::string message =
        "AddTokenMoneyLog?" + cash.TransactionId() + "?" + std::to_string(set.gTokenMoney) + "?OK";
    // On disk before the messages' waits, like every credited coin, with the messages as its act.
    s.reporting().PaymentCredited(PayMeans::Cash, {},
                                  OutsideAct{OutsideAct::Kind::MoneyMessage, worth, message}, false,
                                  worth);
    auto& server = s.server();
    if (server.Winsock1().state() == kSockConnected) {
        for (int i = 0; i < tokens; ++i) cash.SendOrRecord(message, kHandler);
        s.reporting().ActDone();
        s.Delay(0.5);
    } else {
        s.WriteDown(-5, kHandler,
                    " not sent, link down: " + std::to_string(tokens) + " x AddTokenMoneyLog?" +
                        EscapedOutside(cash.TransactionId()) + "?" +
                        std::to_string(set.gTokenMoney));
        s.reporting().ActDone();
    }
    st.gCoinHoldOff = 3;
    st.gCoinTimeLeft = set.gCoinTime;
    if (Val(due.caption()) <= 0 && !cash.Timer9().enabled()) {
        cash.StartCompletion();
    } else {
        cash.SendCom3(kAcceptOn);
    }
}

void TokenAcceptor::HoursMode() {
    Station& s = station_;
    auto& st = s.state();
    st.gCoinTimeLeft = s.settings().gCoinTime;
    s.tickets().Timer15().setEnabled(false);
    const std::string input = Trimmed(s.screen()["Lab_InPut"].caption());
    if (!input.empty()) st.mLastInput = input;
    // Money in its message's wait paid the fee: the car is paid, and the payment has one report,
    // its money's.
    if (FeePaid()) {
        WriteDownToken(s.cash().TransactionId(), Uncounted::NoFee);
        return;
    }
    // A grant a stop cut short waits to be made again (its line in the journal): one grant.
    if (Timer_TokenHold().enabled() && heldLine_ != kHoldJournal) {
        WriteDownToken(s.cash().TransactionId(), Uncounted::AnotherWaits);
        return;
    }
    if (st.gCoinHoldOff > 0) {
        // One free-hours grant per payment: a second token while one waits counts nothing.
        if (Timer_TokenHold().enabled()) {
            WriteDownToken(s.cash().TransactionId(), Uncounted::AnotherWaits);
            return;
        }
        // A coin went in moments ago: the token waits for the hold-off to end, then counts for
        // the payment it came in for, if that is still taking money.
        heldFor_ = s.cash().TransactionId();
        s.reporting().NoteAccepting(std::string(kHoldJournal), heldFor_);
        s.AddList3Debug(" -17 MSComm13_OnComm token waits for the hold-off: " +
                        EscapedOutside(heldFor_));
        Timer_TokenHold().setEnabled(true);
        return;
    }
    // The hardware test has no payment to grant hours to: nothing of its token is kept.
    if (InHardwareTest()) {
        GrantHours({});
        return;
    }
    GrantHours(std::string(kGrantJournal));
}

void TokenAcceptor::PaymentOpens() {
    SayLineCleanForPayment(station_, kHandler, "token", line_.paymentOpens());
    // A new fee opened a payment while a token waited: the token's payment is over.
    if (!Timer_TokenHold().enabled()) return;
    Timer_TokenHold().setEnabled(false);
    const std::string line = std::exchange(heldLine_, std::string(kHoldJournal));
    WriteDownToken(heldFor_,
                   line == kHoldJournal ? Uncounted::PaymentEnded : Uncounted::GrantCutShort);
    HoldSettled(line);
}

void TokenAcceptor::DiscountReportSent() {
    const std::string line = std::exchange(grantLine_, {});
    if (!line.empty()) HoldSettled(line);
}

void TokenAcceptor::HoldSettled(const std::string& line) {
    station_.reporting().CoinBytesTaking(line);
    station_.reporting().CoinBytesTaken(line);
}

void TokenAcceptor::ResumeHeldToken(const std::vector<std::pair<std::string, std::string>>& journal,
                                    const std::string& resumedId) {
    Station& s = station_;
    for (const auto& [line, id] : journal) {
        const bool held = line == kHoldJournal;
        if (!held && line != kGrantJournal) continue;
        s.AddList3Debug(std::string(" -14 ResumeOpenPayment token ") +
                        (held ? "held for the hold-off" : "granting its hours") +
                        " before a stop: " + EscapedOutside(id));
        Cash& cash = s.cash();
        const bool taking = !resumedId.empty() && id == resumedId && !cash.mCoinStop &&
                            cash.Timer2().enabled() && !Timer_TokenHold().enabled();
        if (!taking) {
            WriteDownToken(id, held ? Uncounted::PaymentEnded : Uncounted::GrantCutShort);
            HoldSettled(line);
            continue;
        }
        // Waits again, its line still in the journal: the next tick counts it for its payment,
        // as the hold-off (which the stop ended) or the grant the stop cut short would have.
        s.WrErrLog(-14, "ResumeOpenPayment",
                   std::string(held ? " token held for the coin hold-off"
                                    : " token whose hours were being granted") +
                       " before the stop, counted now: " + EscapedOutside(id));
        heldFor_ = id;
        heldLine_ = line;
        Timer_TokenHold().setEnabled(true);
    }
}

void TokenAcceptor::Timer_TokenHold_Timer() {
    Station& s = station_;
    if (s.state().gCoinHoldOff > 0) return;
    Timer_TokenHold().setEnabled(false);
    // Its journal line goes once what became of it is on record.
    const std::string line = std::exchange(heldLine_, std::string(kHoldJournal));
    const ScopeExit settled([this, line] { HoldSettled(line); });
    Cash& cash = s.cash();
    const bool ownPaymentOpen =
        !cash.mCoinStop && !s.screen()["Lab_ID"].tag().empty() && cash.TransactionId() == heldFor_;
    if (!ownPaymentOpen) {
        // The coins paid the fee meanwhile, or the payment ended: no payment of its own is left
        // for the token to discount, and another's is none of its business.
        WriteDownToken(heldFor_,
                       line == kHoldJournal ? Uncounted::PaymentEnded : Uncounted::GrantCutShort);
        return;
    }
    // The hold-off ended in the wait of the money that paid the fee.
    if (FeePaid()) {
        WriteDownToken(heldFor_, Uncounted::NoFee);
        return;
    }
    GrantHours(line);
}

bool TokenAcceptor::InHardwareTest() {
    return station_.cash().Timer_CheckCoinHD().enabled();
}

bool TokenAcceptor::FeePaid() {
    // The hardware test has no fee, whatever captions the last payment left on the screen.
    if (InHardwareTest()) return false;
    Screen& screen = station_.screen();
    return !screen["Lab_NeedPay2"].caption().empty() && Val(screen["Lab_NeedPay"].caption()) <= 0;
}

void TokenAcceptor::GrantHours(const std::string& line) {
    Station& s = station_;
    // The token's journal line goes once its hours or its write-down are on record, before any
    // wait after them.
    const ScopeExit settled([this, &line] {
        if (!line.empty()) HoldSettled(line);
    });
    // The next car's fee waits until this one's fee is asked again: opened in the grant's waits,
    // it would take the coins and tokens of this driver still on their way at the close, and the
    // query would go out over it.
    const bool outer = std::exchange(granting_, true);
    const ScopeExit over([this, outer] { granting_ = outer; });
    auto& cash = s.cash();
    auto& st = s.state();
    const auto& set = s.settings();

    cash.Timer2().setEnabled(false);
    if (cash.MSComm15().isOpen()) cash.Timer13().setEnabled(true);
    const std::string id = cash.TransactionId();
    // The payment the hours are for. The hardware test has none: its token takes the hours path,
    // the fee asked for the code last typed.
    const bool testing = InHardwareTest();
    const std::string payCode = s.screen()["Lab_ID"].tag();
    cash.CloseCoinAndPaper();
    // Money taken in the close's waits (a changer's deposit, a note stacked from escrow) may
    // have paid the fee, or reported the payment (or a fee opened the next car's): the payment
    // is that money's, never a discount. So is a token with no payment open at all.
    const bool unreported = cash.PaymentUnreported(payCode);
    if (!testing && (!unreported || FeePaid())) {
        WriteDownToken(id, Uncounted::NoFee);
        if (!line.empty()) HoldSettled(line);
        // A note found the countdown stopped for the token and left the close to it: the
        // completion reports the payment and pays its change, as for any money that pays a fee.
        if (unreported && !cash.CompletionUnderWay()) {
            cash.StartCompletion();
        }
        return;
    }
    // The token's journal line stays until the report goes out live (or the fee is asked again):
    // a station stopped before then writes the token down (or grants it again for its payment
    // taken back), one stopped after finds its hours reported and no token waiting, never both.
    // Its read is marked handled by the report's claim: the token's line goes on disk with it.
    if (line == kGrantJournal) s.reporting().TokenGrantGoing(line, id);
    grantLine_ = line;
    {
        const ScopeExit reported([this] { grantLine_.clear(); });
        s.reporting().SendPayInfoDiscount(set.gTokenHour, "代幣", "0");
    }
    s.Delay(0.2);
    s.ui().ShowMessage2("成功折抵 " + std::to_string(set.gTokenHour) + "小時");
    s.Delay(1);
    s.screen()["Lab_InPut"].setCaption(st.mLastInput);
    auto& server = s.server();
    server.SendIfConnected(
        server.Winsock1(),
        "PayMoney?" + st.mLastInput + "?" + std::to_string(set.gMachineID) + "?OK", kHandler);
}

void TokenAcceptor::RecordLateTokens(int tokens, const ReportSent& sent) {
    // The acceptor took the tokens although the intake was closed: they are in its box, so they
    // are written down under the transaction they arrived in, with what they are worth in the
    // money mode, though they count for nothing. An acceptor told off takes no more than those
    // already on their way, as a coin acceptor: past them the line is faulty, its tokens summed
    // with the refused reads and the acceptor told off again.
    Station& s = station_;
    auto& cash = s.cash();
    const auto& set = s.settings();
    const bool money = set.gTokenMode != 0 && set.gTokenMoney > 0;
    // The acceptor's row for the late coins' rule: none of a coin acceptor's credit steps.
    const CoinAcceptorKind kind{.port = "MSComm13",
                                .coinValue = money ? set.gTokenMoney : 1,
                                .testCheckLast = false,
                                .marksCoinProcessing = false,
                                .writesTouchPrompt = false,
                                .repeatRule = false,
                                .setsHoldOff = false,
                                .closesDirectly = false,
                                .handler = kHandler,
                                .counted = "token",
                                .countIsMoney = money};
    // A start tells the token acceptor nothing: with no off of this station's its bound opens at
    // its first late token, and the off that the bound's fault tells it counts from there.
    cash.OpenLateCoinWindowIfNone(kind.port);
    // After a restart, before any fee: the stopped station's last payment, as for its coins on
    // their way.
    const std::string shown = cash.TransactionId();
    const bool idle = shown.find_first_not_of(' ') == std::string::npos;
    const std::string settled = idle ? cash.PaymentOfLateCoinAfterStart(sent) : std::string();
    tokens =
        cash.JudgeLateCoin(kind, tokens * kind.coinValue, sent, "after acceptance off", settled) /
        kind.coinValue;
    if (tokens <= 0) return;
    const std::string id = settled.empty() ? shown : settled;
    const std::string worth =
        set.gTokenMode == 0 ? "" : " " + std::to_string(tokens * set.gTokenMoney) + "元";
    s.AddList3Debug(" -7 MSComm13_OnComm token after acceptance off: " + EscapedOutside(id) + " " +
                    std::to_string(tokens));
    s.WriteDown(-7, kHandler,
                " token after acceptance off, not counted: " + EscapedOutside(id) + " " +
                    std::to_string(tokens) + " token(s)" + worth);
}

void TokenAcceptor::WriteDownToken(const std::string& id, Uncounted why, int tokens) {
    // As the logs say it: where it came (the error log's words only), and why it counts nothing.
    std::string_view where, reason;
    switch (why) {
        case Uncounted::PaymentEnded:
            where = "in the coin hold-off ";
            reason = "not counted (its payment ended in the hold-off)";
            break;
        case Uncounted::AnotherWaits:
            where = "in the coin hold-off ";
            reason = "not counted (another token already waits)";
            break;
        case Uncounted::NoFee:
            reason = "taken with no fee to discount, not counted";
            break;
        case Uncounted::GrantCutShort:
            reason = "not counted (a stop cut its hours' grant short)";
            break;
        case Uncounted::SameReport:
            reason = "not counted (one hours' grant per report, more tokens in it)";
            break;
    }
    Station& s = station_;
    const std::string what = std::string(reason) + ": " + EscapedOutside(id) + " " +
                             std::to_string(tokens) + " token(s)";
    s.AddList3Debug(" -7 MSComm13_OnComm token " + what);
    // The token is in the acceptor's box: a line of money, kept whatever the disk.
    s.WriteDown(-7, kHandler, " token " + std::string(where) + what);
}

}  // namespace ps
