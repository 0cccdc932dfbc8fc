#include "cash/refused_reads.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

#include "core/conversions.h"
#include "core/error_log.h"
#include "core/file_sync.h"
#include "core/regular_file.h"
#include "core/text_file.h"
#include "reporting/reporting.h"
#include "station/own_logs.h"
#include "station/station.h"

namespace ps {
namespace {

constexpr const char* kLeftWords = "summed by a station that stopped, ";
// More than the sums of every line and cause a station has: a file past it is none of its own.
constexpr size_t kMaxFileBytes = 64 * 1024;
constexpr size_t kMaxLineBytes = 1024;
// The error logs looked through for a left sum's line: its day back to this many days ago.
constexpr int kDaysLookedBack = 31;

// A mark each sum carries into its line of the error log and keeps in the file until the file no
// longer holds it: a start that finds the mark on record knows the line was written.
std::string NewMark() {
    std::random_device random;
    const uint64_t bits = (static_cast<uint64_t>(random()) << 32) ^ random();
    char text[13];
    std::snprintf(text, sizeof text, "%012llx",
                  static_cast<unsigned long long>(bits & 0xFFFFFFFFFFFFull));
    return text;
}

// A sum a station wrote before sums carried a mark: its mark is its line's own, the same at
// every start that finds it.
std::string MarkOfLine(std::string_view line) {
    uint64_t h = 14695981039346656037ull;
    for (const char c : line) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char text[13];
    std::snprintf(text, sizeof text, "%012llx",
                  static_cast<unsigned long long>(h & 0xFFFFFFFFFFFFull));
    return text;
}

std::string MarkText(const std::string& mark) {
    return " [sum " + mark + "]";
}

std::string ReadMarkText(const std::string& mark) {
    return " [read " + mark + "]";
}

// Where the journal stood at a refused read, in the refusal's own line of the error log when the
// file cannot take it (no file can be made on the disk, which still takes a log's line): the
// line, the place, what the journal would have left of the line ("-" for nothing).
constexpr std::string_view kCoverInLog = " [cover ";

std::string CoverText(const std::string& line, const std::string& place, const std::string& left) {
    return std::string(kCoverInLog) + line + " " + place + " " +
           (left.empty() ? std::string("-") : BytesToHex(left)) + "]";
}

bool IsMark(std::string_view f) {
    return f.size() == 12 && f.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The first field of a line that is no sum: where the journal stood at a line's refused read,
// and a first read said whole.
constexpr std::string_view kCoverField = "read";
constexpr std::string_view kWholeField = "whole";
constexpr std::string_view kRightField = "right";

// The line ("MSComm5") of a source ("MSComm5_OnComm").
std::string LineOf(std::string_view source) {
    return std::string(source.substr(0, source.find('_')));
}

// A count as the file keeps it: digits only, no more than a 32-bit count holds.
std::optional<int> CountField(std::string_view f) {
    if (f.empty() || f.size() > 9 ||
        !std::all_of(f.begin(), f.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoi(std::string(f));
}

// The number of a line of the error log a whole line goes to, as the file keeps it: "-7".
std::optional<int> LogNumberField(std::string_view f) {
    if (f.size() < 2 || f.size() > 3 || f[0] != '-') return std::nullopt;
    const auto n = CountField(f.substr(1));
    return n && *n > 0 ? std::optional(-*n) : std::nullopt;
}

bool PlainText(std::string_view f) {
    return !f.empty() && std::none_of(f.begin(), f.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
}

}  // namespace

RefusedReads::RefusedReads(Station& station) : station_(station) {}

RefusedReads::~RefusedReads() = default;

std::optional<RefusedReads::Sum> RefusedReads::sumOfLine(const std::string& line,
                                                         std::string& whyNot) const {
    if (line.size() > kMaxLineBytes) {
        whyNot = "longer than a sum";
        return std::nullopt;
    }
    const std::vector<std::string> f = SplitText(line, "\t");
    if (f.size() != 8 && f.size() != 9) {
        whyNot = std::to_string(f.size()) + " fields";
        return std::nullopt;
    }
    if (!PlainText(f[0]) || !PlainText(f[1]) || !PlainText(f[2]) || !PlainText(f[7])) {
        whyNot = "its text empty or holding control bytes";
        return std::nullopt;
    }
    const auto reads = CountField(f[4]), counted = CountField(f[5]), money = CountField(f[6]);
    const char* bad = (f[3] != "0" && f[3] != "1") ? "its money mark"
                      : !reads || *reads == 0      ? "its reads"
                      : !counted                   ? "its count"
                      : !money                     ? "its money"
                      : !ParseDateTimeText(f[7])   ? "its time"
                                                   : nullptr;
    if (bad) {
        whyNot = std::string(bad) + " not a number it could hold";
        return std::nullopt;
    }
    const bool marked = f.size() == 9;
    if (marked && !IsMark(f[8])) {
        whyNot = "its mark not a mark";
        return std::nullopt;
    }
    Sum sum;
    sum.source = f[0];
    sum.why = f[1];
    sum.what = f[2];
    sum.hasMoney = f[3] == "1";
    sum.reads = *reads;
    sum.counted = *counted;
    sum.money = *money;
    sum.since = f[7];
    sum.mark = marked ? f[8] : MarkOfLine(line);
    sum.left = true;
    return sum;
}

bool RefusedReads::onRecord(int number, const std::string& source, const std::string& sinceText,
                            const std::string& markText) const {
    // Written on the day of its minute's line, or of a start's after it, up to today.
    std::vector<std::string> days;
    const DateTime today = station_.loop().now();
    const auto since = ParseDateTimeText(sinceText);
    const int64_t back = since
                             ? std::clamp<int64_t>(today.daysSinceEpoch() - since->daysSinceEpoch(),
                                                   0, kDaysLookedBack)
                             : kDaysLookedBack;
    for (int64_t d = 0; d <= back; ++d) days.push_back(ErrorLogDay(today.plusSeconds(-d * 86400)));
    return station_.ownLogs().WrittenDownEnding(number, source, markText, days);
}

void RefusedReads::notReadBack(int number, size_t bytes, const std::string& whyNot) {
    station_.WriteDown(-2, kRefusedReadsFile,
                       " a sum of refused reads not read back: line " + std::to_string(number) +
                           ", " + std::to_string(bytes) + " bytes, " + whyNot);
}

void RefusedReads::loadCover(const std::vector<std::string>& f, int number) {
    // read, the line, where the journal stood, what it would have left of the line (hex).
    const size_t bytes = f.size() == 4 ? f[1].size() + f[2].size() + f[3].size() + 8 : 0;
    if (f.size() != 4 || !PlainText(f[1]) || !PlainText(f[2]) || f[3].size() % 2 != 0 ||
        f[3].find_first_not_of("0123456789ABCDEF") != std::string::npos) {
        return notReadBack(number, bytes, "not where a journal stood");
    }
    const std::string left = HexToBytes(f[3]);
    if (!station_.reporting().CoinReadRefusedBefore(f[1], f[2], left))
        covers_[f[1]] = Cover{f[2], left, true};
}

void RefusedReads::loadWhole(const std::vector<std::string>& f, int number, size_t bytes) {
    // whole, where, since when, its mark, its line, and the line's number when it is not -2.
    const std::optional<int> logNumber = f.size() == 5   ? std::optional(-2)
                                         : f.size() == 6 ? LogNumberField(f[5])
                                                         : std::nullopt;
    if (!logNumber || !PlainText(f[1]) || !ParseDateTimeText(f[2]) || !IsMark(f[3]) ||
        !PlainText(f[4])) {
        return notReadBack(number, bytes, "not a refused read said whole");
    }
    const std::string mark = ReadMarkText(f[3]);
    if (onRecord(*logNumber, f[1], f[2], mark)) {
        station_.AddList3Debug(" " + std::to_string(*logNumber) + " RefusedReads read" + mark +
                               " already written down");
        return;
    }
    station_.WriteDown(*logNumber, f[1], f[4] + mark);
}

void RefusedReads::loadCoversInLog() {
    // Only a journal that still holds bytes a stopped station read may have been left unmarked.
    if (!station_.reporting().CoinBytesLeftAtStart()) return;
    std::vector<std::string> days;
    const DateTime today = station_.loop().now();
    for (int64_t d = kDaysLookedBack; d >= 0; --d)
        days.push_back(ErrorLogDay(today.plusSeconds(-d * 86400)));
    // The last of each line: those before it were followed by the journal's mark of their read.
    std::map<std::string, std::vector<std::string>> last;
    for (const std::string& text :
         station_.ownLogs().WriteDownsHolding({-2, -7}, kCoverInLog.substr(1), days)) {
        const size_t at = text.rfind(kCoverInLog);
        const size_t end = text.find(']', at);
        if (at == std::string::npos || end == std::string::npos) continue;
        const std::string inner =
            text.substr(at + kCoverInLog.size(), end - at - kCoverInLog.size());
        std::vector<std::string> f = SplitText(inner, " ");
        if (f.size() != 3) continue;
        if (f[2] == "-") f[2].clear();
        last[f[0]] = {std::string(kCoverField), f[0], f[1], f[2]};
    }
    for (const auto& [line, f] : last) loadCover(f, 0);
}

void RefusedReads::load() {
    // What a stopped station summed and never wrote: written down with the first sums of this one.
    if (loaded_) return;
    loaded_ = true;
    // Where the journal stood at refused reads whose file could not be written: in their lines.
    loadCoversInLog();
    const auto file = station_.path(kRefusedReadsFile);
    // Read as the station's own files are: never through a link, never waiting on a fifo, never
    // more than a file of sums can hold, never another user's.
    const ReadRegular read = ReadMoneyFile(file, kMaxFileBytes, &station_.programFolder());
    if (!read.bytes) {
        if (read.error == ENOENT) return;
        station_.WriteDown(-2, kRefusedReadsFile,
                           " not read back (" + read.why +
                               "): sums of refused reads a stopped station left there, if any, "
                               "are not written down");
        // A link of either kind, or another user's file, is not the station's: moved aside,
        // said as any is.
        if (read.error == ELOOP || read.error == EMLINK || read.error == EPERM)
            OwnMoneyName(&station_.programFolder(), file);
        return;
    }
    rewrite_ = true;
    size_t at = 0;
    int number = 0;
    while (at < read.bytes->size()) {
        size_t end = read.bytes->find('\n', at);
        if (end == std::string::npos) end = read.bytes->size();
        std::string line = read.bytes->substr(at, end - at);
        at = end + 1;
        ++number;
        if (line.ends_with('\r')) line.pop_back();
        if (line.empty()) continue;
        if (line.size() <= kMaxLineBytes) {
            const std::vector<std::string> f = SplitText(line, "\t");
            if (f[0] == kCoverField) {
                loadCover(f, number);
                continue;
            }
            if (f[0] == kWholeField) {
                loadWhole(f, number, line.size());
                continue;
            }
            if (f[0] == kRightField && f.size() == 2 && PlainText(f[1])) {
                rightAtStop_.insert(f[1]);
                continue;
            }
        }
        // Said by where it stands and how long it is: what stands there may be anyone's text.
        std::string whyNot;
        const auto sum = sumOfLine(line, whyNot);
        if (!sum) {
            notReadBack(number, line.size(), whyNot);
            continue;
        }
        faultyAtStop_.insert(LineOf(sum->source));
        // Its line written before a kill or a failed removal of the file: not a second time.
        if (onRecord(-2, sum->source, sum->since, MarkText(sum->mark))) {
            station_.AddList3Debug(" -2 RefusedReads sum" + MarkText(sum->mark) +
                                   " already written down");
            continue;
        }
        sums_.emplace("left\t" + sum->mark, *sum);
    }
}

bool RefusedReads::save() {
    // Replaced whole at each read, so a kill leaves the sum before this read or the one after it.
    std::string bytes;
    for (const auto& [key, s] : sums_) {
        if (s.reads == 0) continue;
        bytes += s.source + "\t" + s.why + "\t" + s.what + "\t" + (s.hasMoney ? "1" : "0") + "\t" +
                 std::to_string(s.reads) + "\t" + std::to_string(s.counted) + "\t" +
                 std::to_string(s.money) + "\t" + s.since + "\t" + s.mark + "\r\n";
    }
    for (const std::string& line : cameRight_)
        bytes += std::string(kRightField) + "\t" + line + "\r\n";
    for (const auto& [line, c] : covers_)
        bytes += std::string(kCoverField) + "\t" + line + "\t" + c.place + "\t" +
                 BytesToHex(c.left) + "\r\n";
    std::vector<Whole> wholes = wholes_;
    if (unlessDone_) wholes.push_back(*unlessDone_);
    for (const Whole& w : wholes)
        bytes += std::string(kWholeField) + "\t" + w.source + "\t" + w.since + "\t" + w.mark +
                 "\t" + w.text + (w.number == -2 ? "" : "\t" + std::to_string(w.number)) + "\r\n";
    const auto file = station_.path(kRefusedReadsFile);
    if (bytes.empty()) {
        BeforeSync(file, 0, {});
        std::error_code ec;
        if (WriteRefused(file)) ec.assign(ENOSPC, std::generic_category());
        if (!ec) std::filesystem::remove(file, ec);
        if (!ec) return true;
    } else {
        BeforeSync(file, 0, bytes);
        if (WriteBytesAtomic(file, bytes, {}, &station_.programFolder())) return true;
    }
    station_.AddList3Debug(" -2 RefusedReads not written");
    return false;
}

std::string RefusedReads::sumText(const Sum& s, const std::string& cover) const {
    std::string text = " " + s.why + ", not credited, " + (s.left ? kLeftWords : "") +
                       std::to_string(s.reads) + " refused since " + s.since + ": " +
                       std::to_string(s.counted) + " " + s.what + "(s)";
    if (s.hasMoney) text += " " + std::to_string(s.money) + "元";
    return text + cover + MarkText(s.mark);
}

bool RefusedReads::fits(const LogLine& l) {
    // Each whole line in the file must read back; a read that long is no acceptor's.
    return PlainText(l.source) && PlainText(l.text) &&
           l.text.size() + l.source.size() + 64 <= kMaxLineBytes;
}

bool RefusedReads::sayWhole(const std::vector<LogLine>& lines, bool filed,
                            const std::string& cover) {
    if (filed && std::all_of(lines.begin(), lines.end(), fits)) {
        const std::string since = station_.loop().now().format("yyyy/MM/dd HH:mm:ss");
        for (const LogLine& l : lines)
            wholes_.push_back(Whole{l.source, since, NewMark(), l.text, l.number});
        const bool saved = save();
        const std::vector<Whole> said = std::exchange(wholes_, {});
        if (saved) {
            for (const Whole& w : said)
                station_.WriteDown(w.number, w.source, w.text + ReadMarkText(w.mark));
            tidy_ = true;
            return true;
        }
    }
    // Not in the file: where the journal stood goes with the lines themselves.
    for (const LogLine& l : lines) station_.WriteDown(l.number, l.source, l.text + cover);
    return false;
}

void RefusedReads::writeDown(std::string_view line, const std::vector<LogLine>& lines,
                             const std::optional<LogLine>& unlessDone) {
    load();
    const std::string port(line);
    const auto inHand = station_.reporting().CoinReadInHand(port);
    // A read the journal holds nothing past (no report of it still to handle, no bytes after it,
    // nothing of another line): its mark empties the journal, and a kill leaves one line and the
    // mark both or neither. Two lines are two writes: a kill between them would have the start
    // hand the read over again after the first.
    if (!inHand || (inHand->alone && lines.size() == 1 && !unlessDone)) {
        for (const LogLine& l : lines) station_.WriteDown(l.number, l.source, l.text);
        return;
    }
    // The journal marks the read handled in a write of its own after these lines: a kill between
    // them must find the lines on record and the read done, as a refusal's file says of a refused
    // read.
    covers_[port] = Cover{inHand->place, inHand->left};
    // An act after them the start cannot tell done: written down by the start, as uncertain.
    if (unlessDone && fits(*unlessDone))
        unlessDone_ = Whole{unlessDone->source, station_.loop().now().format("yyyy/MM/dd HH:mm:ss"),
                            NewMark(), unlessDone->text, unlessDone->number};
    if (!sayWhole(lines, true, CoverText(port, inHand->place, inHand->left))) unlessDone_.reset();
}

void RefusedReads::done() {
    if (!unlessDone_) return;
    unlessDone_.reset();
    save();
}

void RefusedReads::refused(std::string_view source, std::string_view line, std::string_view why,
                           int counted, std::string_view what, std::optional<int> money,
                           std::string_view detail, std::string_view kept) {
    load();
    const int64_t now = station_.loop().monotonicMs();
    // A read whose bytes wait in the journal: where it stood goes into the refusal's own write.
    const std::string port(line);
    const auto inHand = station_.reporting().CoinReadInHand(port);
    std::string cover;
    if (inHand) {
        covers_[port] = Cover{inHand->place, std::string(kept) + inHand->left};
        cover = CoverText(port, covers_[port].place, covers_[port].left);
    } else if (const auto it = covers_.find(port); it != covers_.end() && !it->second.kept) {
        covers_.erase(it);
    }
    // Faulty again: its sums' reads are a faulty line's up to the next time it comes right, on
    // disk before this read is said whole or summed.
    if (cameRight_.erase(LineOf(source)) > 0) save();
    Sum& sum = sums_[std::string(source) + "\t" + std::string(why)];
    if (sum.reads == 0 && (!sum.saidAtMs || now - *sum.saidAtMs >= kRefusedSumMs)) {
        // The first of a line (or the first after a quiet minute) is said whole, at once.
        std::string text = " " + std::string(why) + ", not credited: " + std::to_string(counted) +
                           " " + std::string(what) + "(s)";
        if (money) text += " " + std::to_string(*money) + "元";
        sayWhole({LogLine{-2, std::string(source), text + std::string(detail)}}, inHand.has_value(),
                 cover);
        sum.saidAtMs = now;
        return;
    }
    if (sum.reads == 0) {
        sum.source = source;
        sum.why = why;
        sum.what = what;
        sum.hasMoney = money.has_value();
        sum.since = station_.loop().now().format("yyyy/MM/dd HH:mm:ss");
        sum.mark = NewMark();
    }
    ++sum.reads;
    sum.counted += counted;
    sum.money += money.value_or(0);
    if (!save()) {
        // A sum only in memory is lost at a kill: the error log (which keeps its reserve on a
        // full disk) takes what is summed so far, read by read, until the file can be written;
        // the sum's line carries where the journal stood at this read.
        writeSums(std::string(source) + "\t" + std::string(why), cover);
        return;
    }
    if (!timer_) {
        timer_ = station_.loop().createTimer("Timer_RefusedReads");
        timer_->onTick(station_.guarded("Timer_RefusedReads", [this] { writeSums(); }));
    }
    if (!timer_->enabled()) {
        timer_->setInterval(static_cast<int>(kRefusedSumMs));
        timer_->setEnabled(true);
    }
}

void RefusedReads::writeSums() {
    writeSums({}, {});
}

void RefusedReads::lineCameRight(std::string_view line) {
    // Before the start's recovery read the file, nothing of this station's is summed yet.
    if (!loaded_ || cameRight_.contains(std::string(line))) return;
    const bool summing = std::any_of(sums_.begin(), sums_.end(), [&](const auto& s) {
        return !s.second.left && s.second.reads > 0 && LineOf(s.second.source) == line;
    });
    if (!summing) return;
    cameRight_.insert(std::string(line));
    save();
}

void RefusedReads::writeSums(const std::string& coverKey, const std::string& cover) {
    load();
    if (timer_) timer_->setEnabled(false);
    const int64_t now = station_.loop().monotonicMs();
    bool written = false;
    for (auto it = sums_.begin(); it != sums_.end();) {
        Sum& s = it->second;
        if (s.reads > 0) {
            station_.WriteDown(-2, s.source, sumText(s, it->first == coverKey ? cover : ""));
            s.saidAtMs = now;
            written = true;
        }
        if (s.left) {
            it = sums_.erase(it);
            continue;
        }
        s.reads = s.counted = s.money = 0;
        ++it;
    }
    // No open sum left for a line that came right to qualify.
    cameRight_.clear();
    // Where the journal stood at reads it has marked since is of no more use.
    const auto marked = std::erase_if(covers_, [&](const auto& c) {
        return !c.second.kept && station_.reporting().CoinReadMarked(c.first);
    });
    // The file is rewritten once its sums are on record, and also where all it held a start
    // found on record already (a kill or a failed removal after their lines).
    if ((written || rewrite_ || tidy_ || marked > 0) && save()) rewrite_ = tidy_ = false;
}

}  // namespace ps
