/*
 * Keeps the station's write-downs (lines bound for a day's error log) as journal records in a
 * fixed-size file, ErrReserve under home, so a restart can tell which of them reached their log.
 * open reads the records back into writeDowns_, pads the file with zeros to kSize, zeroes what
 * follows the last whole record, and checks each line against its log. After that, keep, going,
 * mark and journalIs append records at end_, and makeRoom empties the file once nothing in it is
 * needed. written changes only memory; the next open works it out again from the logs.
 */
#include "core/write_down_reserve.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/bounded_read.h"
#include "core/error_log.h"
#include "core/file_sync.h"
#include "core/journal_record.h"
#include "core/record_fields.h"
#include "core/regular_file.h"
#include "platform/text_codec.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

// Event names of the records; read recognises only these, and any other event is passed over.
constexpr std::string_view kKept = "kept";
constexpr std::string_view kGoing = "going";
constexpr std::string_view kDown = "down";
constexpr std::string_view kBack = "back";
constexpr std::string_view kGap = "gap";
constexpr std::string_view kFull = "full";
// Room kept at the end for one "going" record of each write-down whose line is not in its log
// yet: a line waiting for the disk can always say where it goes.
constexpr uint64_t kGoingRoom = 48;

// nullopt for a field that is no whole number; read then skips the record holding it.
std::optional<uint64_t> Number(std::string_view text) {
    return WholeNumber<uint64_t>(text);
}

// The disk holds bytes more: a full disk is not written 64 kB at every try.
bool DiskHasRoom(const fs::path& folder, uint64_t bytes) {
    struct statvfs v {};
    if (::statvfs(folder.c_str(), &v) != 0) return true;  // the write itself will tell
    // Root may use the blocks kept back for it, so it counts f_bfree; any other user counts only
    // f_bavail. For example, 16 free blocks of 4096 bytes give 65536 bytes.
    const uint64_t blocks = ::geteuid() == 0 ? v.f_bfree : v.f_bavail;
    return blocks * v.f_frsize >= bytes;
}

// What a cut leaves after the last whole record: the start of one, and zeros after it.
bool CutRecord(std::string_view tail) {
    // True for a record mark followed by bytes up to a first zero and only zeros after it, or with
    // no zero at all. A mark, "ab" and two zeros passes; a mark, "a", a zero and "b" does not.
    if (tail.empty() || tail.front() != kRecordMark) return false;
    const size_t zeros = tail.find('\0');
    return zeros == std::string_view::npos ||
           tail.substr(zeros).find_first_not_of('\0') == std::string_view::npos;
}

// Reads from offset 0 with pread, so the file offset stays put. A file shorter than size shrinks
// bytes to what was there. False only on a read error, leaving errno for the caller.
bool ReadAll(int fd, std::string& bytes, uint64_t size) {
    bytes.assign(size, '\0');
    for (uint64_t done = 0; done < size;) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(done));
        if (n < 0) return false;
        if (n == 0) {
            bytes.resize(done);
            break;
        }
        done += static_cast<uint64_t>(n);
    }
    return true;
}

// The log holds exactly these bytes at that place.
bool LogHolds(const fs::path& log, uint64_t at, std::string_view bytes) {
    // The log as the station writes it: never through a link, never waiting on a fifo.
    const RegularFile opened = OpenErrorLogToRead(log);
    const int fd = opened.fd;
    if (fd < 0) return false;
    // A log that cannot be opened or read there counts as not holding the line.
    const auto found = ReadBytesAt(fd, at, bytes.size());
    ::close(fd);
    return found && *found == bytes;
}

}  // namespace

// Both offsets are clamped to the line, so a record whose numbers pass its end yields an empty
// view rather than a throw. For line "abcdef", sourceAt 2 and sourceSize 3, source is "cde" and
// description is "f".
std::string_view WriteDownReserve::WriteDown::source() const {
    return std::string_view(line).substr(std::min(sourceAt, line.size()), sourceSize);
}

std::string_view WriteDownReserve::WriteDown::description() const {
    return std::string_view(line).substr(std::min(sourceAt + sourceSize, line.size()));
}

WriteDownReserve::WriteDownReserve(std::filesystem::path home)
    : home_(std::move(home)), file_(home_ / "ErrReserve") {}

WriteDownReserve::~WriteDownReserve() {
    if (fd_ >= 0) ::close(fd_);
}

// Returns true at once when already open. tried_ records any earlier call, so a retry after a
// failed open counts as late and gets a gap mark.
bool WriteDownReserve::open(int& error) {
    error = 0;
    if (fd_ >= 0) return true;
    const bool late = std::exchange(tried_, true);
    why_.clear();
    damage_.clear();
    std::error_code ec;
    // Looks at the name without following a link, so a dangling link counts as existing.
    bool existed = fs::exists(fs::symlink_status(file_, ec));
    auto fail = [&](int e, std::string why) {
        error = e ? e : EIO;
        why_ = why.empty() ? std::strerror(error) : std::move(why);
        return false;
    };
    // Only a reserve not yet there is refused up front for lack of room.
    if (!existed && !DiskHasRoom(home_, kSize)) return fail(ENOSPC, {});
    RegularFile opened = OpenMoneyFile(file_, O_RDWR | O_CREAT);
    // Another user's file in its place holds none of the station's write-downs: kept aside as
    // it is, said, and a reserve of the station's own made.
    std::string others;
    // EPERM here is the other user's file in the reserve's place; opened.why says what stood
    // there.
    if (opened.error == EPERM) {
        others = opened.why;
        bool moved = false;
        const fs::path aside = FreeName(file_.string() + ".other");
        if (aside.empty() || !OwnMoneyName(nullptr, file_, aside, &moved) || !moved)
            return fail(EPERM, others + ", which could not be moved aside");
        others += ", moved aside to " + aside.filename().string();
        // The reserve made next is new, so fill syncs the folder for it and removes it again on
        // failure.
        existed = false;
        if (!DiskHasRoom(home_, kSize)) return fail(ENOSPC, {});
        opened = OpenMoneyFile(file_, O_RDWR | O_CREAT);
    }
    if (opened.fd < 0) return fail(opened.error, opened.why);
    const int fd = opened.fd;
    struct stat st {};
    std::string bytes;
    // At most kReadLimit bytes are read, however large the file is.
    if (::fstat(fd, &st) != 0 ||
        !ReadAll(fd, bytes, std::min(static_cast<uint64_t>(st.st_size), kReadLimit))) {
        const int e = errno;
        ::close(fd);
        return fail(e, {});
    }
    const uint64_t had = bytes.size();
    // fill closes fd itself when it fails, so fail must not close it again.
    if (had < kSize && !fill(fd, had, existed, error)) return fail(error, {});
    if (had > 0 && had < kSize)
        damage_ = "cut short (" + std::to_string(had) + " of " + std::to_string(kSize) + " bytes)";
    // Cut back to what was read, so no start reads past it again.
    if (static_cast<uint64_t>(st.st_size) > kReadLimit) {
        const bool cut = ::ftruncate(fd, static_cast<off_t>(kReadLimit)) == 0;
        damage_ = "larger than it is made (" + std::to_string(st.st_size) + " bytes, " +
                  (cut ? "cut to " : "read to byte ") + std::to_string(kReadLimit) + ")";
    }
    // A file moved aside replaces any damage found before with why the reserve was made anew.
    if (!others.empty()) damage_ = "to be " + others;
    fd_ = fd;
    // A file read past kSize keeps its larger size, up to kReadLimit.
    size_ = std::max(had, kSize);
    madeNow_ = had == 0;
    // read must come first: clearTail starts from the end_ it sets.
    read(bytes);
    clearTail(bytes);
    // Made or read after the station wrote down without it, or found damaged: it does not hold
    // every write-down before now.
    if ((late || !damage_.empty()) && !full_ && mark(kGap)) gap_ = true;
    // A line whose place in its log does not hold it was never written (or the log lost it).
    for (WriteDown& w : writeDowns_) {
        // A write-down that never had a place in its log stays unwritten.
        if (!w.at) continue;
        // The line as AppendBig5Line puts it in the log: Big5 bytes and CR LF.
        std::string line = Utf8ToBig5(w.line).bytes + "\r\n";
        w.written = LogHolds(ErrorLogPathOfDay(home_, w.day), *w.at, line);
    }
    return true;
}

// Zero-fills the file from had up to kSize, synced. For a new file the folder is synced too, so
// the name survives a power cut.
bool WriteDownReserve::fill(int fd, uint64_t had, bool existed, int& error) {
    BeforeSync(file_, had, {});
    if (WriteDataSynced(fd, std::string(kSize - had, '\0'), had)) {
        if (!existed) SyncFolder(home_);
        return true;
    }
    // On failure the padding is cut back to had and fd closed. A file made now, or one that held
    // nothing, is removed, so the next open starts afresh.
    error = errno;
    [[maybe_unused]] const int cut = ::ftruncate(fd, static_cast<off_t>(had));
    ::close(fd);
    std::error_code ec;
    if (!existed || had == 0) fs::remove(file_, ec);
    return false;
}

// A tail of zeros is left alone. A record cut off mid-write is zeroed silently; other bytes are
// also zeroed but noted as damage. Either way, the next append at end_ lands on zeros.
void WriteDownReserve::clearTail(std::string_view bytes) {
    const std::string_view tail = bytes.substr(std::min<uint64_t>(end_, bytes.size()));
    if (tail.find_first_not_of('\0') == std::string_view::npos) return;
    if (!CutRecord(tail)) {
        if (!damage_.empty()) damage_ += " and ";
        damage_ += "holding bytes that are no record (from byte " + std::to_string(end_) + ")";
    }
    clearFrom(end_, bytes.size());
}

// Walks the records from byte 0 until JournalRecordAt finds none, and end_ is where it stopped. A
// kept record holds seq, day, place or "-", sourceAt, sourceSize and the line, separated by '?'.
// The sixth field is the rest of the record, so the line itself may hold '?'.
void WriteDownReserve::read(std::string_view bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const auto r = JournalRecordAt(bytes, at);
        if (!r) break;
        at += r->size;
        if (r->event == kKept) {
            const auto f = FirstFields(r->line, 5, '?');
            if (!f) continue;
            const auto seq = Number((*f)[0]);
            const auto sourceAt = Number((*f)[3]), sourceSize = Number((*f)[4]);
            if (!seq || !sourceAt || !sourceSize) continue;
            WriteDown w;
            w.seq = *seq;
            w.day = std::string((*f)[1]);
            w.at = (*f)[2] == "-" ? std::nullopt : Number((*f)[2]);
            w.sourceAt = static_cast<size_t>(*sourceAt);
            w.sourceSize = static_cast<size_t>(*sourceSize);
            w.line = std::string((*f)[5]);
            // nextSeq_ ends one past the highest seq read, so new numbers never repeat one in the
            // file.
            nextSeq_ = std::max(nextSeq_, w.seq + 1);
            writeDowns_.push_back(std::move(w));
        } else if (r->event == kGoing) {
            const auto f = FirstFields(r->line, 1, '?');
            if (!f) continue;
            const auto seq = Number((*f)[0]), to = Number((*f)[1]);
            // A going record for a seq not kept earlier in the file is passed over.
            if (WriteDown* w = seq && to ? find(*seq) : nullptr) w->at = *to;
        } else if (r->event == kDown) {
            // A second down with no back between them keeps the first start.
            if (!downFrom_) downFrom_ = writeDowns_.size();
        } else if (r->event == kBack) {
            downFrom_.reset();
        } else if (r->event == kGap) {
            gap_ = true;
        } else if (r->event == kFull) {
            full_ = true;
        }
    }
    end_ = at;
}

// Linear search; the first write-down with that seq, or nullptr.
WriteDownReserve::WriteDown* WriteDownReserve::find(uint64_t seq) {
    const auto it = std::find_if(writeDowns_.begin(), writeDowns_.end(),
                                 [&](const WriteDown& w) { return w.seq == seq; });
    return it == writeDowns_.end() ? nullptr : &*it;
}

// end_ moves only after a synced write succeeds, so a failed record is written over by the next
// one.
bool WriteDownReserve::append(const std::string& record) {
    BeforeSync(file_, end_, record);
    if (!WriteDataSynced(fd_, record, end_)) return false;
    end_ += record.size();
    return true;
}

// Zeroes the bytes from from up to to, synced; an empty or reversed range succeeds without a
// write.
bool WriteDownReserve::clearFrom(uint64_t from, uint64_t to) {
    if (to <= from) return true;
    const std::string zeros(to - from, '\0');
    BeforeSync(file_, from, zeros);
    return WriteDataSynced(fd_, zeros, from);
}

// Refuses while the journal is down, since sinceJournalDown still needs those write-downs. It also
// refuses when any line is not yet in its log, or when asked_ holds one back. nextSeq_ is not
// reset, so numbers keep rising after the file is emptied.
bool WriteDownReserve::makeRoom() {
    if (downFrom_) return false;
    for (const WriteDown& w : writeDowns_)
        if (!w.written || (asked_ && asked_(w))) return false;
    if (!clearFrom(0, end_)) return false;
    writeDowns_.clear();
    end_ = 0;
    // Emptied only when nothing in it is needed: what came before it is as old as what it held.
    full_ = gap_ = false;
    return true;
}

std::optional<uint64_t> WriteDownReserve::keep(const std::string& day, const std::string& line,
                                               size_t sourceAt, size_t sourceSize,
                                               std::optional<uint64_t> at) {
    // A full reserve takes a new line only once makeRoom has emptied it.
    if (!usable() || (full_ && !makeRoom())) return std::nullopt;
    const uint64_t seq = nextSeq_;
    const std::string record = JournalRecordOf(
        kKept, std::to_string(seq) + "?" + day + "?" + (at ? std::to_string(*at) : "-") + "?" +
                   std::to_string(sourceAt) + "?" + std::to_string(sourceSize) + "?" + line);
    // Room for this record plus kGoingRoom for each unwritten line, this one included. A record of
    // 80 bytes with 2 lines waiting needs 80 + 48 × 3 = 224 bytes.
    auto fits = [&] {
        const auto waiting = static_cast<uint64_t>(std::count_if(
            writeDowns_.begin(), writeDowns_.end(), [](const WriteDown& w) { return !w.written; }));
        return roomFor(record.size() + kGoingRoom * (waiting + 1));
    };
    if (!fits() && !(makeRoom() && fits())) {
        // Said once in the file: a restart then knows it does not hold every write-down.
        if (!full_ && append(JournalRecordOf(kFull, {}))) full_ = true;
        return std::nullopt;
    }
    if (!append(record)) return std::nullopt;
    ++nextSeq_;
    // The new write-down starts as not written; only written() changes that.
    writeDowns_.push_back(WriteDown{seq, day, line, sourceAt, sourceSize, at, false});
    return seq;
}

// A place equal to the one already kept needs no record. The going record draws on the room that
// keep held back for it.
bool WriteDownReserve::going(uint64_t seq, uint64_t at) {
    WriteDown* w = usable() ? find(seq) : nullptr;
    if (!w) return false;
    if (w->at == at) return true;
    const std::string record =
        JournalRecordOf(kGoing, std::to_string(seq) + "?" + std::to_string(at));
    if (!roomFor(record.size()) || !append(record)) return false;
    w->at = at;
    return true;
}

// Only memory changes: no record is written, and a restart finds out again through LogHolds.
void WriteDownReserve::written(uint64_t seq) {
    if (WriteDown* w = find(seq)) w->written = true;
}

// When this record does not fit, a full record is tried in its place and false is returned.
bool WriteDownReserve::mark(std::string_view event) {
    const std::string record = JournalRecordOf(event, {});
    if (roomFor(record.size()) && append(record)) return true;
    if (append(JournalRecordOf(kFull, {}))) full_ = true;
    return false;
}

void WriteDownReserve::journalDown() {
    journalIs(true);
}

void WriteDownReserve::journalBack() {
    journalIs(false);
}

void WriteDownReserve::journalIs(bool down) {
    // Nothing changes when the reserve is unusable or full, when the journal is already in that
    // state, or when the record could not be written. The in-memory state then always matches what
    // a restart would read.
    if (!usable() || downFrom_.has_value() == down || full_ || !mark(down ? kDown : kBack)) return;
    if (down) {
        downFrom_ = writeDowns_.size();
    } else {
        downFrom_.reset();
    }
}

// Pointers into writeDowns_: they stay valid only until keep adds a write-down or makeRoom clears
// the list.
std::vector<const WriteDownReserve::WriteDown*> WriteDownReserve::sinceJournalDown() const {
    std::vector<const WriteDown*> since;
    if (!downFrom_) return since;
    for (size_t i = *downFrom_; i < writeDowns_.size(); ++i) since.push_back(&writeDowns_[i]);
    return since;
}

}  // namespace ps
