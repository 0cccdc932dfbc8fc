#include "core/write_down_reserve.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "core/error_log.h"
#include "core/file_sync.h"
#include "core/journal_record.h"
#include "platform/text_codec.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKept = "kept";
constexpr std::string_view kGoing = "going";
constexpr std::string_view kDown = "down";
constexpr std::string_view kBack = "back";
constexpr std::string_view kFull = "full";
// Room kept at the end for the mark that nothing more fits, and for one "going" record of each
// write-down whose line is not in its log yet: a line waiting for the disk can always say where it
// goes.
constexpr uint64_t kFullRoom = 64;
constexpr uint64_t kGoingRoom = 48;

std::optional<uint64_t> Number(std::string_view text) {
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

// The first n fields separated by "?", and what follows the last of them.
std::optional<std::vector<std::string_view>> Fields(std::string_view text, size_t n) {
    std::vector<std::string_view> f;
    size_t from = 0;
    for (size_t i = 0; i < n; ++i) {
        const size_t q = text.find('?', from);
        if (q == std::string_view::npos) return std::nullopt;
        f.push_back(text.substr(from, q - from));
        from = q + 1;
    }
    f.push_back(text.substr(from));
    return f;
}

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
    const int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string found(bytes.size(), '\0');
    size_t done = 0;
    while (done < found.size()) {
        const ssize_t n =
            ::pread(fd, found.data() + done, found.size() - done, static_cast<off_t>(at + done));
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return done == found.size() && found == bytes;
}

}  // namespace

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

bool WriteDownReserve::open(int& error) {
    error = 0;
    if (fd_ >= 0) return true;
    std::error_code ec;
    const bool existed = fs::exists(file_, ec);
    const int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat st {};
    std::string bytes;
    if (::fstat(fd, &st) != 0 || !ReadAll(fd, bytes, static_cast<uint64_t>(st.st_size))) {
        error = errno;
        ::close(fd);
        return false;
    }
    const uint64_t had = bytes.size();
    if (had < kSize) {
        // Its blocks, taken now while the disk has room: zeros written, not a hole.
        BeforeSync(file_, had, {});
        if (!WriteDataSynced(fd, std::string(kSize - had, '\0'), had)) {
            error = errno ? errno : EIO;
            [[maybe_unused]] const int cut = ::ftruncate(fd, static_cast<off_t>(had));
            ::close(fd);
            if (!existed || had == 0) fs::remove(file_, ec);
            return false;
        }
        if (!existed) SyncFolder(home_);
    }
    fd_ = fd;
    size_ = std::max(had, kSize);
    madeNow_ = had == 0;
    read(bytes);
    // What a cut left after the last whole record is cleared, so a record written there later
    // never runs into the rest of an older one.
    if (std::string_view(bytes).substr(std::min<uint64_t>(end_, had)).find_first_not_of('\0') !=
        std::string_view::npos)
        clearFrom(end_, had);
    // A line whose place in its log does not hold it was never written (or the log lost it).
    for (WriteDown& w : writeDowns_) {
        if (!w.at) continue;
        std::string line = Utf8ToBig5(w.line).bytes + "\r\n";
        w.written = LogHolds(ErrorLogPathOfDay(home_, w.day), *w.at, line);
    }
    return true;
}

void WriteDownReserve::read(std::string_view bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const auto r = JournalRecordAt(bytes, at);
        if (!r) break;
        at += r->size;
        if (r->event == kKept) {
            const auto f = Fields(r->line, 5);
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
            nextSeq_ = std::max(nextSeq_, w.seq + 1);
            writeDowns_.push_back(std::move(w));
        } else if (r->event == kGoing) {
            const auto f = Fields(r->line, 1);
            if (!f) continue;
            const auto seq = Number((*f)[0]), to = Number((*f)[1]);
            if (WriteDown* w = seq && to ? find(*seq) : nullptr) w->at = *to;
        } else if (r->event == kDown) {
            if (!downFrom_) downFrom_ = writeDowns_.size();
        } else if (r->event == kBack) {
            downFrom_.reset();
        } else if (r->event == kFull) {
            full_ = true;
        }
    }
    end_ = at;
}

WriteDownReserve::WriteDown* WriteDownReserve::find(uint64_t seq) {
    const auto it = std::find_if(writeDowns_.begin(), writeDowns_.end(),
                                 [&](const WriteDown& w) { return w.seq == seq; });
    return it == writeDowns_.end() ? nullptr : &*it;
}

bool WriteDownReserve::append(const std::string& record) {
    BeforeSync(file_, end_, record);
    if (!WriteDataSynced(fd_, record, end_)) return false;
    end_ += record.size();
    return true;
}

bool WriteDownReserve::clearFrom(uint64_t from, uint64_t to) {
    if (to <= from) return true;
    const std::string zeros(to - from, '\0');
    BeforeSync(file_, from, zeros);
    return WriteDataSynced(fd_, zeros, from);
}

bool WriteDownReserve::makeRoom() {
    if (downFrom_) return false;
    for (const WriteDown& w : writeDowns_)
        if (!w.written || (asked_ && asked_(w))) return false;
    if (!clearFrom(0, end_)) return false;
    writeDowns_.clear();
    end_ = 0;
    full_ = false;
    return true;
}

std::optional<uint64_t> WriteDownReserve::keep(const std::string& day, const std::string& line,
                                               size_t sourceAt, size_t sourceSize,
                                               std::optional<uint64_t> at) {
    if (!usable() || (full_ && !makeRoom())) return std::nullopt;
    const uint64_t seq = nextSeq_;
    const std::string record = JournalRecordOf(
        kKept, std::to_string(seq) + "?" + day + "?" + (at ? std::to_string(*at) : "-") + "?" +
                   std::to_string(sourceAt) + "?" + std::to_string(sourceSize) + "?" + line);
    auto fits = [&] {
        const auto waiting = static_cast<uint64_t>(std::count_if(
            writeDowns_.begin(), writeDowns_.end(), [](const WriteDown& w) { return !w.written; }));
        return end_ + record.size() + kFullRoom + kGoingRoom * (waiting + 1) <= size_;
    };
    if (!fits() && !(makeRoom() && fits())) {
        // Said once in the file: a restart then knows it does not hold every write-down.
        if (!full_ && append(JournalRecordOf(kFull, {}))) full_ = true;
        return std::nullopt;
    }
    if (!append(record)) return std::nullopt;
    ++nextSeq_;
    writeDowns_.push_back(WriteDown{seq, day, line, sourceAt, sourceSize, at, false});
    return seq;
}

bool WriteDownReserve::going(uint64_t seq, uint64_t at) {
    WriteDown* w = usable() ? find(seq) : nullptr;
    if (!w) return false;
    if (w->at == at) return true;
    const std::string record =
        JournalRecordOf(kGoing, std::to_string(seq) + "?" + std::to_string(at));
    if (end_ + record.size() + kFullRoom > size_ || !append(record)) return false;
    w->at = at;
    return true;
}

void WriteDownReserve::written(uint64_t seq) {
    if (WriteDown* w = find(seq)) w->written = true;
}

void WriteDownReserve::journalDown() {
    if (!usable() || downFrom_ || full_) return;
    const std::string record = JournalRecordOf(kDown, {});
    if (end_ + record.size() + kFullRoom > size_ || !append(record)) {
        if (append(JournalRecordOf(kFull, {}))) full_ = true;
        return;
    }
    downFrom_ = writeDowns_.size();
}

void WriteDownReserve::journalBack() {
    if (!usable() || !downFrom_ || full_) return;
    const std::string record = JournalRecordOf(kBack, {});
    if (end_ + record.size() + kFullRoom > size_ || !append(record)) {
        if (append(JournalRecordOf(kFull, {}))) full_ = true;
        return;
    }
    downFrom_.reset();
}

std::vector<const WriteDownReserve::WriteDown*> WriteDownReserve::sinceJournalDown() const {
    std::vector<const WriteDown*> since;
    if (!downFrom_) return since;
    for (size_t i = *downFrom_; i < writeDowns_.size(); ++i) since.push_back(&writeDowns_[i]);
    return since;
}

}  // namespace ps
