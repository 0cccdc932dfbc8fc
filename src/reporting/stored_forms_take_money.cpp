// Cash credited after its payment's report was made (a coin or a changer deposit read after the
// close, counted in the change its completion pays): every stored form of that report still
// waiting for the car park is brought up to the money taken, each by the one step CopyTakes.
#include <algorithm>

#include "core/outside_text.h"
#include "platform/text_codec.h"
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

void Reporting::CopyTakes(PaymentSnapshot& snap, const PaymentSnapshot& now, std::string_view what,
                          const std::function<bool(const std::string& after)>& rewrite) {
    if (snap.payCode != now.payCode || now.paidAll <= snap.paidAll) return;
    const PaymentSnapshot taken = WithMoneyOf(snap, now);
    const auto after = StoredReport(PayMeans::Cash, taken);
    if (!after || !rewrite(*after)) return;
    snap = taken;
    station().AddList3Debug(" PaymentCredited money " + std::string(what) +
                            " now carries it: " + EscapedOutside(*after));
}

bool Reporting::RewriteWaitingCopy(const fs::path& file, const std::string& after) {
    const auto kept = store_.keepWaitingAs(file.filename().string(), after);
    if (!kept) LogFailure("PaymentCredited", kept.error + " (" + EscapedOutside(after) + ")");
    return static_cast<bool>(kept);
}

void Reporting::StoredFormTakes(const PaymentSnapshot& now) {
    FiledOfflineTakes(now);
    ClaimedTakes(now);
    if (open_ && open_->report == OpenPayment::Report::Waiting && open_->means == PayMeans::Cash) {
        // The journal's record is the copy: its next record carries the money, and a restart
        // files the report from it.
        CopyTakes(open_->snap, now, "after the report went out, its stored form",
                  [&](const std::string& after) {
                      const auto before = StoredReport(open_->means, open_->snap);
                      if (!before || journalCopy_ != *before) return false;
                      journalCopy_ = after;
                      for (auto& h : heldReports_)
                          if (h.text == *before) h.text = after;
                      return true;
                  });
    }
    for (auto& w : live_) {
        if (w.answered || !w.stored || w.means != PayMeans::Cash) continue;
        CopyTakes(
            w.snap, now, "after the report went out, its stored form",
            [&](const std::string& after) {
                const std::string before = *w.stored;
                w.stored = after;
                std::error_code ec;
                if (w.waitingFile && WaitingInJournal(*w.waitingFile)) {
                    // Its copy is the journal's, brought up to date above.
                } else if (!w.filed && w.waitingFile && fs::exists(*w.waitingFile, ec)) {
                    RewriteWaitingCopy(*w.waitingFile, after);
                } else if (w.filed && w.filedFile && fs::exists(*w.filedFile, ec) &&
                           HeldFromReplay(*w.filedFile)) {
                    // Filed in its minute, held from the replay until then: rewritten in
                    // place.
                    if (const auto kept = store_.storeAs(w.filedFile->filename().string(), after);
                        !kept)
                        LogFailure("PaymentCredited",
                                   kept.error + " (" + EscapedOutside(after) + ")");
                }
                for (auto& h : heldReports_)
                    if (h.liveSeq == w.seq || h.text == before) h.text = after;
                return true;
            });
    }
}

void Reporting::ClaimedTakes(const PaymentSnapshot& now) {
    if (!claimed_ || !claimed_->stored) return;
    Claimed& c = *claimed_;
    CopyTakes(c.snap, now, "while its report waited for the link, the report",
              [&](const std::string& after) {
                  std::error_code ec;
                  // Its copy in ReSendWait carries the money too (the journal's is brought up to
                  // date with the open payment).
                  if (c.waitingFile && !WaitingInJournal(*c.waitingFile) &&
                      fs::exists(*c.waitingFile, ec))
                      RewriteWaitingCopy(*c.waitingFile, after);
                  c.stored = after;
                  return true;
              });
}

void Reporting::FiledOfflineTakes(const PaymentSnapshot& now) {
    if (!filedOffline_) return;
    FiledOffline& f = *filedOffline_;
    const auto held =
        std::find_if(heldReports_.begin(), heldReports_.end(),
                     [&](const HeldReport& h) { return f.heldId != 0 && h.id == f.heldId; });
    if (held != heldReports_.end()) {
        CopyTakes(f.snap, now, "after the report was held, its held copy",
                  [&](const std::string& after) {
                      // Its waiting copy is what goes into ReSend once the disk takes it: it
                      // carries the money too, or goes.
                      std::error_code ec;
                      if (held->waitingFile && !WaitingInJournal(*held->waitingFile) &&
                          fs::exists(*held->waitingFile, ec) &&
                          !RewriteWaitingCopy(*held->waitingFile, after) &&
                          store_.discard(*held->waitingFile, Utf8ToBig5(held->text).bytes).empty())
                          held->waitingFile.reset();
                      // A new id: should the old text be out for its answer right now, that
                      // answer is not taken for this one, which still goes.
                      held->text = after;
                      held->id = ++heldSeq_;
                      f.heldId = held->id;
                      return true;
                  });
        return;
    }
    CopyTakes(f.snap, now, "after the report was filed with the link down, its filed copy",
              [&](const std::string& after) {
                  // Held once and filed since, when the disk took it again.
                  if (f.heldId != 0) {
                      if (const auto filed = filedHeld_.find(f.heldId); filed != filedHeld_.end())
                          f.file = filed->second.file;
                      f.heldId = 0;
                  }
                  std::error_code ec;
                  if (!f.file || !fs::exists(*f.file, ec)) return false;  // the car park has it
                  // Filed anew and the old copy removed, never rewritten in place: a replay of the
                  // old copy that is out for its answer right now takes only the old copy away.
                  const auto filed = store_.store(f.name, after, station().loop().now());
                  if (!filed) {
                      LogFailure("PaymentCredited",
                                 filed.error + " (" + EscapedOutside(after) + ")");
                      return false;
                  }
                  if (const std::string error = store_.discard(*f.file); !error.empty())
                      LogFailure("PaymentCredited", error);
                  f.file = filed.file;
                  return true;
              });
}

}  // namespace ps
