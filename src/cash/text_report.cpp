#include "cash/text_report.h"

#include <algorithm>
#include <utility>

#include "cash/cash.h"
#include "cash/refused_reads.h"
#include "core/conversions.h"
#include "core/outside_text.h"
#include "reporting/reporting.h"
#include "station/station.h"

namespace ps {

TextReportReader::TextReportReader(Station& station, std::string name,
                                   std::function<void(const LineRead&)> onRead)
    : station_(station),
      name_(std::move(name)),
      onRead_(std::move(onRead)),
      port_(station.platform().createSerialPort()),
      gap_(station.loop().createTimer(name_ + "_Quiet")) {
    const std::string handler = name_ + "_OnComm";
    port_->onReceive(station_.guarded(handler, [this] { received(); }));
    port_->onArrival([this, handler](std::string_view bytes) {
        station_.guard(handler, [&] { arrived(bytes); });
    });
    gap_->setInterval(kReportQuietGapMs);
    gap_->onTick(station_.guarded(handler, [this] { quiet(); }));
}

TextReportReader::~TextReportReader() = default;

std::optional<int64_t> TextReportReader::drainedBeforeFirst() const {
    // What this station reads first may have queued since the station before it last wrote its
    // journal; with no such time, nothing says how long it had. Not since this station became
    // ready: nothing read the line in the start's last steps, and the port's own looks say when
    // it was found empty.
    return station_.reporting().JournalWrittenMs();
}

void TextReportReader::received() {
    if (!take()) return;
    if (pending_.bytes.size() >= kReportMaxBytes) return quiet();
    // Each arrival starts the quiet gap again.
    gap_->setEnabled(false);
    gap_->setEnabled(true);
}

void TextReportReader::readWaiting() {
    port_->takeWaiting();
    // Handled once its gap ends, never inside the command that asked for the read.
    if (take()) {
        gap_->setEnabled(false);
        gap_->setEnabled(true);
    }
    port_->look();
}

bool TextReportReader::take() {
    // The line may have sent these bytes at any time since the station last drained it or found
    // it empty, whichever came later, less what an adapter, the serial driver and the scheduler
    // hold back: a stall of the station stops both. The drain is dated before anything else, the
    // journal's write and sync included, so reports that come meanwhile are judged from it.
    std::optional<int64_t> since = lastDrainedMs_ ? lastDrainedMs_ : drainedBeforeFirst();
    if (auto empty = port_->foundEmptyAtMs(); empty && (!since || *empty > *since)) since = empty;
    if (since) *since -= kLineSlackMs;
    const std::string bytes = port_->readAll();
    if (bytes.empty()) return false;
    // The bytes left the device before this, however late the station hears of them; what it
    // sends next, after the system handed them to the port.
    const int64_t readAt = station_.loop().monotonicMs();
    lastDrainedMs_ = std::min(readAt, port_->drainedAtMs().value_or(readAt));
    pending_.bytes += bytes;
    pending_.arrivals.push_back({pending_.bytes.size(), readAt, since, ++reads_});
    // What came with the system's hand-over is on disk already; the rest goes now.
    const size_t ahead = std::min(onDiskAhead_, bytes.size());
    onDiskAhead_ -= ahead;
    if (onDisk_) station_.reporting().CoinBytesRead(name_, std::string_view(bytes).substr(ahead));
    return true;
}

void TextReportReader::arrived(std::string_view bytes) {
    // Taken off the line by the system's read: a kill before the receive event's turn of the
    // loop would otherwise lose what the device sent, read by no station.
    if (!onDisk_) return;
    station_.reporting().CoinBytesRead(name_, bytes);
    onDiskAhead_ += bytes.size();
}

void TextReportReader::quiet() {
    gap_->setEnabled(false);
    if (hold_ && hold_()) {
        if (waiting()) gap_->setEnabled(true);
        return;
    }
    const LineRead read = std::exchange(pending_, {});
    if (read.bytes.empty()) return;
    // What the system handed over since the read was gathered is on disk and waits for the next.
    if (onDisk_) station_.reporting().CoinBytesTaking(name_, read.bytes.size(), onDiskAhead_);
    onRead_(read);
    if (onDisk_) station_.reporting().CoinBytesTaken(name_);
}

void TextReportReader::replay(const std::string& bytes, std::pair<size_t, size_t> afterOff) {
    // Read by a stopped station at times no one kept: before anything read since. What it read
    // after its payment's off is an arrival of its own, held as such.
    const int64_t now = station_.loop().monotonicMs();
    LineRead read{bytes, {}};
    for (const size_t end : {afterOff.first, afterOff.second, bytes.size()}) {
        const size_t from = read.arrivals.empty() ? 0 : read.arrivals.back().end;
        if (end <= from) continue;
        const bool held = from == afterOff.first && end == afterOff.second;
        read.arrivals.push_back({end, now, std::nullopt, 0, held});
    }
    if (read.arrivals.empty()) read.arrivals.push_back({0, now, std::nullopt});
    read.bytes += pending_.bytes;
    for (auto a : pending_.arrivals) {
        a.end += bytes.size();
        read.arrivals.push_back(a);
    }
    pending_ = std::move(read);
    quiet();
}

std::string_view NthCharacter(std::string_view text, int n) {
    size_t i = 0;
    for (int k = 1; i < text.size(); ++k) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t len = (lead >= 0x81 && lead <= 0xFE && i + 1 < text.size()) ? 2 : 1;
        if (k == n) return text.substr(i, len);
        i += len;
    }
    return {};
}

int ReportDigit(std::string_view report) {
    const std::string_view c = NthCharacter(report, 3);
    if (c.size() != 1 || c[0] < '0' || c[0] > '9') return -1;
    return c[0] - '0';
}

namespace {

bool LineEnd(char c) {
    return c == '\r' || c == '\n';
}

// The length of the character of the station's code page at i (1 or 2), 0 when the bytes there
// are no text.
size_t TextCharacterAt(std::string_view text, size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c <= 0x7E) return 1;
    if (c < 0x81 || c > 0xFE || i + 1 == text.size()) return 0;
    const auto t = static_cast<unsigned char>(text[i + 1]);
    return (t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE) ? 2 : 0;
}

int CharacterCount(std::string_view text);

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The report at the end of text that is no report itself: noise of printable bytes glued in
// front of a report ("#=CA1"), whose count is the text's last character. Empty when the text
// does not end in a digit or is no longer than a report's start and count; and when it ends in
// a number of several digits ("ERR12"): a device's message with its number, as no count is.
std::string_view ReportAtEnd(std::string_view text) {
    const int characters = CharacterCount(text);
    if (characters <= 3 || !IsDigit(text.back()) || IsDigit(text[text.size() - 2])) return {};
    const std::string_view from = NthCharacter(text, characters - 2);
    return text.substr(static_cast<size_t>(from.data() - text.data()));
}

// The reports inside a piece of noise: runs of text between its noise bytes that read as a
// report with a count ("CA1" in "\x00\xFFCA1"), or that end in one ("CA1" in "\xFF#=CA1").
std::vector<std::string> ReportsInNoise(std::string_view piece) {
    std::vector<std::string> found;
    for (size_t i = 0; i < piece.size();) {
        size_t end = i;
        for (size_t n; end < piece.size() && (n = TextCharacterAt(piece, end)) > 0;) end += n;
        const std::string_view run = piece.substr(i, end - i);
        if (!run.empty() && run.size() <= kCoinReportMaxBytes && ReportDigit(run) >= 0) {
            if (ReportDigit(run) > 0) found.emplace_back(run);
        } else if (const std::string_view report = ReportAtEnd(run); ReportDigit(report) > 0) {
            found.emplace_back(report);
        }
        i = end == i ? i + 1 : end;
    }
    return found;
}

// Where a report's start begins at the end of a piece of noise: the text after its last noise
// byte, too short yet to hold its count (0: none).
size_t ReportStartAfterNoise(std::string_view piece) {
    size_t runStart = 0;
    for (size_t i = 0; i < piece.size();) {
        const size_t n = TextCharacterAt(piece, i);
        i += n > 0 ? n : 1;
        if (n == 0) runStart = i;
    }
    if (runStart == 0 || runStart == piece.size()) return 0;
    return CharacterCount(piece.substr(runStart)) < 3 ? runStart : 0;
}

// Printable text of the station's code page: ASCII from space to '~', and Big5 pairs. A lead
// byte at the very end is half a character: text so far when it may yet get its second byte.
bool IsReportText(std::string_view piece, bool open) {
    for (size_t i = 0; i < piece.size(); ++i) {
        const auto c = static_cast<unsigned char>(piece[i]);
        if (c >= 0x20 && c <= 0x7E) continue;
        if (c < 0x81 || c > 0xFE) return false;
        if (i + 1 == piece.size()) return open;
        const auto t = static_cast<unsigned char>(piece[++i]);
        if (!((t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE))) return false;
    }
    return true;
}

int CharacterCount(std::string_view text) {
    int n = 0;
    while (!NthCharacter(text, n + 1).empty()) ++n;
    return n;
}

std::string Hex(const std::vector<std::string>& pieces) {
    std::string out;
    for (const auto& p : pieces) out += (out.empty() ? "" : " ") + BytesToHex(p);
    return out;
}

}  // namespace

ReportRead SplitReportRead(std::string_view read) {
    ReportRead r;
    size_t start = 0;
    while (start <= read.size()) {
        size_t end = start;
        while (end < read.size() && !LineEnd(read[end])) ++end;
        const std::string_view piece = read.substr(start, end - start);
        const bool last = end == read.size();
        if (last && !piece.empty() && piece.size() <= kCoinReportMaxBytes &&
            IsReportText(piece, true) &&
            (CharacterCount(piece) < 3 || !IsReportText(piece, false))) {
            // Cut off before its count, or in the middle of a character.
            r.rest = std::string(piece);
        } else if (!piece.empty()) {
            if (piece.size() <= kCoinReportMaxBytes && IsReportText(piece, false)) {
                // Text with no count is no money and no line error, but for a count at its
                // end: noise in front of a report, whose coin the acceptor took.
                if (ReportDigit(piece) >= 0 || ReportAtEnd(piece).empty()) {
                    r.reports.emplace_back(piece);
                } else {
                    r.glued.emplace_back(piece);
                }
            } else if (const size_t cut = last ? ReportStartAfterNoise(piece) : 0; cut > 0) {
                // A read cut short (no quiet gap) in a report after noise: the report's start
                // waits for its rest with the noise byte in front of it, so that the two read
                // as the report inside noise they are.
                if (cut > 1) r.junk.emplace_back(piece.substr(0, cut - 1));
                r.rest = std::string(piece.substr(cut - 1));
            } else {
                r.junk.emplace_back(piece);
            }
        }
        start = end + 1;
    }
    return r;
}

bool ReportLine::couldSend(const LineRead& read, std::string_view bytes) {
    // The station's reads of this one, each judged by the reports it brought: those whose line
    // end came with it. Their earliest times, one per gap, must end by the time it came.
    // A report ended in front of the read's bytes (a start that waited too long) came earlier.
    const size_t before = bytes.size() - read.bytes.size();
    size_t counted = SplitReportRead(bytes.substr(0, before)).reports.size();
    // One report alone came after a quiet gap: at a coin acceptor's own pace, whatever the reads
    // before it brought.
    const bool alone = SplitReportRead(bytes).reports.size() - counted == 1;
    bool could = true;
    for (const LineRead::Arrival& a : read.arrivals) {
        const size_t upTo = SplitReportRead(bytes.substr(0, before + a.end)).reports.size();
        const auto brought = static_cast<int64_t>(upTo - std::min(upTo, counted));
        counted = std::max(counted, upTo);
        // Bytes of a time no one kept could have come at any time.
        if (brought == 0 || !a.sinceMs) continue;
        int64_t first = std::max(nextReportMs_.value_or(*a.sinceMs), *a.sinceMs);
        if (alone) first = std::min(first, a.atMs);
        const int64_t last = first + (brought - 1) * kReportQuietGapMs;
        if (last > a.atMs) {
            could = false;
            nextReportMs_ = a.atMs;
            continue;
        }
        nextReportMs_ = last + kReportQuietGapMs;
    }
    return could;
}

std::vector<ReportSent> EarliestSends(const LineRead& read, const std::vector<std::string>& whole) {
    const size_t reports = whole.size();
    std::vector<ReportSent> sent(reports);
    if (read.arrivals.empty()) return sent;
    // The whole reports the read holds up to the end of each arrival's bytes. A report begun in
    // an earlier read counts as the first arrival's: its earliest time is no later than that.
    std::vector<size_t> upTo;
    const std::string_view bytes = read.bytes;
    for (const LineRead::Arrival& a : read.arrivals)
        upTo.push_back(SplitReportRead(bytes.substr(0, a.end)).reports.size());
    const size_t before = reports > upTo.back() ? reports - upTo.back() : 0;
    std::optional<int64_t> next;
    for (size_t i = 0, k = 0; i < reports; ++i) {
        const size_t j = i < before ? 0 : i - before;
        while (k + 1 < upTo.size() && upTo[k] <= j) ++k;
        const std::optional<int64_t>& since = read.arrivals[k].sinceMs;
        sent[i].readNo = read.arrivals[k].readNo;
        sent[i].afterOff = read.arrivals[k].afterOff;
        if (since) sent[i].fromMs = next ? std::max(*since, *next) : *since;
        // Its coins passed the acceptor one a gap: the next report's first came after them.
        const int coins = std::max(ReportDigit(whole[i]), 1);
        next = sent[i].fromMs ? std::optional(*sent[i].fromMs + int64_t{coins} * kReportQuietGapMs)
                              : std::nullopt;
    }
    return sent;
}

ReportLine::Outcome ReportLine::take(const LineRead& read, int64_t nowMs) {
    Outcome o;
    std::string bytes = std::exchange(held_, {});
    // A start that waited too long is none of this read: it counts nothing and joins nothing (the
    // tail of an idle line's noise glued to the next driver's coin made a line error of it), yet
    // it may have been a coin whose rest the line was slow to bring.
    if (!bytes.empty() && nowMs - heldAtMs_ > kReportJoinMs) {
        o.staleStart = std::exchange(bytes, {});
        const size_t end = read.bytes.find_first_of("\r\n");
        const std::string_view first = std::string_view(read.bytes).substr(0, end);
        if (ReportDigit(first) < 0) {
            o.staleRest = read.bytes.substr(0, end == read.bytes.npos ? end : end + 1);
            o.staleReports = ReportsInNoise(o.staleStart + std::string(first));
        }
    }
    bytes += read.bytes;
    ReportRead r = SplitReportRead(bytes);
    // Noise glued in front of a report: the report written down, the text no line error.
    auto noisy = [&o](std::vector<std::string>& pieces, std::vector<std::string>* noise) {
        for (auto& piece : pieces) {
            std::vector<std::string> inside = ReportsInNoise(piece);
            if (inside.empty()) {
                if (noise) noise->push_back(std::move(piece));
                continue;
            }
            o.noisyPieces.push_back(std::move(piece));
            for (auto& report : inside) o.noisyReports.push_back(std::move(report));
        }
    };
    const bool chattered = !couldSend(read, bytes);
    if (chattered) {
        // None of it is credited, but what reads as reports in it may be money all the same: the
        // read is written down once, whole, with the reports inside its noise as such; a read
        // whose reports count nothing is a line error as any.
        o.chattered = std::move(r.reports);
        o.chatteredRead = bytes;
        o.junk = BytesToHex(bytes);
        o.logJunk = true;
        noisy(r.junk, nullptr);
        noisy(r.glued, nullptr);
        r = ReportRead{};
    } else {
        held_ = std::move(r.rest);
        heldAtMs_ = nowMs;
        std::vector<std::string> noise;
        noisy(r.junk, &noise);
        noisy(r.glued, nullptr);
        o.junk = Hex(noise);
    }
    const bool lineError = chattered || !r.junk.empty();
    // The quiet spell is the line's: from when the station drained the last line error to when
    // it drained this read, however late either was handed over (a station busy writing down a
    // faulty line's reads hands them over late, and the coin after them as soon as it comes).
    const int64_t drainedMs = read.arrivals.empty() ? nowMs : read.arrivals.front().atMs;
    if (!lineError && !(fault_ && drainedMs - lastJunkMs_ < kLineRecoverQuietMs)) {
        if (r.reports.empty()) return o;
        if (fault_) {
            o.goodAgain = true;
            o.junkReads = junk_;
        }
        fault_ = false;
        junk_ = 0;
        o.reports = std::move(r.reports);
        return o;
    }
    if (!lineError) {
        // Reports alone, but hard on the heels of the noise: not yet trusted.
        o.refused = std::move(r.reports);
        return o;
    }
    if (junk_ > 0 && !fault_ && drainedMs - lastJunkMs_ > kLineErrorWindowMs) junk_ = 0;
    lastJunkMs_ = read.arrivals.empty() ? nowMs : read.arrivals.back().atMs;
    ++junk_;
    if (fault_) {
        // The line is known to be faulty: a report among its noise may be noise too. Its noise
        // was said with the fault and is not logged read by read.
        o.refused = std::move(r.reports);
        if (!offSent_) o.switchOff = offSent_ = true;
        return o;
    }
    // Reports beside a line error are still money: the error is logged, the coins credited.
    o.logJunk = !o.junk.empty();
    o.reports = std::move(r.reports);
    if (junk_ >= kLineFaultReads) {
        fault_ = true;
        o.faultFound = o.switchOff = offSent_ = true;
    }
    return o;
}

int ReportLine::paymentOpens() {
    const int ended = fault_ ? junk_ : 0;
    fault_ = false;
    junk_ = 0;
    return ended;
}

void HandleEachReport(Station& s, std::string_view port, const std::vector<std::string>& reports,
                      const std::function<void(size_t)>& handle) {
    for (size_t i = 0; i < reports.size(); ++i) {
        std::string rest;
        for (size_t k = i + 1; k < reports.size(); ++k) rest += reports[k] + "\r";
        s.reporting().CoinBytesLeft(std::string(port), rest);
        handle(i);
    }
}

void LogReportLine(Station& s, std::string_view handler, std::string_view port,
                   std::string_view what, int countValue, const ReportLine::Outcome& o) {
    const std::string h(handler);
    const std::string w(what);
    const std::string nothing = w == "coin" ? "nothing credited" : "nothing counted";
    // Reports that are money not credited: written down with their count and worth.
    auto money = [&](const std::vector<std::string>& reports) {
        int counted = 0;
        for (const auto& r : reports) counted += std::max(ReportDigit(r), 0);
        std::string text = std::to_string(counted) + " " + w + "(s)";
        if (countValue > 0) text += " " + std::to_string(counted * countValue) + "元";
        return std::pair(counted, text);
    };
    const int chattered = money(o.chattered).first;
    if (chattered > 0) {
        // Pieces that count nothing are noise like the rest; the others may be money. The read's
        // bytes are written down here, once, not again as a line error.
        // A line stuck at it is refused read after read: summed, a line a minute.
        s.cash().refusedReads().refused(
            h, port, "line sent more reports than a " + w + " acceptor can", chattered, w,
            countValue > 0 ? std::optional(chattered * countValue) : std::nullopt,
            " in " + std::to_string(o.chattered.size()) +
                " report(s): " + QuotedOutside(o.chatteredRead));
    }
    // Reports not credited that may be money: their lines come before the journal's mark of the
    // read, which may not empty it (a payment open, bytes after the read, reports of it still to
    // credit). They go down together, through RefusedReads, so a kill finds them all on record
    // and the read handled, save what is left of it to credit, or none and the read unhandled.
    std::vector<RefusedReads::LogLine> mayBeMoney;
    if (const auto [noisy, noisyMoney] = money(o.noisyReports); noisy > 0) {
        std::string pieces;
        for (const auto& p : o.noisyPieces)
            pieces += (pieces.empty() ? "" : " ") + QuotedOutside(p);
        s.AddList3Debug(" -2 " + h + " " + w + " report inside noise: " + Hex(o.noisyPieces));
        mayBeMoney.push_back({-2, h,
                              " " + w + " report inside noise, not credited, it may be money: " +
                                  noisyMoney + ": " + pieces});
    }
    if (!o.staleStart.empty()) {
        std::string pieces = QuotedOutside(o.staleStart);
        if (!o.staleRest.empty()) pieces += " then " + QuotedOutside(o.staleRest);
        const std::string line = " report cut across reads more than " +
                                 std::to_string(kReportJoinMs / 1000) +
                                 " s apart, not credited, it may be a " + w + ": ";
        s.AddList3Debug(" -2 " + h + line + pieces);
        // Joined, the two would read as a report with a count: written down with its worth.
        if (const auto [stale, staleMoney] = money(o.staleReports); stale > 0) {
            mayBeMoney.push_back({-2, h, line + staleMoney + ": " + pieces});
        } else {
            s.WrErrLog(-2, h, line + pieces);
        }
    }
    if (o.goodAgain) {
        s.AddList3Debug(" -2 " + h + " line good again");
        s.WrErrLog(-2, h,
                   " line good again after " + std::to_string(o.junkReads) +
                       " reads that were not " + w + " reports");
    }
    if (o.logJunk && chattered == 0) {
        s.AddList3Debug(" -2 " + h + " line error, not a " + w + " report: " + o.junk);
        s.WrErrLog(-2, h, " line error, not a " + w + " report, " + nothing + ": " + o.junk);
    }
    if (o.faultFound) {
        s.AddList3Debug(" -2 " + h + " line fault: acceptor switched off");
        s.WrErrLog(-2, h,
                   " line fault: " + std::string(port) + " keeps sending what is not a " + w +
                       " report; the acceptor is switched off and nothing on its line is " +
                       "credited until a read of " + w + " reports alone comes");
    }
    if (!o.refused.empty()) {
        // It may be money: written down with its worth, kept through a full disk and a kill.
        s.AddList3Debug(" -2 " + h + " line fault, not credited: " + Hex(o.refused));
        mayBeMoney.push_back({-2, h,
                              " line fault, " + w + " report among line errors, " + nothing + ": " +
                                  money(o.refused).second + ": " + Hex(o.refused)});
    }
    if (mayBeMoney.empty()) return;
    // What of the read is still to credit after them: handed over again by a start that finds
    // these lines on record and the read unmarked.
    std::string toCredit;
    for (const auto& r : o.reports) toCredit += r + "\r";
    s.reporting().CoinBytesLeft(std::string(port), toCredit);
    s.cash().refusedReads().writeDown(port, mayBeMoney);
}

void SayLineCleanForPayment(Station& s, std::string_view handler, std::string_view what,
                            int junkReads) {
    if (junkReads == 0) return;
    const std::string h(handler);
    s.AddList3Debug(" -2 " + h + " line good again for the payment");
    s.WrErrLog(-2, h,
               " line good again for the payment after " + std::to_string(junkReads) +
                   " reads that were not " + std::string(what) + " reports at idle");
}

}  // namespace ps
