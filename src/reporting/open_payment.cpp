#include "reporting/open_payment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "core/bounded_read.h"
#include "core/conversions.h"
#include "core/file_sync.h"
#include "core/journal_record.h"
#include "core/regular_file.h"
#include "core/text_file.h"
#include "platform/text_codec.h"
#include "reporting/open_payment_records.h"
#include "server/server_command.h"

namespace ps {

using namespace open_payment_records;

namespace {

namespace fs = std::filesystem;

// A record (core/journal_record.h) carries the payment's line. The stamp, "B" then the
// milliseconds since the machine started, "." and the id of that start, tells a restart how long
// ago the record was written whatever the wall clock did meanwhile; a record without one (written
// before records were stamped) reads as it always did.
constexpr std::string_view kSettled = "settled";
// A coin line's bytes that wait to be handled ride in the payment's own record, each as its
// "PayRaw?" line and a group separator (0x1D) before the payment's line, so one torn write never
// keeps the one without the other. Earlier journals carried them as records of their own after
// it, and still read as they did.
constexpr char kRawSeparator = '\x1d';
// Far past the records of any one payment: a file larger is no journal of the station's.
constexpr size_t kJournalLimit = 64u << 20;
// Records written unsynced (ends of acts) are kept to be written again with the next synced one,
// up to this much; beyond it the next record syncs the whole file.
constexpr size_t kMaxUnsyncedTail = 4096;

std::string StampField(const BootTime& t) {
    if (t.bootId.empty()) return {};
    std::string id;
    for (const char c : t.bootId)
        if (StampCharacter(c) && c != '.') id += c;
    if (id.empty() || id.size() + 24 > kMaxStamp) return {};
    return kStampMark + std::to_string(t.ms) + "." + id;
}

std::optional<BootTime> ParseStamp(std::string_view f) {
    if (f.size() < 4 || f[0] != kStampMark) return std::nullopt;
    const size_t dot = f.find('.');
    if (dot == std::string_view::npos || dot + 1 >= f.size()) return std::nullopt;
    int64_t ms = 0;
    const auto [end, ec] = std::from_chars(f.data() + 1, f.data() + dot, ms);
    if (ec != std::errc() || end != f.data() + dot || ms < 0) return std::nullopt;
    return BootTime{std::string(f.substr(dot + 1)), ms};
}

// What a power cut can leave where a record was being written: its first bytes, its bytes with
// one of them changed, or zeros the file system put in their place.
bool RecordBegun(std::string_view rest) {
    if (rest.empty() || rest[0] == kRecordMark) return true;
    if (rest.find_first_not_of('\0') == std::string_view::npos) return true;
    size_t i = 1;
    while (i < rest.size() && rest[i] >= 'a' && rest[i] <= 'z' && i <= kMaxEventName) ++i;
    return i > 1 && (i == rest.size() || rest[i] == '?');
}

// What changed since the last record, for the operator who reads the journal.
std::string_view EventOf(const std::optional<OpenPayment>& before, const OpenPayment& now) {
    // Money paid, or taken off the fee (a token, counted even once the fee is covered).
    if (!before || before->snap.payCode != now.snap.payCode ||
        now.snap.paidAll != before->snap.paidAll || now.snap.fee != before->snap.fee ||
        now.snap.discountMoney != before->snap.discountMoney)
        return "credited";
    // Money that came after the change was worked out is owed back, not paid: still a credit.
    if ((now.changeOwed > before->changeOwed || now.lateOwed > before->lateOwed) && now.act &&
        now.act->kind == OutsideAct::Kind::MoneyMessage)
        return "credited";
    if (now.inFlight.has_value() != before->inFlight.has_value())
        return now.inFlight ? "cardrequest" : "cardanswer";
    if (now.act != before->act) {
        if (!now.act) return "actdone";
        switch (now.act->kind) {
            case OutsideAct::Kind::MoneyMessage:
            case OutsideAct::Kind::ChangeMessage:
                return "sending";
            case OutsideAct::Kind::Payout:
                return "paying";
            case OutsideAct::Kind::Shortfall:
                return "shortfall";
            case OutsideAct::Kind::UncertainPayout:
                return "uncertain";
        }
    }
    if (now.recovered != before->recovered) return "recovered";
    if (now.report != before->report) {
        if (now.report == OpenPayment::Report::Claiming) return "reportclaimed";
        if (now.report == OpenPayment::Report::Waiting) return "reportwaiting";
        // The wait ended: acknowledged (nothing left to file), or filed in ReSend.
        if (before->report == OpenPayment::Report::Waiting && now.waitingName.empty())
            return "reportacked";
        return "reportfiled";
    }
    if (now.lateOwed != before->lateOwed) return "lateowed";
    if (now.changeSettled != before->changeSettled) return "changereported";
    if (now.shortRecorded != before->shortRecorded) return "changepaid";
    if (now.changePaid != before->changePaid) return "changeprogress";
    if (now.changeUncertain != before->changeUncertain) return "uncertain";
    if (now.changeAsked != before->changeAsked) return "changeasked";
    if (now.pendingMessages != before->pendingMessages) {
        const bool fewer = now.pendingMessages.size() < before->pendingMessages.size();
        return fewer ? "messagesent" : "messagepending";
    }
    return "credited";
}

bool WriteAllAt(int fd, std::string_view bytes, uint64_t offset) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(offset + done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::optional<std::pair<std::string, std::string>> ParseRawLine(std::string_view line) {
    const std::vector<std::string> f = SplitFields(line);
    if (f.size() != 4 || f[0] != kRawName || f[1].empty() || f[3] != "OK") return std::nullopt;
    if (f[2].size() % 2 != 0 || f[2].find_first_not_of("0123456789ABCDEF") != std::string::npos)
        return std::nullopt;
    return std::pair{f[1], HexToBytes(f[2])};
}

// Bytes of a line added to what is already read of it, in order.
void AddRaw(std::vector<std::pair<std::string, std::string>>& read,
            const std::pair<std::string, std::string>& raw) {
    auto it =
        std::find_if(read.begin(), read.end(), [&](const auto& e) { return e.first == raw.first; });
    if (it == read.end()) {
        read.push_back(raw);
    } else {
        it->second += raw.second;
    }
}

using AfterOffs = std::map<std::string, AfterOff, std::less<>>;

// What a record says of the bytes waiting to be handled, taken into left: a coin line's bytes, the
// mark that they were handled, an acceptor's off, or a record of the payment, which carries again
// all that still waited when it was written (offs with it). Gives the payment's own line of such a
// record, without them.
std::string_view TakeRecord(std::vector<std::pair<std::string, std::string>>& left,
                            const JournalRecord& r, AfterOffs& offs) {
    if (r.event == kRawOff) {
        if (auto off = ParseAfterOffLine(r.line)) offs[off->first] = off->second;
        return {};
    }
    if (r.event == kRaw || r.event == kRawTaken) {
        const auto raw = ParseRawLine(r.line);
        if (!raw) return {};
        if (r.event == kRawTaken) {
            std::erase_if(left, [&](const auto& e) { return e.first == raw->first; });
            offs.erase(raw->first);
        } else {
            AddRaw(left, *raw);
            if (const auto off = offs.find(raw->first); off != offs.end())
                off->second.Grew(raw->second.size());
        }
        return {};
    }
    left.clear();
    offs.clear();
    std::string_view line = r.line;
    while (line.starts_with(std::string(kRawName) + "?")) {
        const size_t end = line.find(kRawSeparator);
        if (end == std::string_view::npos) break;
        if (const auto raw = ParseRawLine(line.substr(0, end))) AddRaw(left, *raw);
        if (auto off = ParseAfterOffLine(line.substr(0, end))) offs[off->first] = off->second;
        line.remove_prefix(end + 1);
    }
    return line;
}

std::string LeftOf(const std::vector<std::pair<std::string, std::string>>& left,
                   const std::string& line) {
    for (const auto& [l, bytes] : left)
        if (l == line) return bytes;
    return {};
}

// A name that holds no bytes of its own: a symbolic link, or a second name of a file.
bool LinkOfEitherKind(const struct stat& st) {
    return S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1);
}

// Removes what stands at the name where that loses nothing: a link of either kind (its file keeps
// its bytes under its other name), a fifo or a device, an empty folder (a folder holding anything
// is refused by the system). Judged at lstat `st` just before: what took the name in between is
// the doing of whoever holds the folder, and the journal itself is never under it here.
bool RemovedLosingNothing(const fs::path& name, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return ::rmdir(name.c_str()) == 0;
    if (S_ISREG(st.st_mode) && st.st_nlink == 1) return false;
    return ::unlink(name.c_str()) == 0;
}

// The files the journal's own name check and its start kept aside: PayOpen.bad, .2, ...
std::vector<FolderEntry> KeptAside(const fs::path& home) {
    std::error_code ec;
    std::vector<FolderEntry> kept;
    for (FolderEntry& e : ListFolder(OpenFolder(nullptr, home, false), ec))
        if (e.name.starts_with("PayOpen.bad")) kept.push_back(std::move(e));
    return kept;
}

// Past the bound of files kept aside, those that hold nothing of their own are removed again:
// what took the name between the journal's clearing and its write (a link planted again at once)
// was moved aside by that write, within no bound of its own. A file of one name or a folder
// holding anything stays: it may be a record.
void TrimKeptAside(const fs::path& home, int bound) {
    std::vector<FolderEntry> kept = KeptAside(home);
    if (static_cast<int>(kept.size()) <= bound) return;
    // The newest first: the oldest kept are the operator's to look at.
    std::sort(kept.begin(), kept.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.time > b.time; });
    int over = static_cast<int>(kept.size()) - bound;
    for (const FolderEntry& e : kept) {
        if (over == 0) break;
        const fs::path name = home / e.name;
        struct stat st {};
        if (::lstat(name.c_str(), &st) == 0 && RemovedLosingNothing(name, st)) --over;
    }
    SyncFolder(home);
}

}  // namespace

OpenPaymentFile::OpenPaymentFile(std::filesystem::path home, const ProgramFolder* in)
    : home_(std::move(home)),
      in_(in),
      file_(home_ / "PayOpen"),
      numbers_(home_ / "PaySettled", in) {}

OpenPaymentFile::~OpenPaymentFile() {
    close();
}

bool OpenPaymentFile::failed() {
    error_ = errno ? errno : EIO;
    return false;
}

void OpenPaymentFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool OpenPaymentFile::open() {
    if (fd_ >= 0) return keepName();
    // What an earlier run left may not be on the disk yet: the first record's sync covers it.
    synced_ = false;
    tail_.clear();
    if (!scanned_) read();
    // Nothing goes after damage a whole record follows: the journal is cut to its whole records.
    if (damaged_ && !unreadable_ && !cutDamage()) return failed();
    // Never through a link: one found in the journal's place (or a fifo, a device, a folder) is
    // kept aside for the operator, as the start keeps a journal it cannot read, and the journal is
    // what the fresh file holds.
    bool moved = false;
    errno = 0;
    if (struct stat named{}; ::lstat(file().c_str(), &named) == 0) {
        if (const std::string found = NotOwnFileOf(named).what; !found.empty()) {
            // A fifo, a device or a folder met there (made while the station was idle) holds no
            // journal either: the payment's records go to a fresh file of the station's own.
            const bool other = !S_ISREG(named.st_mode) && !S_ISLNK(named.st_mode);
            const std::string gone = clearName(named, found);
            if (!gone.empty())
                sayLost("PayOpen held " + (LinkOfEitherKind(named) ? "a link" : found) +
                        " when the journal was opened: " + gone);
            moved = other;
        }
    }
    // A regular file another user wrote there is none of the station's records either: kept
    // aside as a link is, and said, never read or written as the journal.
    bool others = false;
    if (!OwnMoneyName(in_, file(), badName(), &others)) return failed();
    if (moved || others) read();
    std::error_code ec;
    const bool existed = fs::exists(file(), ec);
    const RegularFile opened = OpenMoneyFile(file(), O_RDWR | O_CREAT, 0644, in_);
    fd_ = opened.fd;
    if (fd_ < 0) {
        errno = opened.error;
        return failed();
    }
    // The journal's own name must survive a power cut too; it is made once and then kept.
    if (!existed) SyncFolder(home_);
    end_ = validEnd_;
    struct stat st {};
    const bool stated = ::fstat(fd_, &st) == 0;
    dev_ = stated ? st.st_dev : 0;
    ino_ = stated ? st.st_ino : 0;
    // A record a power cut left unfinished goes; the next record's sync covers the cut.
    if (!bareLine_ && stated && static_cast<uint64_t>(st.st_size) > end_ &&
        ::ftruncate(fd_, static_cast<off_t>(end_)) != 0) {
        failed();
        close();
        return false;
    }
    return true;
}

bool OpenPaymentFile::keepItsName() {
    // An empty journal loses nothing, and one not held open is made its own by its next write.
    if (fd_ < 0 || end_ == 0) return true;
    return open();
}

bool OpenPaymentFile::write(const OpenPayment& p, bool durable) {
    if (!scanned_) read();
    numbers_.seen(p.number);
    // Bytes still in their quiet gap follow the payment's record, so the record never hides them.
    const std::string record = JournalRecordOf(
        EventOf(last_, p), rawRides() + Utf8ToBig5(OpenPaymentLine(p)).bytes, stamp());
    taken_.clear();
    errno = 0;
    if (WriteRefused(file())) return failed();
    if (bareLine_) {
        // The line of the earlier file form is replaced whole, once: a cut leaves it or the
        // journal, never neither.
        close();
        if (!WriteBytesAtomic(file(), record, badName(), in_)) return failed();
        bareLine_ = false;
        validEnd_ = record.size();
        last_ = p;
        return true;
    }
    const bool opened = open();
    keepRecord(p);
    if (!opened) return false;
    if (durable && synced_) {
        // The record, and the end of an act written unsynced just before it, are written and
        // synced in one go: the end's bytes again as they are, so the one sync covers both.
        BeforeSync(file(), end_, record);
        const uint64_t at = tail_.empty() ? end_ : end_ - tail_.size();
        const bool ok = tail_.empty() ? WriteDataSynced(fd_, record, at)
                                      : WriteDataSynced(fd_, tail_ + record, at);
        if (!ok) {
            failed();
            if (::ftruncate(fd_, static_cast<off_t>(end_)) != 0) close();
            return false;
        }
        tail_.clear();
    } else {
        if (!WriteAllAt(fd_, record, end_)) {
            failed();
            if (::ftruncate(fd_, static_cast<off_t>(end_)) != 0) close();
            return false;
        }
        BeforeSync(file(), end_, record);
        if (durable) {
            if (!SyncFileData(fd_)) return failed();
            synced_ = true;
            tail_.clear();
        } else if (synced_ && tail_.size() + record.size() <= kMaxUnsyncedTail) {
            tail_ += record;
        } else {
            synced_ = false;
            tail_.clear();
        }
    }
    end_ += record.size();
    validEnd_ = end_;
    last_ = p;
    return true;
}

std::optional<std::string> OpenPaymentFile::read() const {
    scanned_ = true;
    rawRead_.clear();
    offsRead_.clear();
    lastStamp_.reset();
    validEnd_ = 0;
    bareLine_ = false;
    damaged_ = false;
    unreadable_ = false;
    damage_.clear();
    kept_.clear();
    found_.clear();
    // Never through a link, never waiting on a fifo, never past what a journal holds, never a file
    // of another user: what stands there instead is no journal, set aside unread, and said by what
    // it is, not by its bytes.
    const ReadRegular found = ReadMoneyFile(file(), kJournalLimit, in_);
    if (found.error == ENOENT) return std::nullopt;
    if (found.refused) {
        damaged_ = true;
        unreadable_ = true;
        damage_ = "(not read: " + found.why + ")";
        return damage_;
    }
    const auto& bytes = found.bytes;
    if (!bytes) return std::string();
    if (bytes->empty()) return std::nullopt;
    if (bytes->starts_with(std::string(kOpenPaymentName) + "?")) {
        // One bare line: the file as the station wrote it before it kept a journal.
        bareLine_ = true;
        const auto lines = SplitLines(Big5ToUtf8(*bytes));
        return lines.empty() ? std::string() : lines.front();
    }
    std::optional<JournalRecord> last;
    std::string lines;
    size_t at = 0;
    bool anyRecord = false;
    // Past damage, a coin line's records until the next record of the payment were written with
    // the damaged one, after it in the same write: they carry again what that record (unsynced,
    // never acted on) left waiting, and count no more than it does. The next record of the
    // payment holds the payment whole again, and what follows it counts as ever.
    bool pastDamage = false;
    while (at < bytes->size()) {
        const auto r = JournalRecordAt(*bytes, at);
        if (!r) {
            // The end of a record a power cut cut short, or damage a whole record still follows.
            size_t next = bytes->find(kRecordMark, at + 1);
            while (next != std::string::npos && !JournalRecordAt(*bytes, next))
                next = bytes->find(kRecordMark, next + 1);
            if (next == std::string::npos) break;
            lines += " (damaged record at byte " + std::to_string(at) + ", " +
                     std::to_string(next - at) + " bytes)";
            damaged_ = true;
            pastDamage = true;
            at = next;
            continue;
        }
        anyRecord = true;
        lastStamp_ = ParseStamp(r->stamp);
        const std::string_view whole = std::string_view(*bytes).substr(at, r->size);
        at += r->size;
        if (r->event == kRaw || r->event == kRawTaken || r->event == kRawOff) {
            if (pastDamage) {
                lines +=
                    " / " + Big5ToUtf8(r->line) + " (written with the damaged record, not taken)";
                continue;
            }
            kept_ += whole;
            // A coin line's bytes in their quiet gap, the mark that they were handled, an off.
            TakeRecord(rawRead_, *r, offsRead_);
            continue;
        }
        pastDamage = false;
        kept_ += whole;
        // A record of the payment carries again what was still waiting when it was written.
        last = r;
        last->line = TakeRecord(rawRead_, *r, offsRead_);
        lines += (lines.empty() ? "" : " / ") + Big5ToUtf8(last->line);
    }
    // The journal goes on after its whole records: damage before them is cut (kept aside first).
    validEnd_ = damaged_ ? kept_.size() : at;
    if (!damaged_) found_ = bytes->substr(0, at);
    if (damaged_) damage_ = lines;
    if (!damaged_) kept_.clear();
    // No record at all, and what is there is not the start of one a power cut cut short (nor the
    // zeros a file system may leave after one): the file is something else, which is shown to the
    // operator and kept aside, not emptied as if no payment were open.
    if (!last && !anyRecord && !damaged_ && !RecordBegun(std::string_view(*bytes).substr(at))) {
        damaged_ = true;
        unreadable_ = true;
        const std::string head = bytes->substr(at, 16);
        lines = "(no journal record, " + std::to_string(bytes->size()) + " bytes beginning " +
                BytesToHex(head) + ")";
        damage_ = lines;
        return lines;
    }
    if (!last || last->event == kSettled) return std::nullopt;
    std::string line = Big5ToUtf8(last->line);
    last_ = ParseOpenPaymentLine(line);
    return line;
}

bool OpenPaymentFile::remove() {
    std::error_code ec;
    const bool opened = (fd_ < 0 && !fs::exists(file(), ec)) || open();
    // Said before the journal is emptied, whether or not it can be: a kill between the two finds
    // the payment in the journal, which a start takes before the error log.
    if (std::exchange(mirror_, false)) {
        mirrored_.clear();
        if (settled_) settled_();
    }
    // Bytes still in their quiet gap outlive the payment, handled as whatever they are: the record
    // that says the payment is settled carries them, so no kill finds the journal emptied of them.
    // What comes after the payment is no payment's to hold: its late coins go by PaySettled.
    off_.clear();
    const std::string rides = bareLine_ ? std::string() : rawRides();
    // Once no journal holds the payment, its number is the last settled: a kill before finds
    // the journal as ever, and one after finds it empty.
    const uint64_t number = last_ ? last_->number : 0;
    if (!opened) return false;
    // The coins its acceptors may still have on their way are owed back under its code: the
    // start that reads them knows it, whether a kill comes before the emptying or after.
    const std::string late = lateCoinsWords();
    numbers_.keepLateCoins(late);
    if (fd_ < 0 || (!bareLine_ && end_ == 0)) {
        // Nothing to empty: the journal ends where its last record does (open cut anything after
        // it), and a line of the earlier form is always emptied.
        numbers_.settle(number, late);
        return true;
    }
    const bool bareLine = bareLine_;
    bool ok = true;
    errno = 0;
    if (rides.empty() && ::ftruncate(fd_, 0) == 0) {
        end_ = 0;
        BeforeSync(file(), 0, {});
        ok = SyncFileData(fd_) || failed();
    } else {
        // Or the journal could not be emptied: that record says the payment is settled instead.
        const std::string record = JournalRecordOf(kSettled, rides, stamp());
        ok = WriteAllAt(fd_, record, end_) || failed();
        if (ok) BeforeSync(file(), end_, record);
        ok = ok && (SyncFileData(fd_) || failed());
        if (ok) end_ += record.size();
    }
    if (ok) numbers_.settle(number, late);
    synced_ = ok;
    tail_.clear();
    validEnd_ = end_;
    bareLine_ = false;
    last_.reset();
    taken_.clear();
    // A line of the earlier form is emptied first.
    if (const std::string raw = rawRecords(); ok && bareLine && !raw.empty())
        ok = appendRecords(raw);
    return ok;
}

std::string OpenPaymentFile::rawRides() const {
    // The rest of a read being handled came before the bytes of its line still in their gap.
    std::string rides;
    for (const auto& [line, bytes] : hand_)
        if (bytes && !bytes->empty()) rides.append(RawLine(line, *bytes)) += kRawSeparator;
    for (const auto& [line, bytes] : raw_) rides.append(RawLine(line, bytes)) += kRawSeparator;
    for (const auto& [line, off] : off_)
        rides.append(AfterOffLine(line, off.Within(waitingOf(line)))) += kRawSeparator;
    return rides;
}

std::string OpenPaymentFile::lateCoinsWords() const {
    // The off's time and the payment's code, the code last: it is outside text.
    const auto ago =
        last_ && lateCoinsOffAgo_ && clock_ ? lateCoinsOffAgo_(last_->snap.id) : std::nullopt;
    if (!ago || last_->snap.id.empty()) return {};
    BootTime off = clock_();
    off.ms -= *ago;
    const std::string stamp = StampField(off);
    return stamp.empty() ? std::string() : stamp + "\t" + last_->snap.id;
}

std::optional<OpenPaymentFile::LateCoinsOf> OpenPaymentFile::lateCoinsOfSettled() const {
    const std::string& words = numbers_.lateCoins();
    const size_t tab = words.find('\t');
    if (tab == std::string::npos || !clock_) return std::nullopt;
    const auto off = ParseStamp(std::string_view(words).substr(0, tab));
    const auto ago = off ? clock_().since(*off) : std::nullopt;
    if (!ago) return std::nullopt;
    return LateCoinsOf{words.substr(tab + 1), *ago};
}

std::string OpenPaymentFile::stamp() const {
    return clock_ ? StampField(clock_()) : std::string();
}

std::string OpenPaymentFile::rawRecords() const {
    // The rest of a read being handled came before the bytes of its line still in their gap.
    std::string records;
    for (const auto& [line, bytes] : hand_)
        if (bytes && !bytes->empty())
            records += JournalRecordOf(kRaw, RawLine(line, *bytes), stamp());
    for (const auto& [line, bytes] : raw_)
        records += JournalRecordOf(kRaw, RawLine(line, bytes), stamp());
    return records;
}

bool OpenPaymentFile::appendRecords(const std::string& records) {
    errno = 0;
    if (WriteRefused(file())) return failed();
    if (!open()) return false;
    if (!WriteAllAt(fd_, records, end_)) {
        failed();
        if (::ftruncate(fd_, static_cast<off_t>(end_)) != 0) close();
        return false;
    }
    BeforeSync(file(), end_, records);
    if (!SyncFileData(fd_)) return failed();
    synced_ = true;
    tail_.clear();
    end_ += records.size();
    validEnd_ = end_;
    return true;
}

bool OpenPaymentFile::writeRaw(const std::string& line, std::string_view bytes) {
    if (!scanned_) read();
    if (bareLine_) return false;
    rawOf(line) += bytes;
    if (const auto off = off_.find(line); off != off_.end()) off->second.Grew(bytes.size());
    return appendRecords(JournalRecordOf(kRaw, RawLine(line, bytes), stamp()));
}

void OpenPaymentFile::rawWithNextRecord(const std::string& line, std::string_view bytes) {
    if (!scanned_) read();
    rawOf(line) = bytes;
}

std::optional<OpenPaymentFile::ReadInHand> OpenPaymentFile::readInHand(const std::string& line) {
    const auto hand =
        std::find_if(hand_.begin(), hand_.end(), [&](const auto& e) { return e.first == line; });
    if (hand == hand_.end() || fd_ < 0 || bareLine_) return std::nullopt;
    const uint64_t from = PlaceFrom(end_);
    const auto tail = ReadBytesAt(fd_, from, end_ - from);
    if (!tail) return std::nullopt;
    ReadInHand r;
    r.place = PlaceOf(end_, *tail);
    r.left = hand->second.value_or(std::string());
    for (const auto& [l, bytes] : raw_)
        if (l == line) r.left += bytes;
    r.alone = !last_ && r.left.empty() && raw_.empty() &&
              std::all_of(hand_.begin(), hand_.end(),
                          [&](const auto& e) {
                              return e.first == line || !e.second || e.second->empty();
                          }) &&
              std::all_of(taken_.begin(), taken_.end(), [&](const auto& l) { return l == line; });
    return r;
}

std::optional<std::string> OpenPaymentFile::leftAfterRefusal(const std::string& line,
                                                             std::string_view place,
                                                             const std::string& left) const {
    const size_t dot = place.find('.');
    size_t at = 0;
    const auto [end, ec] = std::from_chars(place.data(), place.data() + dot, at);
    if (dot == std::string_view::npos || ec != std::errc() || end != place.data() + dot ||
        at > found_.size() ||
        PlaceOf(at, std::string_view(found_).substr(PlaceFrom(at), at - PlaceFrom(at))) != place)
        return std::nullopt;
    // The line's bytes as the journal held them at the refusal.
    std::vector<std::pair<std::string, std::string>> waiting;
    AfterOffs offs;
    for (size_t i = 0; i < at;) {
        const auto r = JournalRecordAt(found_, i);
        if (!r) return std::nullopt;
        TakeRecord(waiting, *r, offs);
        i += r->size;
    }
    // Since then, only bytes read, other lines' marks, and records of the payment that carry the
    // line's bytes as they were (a start's, before it knew of the refusal): a record that carries
    // less holds what was left after the refused report, and the line's mark ends the read.
    std::string found = left;
    while (at < found_.size()) {
        const auto r = JournalRecordAt(found_, at);
        if (!r) return std::nullopt;
        at += r->size;
        const std::string before = LeftOf(waiting, line);
        TakeRecord(waiting, *r, offs);
        const std::string after = LeftOf(waiting, line);
        if (after == before) continue;
        if (r->event != kRaw || !after.starts_with(before)) return std::nullopt;
        found += after.substr(before.size());
    }
    return found;
}

std::optional<std::filesystem::path> OpenPaymentFile::cutDamage() {
    if (!damaged_ || unreadable_) return aside_;
    close();
    const auto bytes = ReadMoneyFile(file(), kJournalLimit, in_).bytes;
    if (!bytes) return std::nullopt;
    const fs::path to = FreeName(badName());
    if (!WriteBytesAtomic(to, *bytes, {}, in_) || !WriteBytesAtomic(file(), kept_, badName(), in_))
        return std::nullopt;
    aside_ = to;
    damaged_ = false;
    validEnd_ = kept_.size();
    kept_.clear();
    return aside_;
}

bool OpenPaymentFile::setAside(const std::filesystem::path& wanted) {
    close();
    std::error_code ec;
    const fs::path to = FreeName(wanted);
    aside_ = to;
    fs::rename(file(), to, ec);
    if (ec) fs::remove(file(), ec);
    SyncFolder(home_);
    scanned_ = true;
    validEnd_ = 0;
    bareLine_ = false;
    damaged_ = false;
    unreadable_ = false;
    kept_.clear();
    last_.reset();
    return !ec;
}

std::filesystem::path OpenPaymentFile::badName() const {
    return home_ / "PayOpen.bad";
}

bool OpenPaymentFile::keepName() {
    if (ino_ == 0) return true;  // the next open makes it the journal's own
    // One lstat a write: the name's file is the one open, and its count of names is the open
    // file's own.
    struct stat named {};
    const bool hasName = ::lstat(file().c_str(), &named) == 0;
    const bool same = hasName && named.st_dev == dev_ && named.st_ino == ino_;
    if (same && S_ISREG(named.st_mode) && named.st_nlink == 1) {
        lostSaid_.clear();
        return true;
    }
    const std::string found = !hasName                  ? "deleted"
                              : S_ISLNK(named.st_mode)  ? "a symbolic link"
                              : S_ISDIR(named.st_mode)  ? "a folder"
                              : !S_ISREG(named.st_mode) ? "not a regular file"
                              : same                    ? "a second name of it elsewhere"
                              : named.st_nlink > 1      ? "a hard link"
                                                        : "another file";
    const std::string head = "PayOpen lost its name (" + found + ") while the station ran: ";
    // The payment as it stands goes on record before anything is written anew: a kill from here
    // on finds it in the error log, should no journal hold it.
    if (last_ && !mirror_) {
        mirror_ = true;
        keepRecord(*last_);
    }
    const auto read = ReadBytesAt(fd_, 0, end_);
    if (!read) {
        failed();
        sayLost(head + "its journal cannot be read again");
        return false;
    }
    const std::string& bytes = *read;
    std::string what = hasName ? clearName(named, found) : std::string();
    if (!what.empty()) what = ", " + what;
    // What the journal holds goes into a file of its own under the name, as one replacement: a
    // cut leaves the name as it was or the journal, never neither. The file that lost the name is
    // held until then, and the new one from then on, never opened again by a name another may
    // take meanwhile.
    int fresh = -1;
    errno = 0;
    if (!WriteBytesAtomic(file(), bytes, badName(), in_, &fresh)) {
        failed();
        sayLost(head + "the open payment's journal could not be written anew under it" + what +
                " (" + std::strerror(error_) + ")");
        return false;
    }
    TrimKeptAside(home_, kKeptAside);
    close();
    fd_ = fresh;
    struct stat st {};
    const bool stated = ::fstat(fd_, &st) == 0;
    dev_ = stated ? st.st_dev : 0;
    ino_ = stated ? st.st_ino : 0;
    end_ = bytes.size();
    validEnd_ = end_;
    synced_ = true;
    tail_.clear();
    sayLost(head + "the open payment's journal written anew under it" + what);
    lostSaid_.clear();
    return true;
}

std::string OpenPaymentFile::clearName(const struct stat& named, const std::string& found) {
    if (static_cast<int>(KeptAside(home_).size()) >= kKeptAside &&
        RemovedLosingNothing(file(), named)) {
        SyncFolder(home_);
        return "what stood there removed, " + std::to_string(kKeptAside) +
               " files being kept aside already";
    }
    // A link of either kind is moved aside by the write that takes the name.
    if (LinkOfEitherKind(named)) return {};
    // Anything else in its place is the operator's: kept aside as a link is.
    if (MoveAside(in_, file(), badName(), found + " in the open payment's journal's place"))
        return {};
    return std::string("what stood there could not be moved aside: ") + std::strerror(errno);
}

void OpenPaymentFile::sayLost(const std::string& what) {
    if (what == lostSaid_) return;
    lostSaid_ = what;
    if (sayLost_) sayLost_(what);
}

void OpenPaymentFile::keepRecord(const OpenPayment& p) {
    if (!mirror_) return;
    std::string line = OpenPaymentLine(p);
    // The same record written again (a write the disk refused, tried each second) is on record.
    if (line == mirrored_) return;
    mirrored_ = std::move(line);
    if (keep_) keep_(mirrored_);
}

}  // namespace ps
