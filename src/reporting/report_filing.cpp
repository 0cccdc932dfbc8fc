// The stored form of a report: its waiting copy (in ReSendWait, or the open payment's journal
// record) while the car park's acknowledgement is awaited, its filing in ReSend for the replay,
// whether a payment's report is still on its way, and the waiting copies a stopped station left.
#include <algorithm>

#include "core/outside_text.h"
#include "platform/text_codec.h"
#include "reporting/reporting.h"
#include "station/station.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

// True unless the waiting folder is a folder that can be listed or is not there at all: what
// stands in its place, or what could not be looked at, may hide copies a stopped station left.
bool WaitingFolderMayHoldCopies(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return false;
    return fs::symlink_status(folder, ec).type() != fs::file_type::not_found;
}

}  // namespace

std::optional<fs::path> Reporting::FileStoredForm(const std::string& name,
                                                  const std::optional<std::string>& stored,
                                                  const std::optional<fs::path>& waitingFile,
                                                  std::string_view source, uint64_t liveSeq) {
    if (!stored) return std::nullopt;
    std::string why;
    if (auto filed = TryFile(name, *stored, waitingFile, &why)) {
        WritableAgain(store_.folder());
        return filed;
    }
    // The report goes into the log in full, so an operator can still hand it to the server; it
    // is kept in memory and goes out by the replay, and into ReSend as soon as the disk takes it.
    LogFailure("WrReSend", std::string(source) + ": cannot file in " + store_.folder().string() +
                               ", kept in memory (" + *stored + ")");
    CannotWrite(store_.folder(), why);
    Hold(name, *stored, waitingFile, liveSeq);
    return std::nullopt;
}

std::optional<fs::path> Reporting::TryFile(const std::string& name, const std::string& text,
                                           const std::optional<fs::path>& waitingFile,
                                           std::string* why) {
    Station& s = station();
    const auto failed = [&](const ReSendStore::Result& r) -> std::optional<fs::path> {
        if (why) *why = r.error;
        return std::nullopt;
    };
    std::error_code ec;
    if (waitingFile && WaitingInJournal(*waitingFile)) {
        // Filed under the name the journal gave it, so a restart finds it there and files it
        // no second time.
        const auto filed = store_.storeAs(open_->waitingName, journalCopy_);
        if (!filed) return failed(filed);
        DropWaitingCopy(*waitingFile, "ReSend", false);
        return filed.file;
    }
    const bool copyOnDisk = waitingFile && fs::exists(*waitingFile, ec);
    // Only a copy that holds the report as it stands is moved: one a rewrite could not bring up
    // to the money taken since goes, and the report is filed anew.
    if (copyOnDisk && store_.readStored(*waitingFile).bytes == Utf8ToBig5(text).bytes) {
        if (const auto moved = store_.moveToReSend(*waitingFile, s.loop().now())) return moved.file;
    }
    const auto filed = store_.store(name, text, s.loop().now());
    if (!filed) return failed(filed);
    // A waiting copy that would not move goes now the report is filed; one that will not go is
    // remembered as filed, so no restart files it again.
    if (copyOnDisk) {
        if (const std::string left = store_.discard(*waitingFile, Utf8ToBig5(text).bytes);
            !left.empty())
            LogFailure("ReSend", left);
    }
    return filed.file;
}

bool Reporting::MoveWaitingToReSend(const fs::path& waiting, std::string_view source,
                                    fs::path* filedAs) {
    if (WaitingInJournal(waiting)) {
        // Filed under the name the journal gave it, so a restart finds it there and files it
        // no second time.
        const auto filed = store_.storeAs(open_->waitingName, journalCopy_);
        if (!filed) {
            LogFailure(source, filed.error + " (" + journalCopy_ + ")");
            return false;
        }
        if (filedAs) *filedAs = filed.file;
        DropWaitingCopy(waiting, source, false);
        return true;
    }
    const auto moved = store_.moveToReSend(waiting, station().loop().now());
    // Tried again every second until it moves: said once for each copy and cause.
    const std::string name = waiting.filename().string();
    if (moved) {
        moveFailSaid_.erase(name);
    } else if (auto said = moveFailSaid_.find(name);
               said == moveFailSaid_.end() || said->second != moved.error) {
        moveFailSaid_[name] = moved.error;
        LogFailure(source, moved.error);
    }
    if (moved && filedAs) *filedAs = moved.file;
    return static_cast<bool>(moved);
}

bool Reporting::WrReSend(const std::string& fileName, const std::string& text, bool hold) {
    const auto stored = store_.store(fileName, text, station().loop().now());
    if (stored) {
        WritableAgain(store_.folder());
        return true;
    }
    // The report goes into the log in full, so an operator can still hand it to the server.
    LogFailure("WrReSend", stored.error + " (" + text + ")");
    if (fileName.empty()) return false;
    CannotWrite(store_.folder(), stored.error);
    if (hold) Hold(fileName, text, std::nullopt, 0);
    return false;
}

bool Reporting::ReportStoredFor(const std::string& id) const {
    if (id.empty()) return false;
    for (const auto& h : heldReports_)
        if (!h.change && h.name == id) return true;
    for (const auto& f : store_.storedReports()) {
        // One the car park acknowledged that the disk would not let go is no report on its way.
        if (!ReSendStore::NamedFor(f, id) || store_.doneWith(f)) continue;
        const auto line = store_.readStored(f);
        if (line.kind == ReSendStore::StoredLine::Kind::Message &&
            ReSendStore::IsChangeMessage(line.bytes))
            continue;
        return true;
    }
    return false;
}

bool Reporting::ReportPendingFor(const std::string& id) const {
    if (id.empty()) return false;
    auto of = [&](const std::string& name, const PaymentSnapshot& snap) {
        return name == id || snap.payCode == id || snap.id == id;
    };
    // Not reported yet, or its report under way.
    if (open_ && of({}, open_->snap) && open_->report != OpenPayment::Report::Filed) return true;
    if (claimed_ && of({}, claimed_->snap)) return true;
    for (const auto& w : live_)
        if (!w.answered && of(w.name, w.snap)) return true;
    // A copy left in ReSendWait after its report's answer (the folder would not let it go) is
    // no report still waiting: only the live waits above are.
    return ReportStoredFor(id);
}

bool Reporting::WaitingInJournal(const fs::path& waiting) const {
    return open_ && open_->report == OpenPayment::Report::Waiting && !open_->waitingName.empty() &&
           waiting.filename() == open_->waitingName;
}

void Reporting::DropWaitingCopy(const fs::path& waiting, std::string_view source, bool acknowledged,
                                const std::optional<std::string>& text) {
    if (WaitingInJournal(waiting)) {
        // The wait is over: the next record says so, which is all the copy in the journal needs.
        open_->report = OpenPayment::Report::Filed;
        if (acknowledged) open_->waitingName.clear();
        journalCopy_.clear();
        KeepOpenPayment();
        return;
    }
    const std::string error = store_.discard(waiting, text ? Utf8ToBig5(*text).bytes : "");
    if (!error.empty()) LogFailure(source, error);
}

bool Reporting::WaitingCopyOutOfJournal() {
    if (!open_ || open_->report != OpenPayment::Report::Waiting) return true;
    // The payment leaves the journal while its report still waits: the stored form gets a
    // waiting copy of its own, as a report with no open payment has.
    if (const auto kept = store_.keepWaitingAs(open_->waitingName, journalCopy_); !kept) {
        LogFailure("PayOpen", kept.error + " (" + journalCopy_ + ")");
        return false;
    }
    open_->report = OpenPayment::Report::Filed;
    journalCopy_.clear();
    return true;
}

std::vector<fs::path> Reporting::StoredReports() const {
    return store_.storedReports();
}

void Reporting::RecoverPendingReports() {
    store_.removeLeftovers();
    store_.recallDone();
    startedAt_ = fs::file_time_type::clock::now();
    // A waiting folder the start cannot list (not a folder now, unreadable) may still hold the
    // copies of reports the stopped station never had acknowledged: looked for again later. One
    // that is not there holds none (it is made with the first copy).
    leftWaitingCopies_ = WaitingFolderMayHoldCopies(store_.waitingFolder());
    for (const auto& waiting : store_.waitingReports()) {
        if (!MoveWaitingToReSend(waiting, "RecoverPendingReports")) leftWaitingCopies_ = true;
    }
}

void Reporting::RecoverLeftWaitingCopies() {
    if (!leftWaitingCopies_) return;
    std::error_code ec;
    if (!fs::is_directory(store_.waitingFolder(), ec)) {
        leftWaitingCopies_ = WaitingFolderMayHoldCopies(store_.waitingFolder());
        return;
    }
    auto ours = [&](const fs::path& file) {
        // A copy this run made waits for its own report's answer or filing; one done with
        // stays until its folder lets it go.
        if (WaitingInJournal(file) || store_.letGoIfDone(file)) return true;
        for (const auto& w : live_)
            if (w.waitingFile && w.waitingFile->filename() == file.filename()) return true;
        for (const auto& h : heldReports_)
            if (h.waitingFile && h.waitingFile->filename() == file.filename()) return true;
        std::error_code timeEc;
        const auto written = fs::last_write_time(file, timeEc);
        return timeEc || written >= startedAt_;
    };
    bool left = false;
    for (const auto& waiting : store_.waitingReports()) {
        if (ours(waiting)) continue;
        if (MoveWaitingToReSend(waiting, "RecoverPendingReports")) {
            station().AddList3Debug(
                " RecoverPendingReports a report left waiting by the last "
                "run filed in ReSend: " +
                QuotedOutside(waiting.filename().string()));
        } else {
            left = true;
        }
    }
    leftWaitingCopies_ = left;
}

}  // namespace ps
