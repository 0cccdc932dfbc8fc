#include "reporting/resend_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/bounded_read.h"
#include "core/conversions.h"
#include "core/file_sync.h"
#include "core/outside_text.h"
#include "core/regular_file.h"
#include "core/text_file.h"
#include "platform/text_codec.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

// The pay-code part is cut here so a long code cannot make a name the file system refuses;
// the stamp keeps the name unique all the same.
constexpr size_t kMaxNamePart = 120;
constexpr size_t kStampDigits = 17;
// Temporary files live in the program folder, beside ReSend: the replay never meets them.
constexpr std::string_view kTempPrefix = ".ReSend-";
constexpr std::string_view kTempSuffix = ".tmp";

// A file of ReSend among the files done with, apart from the waiting copies' names.
constexpr std::string_view kStoredDonePrefix = "ReSend/";

// A report line as a file of either folder holds it.
std::string FileBytesOf(std::string_view big5Line) {
    return std::string(big5Line) + "\r\n";
}

uint64_t StampOf(const DateTime& t) {
    uint64_t v = static_cast<uint64_t>(std::clamp(t.year, 1000, 9999));
    for (const int part : {t.month, t.day, t.hour, t.minute, t.second})
        v = v * 100 + static_cast<uint64_t>(part);
    return v * 1000 + static_cast<uint64_t>(t.millisecond);
}

std::optional<uint64_t> StampInName(std::string_view name) {
    if (name.size() <= kStampDigits || name[kStampDigits] != '_') return std::nullopt;
    uint64_t v = 0;
    for (size_t i = 0; i < kStampDigits; ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(name[i] - '0');
    }
    return v;
}

std::vector<fs::path> ReportFiles(const Folder& folder) {
    // A folder that is another user's link, or could not be moved aside, is not opened: nothing
    // is listed through it, nor filed out of it.
    std::error_code ec;
    std::vector<FolderEntry> found = ListFolder(folder, ec);
    // A symbolic link is never taken for a report, whatever it points at.
    std::erase_if(found, [](const FolderEntry& e) {
        return !e.regular || !ReSendStore::IsStoredReportName(e.name);
    });
    std::sort(found.begin(), found.end(), [](const FolderEntry& a, const FolderEntry& b) {
        return ReSendStore::ReplaysBefore(a.name, a.time, b.name, b.time);
    });
    std::vector<fs::path> files;
    files.reserve(found.size());
    for (auto& f : found) files.push_back(folder.path() / f.name);
    return files;
}

bool Exists(const Folder& folder, const std::string& name) {
    struct stat st {};
    return ::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string StampText(uint64_t stamp) {
    std::string digits = std::to_string(stamp);
    if (digits.size() < kStampDigits) digits.insert(0, kStampDigits - digits.size(), '0');
    return digits;
}

// The most of a stored report's file read whole, to move or copy it: a report is one line of a
// few hundred bytes; a file far larger is none the station stored, and is not read.
constexpr size_t kMaxStoredFile = 64 * 1024;

// The whole of a file in the folder, read as the station reads its own files (EFBIG past
// kMaxStoredFile).
std::optional<std::string> ReadWhole(const Folder& folder, const std::string& name, int& error,
                                     const ProgramFolder* in) {
    error = 0;
    if (!folder.ok()) return std::nullopt;
    const RegularFile opened = OpenMoneyFileIn(folder, name, O_RDONLY, 0644, in);
    if (opened.fd < 0) {
        error = opened.refused ? 0 : opened.error;
        return std::nullopt;
    }
    auto bytes = ReadOpenedBytesAtMost(opened.fd, kMaxStoredFile + 1, error);
    ::close(opened.fd);
    if (bytes && bytes->size() > kMaxStoredFile) {
        error = EFBIG;
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

ReSendStore::ReSendStore(fs::path home, const ProgramFolder* in)
    : home_(std::move(home)), in_(in) {}

Folder ReSendStore::open(const fs::path& folder, bool make) const {
    return OpenFolder(in_, folder, make);
}

bool ReSendStore::ReplaysBefore(std::string_view name, fs::file_time_type time,
                                std::string_view otherName, fs::file_time_type otherTime) {
    const auto stamp = StampInName(name), otherStamp = StampInName(otherName);
    if (stamp.has_value() != otherStamp.has_value()) return !stamp.has_value();
    if (stamp && *stamp != *otherStamp) return *stamp < *otherStamp;
    if (!stamp && time != otherTime) return time < otherTime;
    return name < otherName;
}

bool ReSendStore::IsStoredReportName(std::string_view fileName) {
    constexpr std::string_view kExtension = ".txt";
    return fileName.size() > kExtension.size() &&
           EqualsIgnoreCase(fileName.substr(fileName.size() - kExtension.size()), kExtension);
}

std::string ReSendStore::FileNamePart(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        const bool kept =
            (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '-';
        const size_t width = kept ? 1 : 3;
        if (out.size() + width > kMaxNamePart) break;
        if (kept) {
            out += c;
        } else {
            out += '_';
            out += kHex[u >> 4];
            out += kHex[u & 0x0F];
        }
    }
    return out;
}

void ReSendStore::learnStamps() {
    if (stampsKnown_) return;
    stampsKnown_ = true;
    for (const auto& folder : {this->folder(), waitingFolder()}) {
        std::error_code ec;
        for (const FolderEntry& e : ListFolder(open(folder, false), ec)) {
            if (auto stamp = StampInName(e.name)) lastStamp_ = std::max(lastStamp_, *stamp);
        }
    }
}

std::string ReSendStore::newFileName(const fs::path& folder, std::string_view name,
                                     const DateTime& now) {
    learnStamps();
    // Never below a stamp already given out: a clock set back still files newer reports later.
    uint64_t stamp = std::max(StampOf(now), lastStamp_ + 1);
    const std::string part = "_" + FileNamePart(name) + ".txt";
    const Folder here = open(folder, false), stored = open(this->folder(), false);
    while (Exists(here, StampText(stamp) + part) || Exists(stored, StampText(stamp) + part)) {
        ++stamp;
    }
    lastStamp_ = stamp;
    return StampText(stamp) + part;
}

ReSendStore::Result ReSendStore::write(const fs::path& folder, std::string_view name,
                                       std::string_view line, const DateTime& now) {
    if (name.empty()) return {{}, "empty file name"};
    return writeAs(folder, newFileName(folder, name, now), line);
}

ReSendStore::Result ReSendStore::writeAs(const fs::path& folder, const std::string& fileName,
                                         std::string_view line) {
    return writeBytesAs(folder, fileName, FileBytesOf(Utf8ToBig5(line).bytes));
}

ReSendStore::Result ReSendStore::writeBytesAs(const fs::path& folder, const std::string& fileName,
                                              std::string_view bytes) {
    if (fileName.empty()) return {{}, "empty file name"};
    const fs::path target = folder / fileName;
    // A folder there that will not open (no file descriptor left, another user's link that
    // cannot be moved aside) is a write that failed; a folder missing that cannot be made is said
    // as such.
    const Folder opened = open(folder, true);
    if (!opened.ok()) {
        std::error_code ec;
        const bool there = fs::exists(fs::symlink_status(folder, ec));
        return {{},
                (there ? "cannot write " + target.string() : "cannot make " + folder.string()) +
                    ": " + opened.why};
    }
    return writeIn(opened, fileName, bytes);
}

ReSendStore::Result ReSendStore::writeIn(const Folder& opened, const std::string& fileName,
                                         std::string_view bytes) {
    const fs::path target = opened.path() / fileName;
    // The encoded name holds no separator; the check keeps it so if that ever changes.
    if (fileName.empty() || fileName.find('/') != std::string::npos)
        return {{}, "file name leaves its folder: " + fileName};
    // What the system said where the write failed.
    auto failed = [&] {
        return Result{
            {}, "cannot write " + target.string() + ": " + std::strerror(errno ? errno : EIO)};
    };
    errno = 0;
    if (WriteRefused(target)) return failed();
    // The file is made in the program folder and renamed into the folder as it was opened.
    const Folder home = open(home_, false);
    const std::string temp = std::string(kTempPrefix) + fileName + std::string(kTempSuffix);
    if (home.ok() && WriteBytesAtomicIn(home, temp, opened, fileName, bytes, in_))
        return {target, {}};
    // A folder the site keeps on another disk: the file is written beside its report there (a
    // name the replay never takes for a report).
    if (home.ok() && errno != EXDEV) return failed();
    const std::string beside = "." + fileName + std::string(kTempSuffix);
    if (!WriteBytesAtomicIn(opened, beside, opened, fileName, bytes, in_)) return failed();
    return {target, {}};
}

std::string ReSendStore::waitingName(std::string_view name, const DateTime& now) {
    if (name.empty()) return {};
    return newFileName(waitingFolder(), name, now);
}

ReSendStore::Result ReSendStore::keepWaitingAs(const std::string& fileName, std::string_view line) {
    Result kept = writeAs(waitingFolder(), fileName, line);
    // A copy written anew under a name is a report still waiting.
    if (kept) {
        recallDone();
        done_.forget(fileName);
    }
    return kept;
}

ReSendStore::Result ReSendStore::store(std::string_view name, std::string_view line,
                                       const DateTime& now) {
    return write(folder(), name, line, now);
}

ReSendStore::Result ReSendStore::storeAs(const std::string& fileName, std::string_view line) {
    return writeAs(folder(), fileName, line);
}

ReSendStore::Result ReSendStore::keepWaiting(std::string_view name, std::string_view line,
                                             const DateTime& now) {
    return write(waitingFolder(), name, line, now);
}

ReSendStore::Result ReSendStore::moveToReSend(const fs::path& waiting, const DateTime& now) {
    // Both folders opened once: the report is moved between the folders as they were checked.
    const Folder from = open(waiting.parent_path(), false);
    const Folder to = open(folder(), true);
    if (!to.ok()) return {{}, "cannot make " + folder().string() + ": " + to.why};
    if (!from.ok()) return {{}, "cannot move " + waiting.string() + ": " + from.why};
    const std::string waitingName = waiting.filename().string();
    const std::string cannot = "cannot move " + waiting.string() + ": ";
    // Filed (or answered) before, and kept here by a folder that would not let it go: not filed
    // again, and gone once the folder lets it.
    if (letGoIfDone(waiting)) return {folder() / waitingName, {}};
    std::string fileName = waitingName;
    if (Exists(to, fileName)) {
        // Copied across disks by a station stopped before it removed the waiting copy: filed.
        const StoredLine waitingLine = ReadStoredLine(from, waitingName, in_);
        const StoredLine filed = ReadStoredLine(to, fileName, in_);
        if (waitingLine.kind == StoredLine::Kind::Message && filed.bytes == waitingLine.bytes) {
            int readError = 0;
            if (const auto bytes = ReadWhole(from, waitingName, readError, in_))
                letGo(from, waiting, *bytes);
            return {folder() / fileName, {}};
        }
        // Never replaces a stored report: the moved one gets a fresh stamp.
        const std::string rest =
            StampInName(fileName) ? fileName.substr(kStampDigits + 1) : fileName;
        learnStamps();
        uint64_t stamp = std::max(StampOf(now), lastStamp_ + 1);
        while (Exists(to, StampText(stamp) + "_" + rest)) ++stamp;
        lastStamp_ = stamp;
        fileName = StampText(stamp) + "_" + rest;
    }
    const bool renamed = !RemoveRefused(waiting) &&
                         ::renameat(from.fd(), waitingName.c_str(), to.fd(), fileName.c_str()) == 0;
    if (renamed) {
        SyncFile(to.fd());
        SyncFile(from.fd());
        return {folder() / fileName, {}};
    }
    const int error = errno;
    if (error == ENOENT) return {{}, cannot + std::strerror(error)};
    // ReSend on another disk, or a waiting folder that reads and will not let the file go (a
    // read-only mount): the report is written there as every report is (synced, then renamed
    // into place), and only then the waiting copy removed, or remembered as filed where it will
    // not go. A stop in between leaves both, and the next start finds the same report filed
    // under its name.
    int readError = 0;
    const auto bytes = ReadWhole(from, waitingName, readError, in_);
    if (!bytes) return {{}, cannot + (readError ? std::strerror(readError) : "not a regular file")};
    const Result filed = writeIn(to, fileName, *bytes);
    if (!filed) return {{}, cannot + filed.error};
    letGo(from, waiting, *bytes);
    return filed;
}

std::string ReSendStore::discard(const fs::path& file, std::string_view line) {
    return discardIn(open(file.parent_path(), false), file, line);
}

std::string ReSendStore::discardIn(const Folder& from, const fs::path& file,
                                   std::string_view line) {
    const auto key = doneKey(file);
    if (!from.ok()) {
        // A copy that is not there (it could not be written) leaves nothing to remove.
        if (from.error == ENOENT) return {};
        // Its folder is not where it was (something else stands in its place): the file may
        // come back with it, and is known by the bytes the station wrote there.
        if (!key || line.empty()) return "cannot remove " + file.string();
        recallDone();
        done_.remember(*key, FileBytesOf(line));
        sayKept(*key, from.error);
        return {};
    }
    const std::string left = removeIn(from, file);
    if (!key) return left;
    if (left.empty()) {
        recallDone();
        done_.forget(*key);
        return {};
    }
    int readError = 0;
    // One that cannot be read now is known by what the station wrote, if that is known.
    const auto bytes = ReadWhole(from, file.filename().string(), readError, in_);
    if (!bytes && line.empty()) return left;
    letGo(from, file, bytes ? *bytes : FileBytesOf(line));
    return {};
}

void ReSendStore::onSay(std::function<void(const std::string&)> say) {
    say_ = say;
    done_.onSay(std::move(say));
}

void ReSendStore::recallDone() const {
    if (done_.loaded()) return;
    // Only a folder that could be listed says a file is gone.
    auto listed = [&](const fs::path& f) -> std::optional<std::set<std::string>> {
        std::error_code ec;
        std::set<std::string> names;
        for (const FolderEntry& e : ListFolder(open(f, false), ec)) names.insert(e.name);
        if (ec) return std::nullopt;
        return names;
    };
    const auto waiting = listed(waitingFolder());
    const auto stored = listed(folder());
    done_.load([&](const std::string& key) {
        if (key.starts_with(kStoredDonePrefix))
            return stored && !stored->contains(key.substr(kStoredDonePrefix.size()));
        return waiting && !waiting->contains(key);
    });
}

std::optional<std::string> ReSendStore::doneKey(const fs::path& file) const {
    const std::string name = file.filename().string();
    if (file.parent_path() == waitingFolder()) return name;
    if (file.parent_path() == folder()) return std::string(kStoredDonePrefix) + name;
    return std::nullopt;
}

bool ReSendStore::doneWith(const fs::path& file) const {
    recallDone();
    const auto key = doneKey(file);
    if (!key || !done_.named(*key)) return false;
    int readError = 0;
    const auto bytes =
        ReadWhole(open(file.parent_path(), false), file.filename().string(), readError, in_);
    return bytes && done_.holds(*key, *bytes);
}

bool ReSendStore::letGoIfDone(const fs::path& file) {
    if (!doneWith(file)) return false;
    if (removeIn(open(file.parent_path(), false), file).empty()) done_.forget(*doneKey(file));
    return true;
}

void ReSendStore::letGoAllDone() {
    recallDone();
    for (const std::string& key : done_.names()) {
        const bool stored = key.starts_with(kStoredDonePrefix);
        letGoIfDone(stored ? folder() / key.substr(kStoredDonePrefix.size())
                           : waitingFolder() / key);
    }
}

void ReSendStore::letGo(const Folder& from, const fs::path& file, std::string_view bytes) {
    const auto key = doneKey(file);
    const bool gone = removeIn(from, file).empty();
    const int error = errno;
    recallDone();
    if (!key) return;
    if (gone) {
        done_.forget(*key);
        return;
    }
    done_.remember(*key, bytes);
    sayKept(*key, error);
}

void ReSendStore::sayKept(const std::string& key, int error) {
    if (!said_.insert(key).second || !say_) return;
    const bool stored = key.starts_with(kStoredDonePrefix);
    const std::string name = stored ? key.substr(kStoredDonePrefix.size()) : key;
    say_(std::string(stored ? "a stored report" : "a waiting copy") + " that cannot be removed (" +
         std::strerror(error ? error : EIO) + "), its report done with: kept, and not " +
         (stored ? "sent" : "filed") + " again: " + QuotedOutside(name));
}

std::string ReSendStore::removeIn(const Folder& from, const fs::path& waiting) {
    if (RemoveRefused(waiting) || ::unlinkat(from.fd(), waiting.filename().c_str(), 0) != 0)
        return errno == ENOENT ? std::string() : "cannot remove " + waiting.string();
    SyncFile(from.fd());
    return {};
}

namespace {

// The forms of stored message the station files: the cash and card reports, the Taiwan Pay
// result, which ends in ETX as it goes on the link, and the change messages kept until the link
// takes them.
struct StoredForm {
    std::string_view head;
    std::string_view end;
};
constexpr std::string_view kChangeHead = "AddCoinLog";
constexpr std::string_view kTaiwanPayResultHead = "TW_Pay_RS_Result?";
constexpr std::array<StoredForm, 5> kStoredForms = {{
    {"PayInfo2?", "?OK"},
    {"PayInfoIPass2?", "?OK"},
    {kTaiwanPayResultHead, "?OK\x03"},
    {kTaiwanPayResultHead, "?OK"},
    {kChangeHead, "?OK"},
}};
// Longer than any report the station writes: a line this long is no stored message.
constexpr size_t kMaxStoredLine = 4096;

}  // namespace

std::string ReSendStore::WhyNoStoredMessage(std::string_view line) {
    if (line.empty()) return "its first line is empty";
    if (line.size() > kMaxStoredLine) return "its first line is longer than a stored message";
    bool known = false;
    for (const auto& form : kStoredForms) {
        if (!line.starts_with(form.head)) continue;
        known = true;
        if (line.size() < form.head.size() + form.end.size() || !line.ends_with(form.end)) continue;
        const std::string_view body = line.substr(0, line.size() - form.end.size());
        const bool control = std::any_of(body.begin(), body.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u < 0x20 || u == 0x7F;
        });
        if (control) return "its first line holds control bytes";
        return {};
    }
    if (!known) return "its first line is no stored message form";
    return "its first line is cut short (no \"?OK\" at its end)";
}

bool ReSendStore::IsChangeMessage(std::string_view line) {
    return line.starts_with(kChangeHead);
}

bool ReSendStore::AwaitsNoAnswer(std::string_view line) {
    return line.starts_with(kTaiwanPayResultHead) || IsChangeMessage(line);
}

std::string ReSendStore::ChangeMessagePayment(std::string_view line) {
    if (!IsChangeMessage(line) || line.starts_with("AddCoinLogRemote?")) return {};
    // The pay code is the second field of the hoppers' form and the sixth of the changer's.
    const size_t field = line.starts_with("AddCoinLog7000") ? 6 : 2;
    size_t from = 0;
    for (size_t i = 0; i < field; ++i) {
        from = line.find('?', from);
        if (from == std::string_view::npos) return {};
        ++from;
    }
    const size_t end = line.find('?', from);
    return std::string(line.substr(from, end == std::string_view::npos ? end : end - from));
}

bool ReSendStore::NamedFor(const fs::path& file, std::string_view name) {
    const std::string fileName = file.filename().string();
    const std::string part = "_" + FileNamePart(name) + ".txt";
    return StampInName(fileName) && fileName.size() == kStampDigits + part.size() &&
           EqualsIgnoreCase(std::string_view(fileName).substr(kStampDigits), part);
}

ReSendStore::StoredLine ReSendStore::readStored(const fs::path& file) const {
    return ReadStoredLine(open(file.parent_path(), false), file.filename().string(), in_);
}

ReSendStore::StoredLine ReSendStore::ReadStoredLine(const Folder& folder, const std::string& name,
                                                    const ProgramFolder* in) {
    StoredLine out;
    if (!folder.ok()) {
        out.why = folder.why;
        return out;
    }
    // A file another user put there is no report the station stored: never sent as one.
    const RegularFile opened = OpenMoneyFileIn(folder, name, O_RDONLY, 0644, in);
    if (opened.fd < 0) {
        if (opened.refused) out.kind = StoredLine::Kind::NoMessage;
        out.why = opened.why;
        return out;
    }
    int error = 0;
    auto read = ReadOpenedBytesAtMost(opened.fd, kMaxStoredLine + 2, error);
    ::close(opened.fd);
    if (!read) {
        out.why = std::strerror(error);
        return out;
    }
    std::string bytes = std::move(*read);
    if (bytes.empty()) {
        out.kind = StoredLine::Kind::NoMessage;
        out.why = "empty";
        return out;
    }
    const size_t end = bytes.find_first_of("\r\n");
    if (end != std::string::npos) bytes.resize(end);
    out.why = WhyNoStoredMessage(bytes);
    out.kind = out.why.empty() ? StoredLine::Kind::Message : StoredLine::Kind::NoMessage;
    if (out.why.empty()) out.bytes = std::move(bytes);
    return out;
}

std::vector<fs::path> ReSendStore::storedReports() const {
    return ReportFiles(open(folder(), false));
}

std::vector<fs::path> ReSendStore::waitingReports() const {
    return ReportFiles(open(waitingFolder(), false));
}

void ReSendStore::removeLeftovers() {
    std::error_code ec;
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(home_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(kTempPrefix) && name.ends_with(kTempSuffix))
            leftovers.push_back(it->path());
    }
    for (const auto& file : leftovers) fs::remove(file, ec);
}

}  // namespace ps
