#include "cash/token_acceptor.h"

#include "cash/cash.h"
#include "cash/integrated_coin_machine.h"
#include "cash/text_report.h"
#include "core/conversions.h"
#include "core/outside_text.h"
#include "reporting/open_payment.h"
#include "reporting/reporting.h"
#include "server/server_link.h"
#include "station/station.h"
#include "tickets/tickets.h"
#include "ui/customer_interface.h"

namespace ps {
namespace {

constexpr std::string_view kHandler = "MSComm13_OnComm";

std::string Trimmed(const std::string& text) {
    const size_t b = text.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return text.substr(b, text.find_last_not_of(' ') - b + 1);
}

}  // namespace

TokenAcceptor::TokenAcceptor(Station& station)
    : station_(station),
      reader_(std::make_unique<TextReportReader>(
          station, "MSComm13",
          [this](const std::string& r, ReadFrom from) { MSComm13_OnComm(r, from); })),
      timerHold_(station.loop().createTimer("Timer_TokenHold")) {
    timerHold_->setInterval(1000);
    timerHold_->onTick(
        station.guarded("Timer_TokenHold_Timer", [this] { Timer_TokenHold_Timer(); }));
}

TokenAcceptor::~TokenAcceptor() = default;

SerialPort& TokenAcceptor::port() {
    return reader_->port();
}

void TokenAcceptor::MSComm13_OnComm(const std::string& read, ReadFrom from) {
    // Reports are cut at their line ends: two in one read count both, noise counts nothing.
    Station& s = station_;
    const ReportLine::Outcome o = line_.take(read, s.loop().monotonicMs(), from);
    // In the hours mode a token is time, not money.
    const auto& set = s.settings();
    LogReportLine(s, kHandler, "MSComm13", "token", set.gTokenMode == 0 ? 0 : set.gTokenMoney, o);
    if (o.switchOff) s.cash().SendCom4(kAcceptOff);
    for (const std::string& report : o.reports) TokenReport(report);
}

void TokenAcceptor::TokenReport(const std::string& report) {
    Station& s = station_;
    const auto& set = s.settings();
    const int digit = ReportDigit(report);
    if (s.cash().mCoinStop) {
        if (digit > 0) RecordLateTokens(digit);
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
                                  OutsideAct{OutsideAct::Kind::MoneyMessage, worth, message});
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
        st.gCoinProcessing = false;
        cash.Timer9().setEnabled(true);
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
    if (NothingOwed()) {
        WriteDownNoFee(s.cash().TransactionId());
        return;
    }
    if (st.gCoinHoldOff > 0) {
        // One free-hours grant per payment: a second token while one waits counts nothing.
        if (Timer_TokenHold().enabled()) {
            WriteDownTokens(s.cash().TransactionId(), 1, "another token already waits");
            return;
        }
        // A coin went in moments ago: the token waits for the hold-off to end, then counts for
        // the payment it came in for, if that is still taking money.
        heldFor_ = s.cash().TransactionId();
        s.AddList3Debug(" -17 MSComm13_OnComm token waits for the hold-off: " +
                        EscapedOutside(heldFor_));
        Timer_TokenHold().setEnabled(true);
        return;
    }
    GrantHours();
}

void TokenAcceptor::PaymentOpens() {
    // A new fee opened a payment while a token waited: the token's payment is over.
    if (!Timer_TokenHold().enabled()) return;
    Timer_TokenHold().setEnabled(false);
    WriteDownTokens(heldFor_, 1, "its payment ended in the hold-off");
}

void TokenAcceptor::Timer_TokenHold_Timer() {
    Station& s = station_;
    if (s.state().gCoinHoldOff > 0) return;
    Timer_TokenHold().setEnabled(false);
    Cash& cash = s.cash();
    const bool ownPaymentOpen =
        !cash.mCoinStop && !s.screen()["Lab_ID"].tag().empty() && cash.TransactionId() == heldFor_;
    if (!ownPaymentOpen) {
        // The coins paid the fee meanwhile, or the payment ended: no payment of its own is left
        // for the token to discount, and another's is none of its business.
        WriteDownTokens(heldFor_, 1, "its payment ended in the hold-off");
        return;
    }
    // The hold-off ended in the wait of the money that paid the fee.
    if (NothingOwed()) {
        WriteDownNoFee(heldFor_);
        return;
    }
    GrantHours();
}

bool TokenAcceptor::NothingOwed() {
    // A fee on the screen, and nothing left of it to pay (the hardware test shows no fee).
    Screen& screen = station_.screen();
    return !screen["Lab_NeedPay2"].caption().empty() && Val(screen["Lab_NeedPay"].caption()) <= 0;
}

void TokenAcceptor::GrantHours() {
    Station& s = station_;
    auto& cash = s.cash();
    auto& st = s.state();
    const auto& set = s.settings();

    cash.Timer2().setEnabled(false);
    if (cash.MSComm15().isOpen()) cash.Timer13().setEnabled(true);
    const std::string id = cash.TransactionId();
    cash.CloseCoinAndPaper();
    // Money taken in the close's waits (a changer's deposit, a note stacked from escrow) may
    // have paid the fee, or its report gone: the payment is that money's, never a discount.
    const bool reported = s.screen()["Lab_ID"].tag().empty();
    if (NothingOwed() || reported) {
        WriteDownNoFee(id);
        // A note found the countdown stopped for the token and left the close to it: the
        // completion reports the payment and pays its change, as for any money that pays a fee.
        if (!reported && !cash.CompletionUnderWay()) {
            st.gCoinProcessing = false;
            cash.Timer9().setEnabled(true);
        }
        return;
    }
    s.reporting().SendPayInfoDiscount(set.gTokenHour, "代幣", "0");
    s.Delay(0.2);
    s.ui().ShowMessage2("成功折抵 " + std::to_string(set.gTokenHour) + "小時");
    s.Delay(1);
    s.screen()["Lab_InPut"].setCaption(st.mLastInput);
    auto& server = s.server();
    server.SendIfConnected(
        server.Winsock1(),
        "PayMoney?" + st.mLastInput + "?" + std::to_string(set.gMachineID) + "?OK", kHandler);
}

void TokenAcceptor::RecordLateTokens(int tokens) {
    // The acceptor took the tokens although the intake was closed: they are in its box, so they
    // are written down under the transaction they arrived in, though they count for nothing.
    Station& s = station_;
    auto& cash = s.cash();
    const std::string id = cash.TransactionId();
    s.AddList3Debug(" -7 MSComm13_OnComm token after acceptance off: " + EscapedOutside(id) + " " +
                    std::to_string(tokens));
    s.WriteDown(-7, kHandler,
                " token after acceptance off, not counted: " + EscapedOutside(id) + " " +
                    std::to_string(tokens) + " token(s)");
}

void TokenAcceptor::WriteDownTokens(const std::string& id, int tokens, std::string_view why) {
    Station& s = station_;
    const std::string what = "not counted (" + std::string(why) + "): " + EscapedOutside(id) + " " +
                             std::to_string(tokens) + " token(s)";
    s.AddList3Debug(" -7 MSComm13_OnComm token " + what);
    // The token is in the acceptor's box: a line of money, kept whatever the disk.
    s.WriteDown(-7, kHandler, " token in the coin hold-off " + what);
}

void TokenAcceptor::WriteDownNoFee(const std::string& id) {
    // Taken by the acceptor and in its box, but the car is paid: never a discount.
    Station& s = station_;
    const std::string what =
        "taken with no fee to discount, not counted: " + EscapedOutside(id) + " 1 token(s)";
    s.AddList3Debug(" -7 MSComm13_OnComm token " + what);
    s.WriteDown(-7, kHandler, " token " + what);
}

}  // namespace ps
