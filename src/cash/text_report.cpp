#include "cash/text_report.h"

#include <algorithm>
#include <utility>

#include "cash/cash.h"
#include "core/conversions.h"
#include "core/outside_text.h"
#include "reporting/reporting.h"
#include "station/station.h"

namespace ps {

TextReportReader::TextReportReader(Station& station, std::string name,
                                   std::function<void(const std::string&, ReadFrom)> onReport)
    : station_(station),
      name_(std::move(name)),
      onReport_(std::move(onReport)),
      port_(station.platform().createSerialPort()),
      gap_(station.loop().createTimer(name_ + "_Quiet")) {
    const std::string handler = name_ + "_OnComm";
    port_->onReceive(station_.guarded(handler, [this] { received(); }));
    gap_->setInterval(kReportQuietGapMs);
    gap_->onTick(station_.guarded(handler, [this] { quiet(); }));
}

TextReportReader::~TextReportReader() = default;

bool TextReportReader::starting() const {
    return !station_.cash().Ready();
}

void TextReportReader::received() {
    const std::string bytes = port_->readAll();
    if (onDisk_) station_.reporting().CoinBytesRead(name_, bytes);
    pending_ += bytes;
    // What the line held when the start opened it, and what came while the station started, is
    // a backlog.
    if (starting()) backlog_ = true;
    if (!lineQuietEnough(bytes)) {
        station_.AddList3Debug(" -2 " + name_ + "_OnComm no quiet gap: " + BytesToHex(pending_));
        unquiet_ = true;
        quiet();
        return;
    }
    // Each arrival starts the quiet gap again.
    gap_->setEnabled(false);
    gap_->setEnabled(true);
}

bool TextReportReader::lineQuietEnough(const std::string& bytes) {
    if (bytes.empty()) return true;
    const int64_t now = station_.loop().monotonicMs();
    const bool wasQuiet = !lastByteMs_ || now - *lastByteMs_ >= kReportQuietGapMs;
    lastByteMs_ = now;
    if (wasQuiet) {
        // The line was quiet before this read: its bytes were waiting when it began. Several
        // whole reports so waiting queued while the station did not read (stopped by the
        // system, busy, starting), however many: they say nothing of the line. What comes after
        // them counts.
        const ReportRead r = SplitReportRead(bytes);
        sentSinceQuiet_ = r.junk.empty() && r.reports.size() > 1 ? 0 : bytes.size();
    } else {
        sentSinceQuiet_ += bytes.size();
    }
    if (sentSinceQuiet_ < kReportMaxBytes) return true;
    sentSinceQuiet_ = 0;
    return false;
}

void TextReportReader::quiet() {
    gap_->setEnabled(false);
    if (hold_ && hold_()) {
        if (!pending_.empty()) gap_->setEnabled(true);
        return;
    }
    std::string report = std::move(pending_);
    pending_.clear();
    const bool backlog = std::exchange(backlog_, false);
    const bool unquiet = std::exchange(unquiet_, false);
    // Not cut, a read as long as the cut is whole reports that waited for the station.
    const ReadFrom from = !unquiet && (backlog || report.size() >= kReportMaxBytes)
                              ? ReadFrom::Backlog
                              : ReadFrom::Line;
    if (report.empty()) return;
    if (onDisk_) station_.reporting().CoinBytesTaking(name_);
    onReport_(report, from);
    if (onDisk_) station_.reporting().CoinBytesTaken(name_);
}

void TextReportReader::replay(const std::string& bytes) {
    pending_ = bytes + pending_;
    backlog_ = true;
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
                r.reports.emplace_back(piece);
            } else {
                r.junk.emplace_back(piece);
            }
        }
        start = end + 1;
    }
    return r;
}

ReportLine::Outcome ReportLine::take(std::string_view read, int64_t nowMs, ReadFrom from) {
    Outcome o;
    std::string bytes = std::move(held_);
    held_.clear();
    // A start that waited too long is a report of its own, not the front of this read. It
    // counts nothing, yet it may have been a coin whose rest the line was slow to bring.
    if (!bytes.empty() && nowMs - heldAtMs_ > kReportJoinMs) {
        o.staleStart = bytes;
        const size_t end = read.find_first_of("\r\n");
        const std::string_view first = read.substr(0, end == read.npos ? read.size() : end + 1);
        if (ReportDigit(first) < 0) o.staleRest = std::string(first);
        bytes += '\r';
    }
    bytes += read;
    ReportRead r = SplitReportRead(bytes);
    if (from == ReadFrom::Line && read.size() >= kReportMaxBytes) {
        // Coins never come so close: none of it is credited, but what reads as reports in it
        // may be money all the same.
        o.unquiet = std::move(r.reports);
        o.unquietRead = bytes;
        r = ReportRead{};
        r.junk.push_back(std::move(bytes));
    } else {
        held_ = std::move(r.rest);
        heldAtMs_ = nowMs;
    }
    if (r.junk.empty() && !(fault_ && nowMs - lastJunkMs_ < kLineRecoverQuietMs)) {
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
    if (r.junk.empty()) {
        // Reports alone, but hard on the heels of the noise: not yet trusted.
        o.refused = std::move(r.reports);
        return o;
    }
    o.junk = Hex(r.junk);
    if (junk_ > 0 && !fault_ && nowMs - lastJunkMs_ > kLineErrorWindowMs) junk_ = 0;
    lastJunkMs_ = nowMs;
    ++junk_;
    if (fault_) {
        // The line is known to be faulty: a report among its noise may be noise too.
        o.refused = std::move(r.reports);
        if (!offSent_) o.switchOff = offSent_ = true;
        return o;
    }
    // Reports beside a line error are still money: the error is logged, the coins credited.
    o.logJunk = true;
    o.reports = std::move(r.reports);
    if (junk_ >= kLineFaultReads) {
        fault_ = true;
        o.faultFound = o.switchOff = offSent_ = true;
    }
    return o;
}

void LogReportLine(Station& s, std::string_view handler, std::string_view port,
                   std::string_view what, int countValue, const ReportLine::Outcome& o) {
    const std::string h(handler);
    const std::string w(what);
    const std::string nothing = w == "coin" ? "nothing credited" : "nothing counted";
    int counted = 0;
    for (const auto& r : o.unquiet) counted += std::max(ReportDigit(r), 0);
    if (counted > 0) {
        // Pieces that count nothing are noise like the rest; the others may be money. The read's
        // bytes are written down here, once, not again as a line error.
        std::string money = std::to_string(counted) + " " + w + "(s)";
        if (countValue > 0) money += " " + std::to_string(counted * countValue) + "元";
        s.WriteDown(-2, h,
                    " line never went quiet, not credited: " + money + " in " +
                        std::to_string(o.unquiet.size()) +
                        " report(s): " + QuotedOutside(o.unquietRead));
    }
    if (!o.staleStart.empty()) {
        std::string pieces = QuotedOutside(o.staleStart);
        if (!o.staleRest.empty()) pieces += " then " + QuotedOutside(o.staleRest);
        const std::string line = " report cut across reads more than " +
                                 std::to_string(kReportJoinMs / 1000) +
                                 " s apart, not credited, it may be a " + w + ": " + pieces;
        s.AddList3Debug(" -2 " + h + line);
        s.WrErrLog(-2, h, line);
    }
    if (o.goodAgain) {
        s.AddList3Debug(" -2 " + h + " line good again");
        s.WrErrLog(-2, h,
                   " line good again after " + std::to_string(o.junkReads) +
                       " reads that were not " + w + " reports");
    }
    if (o.logJunk && counted == 0) {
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
        s.AddList3Debug(" -2 " + h + " line fault, not credited: " + Hex(o.refused));
        s.WrErrLog(
            -2, h,
            " line fault, " + w + " report among line errors, " + nothing + ": " + Hex(o.refused));
    }
}

}  // namespace ps
