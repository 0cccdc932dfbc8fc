// Cash credited after its payment's report was made (a coin or a changer deposit read after the
// close, counted in the change its completion pays): every stored form of that report still
// waiting for the car park is brought up to the money taken.
#include <algorithm>

#include "reporting/reporting.h"
#include "station/station.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

// A report's payment as it stands now that more money came in: what it took, and what it owes.
PaymentSnapshot WithMoneyOf(PaymentSnapshot snap, const PaymentSnapshot& now) {
    snap.paidAll = now.paidAll;
    snap.owes = now.owes;
    return snap;
}

}  // namespace

void Reporting::StoredFormTakes(const PaymentSnapshot& now) {
    Station& s = station();
    FiledOfflineTakes(now);
    ClaimedTakes(now);
    if (open_ && open_->report == OpenPayment::Report::Waiting && open_->means == PayMeans::Cash &&
        open_->snap.payCode == now.payCode && now.paidAll > open_->snap.paidAll) {
        // The journal's record is the copy: its next record carries the money, and a restart
        // files the report from it.
        const PaymentSnapshot taken = WithMoneyOf(open_->snap, now);
        const auto before = StoredReport(open_->means, open_->snap);
        const auto after = StoredReport(open_->means, taken);
        if (before && after && journalCopy_ == *before) {
            journalCopy_ = *after;
            open_->snap = taken;
            for (auto& h : heldReports_)
                if (h.text == *before) h.text = *after;
            s.AddList3Debug(
                " PaymentCredited money after the report went out, its stored form "
                "now carries it: " +
                *after);
        }
    }
    for (auto& w : live_) {
        if (w.answered || !w.stored || w.means != PayMeans::Cash || w.snap.payCode != now.payCode ||
            now.paidAll <= w.snap.paidAll)
            continue;
        const PaymentSnapshot taken = WithMoneyOf(w.snap, now);
        const auto after = StoredReport(w.means, taken);
        if (!after) continue;
        const std::string before = *w.stored;
        w.snap = taken;
        w.stored = *after;
        std::error_code ec;
        if (w.waitingFile && WaitingInJournal(*w.waitingFile)) {
            // Its copy is the journal's, brought up to date above.
        } else if (!w.filed && w.waitingFile && fs::exists(*w.waitingFile, ec)) {
            if (const auto kept = store_.keepWaitingAs(w.waitingFile->filename().string(), *after);
                !kept)
                LogFailure("PaymentCredited", kept.error + " (" + *after + ")");
        } else if (w.filed && w.filedFile && fs::exists(*w.filedFile, ec) &&
                   HeldFromReplay(*w.filedFile)) {
            // Filed in its minute, held from the replay until then: rewritten in place.
            if (const auto kept = store_.storeAs(w.filedFile->filename().string(), *after); !kept)
                LogFailure("PaymentCredited", kept.error + " (" + *after + ")");
        }
        for (auto& h : heldReports_)
            if (h.liveSeq == w.seq || h.text == before) h.text = *after;
        s.AddList3Debug(
            " PaymentCredited money after the report went out, its stored form "
            "now carries it: " +
            *after);
    }
}

void Reporting::ClaimedTakes(const PaymentSnapshot& now) {
    if (!claimed_ || !claimed_->stored || claimed_->snap.payCode != now.payCode ||
        now.paidAll <= claimed_->snap.paidAll)
        return;
    Claimed& c = *claimed_;
    const PaymentSnapshot taken = WithMoneyOf(c.snap, now);
    const auto after = StoredReport(PayMeans::Cash, taken);
    if (!after) return;
    std::error_code ec;
    if (c.waitingFile && !WaitingInJournal(*c.waitingFile) && fs::exists(*c.waitingFile, ec)) {
        // Its copy in ReSendWait carries the money too (the journal's is brought up to date
        // with the open payment).
        if (const auto kept = store_.keepWaitingAs(c.waitingFile->filename().string(), *after);
            !kept)
            LogFailure("PaymentCredited", kept.error + " (" + *after + ")");
    }
    c.snap = taken;
    c.stored = *after;
    station().AddList3Debug(
        " PaymentCredited money while its report waited for the link, the "
        "report now carries it: " +
        *after);
}

void Reporting::FiledOfflineTakes(const PaymentSnapshot& now) {
    if (!filedOffline_ || filedOffline_->snap.payCode != now.payCode ||
        now.paidAll <= filedOffline_->snap.paidAll)
        return;
    FiledOffline& f = *filedOffline_;
    const PaymentSnapshot taken = WithMoneyOf(f.snap, now);
    const auto after = StoredReport(PayMeans::Cash, taken);
    if (!after) return;
    Station& s = station();
    if (f.heldId != 0) {
        const auto held = std::find_if(heldReports_.begin(), heldReports_.end(),
                                       [&](const HeldReport& h) { return h.id == f.heldId; });
        if (held != heldReports_.end()) {
            // Its waiting copy is what goes into ReSend once the disk takes it: it carries the
            // money too, or goes.
            std::error_code ec;
            if (held->waitingFile && !WaitingInJournal(*held->waitingFile) &&
                fs::exists(*held->waitingFile, ec)) {
                const std::string name = held->waitingFile->filename().string();
                if (const auto kept = store_.keepWaitingAs(name, *after); !kept) {
                    LogFailure("PaymentCredited", kept.error + " (" + *after + ")");
                    if (store_.discard(*held->waitingFile).empty()) held->waitingFile.reset();
                }
            }
            // A new id: should the old text be out for its answer right now, that answer is
            // not taken for this one, which still goes.
            held->text = *after;
            held->id = ++heldSeq_;
            f.heldId = held->id;
            f.snap = taken;
            s.AddList3Debug(
                " PaymentCredited money after the report was held, its held copy "
                "now carries it: " +
                *after);
            return;
        }
        // Filed since, when the disk took it again.
        if (const auto filed = filedHeld_.find(f.heldId); filed != filedHeld_.end())
            f.file = filed->second;
        f.heldId = 0;
    }
    std::error_code ec;
    if (!f.file || !fs::exists(*f.file, ec)) return;  // the car park has it already
    // Filed anew and the old copy removed, never rewritten in place: a replay of the old copy
    // that is out for its answer right now takes only the old copy away.
    const auto filed = store_.store(f.name, *after, s.loop().now());
    if (!filed) {
        LogFailure("PaymentCredited", filed.error + " (" + *after + ")");
        return;
    }
    if (const std::string error = store_.discard(*f.file); !error.empty())
        LogFailure("PaymentCredited", error);
    f.file = filed.file;
    f.snap = taken;
    s.AddList3Debug(
        " PaymentCredited money after the report was filed with the link down, its "
        "filed copy now carries it: " +
        *after);
}

}  // namespace ps
