// Card and Taiwan Pay requests that may take money, on disk before they go out and until their
// answer is booked, refused or written down as uncertain; one a stopped station left, read back
// from the card after the start; the change a request given up beside cash would owe.
#include <algorithm>
#include <utility>

#include "cash/cash.h"
#include "core/outside_text.h"
#include "reporting/report_means.h"
#include "reporting/reporting.h"
#include "station/station.h"

namespace ps {

void Reporting::CardRequestGoing(const CardIntent& intent) {
    Station& s = station();
    const std::string id = Clean("CardRequestGoing", "Lab_ID", s.screen()["Lab_ID"].caption());
    std::string payCode = Clean("CardRequestGoing", "gPayCode", s.state().gPayCode);
    if (payCode.empty()) payCode = id;
    if (open_ && open_->snap.payCode != payCode) LeaveOpenPayment("CardRequestGoing");
    if (open_ && open_->inFlight)
        CardRequestUncertain("CardRequestGoing", "another request went out before its answer");
    if (!open_) {
        open_.emplace();
        open_->snap = TakeSnapshot(intent.means, {});
        open_->snap.id = id;
        open_->snap.payCode = payCode;
        open_->means = intent.means;
        openedForCard_ = true;
        openedAtStart_ = false;
    }
    open_->inFlight = intent;
    KeepOpenPayment();
    RequestGoing(intent.means);
}

void Reporting::CardRequestAnswered(PayMeans means) {
    if (!open_ || !open_->inFlight || open_->inFlight->means != means) return;
    open_->inFlight.reset();
    if (openedForCard_) return DropEmptyOpenPayment();
    KeepOpenPayment();
}

void Reporting::CardRequestUncertain(std::string_view procedure, std::string_view why) {
    if (!open_ || !open_->inFlight) return;
    Station& s = station();
    WriteDownUncertainRequest(-1, procedure, *open_, why);
    s.AddList3Debug(" -1 " + std::string(procedure) + " uncertain " +
                    EscapedOutside(open_->snap.id));
    // Cash beside it may, with it, pass the fee: written down once the payment's cash is all in.
    givenUpBeside_.push_back(GivenUp{open_->snap.payCode, *open_->inFlight});
    if (open_->report != OpenPayment::Report::None) ChangeIfChargedAtReport(procedure);
    CardRequestAnswered(open_->inFlight->means);
}

void Reporting::DropEmptyOpenPayment() {
    openedForCard_ = false;
    if (!open_ || open_->inFlight) return;
    if (open_->report != OpenPayment::Report::None || !open_->pendingMessages.empty()) {
        KeepOpenPayment();
        return;
    }
    if (!payOpen_.remove()) LogFailure("PayOpen", "cannot remove " + payOpen_.file().string());
    open_.reset();
}

const CardIntent* Reporting::RecoveredCardIntent() const {
    return open_ && open_->recovered && open_->inFlight ? &*open_->inFlight : nullptr;
}

bool Reporting::RecoveredCardRead(int64_t balanceAfter, int64_t autoLoaded) {
    if (!RecoveredCardIntent()) return false;
    Station& s = station();
    const CardIntent c = *open_->inFlight;
    // The iPass deducts by their command codes, the EasyCard ones by name.
    const bool deduct =
        c.kind == "0207" || c.kind == "0208" || c.kind == "deduct" || c.kind == "autoload deduct";
    const int64_t added = c.kind == "autoload deduct" ? autoLoaded : 0;
    const int64_t expected = c.balanceBefore + (deduct ? added - c.amount : c.amount);
    const std::string text =
        CardIntentText(*open_) + ", balance now " + std::to_string(balanceAfter);
    const bool debited = balanceAfter == expected && deduct;
    if (debited) {
        // Charged: the card's report goes out once, from ReSend, as the live one would have.
        PaymentSnapshot snap = open_->snap;
        snap.touchCardMoney = c.amount;
        snap.cashReported = c.cashReported;
        // The EasyCard deduct marks the whole fee paid, as its live booking does; beside cash of
        // the payment the card's amount is added to it, and what the two took beyond the fee is
        // owed to the driver, who is gone.
        const bool besideCash = snap.paidAll > snap.paidEarlier;
        snap.paidAll = c.means == PayMeans::EasyCard && !besideCash
                           ? std::max(snap.fee, snap.paidAll)
                           : snap.paidAll + c.amount;
        snap.owes = false;
        if (besideCash && snap.paidAll > snap.fee)
            s.cash().RecordChangeShortfallOf(snap.id, "RecoverOpenPayment card beside cash",
                                             snap.paidAll - snap.fee, 0);
        s.WrErrLog(-14, "RecoverOpenPayment",
                   " card request found done by reading the card back, reported: " + text);
        if (const auto stored = StoredReport(c.means, snap))
            WrReSend(StoredReportName(c.means, snap), *stored);
    } else if (balanceAfter == expected) {
        s.WrErrLog(-14, "RecoverOpenPayment",
                   " autoload found done by reading the card back, nothing charged: " + text);
    } else if (balanceAfter == c.balanceBefore) {
        s.WrErrLog(
            -14, "RecoverOpenPayment",
            " card request found not done by reading the card back, nothing charged: " + text);
    } else {
        s.WriteDown(-14, "RecoverOpenPayment",
                    " uncertain: the card read back does not show the request done or not done: " +
                        text + "; not charged again");
    }
    s.AddList3Debug(" -14 RecoverOpenPayment card read back " + EscapedOutside(open_->snap.id));
    open_->inFlight.reset();
    KeepOpenPayment();
    return debited;
}

void Reporting::RecoveredCardUnread(std::string_view why) {
    if (!RecoveredCardIntent()) return;
    Station& s = station();
    s.WriteDown(-14, "RecoverOpenPayment",
                " uncertain: " + CardIntentText(*open_) +
                    " (left without its answer by a stopped "
                    "station; " +
                    std::string(why) + "); not charged again");
    s.AddList3Debug(" -14 RecoverOpenPayment uncertain " + EscapedOutside(open_->snap.id));
    open_->inFlight.reset();
    KeepOpenPayment();
}

void Reporting::ChangeIfChargedAtReport(std::string_view procedure) {
    if (givenUpBeside_.empty() || !open_) return;
    std::vector<CardIntent> given;
    for (const GivenUp& g : std::exchange(givenUpBeside_, {}))
        if (g.payCode == open_->snap.payCode) given.push_back(g.intent);
    // Written down now: the record that claims the report leaves them out.
    open_->givenUp.clear();
    ChangeIfChargedWrittenDown(procedure, *open_, given);
}

void Reporting::GivenUpRequestAnswered(const std::string& payCode, const CardIntent& intent) {
    const auto it =
        std::find_if(givenUpBeside_.begin(), givenUpBeside_.end(), [&](const GivenUp& g) {
            return g.payCode == payCode && g.intent.means == intent.means &&
                   g.intent.kind == intent.kind && g.intent.amount == intent.amount;
        });
    if (it == givenUpBeside_.end()) return;
    givenUpBeside_.erase(it);
    KeepOpenPayment();
}

namespace {

// What the requests would add to the change of the cash beside them, were they all charged.
int ChangeIfCharged(const OpenPayment& p, const std::vector<CardIntent>& charged) {
    const PaymentSnapshot& snap = p.snap;
    const int cashPaid = snap.paidAll - snap.paidEarlier;
    if (cashPaid <= 0) return 0;
    int requests = 0;
    for (const CardIntent& c : charged) requests += c.amount;
    const int beyond = cashPaid + requests - snap.fee -
                       std::max(0, std::min(p.changeOwed, cashPaid - snap.fee));
    return std::max(beyond, 0);
}

}  // namespace

void Reporting::ChangeIfChargedWrittenDown(std::string_view procedure, const OpenPayment& p) {
    // Cash that came while the answer was awaited may, with the request, pass the fee: the
    // station cannot know whether the host or terminal charged, so the change that would then be
    // owed is written down with the request, never paid on a guess. The cash's own change above
    // the fee is paid or written down with the payment's change: what is uncertain is only what
    // the request would add to it.
    if (p.inFlight) ChangeIfChargedLine(procedure, p, {*p.inFlight});
}

void Reporting::ChangeIfChargedLine(std::string_view procedure, const OpenPayment& p,
                                    const std::vector<CardIntent>& charged) {
    const int beyond = ChangeIfCharged(p, charged);
    if (beyond <= 0) return;
    Station& s = station();
    const PaymentSnapshot& snap = p.snap;
    s.AddList3Debug(" -14 " + std::string(procedure) + " change uncertain " +
                    EscapedOutside(snap.id));
    s.WriteDown(-14, procedure,
                " uncertain: " + ChangeIfChargedText(p, charged, beyond) + " (cash " +
                    std::to_string(snap.paidAll - snap.paidEarlier) + " beside " +
                    (charged.size() > 1 ? "them" : "it") + ", fee " + std::to_string(snap.fee) +
                    "); not paid");
}

void Reporting::ChangeIfChargedWrittenDown(std::string_view procedure, OpenPayment p,
                                           const std::vector<CardIntent>& given) {
    int each = 0;
    for (const CardIntent& c : given) {
        p.inFlight = c;
        each += ChangeIfCharged(p, {c});
        ChangeIfChargedLine(procedure, p, {c});
    }
    // Requests given up one after another beside the same cash may all have been charged (the
    // host may still charge an order the station gave up for a card sale): where together they
    // pass the fee by more than their own lines add up to, that is written down too.
    if (given.size() > 1 && ChangeIfCharged(p, given) > each)
        ChangeIfChargedLine(procedure, p, given);
}

}  // namespace ps
