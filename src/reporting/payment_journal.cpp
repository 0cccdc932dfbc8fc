// The open payment's journal (PayOpen) as the payment goes: opened by "StartPay", the coin bytes
// read before their quiet gap, its report claimed and filed, its change asked and paid, money
// owed back after its change, its messages and acts outside the journal; and the station taking
// no money while the journal cannot be written.
#include <algorithm>
#include <cstring>
#include <utility>

#include "cash/cash.h"
#include "core/conversions.h"
#include "core/error_log.h"
#include "core/outside_text.h"
#include "ipass/ipass.h"
#include "reporting/report_means.h"
#include "reporting/reporting.h"
#include "station/own_logs.h"
#include "station/station.h"

namespace ps {

void Reporting::LeaveOpenPayment(std::string_view procedure) {
    if (!open_) return;
    const bool empty = OpenedEmpty();
    openedAtStart_ = false;
    resumable_ = false;
    if (!empty) {
        // Money of another payment: the one still open is written down as it stands.
        const std::string what =
            "open payment left unsettled: " + EscapedOutside(OpenPaymentLine(*open_));
        station().AddList3Debug(" -1 " + std::string(procedure) + " " + what);
        station().WriteDown(-1, procedure, " " + what);
        // Its money messages not yet sent: their sender waits for the link (another payment came
        // in that wait), or a restart had not yet sent them. The journal that would send them
        // after a stop goes now: each is written down as not sent, and its sender sends it no
        // more. A change message waits in ReSend, and a Taiwan Pay result goes from its sender.
        for (const std::string& message : open_->pendingMessages) {
            if (ReSendStore::AwaitsNoAnswer(message)) continue;
            station().AddList3Debug(" -5 " + std::string(procedure) +
                                    " not sent: " + EscapedOutside(message));
            station().WriteDown(
                -5, procedure,
                " not sent, its payment left for another: " + EscapedOutside(message));
            writtenDownWhenLeft_.push_back(message);
        }
        WaitingCopyOutOfJournal();
    }
    open_.reset();
}

void Reporting::PaymentEndedWithoutMoney() {
    if (OpenedEmpty()) {
        // Opened by "StartPay" and ended with nothing taken or asked: its journal goes, and its
        // record is kept as a settled payment's while it stays on the screen until the return to
        // idle. A coin on its way as its "off" went out is its late money, whose bytes go on
        // disk with that record.
        open_->report = OpenPayment::Report::Filed;
        open_->changeSettled = true;
        return JournalLeftAsSettled();
    }
    if (!open_ || !(openedForCard_ || openedAtStart_) || !open_->inFlight) return;
    CardRequestUncertain(RuleOf(open_->inFlight->means).procedure,
                         "its payment ended without money before the answer");
    if (open_ && openedAtStart_ && !open_->inFlight) PaymentEndedWithoutMoney();
}

bool Reporting::OpenedEmpty() const {
    return open_ && openedAtStart_ && open_->report == OpenPayment::Report::None &&
           !open_->inFlight && open_->pendingMessages.empty() && !open_->act;
}

void Reporting::JournalLeftAsSettled() {
    if (!payOpen_.remove()) LogFailure("PayOpen", "cannot remove " + payOpen_.file().string());
    settledRecord_ = std::exchange(open_, std::nullopt);
    openedAtStart_ = false;
    resumable_ = false;
}

bool Reporting::PaymentOpened() {
    Station& s = station();
    PaymentSnapshot snap = TakeSnapshot(PayMeans::Cash, {});
    snap.id = Clean("StartPay", "Lab_ID", s.screen()["Lab_ID"].caption());
    if (snap.payCode.empty()) snap.payCode = snap.id;
    paidByCardAt_.reset();
    filedOffline_.reset();
    // Another payment's card or Taiwan Pay request still out keeps the journal: its answer is
    // booked or written down for it, and this payment is written down at its first money. A
    // payment left with nothing credited keeps its journal for that request alone: once the
    // answer is in, nothing of it is left open, and a restart must not take it back.
    if (open_ && open_->inFlight && open_->snap.payCode != snap.payCode) {
        if (openedAtStart_) openedForCard_ = true;
        return true;
    }
    // The last payment's report waits with the journal as its only copy on disk (ReSendWait
    // would not take one): the journal is not given up for the next payment, which is refused
    // until the copy can be written elsewhere. So is the same code sent again: a payment
    // reported is over, and the fee opens one of its own.
    if (open_ && open_->report == OpenPayment::Report::Waiting && !WaitingCopyOutOfJournal())
        return false;
    // So it is while it keeps a change message that ReSend would not take.
    if (JournalKeepsHeldChange()) return false;
    if (open_ && (open_->snap.payCode != snap.payCode ||
                  open_->report != OpenPayment::Report::None || openedForCard_))
        LeaveOpenPayment("StartPay");
    // The same payment opened again with money in: it stays as it is on disk.
    if (open_ && !openedAtStart_) return true;
    open_.emplace();
    open_->snap = snap;
    open_->means = PayMeans::Cash;
    openedAtStart_ = true;
    openedForCard_ = false;
    // Without a sync of its own: a stopped station finds it in the file all the same, and the
    // record of its first money (or card request) makes it durable. A power cut before then
    // loses a payment with no money in it, and the acceptors it had switched on are off again
    // with the power.
    NumberOpenPayment();
    if (payOpen_.write(*open_, false)) return true;
    LogFailure("PayOpen", "cannot write " + payOpen_.file().string() + ": " +
                              EscapedOutside(OpenPaymentLine(*open_)));
    JournalFailed();
    open_.reset();
    openedAtStart_ = false;
    return false;
}

bool Reporting::CoinBytesRead(const std::string& line, std::string_view bytes) {
    if (journalDown_ || bytes.empty()) return false;
    // With no payment open the bytes go on disk all the same: a read of an idle line (a coin line
    // stuck after its off) may be money, and a kill in its quiet gap must not lose it. A start that
    // finds them with no payment hands them to the live path at idle, where they are written
    // down; a fee opened in the gap carries them in its records and is credited with them, as it
    // is by the gap's end with the station running.
    if (!open_) LateCoinsOnDisk(line);
    if (payOpen_.writeRaw(line, bytes)) return true;
    LogFailure("PayOpen", "cannot write the bytes of " + line + ": " + BytesToHex(bytes));
    JournalFailed();
    return false;
}

bool Reporting::LateCoinsOnDisk(const std::string& line) {
    // A settled payment's late coins go on disk with its record, as long as no other payment
    // opened: the cash credits them to it.
    if (lateLines_.empty() &&
        (!settledRecord_ || settledRecord_->snap.id != station().cash().TransactionId() ||
         !payOpen_.write(*settledRecord_, false)))
        return false;
    if (std::find(lateLines_.begin(), lateLines_.end(), line) == lateLines_.end())
        lateLines_.push_back(line);
    return true;
}

void Reporting::NoteAccepting(const std::string& line, std::string_view what) {
    if (journalDown_) return;
    if (!payOpen_.writeRaw(line, what)) {
        LogFailure("PayOpen", "cannot write the note accepted on " + line);
        JournalFailed();
    }
}

void Reporting::AcceptorToldOff(const std::string& line) {
    if (journalDown_ || payOpen_.acceptorOff(line)) return;
    LogFailure("PayOpen", "cannot write the off of " + line);
    JournalFailed();
}

void Reporting::AcceptorToldOn(const std::string& line) {
    if (journalDown_ || payOpen_.acceptorOn(line)) return;
    LogFailure("PayOpen", "cannot write the on of " + line);
    JournalFailed();
}

bool Reporting::StillOffAtStart(const std::string& line) const {
    const auto off = recoveredOffs_.find(line);
    return off != recoveredOffs_.end() && !off->second.afterOn;
}

std::pair<size_t, size_t> Reporting::AfterOffAtStart(const std::string& line, size_t size) const {
    const auto off = recoveredOffs_.find(line);
    return off == recoveredOffs_.end() ? std::pair<size_t, size_t>{0, 0} : off->second.Span(size);
}

void Reporting::TokenGrantGoing(const std::string& line, std::string_view what) {
    if (!journalDown_) payOpen_.rawWithNextRecord(line, what);
}

void Reporting::CoinBytesTaking(const std::string& line, size_t readSize, size_t waiting) {
    payOpen_.rawTaken(line, readSize, waiting);
}

void Reporting::CoinBytesLeft(const std::string& line, const std::string& bytes) {
    payOpen_.rawInHand(line, bytes);
}

void Reporting::CoinBytesTaken(const std::string& line) {
    // The late coins handled: nothing of the settled payment is left to keep unless they opened
    // it again (their payback).
    if (std::erase(lateLines_, line) && lateLines_.empty() && !open_) {
        if (!payOpen_.remove()) LogFailure("PayOpen", "cannot remove " + payOpen_.file().string());
        return;
    }
    if (!payOpen_.rawSettled(line)) {
        LogFailure("PayOpen", "cannot write that the bytes of " + line + " were handled");
        JournalFailed();
    }
}

std::optional<OpenPaymentFile::ReadInHand> Reporting::CoinReadInHand(const std::string& line) {
    if (journalDown_) return std::nullopt;
    return payOpen_.readInHand(line);
}

bool Reporting::CoinReadRefusedBefore(const std::string& line, std::string_view place,
                                      const std::string& left) {
    const auto it = std::find_if(recoveredRaw_.begin(), recoveredRaw_.end(),
                                 [&](const auto& e) { return e.first == line; });
    if (it == recoveredRaw_.end()) return true;
    const auto kept = payOpen_.leftAfterRefusal(line, place, left);
    if (!kept) return true;
    Station& s = station();
    s.AddList3Debug(" -14 RecoverOpenPayment " + line +
                    " refused before the stop, handled now: " + BytesToHex(*kept));
    s.WrErrLog(-14, "RecoverOpenPayment",
               " bytes read on " + line +
                   " refused or written down by a stopped station (on record in "
                   "RefusedReads), not handled again; handled now: " +
                   (kept->empty() ? std::string("none") : BytesToHex(*kept)));
    if (kept->empty()) {
        recoveredRaw_.erase(it);
    } else {
        it->second = *kept;
    }
    if (payOpen_.rawRefused(line, *kept)) return true;
    LogFailure("PayOpen", "cannot write that the bytes of " + line + " were handled");
    JournalFailed();
    return false;
}

std::vector<std::pair<std::string, std::string>> Reporting::TakeRecoveredCoinBytes() {
    return std::exchange(recoveredRaw_, {});
}

std::string Reporting::RecoveredCoinBytes(const std::string& line) const {
    for (const auto& [l, bytes] : recoveredRaw_)
        if (l == line) return bytes;
    return {};
}

bool Reporting::CoinBytesRecovered(const std::string& line, const std::string& bytes) {
    auto it = std::find_if(recoveredRaw_.begin(), recoveredRaw_.end(),
                           [&](const auto& e) { return e.first == line; });
    if (it == recoveredRaw_.end()) {
        recoveredRaw_.emplace_back(line, bytes);
    } else {
        it->second += bytes;
    }
    // Kept elsewhere, they may have come before an off the journal holds: the payment's, as what
    // comes after an on is, and what the journal holds after that off stays where it was.
    if (const auto off = recoveredOffs_.find(line); off != recoveredOffs_.end()) {
        if (!off->second.afterOn) off->second.afterOn = 0;
        off->second.Grew(bytes.size());
    }
    return CoinBytesRead(line, bytes);
}

int Reporting::LatePaybackGoing(const std::string& id, int amount) {
    if (!open_ || open_->snap.id != id || open_->lateOwed < amount) return -1;
    // The payment's own change first: its record holds one payout at a time. So too while that
    // change is owed and not yet worked out (a report closed the payment in the wait of the money
    // that paid its fee, its completion still to run): the payback would take its place.
    if (!open_->changeSettled &&
        (open_->changeAsked > 0 || (open_->changeAsked < 0 && open_->changeOwed > 0)))
        return 0;
    // Handed to the changer as change of its own: asked, nothing paid yet, not settled; a
    // restart from here on settles it as it settles any change.
    open_->lateOwed -= amount;
    // Owed as change while the changer pays it: a payment that owed none of its own (its report
    // went out with money still due) is not settled, and so not gone from the journal, before
    // the payback is.
    open_->changeOwed = std::max(open_->changeOwed, amount);
    open_->changeAsked = amount;
    open_->changePaid = 0;
    open_->changeUncertain = 0;
    open_->shortRecorded = false;
    open_->changeSettled = false;
    KeepOpenPayment();
    return 1;
}

bool Reporting::MoneyAfterReportOwedBack(const std::string& id, int amount, OutsideAct act) {
    Station& s = station();
    if (open_ && open_->snap.id != id) return false;
    if (!open_) {
        PaymentSnapshot snap = TakeSnapshot(PayMeans::Cash, {});
        snap.id = Clean("MoneyAfterReportOwedBack", "Lab_ID", id);
        if (snap.payCode.empty()) snap.payCode = snap.id;
        open_.emplace();
        open_->snap = snap;
        open_->means = PayMeans::Cash;
        open_->report = OpenPayment::Report::Filed;
        open_->changeSettled = true;
        openedAtStart_ = false;
    }
    open_->lateOwed += amount;
    open_->act = std::move(act);
    KeepOpenPayment();
    s.AddList3Debug(" -7 money after the report of " + EscapedOutside(id) +
                    ", owed back: " + std::to_string(amount));
    return true;
}

bool Reporting::LateOwedWrittenDown(const std::string& id, int amount,
                                    std::optional<OutsideAct> shortfall) {
    if (!open_ || open_->snap.id != id || open_->lateOwed < amount) return false;
    open_->lateOwed -= amount;
    open_->act = std::move(shortfall);
    KeepOpenPayment();
    return true;
}

bool Reporting::JournalsChangeOf(const std::string& id) const {
    return open_ && open_->snap.id == id && open_->changeAsked > 0 && !open_->changeSettled;
}

bool Reporting::PayoutUnderWay() const {
    return open_ && open_->act &&
           (open_->act->kind == OutsideAct::Kind::Payout ||
            open_->act->kind == OutsideAct::Kind::UncertainPayout);
}

void Reporting::ChangePlanned(int asked, std::optional<OutsideAct> shortfall) {
    // A completion that runs again for the payment (a credit still finishing when the first one
    // ran starts it once more) finds nothing left to pay: the change already handed to a device
    // stays owed until that device settles it.
    if (!open_ || (open_->changeAsked > 0 && !open_->changeSettled)) return;
    Screen& sc = station().screen();
    owedAtChange_ = Settled{
        open_->snap.payCode,
        std::max(0, AmountOf(sc["Lab_Pay"].caption()) - AmountOf(sc["Lab_NeedPay2"].caption()))};
    open_->changeAsked = std::max(0, asked);
    open_->changeUncertain = 0;
    if (asked <= 0) open_->changeSettled = true;
    open_->act = std::move(shortfall);
    KeepOpenPayment();
}

int Reporting::OwedAtChange(const OpenPayment& p) const {
    if (owedAtChange_ && owedAtChange_->payCode == p.snap.payCode) return owedAtChange_->changeOwed;
    return p.changeOwed;
}

void Reporting::ChangePaying(int paidSoFar, int amount, const std::string& what) {
    // Only the payment's own change, handed to a device by its completion.
    if (!open_ || open_->changeSettled || open_->shortRecorded || open_->changeAsked <= 0) return;
    open_->changePaid = paidSoFar;
    open_->act = OutsideAct{OutsideAct::Kind::Payout, amount, what.empty() ? "payout" : what};
    KeepOpenPayment();
}

void Reporting::ChangeProgress(int paidSoFar) {
    // Only the change the open payment handed to a device: a payout of an earlier payment's
    // (a changer's payback) still going when this one opened is none of its change.
    if (!open_ || open_->changeSettled || open_->shortRecorded || open_->changeAsked <= 0) return;
    const bool ends = PayoutUnderWay();
    open_->changePaid = paidSoFar;
    if (ends) open_->act.reset();
    KeepOpenPayment(!ends);
}

bool Reporting::PayoutUncertain(std::string_view source) {
    if (!open_ || !open_->act || open_->act->kind != OutsideAct::Kind::Payout) return false;
    Station& s = station();
    // The line is what a start that found the command open would write; on disk first with the
    // day of its log, so a start after it finds it written and writes it never again.
    const std::string line = UncertainPayoutDescription(*open_);
    const OutsideAct payout = *open_->act;
    open_->act = OutsideAct{
        OutsideAct::Kind::UncertainPayout, payout.amount,
        UncertainPayoutActText({ErrorLogDay(s.loop().now()), std::string(source), payout.text})};
    open_->changeAsked = std::max(0, open_->changeAsked - payout.amount);
    open_->changeUncertain += payout.amount;
    KeepOpenPayment();
    s.AddList3Debug(" -10 " + std::string(source) + " uncertain " + EscapedOutside(open_->snap.id));
    s.WriteDown(kUncertainPayoutLogNumber, source, line);
    return true;
}

void Reporting::ChangePaid(int paid, std::optional<OutsideAct> shortfall, bool settles) {
    if (!open_) return;
    open_->changePaid = paid;
    open_->shortRecorded = true;
    if (settles) open_->changeSettled = true;
    open_->act = std::move(shortfall);
    KeepOpenPayment();
}

void Reporting::ChangeReported() {
    if (!open_) return;
    const bool ends = open_->act.has_value();
    open_->changeSettled = true;
    open_->act.reset();
    KeepOpenPayment(!ends);
}

void Reporting::MessagePending(const std::string& message) {
    if (!open_) return;
    open_->pendingMessages.push_back(message);
    KeepOpenPayment();
}

// The first pending message of that text goes: another of the same text is another message.
static bool DropPending(std::vector<std::string>& pending, const std::string& message) {
    const auto it = std::find(pending.begin(), pending.end(), message);
    if (it == pending.end()) return false;
    pending.erase(it);
    return true;
}

bool Reporting::WrittenDownWhenLeft(const std::string& message) {
    if (MessageIsPending(message)) return false;
    return DropPending(writtenDownWhenLeft_, message);
}

bool Reporting::MessageIsPending(const std::string& message) const {
    return open_ && std::find(open_->pendingMessages.begin(), open_->pendingMessages.end(),
                              message) != open_->pendingMessages.end();
}

void Reporting::MessageDone(const std::string& message) {
    if (!open_ || !DropPending(open_->pendingMessages, message)) return;
    KeepOpenPayment();
}

void Reporting::ActGoing(OutsideAct act) {
    // Already on disk with the record before it (nothing waited in between): no record more.
    if (!open_ || open_->act == act) return;
    if (act.kind == OutsideAct::Kind::MoneyMessage) DropPending(open_->pendingMessages, act.text);
    open_->act = std::move(act);
    KeepOpenPayment();
}

void Reporting::ActDone() {
    if (!open_ || !open_->act) return;
    open_->act.reset();
    KeepOpenPayment(false);
}

bool Reporting::ClaimOpenPayment(PayMeans means, const PaymentSnapshot& snap,
                                 const std::string& waiting, const std::string& stored) {
    if (!open_ || open_->report != OpenPayment::Report::None) return false;
    if (open_->inFlight)
        CardRequestUncertain(RuleOf(means).procedure, "its payment was reported before the answer");
    if (!open_) return false;
    const std::string id = open_->snap.id;
    open_->snap = snap;
    if (open_->snap.id.empty()) open_->snap.id = id;
    // A credit-card sale a stopped station left for it may still be charged.
    station().ipass().CreditSaleLeftAtReport(*open_);
    ChangeIfChargedAtReport(RuleOf(means).procedure);
    open_->means = means;
    open_->report = OpenPayment::Report::Waiting;
    open_->waitingName = waiting;
    journalCopy_ = stored;
    NumberOpenPayment();
    if (payOpen_.write(*open_)) {
        // Nothing else was owed: the payment settles at once, its copy going into ReSendWait
        // now that the journal says where it goes.
        OpenPayment filed = *open_;
        filed.report = OpenPayment::Report::Filed;
        if (filed.settled()) KeepOpenPayment();
        return true;
    }
    LogFailure("PayOpen", "cannot write " + payOpen_.file().string() + ": " +
                              EscapedOutside(OpenPaymentLine(*open_)));
    JournalFailed();
    // Not on disk: the report takes a waiting copy of its own, and the payment is claimed as the
    // journal had it before.
    open_->report = OpenPayment::Report::Claiming;
    journalCopy_.clear();
    return false;
}

void Reporting::OpenPaymentFiled(PayMeans means, const PaymentSnapshot& snap) {
    if (!open_ || open_->report == OpenPayment::Report::Filed ||
        open_->report == OpenPayment::Report::Waiting)
        return;
    if (open_->inFlight)
        CardRequestUncertain(RuleOf(means).procedure, "its payment was reported before the answer");
    if (!open_) return;
    if (open_->report == OpenPayment::Report::None) {
        const std::string id = open_->snap.id;
        open_->snap = snap;
        if (open_->snap.id.empty()) open_->snap.id = id;
        open_->means = means;
        station().ipass().CreditSaleLeftAtReport(*open_);
    }
    ChangeIfChargedAtReport(RuleOf(means).procedure);
    open_->report = OpenPayment::Report::Filed;
    KeepOpenPayment();
}

void Reporting::NumberOpenPayment() {
    if (open_ && open_->number == 0) open_->number = payOpen_.newNumber();
}

void Reporting::KeepOpenPayment(bool durable) {
    if (!open_) return;
    NumberOpenPayment();
    if (open_->report == OpenPayment::Report::Waiting) {
        // Settled but for the acknowledgement: the report's stored form leaves the journal
        // before the journal is emptied.
        OpenPayment filed = *open_;
        filed.report = OpenPayment::Report::Filed;
        if (filed.settled()) WaitingCopyOutOfJournal();
    }
    if (open_->settled()) {
        lastSettled_ = Settled{open_->snap.payCode, OwedAtChange(*open_)};
        return JournalLeftAsSettled();
    }
    // The requests given up beside its cash ride in the record until the report writes down the
    // change each would owe: a station stopped before then writes them down at its next start.
    open_->givenUp.clear();
    for (const GivenUp& g : givenUpBeside_)
        if (g.payCode == open_->snap.payCode) open_->givenUp.push_back(g.intent);
    // The line goes into the log in full when it cannot be kept, so the money is still known.
    if (!payOpen_.write(*open_, durable)) {
        LogFailure("PayOpen",
                   "cannot write " + payOpen_.file().string() + ": " + OpenPaymentLine(*open_));
        JournalFailed();
    } else if (durable && journalDown_) {
        JournalBack();
    }
}

std::string JournalDownLine(std::string_view reason) {
    return std::string(kJournalDownHead) + std::string(reason) + std::string(kJournalDownTail);
}

bool IsJournalDownText(std::string_view text) {
    // The source, a blank, the line: the reason in it is what the system said.
    constexpr std::string_view kSource = "PayOpen ";
    return text.starts_with(kSource) && text.substr(kSource.size()).starts_with(kJournalDownHead) &&
           text.ends_with(kJournalDownTail) &&
           text.size() >= kSource.size() + kJournalDownHead.size() + kJournalDownTail.size();
}

bool IsJournalBackText(std::string_view text) {
    return text == "PayOpen " + std::string(kJournalBackLine);
}

void Reporting::JournalFailed() {
    if (journalDown_) return;
    journalDown_ = true;
    Station& s = station();
    // Before the line: what is written down from now on, the journal may not know of.
    s.ownLogs().JournalDown();
    // Money the station cannot write down is money it could lose: nothing more is taken. What it
    // holds stays in memory and is written as soon as the disk takes it. The reason is what the
    // system said where the journal's write failed.
    const int error = payOpen_.error();
    const std::string what =
        JournalDownLine(error ? std::strerror(error) : "the journal's write failed");
    s.platform().consoleLine("paystation: " + what);
    s.AddList3Debug(" -1 PayOpen " + what);
    s.WrErrLog(-1, "PayOpen", " " + what);
    s.cash().StopTakingMoney();
    // On the message line without the return-to-idle timer a customer message starts: the open
    // payment stays on the screen until its countdown ends it.
    s.screen()["Lab_Message"].setCaption(std::string(kJournalDownMessage));
}

bool Reporting::JournalFreeForNextPayment() {
    return !(open_ && open_->report == OpenPayment::Report::Waiting && !WaitingCopyOutOfJournal());
}

bool Reporting::JournalWritable() {
    if (journalDown_) WriteHeldRecords();
    return !journalDown_;
}

bool Reporting::WriteDownAsked(std::string_view line, SourceSpan span) const {
    if (!open_ || !open_->act) return false;
    const auto shortfall = ParseShortfallAct(*open_->act);
    return shortfall &&
           SaysWriteDown(line, span, kShortfallLogNumber, shortfall->where,
                         ShortfallDescription(shortfall->id, shortfall->asked, shortfall->paid));
}

void Reporting::StoppedJournalSettled() {
    if (!journalDown_) station().ownLogs().JournalBack();
}

void Reporting::JournalBack() {
    Station& s = station();
    journalDown_ = false;
    s.ownLogs().JournalBack();
    const std::string what(kJournalBackLine);
    s.platform().consoleLine("paystation: " + what);
    s.AddList3Debug(" -1 PayOpen " + what);
    s.WrErrLog(-1, "PayOpen", " " + what);
    s.cash().TakeMoneyAgain();
}

}  // namespace ps
