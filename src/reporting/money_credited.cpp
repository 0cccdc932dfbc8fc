// Money credited to a payment (coins, notes, tokens, a card or Taiwan Pay amount): what it owes
// the driver, and where the open payment's journal takes it: the payment on the screen before
// its change, one whose change was worked out, one kept again after its report was settled, or
// the completion still to come.
#include <algorithm>
#include <utility>

#include "cash/cash.h"
#include "core/outside_text.h"
#include "reporting/report_means.h"
#include "reporting/reporting.h"
#include "station/station.h"

namespace ps {

bool Reporting::PaymentCredited(PayMeans means, const std::string& message,
                                std::optional<OutsideAct> act, bool paidBack, int offTheFee) {
    Credit c = CreditNow(means, message, std::move(act), paidBack, offTheFee);
    if (open_ && (open_->snap.payCode != c.snap.payCode ||
                  (c.gateOpen && open_->report != OpenPayment::Report::None)))
        LeaveOpenPayment("PaymentCredited");
    openedAtStart_ = false;
    WorkOutOwed(c);
    if (!open_ && !c.gateOpen && c.completionToCome) {
        // Reported and settled before the completion ran (the changer's last coin closes the
        // payment itself): kept on disk again, its report filed, until the completion settles
        // the change.
        KeptAgain(c);
        OwedToTheCompletion(c);
        return false;
    }
    if (!open_ && !c.gateOpen) return CreditedAfterSettled(c);
    const bool changeWorkedOut = open_ && (open_->changeAsked >= 0 || open_->changeSettled);
    if (changeWorkedOut && c.completionToCome) {
        OwedToTheCompletion(c);
        return false;
    }
    if (changeWorkedOut) return CreditedAfterTheChange(c);
    CreditedBeforeTheChange(c);
    return false;
}

Reporting::Credit Reporting::CreditNow(PayMeans means, const std::string& message,
                                       std::optional<OutsideAct> act, bool paidBack,
                                       int offTheFee) {
    Station& s = station();
    Credit c{means, TakeSnapshot(means, {}), message, std::move(act), paidBack, offTheFee};
    PaymentSnapshot& snap = c.snap;
    snap.id = Clean("PaymentCredited", "Lab_ID", s.screen()["Lab_ID"].caption());
    // Back at idle the money's message goes under the last payment's id: so does what is
    // written down of it.
    c.onScreen = snap.id.find_first_not_of(' ') != std::string::npos;
    if (!c.onScreen) snap.id = Clean("PaymentCredited", "Lab_ID", s.cash().TransactionId());
    if (snap.payCode.empty()) snap.payCode = snap.id;
    // The report's gate is open again only for a new payment (the claim of a report shuts it).
    c.gateOpen = !s.screen()["Lab_ID"].tag().empty();
    return c;
}

void Reporting::WorkOutOwed(Credit& c) {
    const PaymentSnapshot& snap = c.snap;
    // A card or Taiwan Pay amount is what was due, taken to the dollar: no change is owed for it
    // (the card flows zero the fee caption, which would make it look owed). Beside cash of the
    // payment the fee stays, and what the two took beyond it is owed.
    c.card = IsCardMeans(c.means);
    c.besideCash = c.card && int64_t{snap.paidAll} - snap.paidEarlier > CardMoney(c.means, snap);
    // Money after a card alone paid the payment on the screen: the fee is what the card paid up
    // to, not the zeroed caption.
    int fee = snap.fee;
    if (!c.card && c.onScreen && fee == 0 && paidByCardAt_ &&
        paidByCardAt_->payCode == snap.payCode)
        fee = paidByCardAt_->changeOwed;
    c.owed = c.card && !c.besideCash ? 0 : std::max(0, snap.paidAll - fee);
    if (c.card && !c.besideCash) paidByCardAt_ = Settled{snap.payCode, snap.paidAll};
    // The credit ends the request that took it, in the same write.
    if (open_ && open_->inFlight && open_->inFlight->means == c.means) open_->inFlight.reset();
    if (c.card) openedForCard_ = false;
    // Money after the change was worked out: the completion has run, or the payment is settled
    // and gone. It is not reported again, and no device will pay it back: it is change owed and
    // not paid, written down at once.
    lateOwed_ = 0;
    // Money of no payment (an empty number) is not paid back: it is written down, as it stands.
    if (snap.id.empty()) c.paidBack = false;
    // A completion set to run and not yet begun works the change out from the captions, this
    // money in them, and pays it: the money is no late money, and the payment's change is owed
    // again, not yet asked, until that completion settles it. A device still paying the change
    // it was handed keeps it: the money is late then.
    c.completionToCome = !c.card && c.onScreen && station().cash().CompletionToCome() &&
                         !(open_ && open_->snap.payCode == snap.payCode && open_->changeAsked > 0 &&
                           !open_->changeSettled);
}

void Reporting::KeptAgain(const Credit& c) {
    open_.emplace();
    open_->snap = c.snap;
    open_->means = c.means;
    open_->report = OpenPayment::Report::Filed;
}

void Reporting::RecordCredit(Credit& c) {
    if (!c.message.empty()) open_->pendingMessages.push_back(c.message);
    open_->act = std::move(c.act);
    KeepOpenPayment();
}

void Reporting::OwedToTheCompletion(Credit& c) {
    // The completion to come pays this money with the change: owed again, the report's stored
    // form carrying it, the journal keeping the payment until that completion settles it.
    open_->changeOwed = std::max(c.owed, open_->changeOwed);
    open_->changeAsked = -1;
    open_->changePaid = -1;
    open_->shortRecorded = false;
    open_->changeSettled = false;
    StoredFormTakes(c.snap);
    RecordCredit(c);
}

void Reporting::LateMoney(const Credit& c, int owedBefore) {
    lateOwed_ = c.paidBack ? std::max(0, c.owed - owedBefore) : 0;
    if (c.owed > owedBefore && !c.paidBack)
        station().cash().RecordChangeShortfallOf(
            c.snap.id, "PaymentCredited after the change was settled", c.owed - owedBefore, 0);
}

bool Reporting::CreditedAfterSettled(Credit& c) {
    const PaymentSnapshot& snap = c.snap;
    const bool settledBefore = lastSettled_ && lastSettled_->payCode == snap.payCode;
    // Money after the payment's report (it went out before the money came: the countdown ran
    // out; or none was open: money just after the hardware test) is carried by the money's own
    // message: the payment is never opened again to be reported a second time, and the money is
    // written down with what it is worth. That is the money paid, counted in the captions by
    // the first money after the report, or a token's worth, taken off the fee and never paid:
    // never the car park's discount of the payment. Later money is written down as change owed,
    // a token (owing no change) as the first.
    if (!settledBefore || c.offTheFee > 0)
        LogFailure("PaymentCredited",
                   "money after the payment was reported, not reported again: " +
                       EscapedOutside(snap.id) + " paid " +
                       std::to_string((settledBefore ? 0 : int64_t{snap.paidAll}) + c.offTheFee));
    if (settledBefore && !c.card && !c.paidBack && station().cash().Timer9().enabled()) {
        // Reported and settled with nothing owed (a changer deposit closes the payment as it
        // pays the fee), its completion still to run: the completion counts this money in its
        // change as it counts any taken before it runs, so it is owed as change, not written
        // down as short. The payment is kept on disk again, its report settled and its change
        // not, until the completion settles it.
        lastSettled_->changeOwed = std::max(c.owed, lastSettled_->changeOwed);
        KeptAgain(c);
        open_->changeOwed = c.owed;
        StoredFormTakes(snap);
        RecordCredit(c);
        return false;
    }
    if (settledBefore) {
        LateMoney(c, lastSettled_->changeOwed);
        lastSettled_->changeOwed = std::max(c.owed, lastSettled_->changeOwed);
        // The mark of what was owed at the change moves with it: a coin credited in this one's
        // waits, once the payment is kept open again, owes back only its own amount.
        if (owedAtChange_ && owedAtChange_->payCode == snap.payCode)
            owedAtChange_->changeOwed =
                std::max(owedAtChange_->changeOwed, lastSettled_->changeOwed);
    } else {
        LateMoney(c, 0);
        lastSettled_ = Settled{snap.payCode, c.owed};
    }
    if (c.paidBack && lateOwed_ > 0) {
        // Owed back by the changer: the payment is kept on disk again, its report settled,
        // until the payback settles it, so a restart finds it and writes it down.
        KeptAgain(c);
        open_->changeOwed = c.owed;
        open_->changeSettled = true;
        open_->lateOwed = lateOwed_;
        RecordCredit(c);
    }
    return true;
}

bool Reporting::CreditedAfterTheChange(Credit& c) {
    const int before = OwedAtChange(*open_);
    if (!c.card) LateMoney(c, before);
    owedAtChange_ = Settled{open_->snap.payCode, std::max(c.owed, before)};
    open_->changeOwed = std::max(c.owed, open_->changeOwed);
    if (c.paidBack && !c.card) open_->lateOwed += lateOwed_;
    RecordCredit(c);
    return true;
}

void Reporting::CreditedBeforeTheChange(Credit& c) {
    if (!open_) open_.emplace();
    openedForCard_ = false;
    if (open_->report == OpenPayment::Report::None) {
        open_->snap = c.snap;
        open_->means = c.means;
    } else if (!c.card) {
        StoredFormTakes(c.snap);
    }
    open_->changeOwed = c.card && !c.besideCash ? open_->changeOwed : c.owed;
    // Beside cash the completion that follows settles the change, money taken meanwhile too.
    if (c.card && !c.besideCash && open_->changeAsked < 0 && open_->changeOwed <= 0)
        open_->changeSettled = true;
    RecordCredit(c);
}

}  // namespace ps
