/*
 * Writes the station's own error-log and payment-log lines, and keeps in memory, per target file,
 * any line the disk does not take, retrying it every second from a timer until it goes through.
 * Money write-downs also go through a reserve: each gets a sequence number there before or as its
 * line is appended, and is marked written once the append succeeds, so a later start can put the
 * unwritten ones back ahead of everything else. A file's kept lines are flushed before any new
 * line for that file, so order is kept. A failure or recovery is said on the console once for each
 * change. The query methods look for a write-down in the reserve, then in memory, then in the
 * day's log file.
 */
#include "station/own_logs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>

#include "core/error_log.h"
#include "core/regular_file.h"
#include "core/text_file.h"
#include "reporting/reporting.h"
#include "station/payment_logs.h"
#include "station/station.h"

namespace ps {
namespace {

std::string LogName(bool error) {
    return error ? "error log" : "payment log";
}

}  // namespace

OwnLogs::OwnLogs(Station& station)
    : Subsystem(station),
      reserve_(station.home()),
      retry_(station.loop().createTimer("KeptLogLines")) {
    // The timer starts disabled here; keep() and openReserve() turn it on, and retry() turns it
    // off again once nothing is left to do.
    retry_->setInterval(1000);
    retry_->onTick(station.guarded("KeptLogLines", [this] { retry(); }));
    // Nothing is emptied out of the reserve until the payments say what they may still ask.
    reserve_.whileAllAsked();
}

OwnLogs::~OwnLogs() {
    // A last try on the way out: what the disk takes now is not lost with the process.
    if (!kept_.empty()) retry();
}

// Only the first call opens the reserve; later attempts come from retry() while the reserve is not
// usable. Lines kept before this call get a try straight away.
void OwnLogs::OpenReserve() {
    if (reserveOpened_) return;
    reserveOpened_ = true;
    openReserve();
    if (!kept_.empty()) retry();
}

void OwnLogs::openReserve() {
    const std::string file = reserve_.file().string();
    int error = 0;
    if (!reserve_.open(error)) {
        // A failure is reported only when its reason differs from the last one reported, so a
        // reserve that keeps failing does not repeat itself every second.
        if (reserveFailing_ != reserve_.why()) {
            reserveFailing_ = reserve_.why();
            sayOfReserve("the write-down reserve " + file + " cannot be used (" + reserve_.why() +
                         "): a money write-down the disk does not take is kept in memory only");
        }
        // The timer is how the reserve is tried again: retry() calls openReserve() while it is
        // opened but not usable.
        retry_->setEnabled(true);
        return;
    }
    // std::exchange clears the stored reason and returns the old one, so "in use now" is said only
    // after a failure was reported.
    if (std::exchange(reserveFailing_, std::nullopt))
        sayOfReserve("the write-down reserve " + file +
                     " is in use now: a money write-down survives a kill on a full disk");
    if (!reserve_.damage().empty())
        sayOfReserve("the write-down reserve " + file + " was found " + reserve_.damage() +
                     ": mended; the write-downs it may have lost are looked for in the error log");
    // What a stopped station wrote down and its log does not hold comes before anything newer,
    // in the order it was made.
    const auto& left = reserve_.writeDowns();
    // Walking from the newest entry to the oldest and pushing each to the front keeps the
    // reserve's order ahead of lines already kept: entries A then B give B pushed first, then A,
    // so the queue reads A, B, then the rest.
    for (auto w = left.rbegin(); w != left.rend(); ++w) {
        // A written entry is already in its log and is not queued again.
        if (w->written) continue;
        // Each entry goes to the error log of its own day, not today's.
        File& f = kept_[ErrorLogPathOfDay(station().home(), w->day)];
        f.log = Log::Error;
        Line line;
        line.text = w->line;
        line.writeDown = true;
        line.seq = w->seq;
        line.day = w->day;
        line.sourceAt = w->sourceAt;
        line.sourceSize = w->sourceSize;
        f.lines.push_front(std::move(line));
    }
    // Write-downs kept in memory while it could not be used go into it now, their place not yet
    // known.
    for (auto& [path, kept] : kept_)
        for (Line& line : kept.lines)
            if (line.writeDown && !line.seq)
                line.seq = reserve_.keep(line.day, line.text, line.sourceAt, line.sourceSize,
                                         std::nullopt);
    // Restored or renumbered lines need the timer to reach the disk.
    if (!kept_.empty()) retry_->setEnabled(true);
}

// The message goes to the console and also into the error log as a number -1 line that is not a
// write-down.
void OwnLogs::sayOfReserve(const std::string& what) {
    station().platform().consoleLine("paystation: " + what);
    ErrorLine(-1, "OpenWriteDownReserve", " " + what, false);
}

bool OwnLogs::ErrorLine(int number, std::string_view source, std::string_view description,
                        bool writeDown) {
    const DateTime now = station().loop().now();
    Line line;
    line.text = ErrorLogLine(now, number, source, description);
    line.writeDown = writeDown;
    line.day = ErrorLogDay(now);
    line.sourceSize = source.size();
    // The source and description end the formatted line, so the source starts at the text size
    // minus both lengths; a 40-byte line with a 4-byte source and a 10-byte description puts it at
    // 26.
    line.sourceAt = line.text.size() - source.size() - description.size();
    // The reason is dropped here: a line that fails is kept, and the failure is said by failed().
    const auto file = ErrorLogPathOfDay(station().home(), line.day);
    std::string reason;
    return write(file, Log::Error, std::move(line), reason);
}

bool OwnLogs::PaymentLogLine(const std::filesystem::path& file, const std::string& text,
                             std::string& reason) {
    Line line;
    line.text = text;
    return write(file, Log::Payment, std::move(line), reason);
}

bool OwnLogs::write(const std::filesystem::path& file, Log log, Line line, std::string& reason) {
    // Lines kept for this file go first: nothing newer overtakes them.
    if (const auto it = kept_.find(file); it != kept_.end()) {
        // If the kept lines cannot all be flushed, the new line queues behind them rather than
        // being written out of order.
        if (!flush(file, it->second, reason)) {
            keep(file, log, std::move(line));
            return false;
        }
        // The file's entry goes only after a full flush; a partial flush leaves the remaining
        // lines in place.
        kept_.erase(it);
    }
    if (!writeLine(file, line, reason)) {
        failed(log, file, reason);
        keep(file, log, std::move(line));
        return false;
    }
    // Recovery is said only when no file of this log still holds kept lines.
    if (!anyKept(log)) writtenAgain(log, file);
    return true;
}

bool OwnLogs::writeLine(const std::filesystem::path& file, Line& line, std::string& reason) {
    reason.clear();
    // A write-down is in the reserve, with the place its line goes to, before the line is written.
    std::function<bool(uint64_t)> before;
    if (line.writeDown && reserve_.usable()) {
        // AppendBig5Line calls this with the place the line goes to. A line not yet in the reserve
        // is recorded there with that place; one already there, restored or kept, has its place
        // updated with going().
        before = [&](uint64_t at) {
            if (!line.seq) {
                line.seq = reserve_.keep(line.day, line.text, line.sourceAt, line.sourceSize, at);
                return true;
            }
            return reserve_.going(*line.seq, at);
        };
    }
    int error = 0;
    bool ok = false;
    try {
        ok = AppendBig5Line(file.c_str(), line.text, error, before, &station().programFolder());
    } catch (const std::exception& e) {
        reason = e.what();
    }
    if (ok) {
        // Only lines that have a reserve entry are marked written there.
        if (line.seq) reserve_.written(*line.seq);
        return true;
    }
    // Without an exception message, the error from the append is used, or EIO when it gave none.
    if (reason.empty()) reason = std::strerror(error ? error : EIO);
    return false;
}

bool OwnLogs::flush(const std::filesystem::path& file, File& kept, std::string& reason) {
    while (!kept.lines.empty()) {
        Line& line = kept.lines.front();
        // A marker has no text of its own; a summary of how many lines were lost is written in its
        // place.
        if (line.lost > 0) {
            Line said;
            said.text = lostLine(kept.log, line);
            if (!writeLine(file, said, reason)) break;
        } else if (!writeLine(file, line, reason)) {
            break;
        }
        // Only lines counted into keptBytes_ come off it; write-downs and markers were never
        // counted.
        if (!line.writeDown && line.lost == 0) keptBytes_ -= line.text.size();
        kept.lines.pop_front();
    }
    // Any failure stops the loop, leaving that line and everything after it queued.
    if (kept.lines.empty()) return true;
    failed(kept.log, file, reason);
    return false;
}

void OwnLogs::keep(const std::filesystem::path& file, Log log, Line line) {
    File& kept = kept_[file];
    kept.log = log;
    // Any kept line needs the timer, whether or not it is stored.
    retry_->setEnabled(true);
    // Not in its log: a write-down is in the reserve all the same, its place not yet known.
    if (line.writeDown && !line.seq && reserve_.usable())
        line.seq = reserve_.keep(line.day, line.text, line.sourceAt, line.sourceSize, std::nullopt);
    // Money written down is never dropped; other lines only while memory is left for them.
    if (!line.writeDown && keptBytes_ + line.text.size() > kMaxKeptBytes) {
        // Lines dropped in a row share one marker and one console message: three dropped lines
        // leave one marker with lost 3, written later as "3 lines of this log lost here".
        if (kept.lines.empty() || kept.lines.back().lost == 0) {
            Line marker;
            marker.lostAt = station().loop().now();
            kept.lines.push_back(std::move(marker));
            station().platform().consoleLine(
                "paystation: the " + LogName(log == Log::Error) +
                " keeps no more lines in memory; what comes is lost until the disk takes "
                "it again: " +
                file.string());
        }
        ++kept.lines.back().lost;
        return;
    }
    if (!line.writeDown) keptBytes_ += line.text.size();
    kept.lines.push_back(std::move(line));
}

void OwnLogs::retry() {
    // A reserve that failed to open is tried again on each tick.
    if (reserveOpened_ && !reserve_.usable()) openReserve();
    for (auto it = kept_.begin(); it != kept_.end();) {
        const Log log = it->second.log;
        const std::filesystem::path file = it->first;
        std::string reason;
        // A file that still fails keeps its lines and stays for the next tick; the others are
        // erased as they empty.
        if (!flush(file, it->second, reason)) {
            ++it;
            continue;
        }
        it = kept_.erase(it);
        if (!anyKept(log)) writtenAgain(log, file);
    }
    // The timer stops only when nothing is kept and the reserve needs no reopening.
    if (kept_.empty() && (reserve_.usable() || !reserveOpened_)) retry_->setEnabled(false);
}

// A file whose queue is empty counts as holding nothing.
bool OwnLogs::anyKept(Log log) const {
    for (const auto& [file, kept] : kept_)
        if (kept.log == log && !kept.lines.empty()) return true;
    return false;
}

// A loss marker counts as one line.
size_t OwnLogs::KeptLines() const {
    size_t n = 0;
    for (const auto& [file, kept] : kept_) n += kept.lines.size();
    return n;
}

void OwnLogs::failed(Log log, const std::filesystem::path& file, const std::string& reason) {
    auto it = failing_.find(log);
    // The same log failing for the same reason is said once; a new reason is said again.
    if (it != failing_.end() && it->second == reason) return;
    failing_[log] = reason;
    // Without it the station may say nothing anywhere: the console is the one place left.
    station().platform().consoleLine("paystation: the " + LogName(log == Log::Error) +
                                     " cannot be written (" + reason + "): " + file.string());
}

void OwnLogs::writtenAgain(Log log, const std::filesystem::path& file) {
    // Silent unless a failure was said for this log.
    if (failing_.erase(log) == 0) return;
    station().platform().consoleLine("paystation: the " + LogName(log == Log::Error) +
                                     " is written again: " + file.string());
}

// The summary carries the time of the first lost line, in the shape of that log's own lines.
std::string OwnLogs::lostLine(Log log, const Line& marker) const {
    const std::string what = " " + std::to_string(marker.lost) +
                             " lines of this log lost here: the disk did not take them and the "
                             "memory kept for them was full";
    if (log == Log::Error) return ErrorLogLine(marker.lostAt, -1, "WrErrLog", what);
    return PaymentLogTime(marker.lostAt) + " " + what;
}

void OwnLogs::JournalDown() {
    reserve_.journalDown();
}

void OwnLogs::JournalBack() {
    reserve_.journalBack();
}

bool OwnLogs::WrittenDown(std::string_view day, int number, std::string_view source,
                          std::string_view description) {
    // Reserve and memory entries are matched with their recorded source span; the log file's lines
    // are matched without one.
    for (const auto& w : reserve_.writeDowns())
        if (w.day == day && SaysWriteDown(w.line, w.span(), number, source, description))
            return true;
    for (const auto& [file, kept] : kept_)
        for (const Line& l : kept.lines)
            if (l.writeDown && l.day == day &&
                SaysWriteDown(l.text, SourceSpan{l.sourceAt, l.sourceSize}, number, source,
                              description))
                return true;
    // A complete reserve holds every write-down, so the file is not read.
    if (reserve_.complete()) return false;
    // The reserve does not know every write-down (made at this start or late, damaged, or it ran
    // out of room): the day's log, whole lines only.
    const auto lines = ReadErrorLogLines(ErrorLogPathOfDay(station().home(), day));
    // An unreadable log counts as not written down.
    if (!lines) return false;
    for (const std::string& line : *lines)
        if (SaysWriteDown(line, std::nullopt, number, source, description)) return true;
    return false;
}

bool OwnLogs::WrittenDownEnding(int number, std::string_view source, std::string_view ending,
                                const std::vector<std::string>& days) {
    // A line matches when it parses, has the number, and its text starts with the source and ends
    // with the ending.
    auto says = [&](std::string_view line) {
        const auto parts = ParseErrorLogLine(line);
        return parts && parts->number == number && parts->text.starts_with(source) &&
               parts->text.ends_with(ending);
    };
    for (const auto& w : reserve_.writeDowns())
        if (says(w.line)) return true;
    for (const auto& [file, kept] : kept_)
        for (const Line& l : kept.lines)
            if (l.writeDown && says(l.text)) return true;
    // The mark is plain ASCII: the log's bytes are looked at as they are.
    for (const std::string& day : days) {
        const auto bytes = ReadErrorLogBytes(ErrorLogPathOfDay(station().home(), day));
        if (!bytes) continue;
        for (const std::string& line : SplitLines(*bytes))
            if (says(line)) return true;
    }
    return false;
}

std::vector<std::string> OwnLogs::WriteDownsHolding(const std::vector<int>& numbers,
                                                    std::string_view part,
                                                    const std::vector<std::string>& days) {
    std::vector<std::string> found;
    // Each matching line adds its text part; lines without the part are not parsed at all.
    auto take = [&](std::string_view line) {
        if (line.find(part) == std::string_view::npos) return;
        const auto parts = ParseErrorLogLine(line);
        if (parts && std::find(numbers.begin(), numbers.end(), parts->number) != numbers.end())
            found.emplace_back(parts->text);
    };
    // As WrittenDownEnding looks: the part is plain ASCII, the log's bytes looked at as they are.
    constexpr size_t kLogLimit = 256u << 20;
    for (const std::string& day : days) {
        // Another user's file under the log's name holds none of the station's write-downs.
        const auto read = ReadMoneyFile(ErrorLogPathOfDay(station().home(), day), kLogLimit,
                                        &station().programFolder());
        if (!read.bytes) continue;
        for (const std::string& line : SplitLines(*read.bytes)) take(line);
    }
    // Only unwritten reserve entries and memory lines without a reserve entry are taken, so a line
    // in the file, the reserve and memory together is taken once.
    for (const auto& w : reserve_.writeDowns())
        if (!w.written) take(w.line);
    for (const auto& [file, kept] : kept_)
        for (const Line& l : kept.lines)
            if (l.writeDown && !l.seq) take(l.text);
    return found;
}

int OwnLogs::WrittenDownSinceJournalDown(int number, std::string_view source,
                                         std::string_view description) {
    int count = 0;
    // Each matching entry the reserve holds since the journal went down adds one.
    for (const auto* w : reserve_.sinceJournalDown())
        count += SaysWriteDown(w->line, w->span(), number, source, description);
    if (reserve_.complete()) return count;
    // Today's log, whole lines only, from the last line saying the journal went down, while no
    // line says it came back.
    const auto lines = ReadErrorLogLines(ErrorLogPath(station().home(), station().loop().now()));
    if (!lines) return count;
    bool down = false;
    int logged = 0;
    for (const std::string& line : *lines) {
        const auto parts = ParseErrorLogLine(line);
        // Only journal marks (number -1) and lines with the asked number are looked at.
        if (!parts || (parts->number != -1 && parts->number != number)) continue;
        if (parts->number == -1 &&
            (IsJournalDownText(parts->text) || IsJournalBackText(parts->text))) {
            // Each mark resets the count, so only lines after the last mark count, and only when
            // that mark says down: down, two matches, back, down, one match gives 1.
            down = IsJournalDownText(parts->text);
            logged = 0;
        } else if (down && SaysWriteDown(line, std::nullopt, number, source, description)) {
            ++logged;
        }
    }
    // Both sources can hold the same write-downs, so the larger count is returned rather than the
    // sum.
    return std::max(count, down ? logged : 0);
}

}  // namespace ps
