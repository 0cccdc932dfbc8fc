// A payment a stopped station left open, settled at the next start before anything touches
// money: the act it left under way, the card request it left out, its report and its change.
#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "cash/cash.h"
#include "cash/refused_reads.h"
#include "core/conversions.h"
#include "core/outside_text.h"
#include "core/text_file.h"
#include "ipass/ipass.h"
#include "platform/text_codec.h"
#include "reporting/reporting.h"
#include "station/own_logs.h"
#include "station/station.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

// A payment a stopped station left still taking money: the cash takes it back once the devices
// are open. A credit-card sale out beside its cash does not keep it from that: the terminal may
// still answer, and its result is credited to the payment on the screen as any result is. A sale
// alone is no money: its payment is not taken back.
bool StillTakingMoney(const OpenPayment& p) {
    // A note's message the stopped station had made and not yet sent (it waited for the link) is
    // its money all the same: the cash sends it once the link is up, before the payment is taken
    // back.
    const bool onlyMoneyPending =
        std::none_of(p.pendingMessages.begin(), p.pendingMessages.end(),
                     [](const std::string& m) { return m.starts_with("TW_Pay_RS_Result?"); });
    // A credit-card sale or a Taiwan Pay order out beside the payment's own cash does not keep
    // that cash from being taken back (the request stays uncertain); a request alone does.
    const bool requestAllows =
        !p.inFlight ||
        ((p.inFlight->means == PayMeans::CreditCard || p.inFlight->means == PayMeans::TWPay) &&
         p.snap.paidAll > p.snap.paidEarlier);
    // Money owed back to the driver after the close is no money the payment still takes.
    return !p.recovered && p.report == OpenPayment::Report::None && !p.paidInFull() &&
           requestAllows && onlyMoneyPending && p.changeAsked < 0 && p.lateOwed <= 0;
}

}  // namespace

int64_t Reporting::TimeAwaySeconds() {
    // How long ago the journal's last record went down: the countdown restarts with each money.
    // When that was on the loop's clock is kept too: a start reads its lines against it.
    // The clock that runs from the machine's start measures it, as a wall clock set forward or
    // back while the station was down would not; only across a new start of the machine is the
    // wall clock against the file's time all there is.
    const auto& stamp = payOpen_.lastStamp();
    if (const auto away = stamp ? station().loop().bootTime().since(*stamp) : std::nullopt) {
        journalWrittenMs_ = station().loop().monotonicMs() - *away;
        return *away / 1000;
    }
    std::error_code ec;
    const auto written = fs::last_write_time(payOpen_.file(), ec);
    if (ec) return std::numeric_limits<int32_t>::max();
    return std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(
                                    fs::file_time_type::clock::now() - written)
                                    .count());
}

void Reporting::RecoverOpenPayment() {
    Station& s = station();
    auto line = payOpen_.read();
    if (const std::string& why = payOpen_.settledPayments().why(); !why.empty())
        LogFailure("RecoverOpenPayment",
                   "PaySettled not read (" + why +
                       "): a journal of a payment settled before is taken as one of no number");
    // Renamed away during its payment and back once that was settled, it holds nothing owed.
    if (line && payOpen_.heldSettled()) {
        SettledJournalSetAside(*line);
        line.reset();
    }
    resumableAge_ = TimeAwaySeconds();
    if (const auto late = payOpen_.lateCoinsOfSettled())
        settledLate_ = SettledLateCoins{late->id, s.loop().monotonicMs() - late->offAgoMs};
    KeepCoinBytesLeft();
    std::optional<OpenPayment> found = OpenPaymentLeft(line);
    // The stopped station found its journal's name lost in a payment it had not settled: the
    // journal holds it when a file under the name does, else the error log does. Either way its
    // records go on into the log too until it is settled, the name being still in doubt.
    if (const auto kept = PaymentLeftInLog()) {
        std::optional<OpenPayment> logged = found ? std::nullopt : ParseOpenPaymentLine(*kept);
        if (logged && payOpen_.settledPayments().before(*logged)) {
            LogFailure("RecoverOpenPayment",
                       "the open payment kept in the error log is one this station settled "
                       "before: not taken back, nothing told or paid again: " +
                           EscapedOutside(*kept));
        } else if (logged) {
            found = std::move(logged);
            line = *kept;
            s.AddList3Debug(" -14 RecoverOpenPayment from the error log");
            s.WrErrLog(-14, "RecoverOpenPayment",
                       " no journal under the name PayOpen: the payment is the one kept in the "
                       "error log when the journal lost its name");
        }
        if (found) payOpen_.keepRecordsElsewhere();
    }
    if (!found) return;
    OpenPayment p = *found;
    const PaymentSnapshot& snap = p.snap;
    recoveredId_ = snap.id;
    s.AddList3Debug(" -14 RecoverOpenPayment " + EscapedOutside(*line));
    s.WrErrLog(-14, "RecoverOpenPayment",
               " payment left open by a stopped station: " + EscapedOutside(*line));
    if (p.act) SettleOpenAct(p);
    if (p.changeUncertain > 0) SettleChangeOfUncertainPayout(p);
    const bool takenBack = StillTakingMoney(p);
    SettleRequestLeftOut(p, takenBack);
    std::optional<std::string> keptInJournal = FileReportKeptInJournal(p);
    if (p.recovered && p.report == OpenPayment::Report::Waiting) {
        // Its report is filed now (or was, under the journal's name, before the stop).
        p.report = OpenPayment::Report::Filed;
    }
    if (!p.recovered) {
        if (takenBack) return TakeBackPayment(p);
        const auto unfiled = SettleUnreportedPayment(p);
        p.recovered = true;
        p.report = OpenPayment::Report::Filed;
        if (unfiled) {
            // ReSend would not take it: the journal keeps it under a waiting copy's name, as a
            // report sent live and unanswered does, until the disk or the car park has it.
            p.waitingName = store_.waitingName(StoredReportName(p.means, snap), s.loop().now());
            keptInJournal = unfiled;
        }
    }
    if (keptInJournal) {
        p.report = OpenPayment::Report::Waiting;
        journalCopy_ = *keptInJournal;
        Hold(StoredReportName(p.means, snap), *keptInJournal,
             store_.waitingFolder() / p.waitingName, 0);
    }
    // A Taiwan Pay result the car park was not yet told of goes into ReSend for the replay,
    // which sends it once whenever the link is up.
    std::erase_if(p.pendingMessages, [&](const std::string& m) {
        return m.starts_with("TW_Pay_RS_Result?") && WrReSend(snap.id, m, false);
    });
    // So do the change messages the link did not take: the replay sends each after the report.
    FileJournaledChanges(p);
    open_ = p;
    KeepOpenPayment();
}

void Reporting::KeepCoinBytesLeft() {
    Station& s = station();
    // Bytes a coin line handed over and the stopped station never handled: carried by every
    // record until the cash hands them to the live path once the devices are open.
    recoveredRaw_ = payOpen_.rawLeft();
    recoveredOffs_ = payOpen_.offsFound();
    // Reads it refused while their bytes waited here, and never marked: only what it left of
    // them, before anything of this start is written (CoinReadRefusedBefore).
    s.cash().refusedReads().load();
    payOpen_.keepRaw(recoveredRaw_);
    for (const auto& [port, bytes] : recoveredRaw_) {
        // Notes accepted and not credited are the note validator's to log as it settles them.
        if (port.starts_with("MSComm8.")) continue;
        s.AddList3Debug(" -14 RecoverOpenPayment " + port + " bytes " + BytesToHex(bytes));
        s.WrErrLog(-14, "RecoverOpenPayment",
                   " bytes read on " + port +
                       " and not handled by a stopped station, handled now: " + BytesToHex(bytes));
    }
}

std::optional<OpenPayment> Reporting::OpenPaymentLeft(const std::optional<std::string>& line) {
    Station& s = station();
    auto setAside = [&](const std::string& what) {
        // Kept for the operator beside the program folder's files; the log holds the line too.
        payOpen_.setAside(s.path("PayOpen.bad"));
        LogFailure("RecoverOpenPayment", "PayOpen unreadable, moved to " +
                                             payOpen_.aside().filename().string() + ": " +
                                             EscapedOutside(what));
    };
    if (payOpen_.unreadable()) {
        setAside(payOpen_.damage());
        return std::nullopt;
    }
    if (payOpen_.damaged()) {
        // Damage a whole record still follows (a record garbled in the write that carried more,
        // or the disk's): the file as it was is kept for the operator, the journal goes on from
        // its whole records, and the payment is taken as they hold it.
        const std::string damage = payOpen_.damage();
        const auto aside = payOpen_.cutDamage();
        LogFailure("RecoverOpenPayment",
                   "PayOpen damaged, " +
                       (aside ? "kept as it was in " + aside->filename().string() +
                                    " and cut to its whole records"
                              : std::string("could not be cut to its whole records")) +
                       ", the payment taken from them: " + EscapedOutside(damage));
    }
    if (!line) {
        // What a power cut left of a record never written whole goes.
        payOpen_.remove();
        return std::nullopt;
    }
    const auto found = ParseOpenPaymentLine(*line);
    if (!found) setAside(*line);
    return found;
}

void Reporting::SettledJournalSetAside(const std::string& line) {
    const auto p = ParseOpenPaymentLine(line);
    payOpen_.setSettledAside();
    LogFailure("RecoverOpenPayment",
               "PayOpen holds payment " + std::to_string(p ? p->number : 0) +
                   ", which this station settled before (settled up to " +
                   std::to_string(payOpen_.settledPayments().last()) +
                   "): not taken back, nothing told or paid again; moved to " +
                   payOpen_.aside().filename().string() +
                   " for the operator, who may delete it: " + EscapedOutside(line));
}

void Reporting::SettleRequestLeftOut(OpenPayment& p, bool takenBack) {
    SettleRequestGivenUp(p, takenBack);
    if (!p.inFlight) return;
    Station& s = station();
    const PaymentSnapshot& snap = p.snap;
    const bool readable = (p.inFlight->means == PayMeans::IPass && s.settings().gIPassCom != 0) ||
                          (p.inFlight->means == PayMeans::EasyCard && s.settings().gEMCom != 0);
    if (readable) {
        // Settled by this start before the card is read: what it did with the payment's report
        // rides with the request, so a start after another stop still knows it.
        if (!p.recovered) p.inFlight->cashReported = CashReportedAtStart(p, takenBack);
        s.WrErrLog(-14, "RecoverOpenPayment",
                   " card request left without its answer by a stopped station, the card is read "
                   "back once the reader is signed on: " +
                       CardIntentText(p));
        return;
    }
    // Only the iPass and EasyCard readers can be asked after a start what a card holds; any
    // other request is written down as it stands and never sent again. A credit-card
    // terminal's result that still comes for it is reported for this payment.
    WriteDownUncertainRequest(-14, "RecoverOpenPayment", p,
                              "left without its answer by a stopped station");
    // A payment taken back writes it down when it is reported still without the answer: a
    // result credited to it before is paid like any.
    // A Taiwan Pay order's result cannot come after a start (its connection went with the
    // stopped station): its change-if-charged is written down as it is given up live, at
    // the report of the payment taken back, once the cash beside it is all in.
    // A sale the payment taken back waits for rides in its record as given up all the same: a
    // result that still comes takes it out, and a station stopped again writes it down at its
    // next start.
    if (!takenBack) ChangeIfChargedWrittenDown("RecoverOpenPayment", p);
    if (takenBack) givenUpBeside_.push_back(GivenUp{snap.payCode, *p.inFlight});
    if (p.inFlight->means == PayMeans::CreditCard)
        s.ipass().CreditSaleRecovered(SaleLeftFor(p, takenBack), *p.inFlight, takenBack, false);
    p.inFlight.reset();
}

void Reporting::SettleRequestGivenUp(OpenPayment& p, bool takenBack) {
    // Given up and written down before the stop, their payment's report still to come: the change
    // each would owe is written down at the report of the payment taken back, as it would have
    // been, or now, with the payment's report settled here.
    const std::vector<CardIntent> given = std::exchange(p.givenUp, {});
    if (takenBack) {
        for (const CardIntent& c : given) givenUpBeside_.push_back(GivenUp{p.snap.payCode, c});
    } else {
        ChangeIfChargedWrittenDown("RecoverOpenPayment", p, given);
    }
    // The terminal holds one sale at a time: the last one given up may still be approved, as
    // after the stop that gave it up, unless a result was credited to the payment since (a later
    // sale's, which the terminal may send again). Its write-down, by an earlier station, is the
    // one a result settles. The record keeps its amount: its reference, the station's own, gives
    // the rest of the request that went out.
    const auto found = std::find_if(given.rbegin(), given.rend(), [](const CardIntent& c) {
        return c.means == PayMeans::CreditCard;
    });
    if (found == given.rend() || p.snap.ccMoney > 0) return;
    const CardIntent sale = IPass::CreditSaleIntent(found->amount, IPass::kCreditReference);
    OpenPayment settled = p;
    settled.inFlight = sale;
    RequestWrittenDown(sale, CardIntentText(settled));
    station().ipass().CreditSaleRecovered(SaleLeftFor(p, takenBack), sale, takenBack, true);
}

bool Reporting::WaitingCopyLeft(const OpenPayment& p) const {
    std::error_code ec;
    return !p.waitingName.empty() && (fs::exists(store_.waitingFolder() / p.waitingName, ec) ||
                                      fs::exists(store_.folder() / p.waitingName, ec));
}

bool Reporting::ReportLeftFiled(const OpenPayment& p) const {
    return p.report == OpenPayment::Report::Filed || p.report == OpenPayment::Report::Waiting ||
           (p.report == OpenPayment::Report::Claiming && WaitingCopyLeft(p));
}

bool Reporting::CashReportedAtStart(const OpenPayment& p, bool takenBack) const {
    // One taken back is reported when it ends; one written down as unfinished never is, and a
    // card's late report is the first to carry its cash.
    return !takenBack && (ReportLeftFiled(p) || p.paidInFull());
}

PaymentSnapshot Reporting::SaleLeftFor(const OpenPayment& p, bool takenBack) const {
    PaymentSnapshot snap = p.snap;
    snap.cashReported = CashReportedAtStart(p, takenBack);
    return snap;
}

std::optional<std::string> Reporting::FileReportKeptInJournal(const OpenPayment& p) {
    if (p.report != OpenPayment::Report::Waiting || WaitingCopyLeft(p)) return std::nullopt;
    // Sent live and not acknowledged, its stored form kept in the journal: filed in ReSend
    // under the journal's name, as a waiting copy would have been. When ReSend does not take
    // it, the journal keeps it and it is held in memory for the replay. So too when an
    // earlier start already settled the payment but could not file it, and the station
    // stopped again before the disk took it or the car park had it from memory.
    const auto stored = StoredReport(p.means, p.snap);
    if (!stored) return std::nullopt;
    const auto filed = store_.storeAs(p.waitingName, *stored);
    if (filed) return std::nullopt;
    LogFailure("RecoverOpenPayment", filed.error + " (" + EscapedOutside(*stored) + ")");
    CannotWrite(store_.folder(), filed.error);
    return *stored;
}

void Reporting::TakeBackPayment(const OpenPayment& p) {
    Station& s = station();
    const PaymentSnapshot& snap = p.snap;
    // Its countdown's end reports it as it always does.
    s.WrErrLog(-14, "RecoverOpenPayment",
               " payment still taking money, taken back: " + EscapedOutside(snap.id) + " fee " +
                   std::to_string(snap.fee) + " paid " +
                   std::to_string(snap.paidAll - snap.paidEarlier) + ", last written " +
                   std::to_string(resumableAge_) + " s ago");
    // Tokens take their worth off the fee without paying: a discount counts as money
    // here, so a payment that took tokens is reported when it ends.
    openedAtStart_ = snap.paidAll == snap.paidEarlier && snap.touchCardMoney == 0 &&
                     snap.twPayMoney == 0 && snap.ccMoney == 0 && snap.discountMoney == 0;
    resumable_ = true;
    open_ = p;
    KeepOpenPayment();
}

std::optional<std::string> Reporting::SettleUnreportedPayment(const OpenPayment& p) {
    Station& s = station();
    const PaymentSnapshot& snap = p.snap;
    const bool filed = ReportLeftFiled(p);
    if (!filed && p.paidInFull()) {
        // Paid in full and never reported: the heartbeat replays it like any stored report.
        const auto stored = StoredReport(p.means, snap);
        if (stored && !WrReSend(StoredReportName(p.means, snap), *stored, false)) return stored;
    } else if (!filed && !(p.inFlight && snap.paidAll == snap.paidEarlier)) {
        // The car park has its coin messages; the payment is written down as unfinished (a
        // card request with no other money is settled by the card read back instead). Only
        // there: the payment logs hold one line per coin or note, and its money is in them
        // already.
        const int paid = snap.paidAll - snap.paidEarlier;
        s.WriteDown(-14, "RecoverOpenPayment",
                    " unfinished payment: " + EscapedOutside(snap.id) + " fee " +
                        std::to_string(snap.fee) + " paid " + std::to_string(paid));
    }
    return std::nullopt;
}

void Reporting::SettleOpenAct(OpenPayment& p) {
    Station& s = station();
    const OutsideAct act = *p.act;
    const std::string text = OutsideActText(p);
    const std::string payoutLine = UncertainPayoutDescription(p);
    p.act.reset();
    if (const auto shortfall = ParseShortfallAct(act)) {
        // The line is written down (in the reserve, and its log) or it is written now, once. Only
        // the station's own records say so: the error log holds outside text as well.
        const std::string what =
            ShortfallDescription(shortfall->id, shortfall->asked, shortfall->paid);
        if (s.ownLogs().WrittenDown(shortfall->day, kShortfallLogNumber, shortfall->where, what))
            return;
        s.AddList3Debug(" -9 " + shortfall->where + what);
        s.WriteDown(kShortfallLogNumber, shortfall->where, what);
        return;
    }
    if (const auto u = ParseUncertainPayoutAct(act)) {
        // Written down as uncertain, and taken off what was asked, before the stop: the line
        // is written now only where the stop came before it.
        if (s.ownLogs().WrittenDown(u->day, kUncertainPayoutLogNumber, u->where, payoutLine))
            return;
        s.AddList3Debug(" -10 " + u->where + " uncertain " + EscapedOutside(p.snap.id));
        s.WriteDown(kUncertainPayoutLogNumber, u->where, payoutLine);
        return;
    }
    const bool payout = act.kind == OutsideAct::Kind::Payout;
    s.AddList3Debug(" -14 RecoverOpenPayment uncertain " + EscapedOutside(p.snap.id));
    s.WriteDown(-14, "RecoverOpenPayment",
                payout || act.kind == OutsideAct::Kind::UncertainPayout
                    ? payoutLine
                    : " uncertain: " + text +
                          (act.kind == OutsideAct::Kind::Shortfall ? "; not written again"
                                                                   : "; not sent again"));
    if (act.kind == OutsideAct::Kind::ChangeMessage) p.changeSettled = true;
    // What the command asked for is neither paid nor short: the uncertain line holds it.
    if (payout) {
        p.changeAsked = std::max(0, p.changeAsked - act.amount);
        p.changeUncertain += act.amount;
    }
}

void Reporting::SettleChangeOfUncertainPayout(OpenPayment& p) {
    Station& s = station();
    if (p.changeSettled) return;
    // What the payout was never asked is short. What the devices paid before it surely went
    // out: the car park hears of that, as of any change a restart finds paid, and of no amount
    // where nothing surely went (a 0 might be false).
    const int paid = std::max(0, p.changePaid);
    if (!p.shortRecorded)
        s.cash().RecordChangeShortfallOf(p.snap.id, "RecoverOpenPayment", p.changeAsked, paid);
    p.shortRecorded = true;
    p.changeSettled = !ChangeReportTells(paid, p.changeUncertain);
}

void Reporting::RecoveredChangeSettled() {
    if (!open_) return;
    open_->changeSettled = true;
    open_->shortRecorded = true;
    open_->lateOwed = 0;
    // Change messages still held stay until they are filed or sent.
    std::erase_if(open_->pendingMessages,
                  [](const std::string& m) { return !ReSendStore::IsChangeMessage(m); });
    open_->act.reset();
    KeepOpenPayment();
}

}  // namespace ps
