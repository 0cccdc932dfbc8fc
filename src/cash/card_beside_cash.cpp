// One payment paid by two means: cash first, then a card, a credit card or Taiwan Pay for what
// was still due when it was asked. Cash that comes while the card's answer is awaited is credited
// to the same payment; the payment waits for that answer before it closes, and the completion
// pays back what the two took beyond the fee.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cash/cash.h"
#include "core/conversions.h"
#include "core/scope_exit.h"
#include "easycard/easycard.h"
#include "ipass/ipass.h"
#include "reporting/pay_info_messages.h"
#include "server/server_link.h"
#include "station/station.h"

namespace ps {
namespace {

constexpr double kMostAsked = 1e9;

}  // namespace

int Cash::AmountToAsk(PayMeans means) {
    Station& s = station();
    const std::string& dueText = s.screen()["Lab_NeedPay"].caption();
    const double due = std::nearbyint(Val(dueText));
    if (!(due > 0)) return 0;
    if (means != PayMeans::IPass) return static_cast<int>(std::min(due, kMostAsked));
    const float factor = s.settings().gIPassDisCount;
    if (std::trunc(Val(dueText) * factor) <= 0) return 1;
    // Worked out from the factor's text, so that 100 at 0.9 gives 90, not 89.
    const double f = std::strtod(FactorText(factor).c_str(), nullptr);
    return static_cast<int>(std::clamp(std::trunc(due * f), 1.0, kMostAsked));
}

bool Cash::CardAnswerAwaited() {
    Station& s = station();
    const std::string& id = s.screen()["Lab_ID"].caption();
    return s.ipass().CardTransactionInFlight() || s.ipass().CreditSaleOutFor(id) ||
           s.easyCard().CardExchangeInFlight() || s.server().TWPayOrderOutFor(id);
}

bool Cash::BookCardBesideCash(int amount) {
    Screen& screen = station().screen();
    Control& pay = screen["Lab_Pay"];
    // Only money of this payment counts: what was paid before it began is no cash of its own.
    if (Val(pay.caption()) <= Val(pay.tag())) return false;
    pay.setCaption(NumberText(Val(pay.caption()) + amount));
    Control& due = screen["Lab_NeedPay"];
    const double left = Val(due.caption()) - amount;
    due.setCaption(left > 0 ? NumberText(left) : "0");
    return true;
}

void Cash::CardPaidWholeFee() {
    mCoinStop = true;
    StopTakingMoney();
}

void Cash::ReportBeforeCompletion(const std::function<void()>& report) {
    ++mReportsBeforeCompletion;
    const ScopeExit leave([this] { --mReportsBeforeCompletion; });
    report();
}

void Cash::ReportCardBooking(bool completionAfter, const std::function<void()>& report) {
    if (completionAfter) {
        // The card paid the rest: the acceptors go off before the report lets the payment's
        // journal go, as a cash close does. A station stopped between the report and the
        // completion would leave them on for no payment its start knows: a note validator taking
        // a note whose escrow report goes to the dead station, a coin credited to nobody.
        ReportBeforeCompletion([&] {
            Timer2().setEnabled(false);
            mCoinStop = true;
            StopTakingMoney();
            report();
        });
        StartCompletion();
    } else {
        report();
        CardPaidWholeFee();
    }
}

}  // namespace ps
