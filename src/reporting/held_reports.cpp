// Stored reports the disk would not take (ReSend or ReSendWait not writable, no file descriptor
// to spare), held in memory: replayed from there, and filed each second as soon as the disk
// takes them again; said once while a folder cannot be written and once when it can again.
#include <algorithm>

#include "core/file_sync.h"
#include "core/outside_text.h"
#include "core/text_file.h"
#include "platform/platform.h"
#include "platform/text_codec.h"
#include "reporting/reporting.h"
#include "station/station.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

}  // namespace

void Reporting::Hold(const std::string& name, const std::string& text,
                     const std::optional<fs::path>& waitingFile, uint64_t liveSeq) {
    heldReports_.push_back({++heldSeq_, name, text, waitingFile, liveSeq});
}

std::vector<Reporting::HeldCopy> Reporting::HeldForReplay() const {
    std::vector<HeldCopy> out;
    for (const auto& h : heldReports_) {
        // A live report filed in its minute waits for a late acknowledgement first.
        const bool inItsMinute =
            h.liveSeq != 0 && std::any_of(live_.begin(), live_.end(), [&](const LiveWait& w) {
                return w.seq == h.liveSeq && w.filed && !w.answered;
            });
        // A change message goes after its payment's report, and while its journal can say so.
        const bool waits =
            h.change && ((h.journaled && journalDown_) || ReportPendingFor(h.payment));
        if (!inItsMinute && !waits) out.push_back({h.id, h.text});
    }
    return out;
}

void Reporting::HeldReportDelivered(uint64_t id) {
    const auto it = std::find_if(heldReports_.begin(), heldReports_.end(),
                                 [&](const HeldReport& h) { return h.id == id; });
    if (it == heldReports_.end()) {
        // Filed while its replay from memory waited for the answer: the car park has it, and
        // the filed copy goes, so it is not replayed a second time.
        if (const auto f = filedHeld_.find(id); f != filedHeld_.end()) {
            const FiledHeld filed = f->second;
            filedHeld_.erase(f);
            std::error_code ec;
            // Its folder not in its place may come back with the copy: known by its text.
            const bool mayBeThere =
                fs::exists(filed.file, ec) || !fs::is_directory(filed.file.parent_path(), ec);
            if (mayBeThere) {
                const std::string error = store_.discard(filed.file, Utf8ToBig5(filed.text).bytes);
                if (!error.empty()) LogFailure("ReSend", error);
                station().AddList3Debug(
                    " ReSend held report delivered from memory after it was "
                    "filed, its filed copy taken back: " +
                    EscapedOutside(filed.file.filename().string()));
            }
        }
        return;
    }
    const HeldReport h = std::move(*it);
    heldReports_.erase(it);
    station().AddList3Debug(" ReSend held report delivered from memory: " + EscapedOutside(h.text));
    HeldChangeOut(h);
    if (!h.waitingFile) return;
    if (WaitingInJournal(*h.waitingFile)) {
        DropWaitingCopy(*h.waitingFile, "ReSend", true);
        return;
    }
    // Its folder may be away from its place (something else stands there) and come back with the
    // copy: one that cannot go is remembered as delivered by its text, so no start files it.
    if (const std::string left = store_.discard(*h.waitingFile, Utf8ToBig5(h.text).bytes);
        !left.empty())
        LogFailure("ReSend", left);
}

void Reporting::CannotWrite(const fs::path& folder, std::string_view what) {
    if (std::find(unwritable_.begin(), unwritable_.end(), folder) != unwritable_.end()) return;
    unwritable_.push_back(folder);
    Station& s = station();
    const std::string line = folder.filename().string() + " cannot be written (" +
                             std::string(what) +
                             "): payment reports are kept in memory and sent from there until it "
                             "can be written";
    s.platform().consoleLine("paystation: " + line);
    s.AddList3Debug(" -1 ReSend " + line);
    s.WrErrLog(-1, "ReSend", " " + line);
}

void Reporting::WritableAgain(const fs::path& folder) {
    const auto it = std::find(unwritable_.begin(), unwritable_.end(), folder);
    if (it == unwritable_.end()) return;
    unwritable_.erase(it);
    Station& s = station();
    const std::string line = folder.filename().string() + " can be written again";
    s.platform().consoleLine("paystation: " + line);
    s.AddList3Debug(" -1 ReSend " + line);
    s.WrErrLog(-1, "ReSend", " " + line);
}

void Reporting::WriteHeldRecords() {
    Station& s = station();
    // Each held report is filed as soon as the disk takes it; a live report filed in its minute
    // learns where its copy went, so a late acknowledgement still takes it back.
    for (size_t i = 0; i < heldReports_.size();) {
        const HeldReport h = heldReports_[i];
        const auto filed = TryFile(h.name, h.text, h.waitingFile);
        if (!filed) {
            ++i;
            continue;
        }
        heldReports_.erase(heldReports_.begin() + static_cast<std::ptrdiff_t>(i));
        HeldChangeOut(h);
        std::erase_if(filedHeld_, [](const auto& f) {
            std::error_code ec;
            return !fs::exists(f.second.file, ec) &&
                   fs::is_directory(f.second.file.parent_path(), ec);
        });
        filedHeld_[h.id] = {*filed, h.text};
        if (LiveWait* w = h.liveSeq != 0 ? FindLive(h.liveSeq) : nullptr) w->filedFile = filed;
        WritableAgain(store_.folder());
    }
    if (!journalDown_) return;
    bool written = false;
    if (open_) {
        NumberOpenPayment();
        written = payOpen_.write(*open_);
    } else {
        // No payment held: a small file shows whether the disk takes a record again.
        const auto probe = s.path("PayOpen.probe");
        written = !WriteRefused(payOpen_.file()) &&
                  WriteBytesAtomic(probe, "probe\r\n", {}, &s.programFolder());
        std::error_code ec;
        fs::remove(probe, ec);
    }
    if (written) JournalBack();
}

}  // namespace ps
