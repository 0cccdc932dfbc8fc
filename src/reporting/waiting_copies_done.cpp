/*
 * Keeps, in one file of the home folder, a map from file names to the size and CRC-32 of the bytes
 * each held, so a name counts as remembered only while the bytes offered match. load reads the map
 * once and drops the names its caller reports gone. remember, forget and load rewrite the whole
 * file through save after any change. Trouble with the file is reported through say, once per
 * distinct line.
 */
#include "reporting/waiting_copies_done.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/bounded_read.h"
#include "core/file_sync.h"
#include "core/journal_record.h"
#include "core/regular_file.h"
#include "core/text_file.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEvent = "copy";

// "<name>?<size>?<checksum>": the name may hold "?", the two fields after it never do.
std::string RecordLine(const std::string& name, uint64_t size, uint32_t crc) {
    return name + "?" + std::to_string(size) + "?" + CrcHex(crc);
}

// Splits from the right so a name holding "?" survives: "a?b.txt?42?00ff00ff" gives name
// "a?b.txt", size 42 and checksum 00ff00ff. An empty name, an empty size, or a checksum that is
// not 8 lowercase hex digits is refused.
bool ParseRecordLine(std::string_view line, std::string& name, uint64_t& size, uint32_t& crc) {
    const size_t crcAt = line.rfind('?');
    if (crcAt == std::string_view::npos || crcAt == 0) return false;
    const size_t sizeAt = line.rfind('?', crcAt - 1);
    if (sizeAt == std::string_view::npos || sizeAt == 0) return false;
    const std::string_view sizeText = line.substr(sizeAt + 1, crcAt - sizeAt - 1);
    const std::string_view crcText = line.substr(crcAt + 1);
    // At most 12 digits keeps the size far below uint64 overflow.
    if (sizeText.empty() || sizeText.size() > 12 || crcText.size() != 8) return false;
    size = 0;
    for (const char c : sizeText) {
        if (c < '0' || c > '9') return false;
        size = size * 10 + static_cast<uint64_t>(c - '0');
    }
    crc = 0;
    for (const char c : crcText) {
        const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (v < 0) return false;
        crc = crc * 16 + static_cast<uint32_t>(v);
    }
    name = std::string(line.substr(0, sizeAt));
    return true;
}

}  // namespace

WaitingCopiesDone::WaitingCopiesDone(fs::path home, const ProgramFolder* in)
    : home_(std::move(home)), in_(in) {}

WaitingCopiesDone::Copy WaitingCopiesDone::CopyOf(std::string_view bytes) {
    return {bytes.size(), Crc32(bytes)};
}

void WaitingCopiesDone::say(const std::string& line) {
    // Each distinct line goes out at most once, even when it comes again.
    if (!said_.insert(line).second) return;
    if (say_) say_(line);
}

void WaitingCopiesDone::load(const std::function<bool(const std::string& name)>& gone) {
    if (loaded_) return;
    loaded_ = true;
    const Folder home = OpenFolder(in_, home_, false);
    if (home.ok()) read(home);
    const size_t before = copies_.size();
    // Names the caller reports gone are dropped, and the file is rewritten only when that changed
    // anything.
    std::erase_if(copies_, [&](const auto& c) { return gone(c.first); });
    if (copies_.size() != before) save();
}

std::vector<std::string> WaitingCopiesDone::names() const {
    std::vector<std::string> out;
    for (const auto& c : copies_) out.push_back(c.first);
    return out;
}

void WaitingCopiesDone::read(const Folder& home) {
    const std::string file(kFileName);
    const RegularFile opened = OpenMoneyFileIn(home, file, O_RDONLY, 0644, in_);
    if (opened.fd < 0) {
        // Another user's file names no copy the station was done with: kept aside, and said.
        if (opened.error == EPERM) OwnMoneyNameIn(in_, home, file);
        // A missing file is a first start and says nothing.
        if (opened.error != ENOENT)
            say(file + " not read back (" + opened.why +
                "): the waiting copies it named are filed again");
        return;
    }
    int error = 0;
    // One byte more than the bound tells a file too big.
    const auto bytes = ReadOpenedBytesAtMost(opened.fd, kMaxBytes + 1, error);
    ::close(opened.fd);
    if (!bytes) {
        say(file + " not read back (" + std::strerror(error) +
            "): the waiting copies it named are filed again");
        return;
    }
    if (bytes->size() > kMaxBytes) {
        say(file + " not read back (more than " + std::to_string(kMaxBytes) +
            " bytes): the waiting copies it named are filed again");
        return;
    }
    // Bytes that are no record (a disk fault, a hand's edit) are said by where they stand and
    // how long they are, never by what they hold.
    size_t at = 0;
    while (at < bytes->size()) {
        const auto record = JournalRecordAt(*bytes, at);
        std::string name;
        Copy copy;
        if (record && record->event == kEvent &&
            ParseRecordLine(record->line, name, copy.size, copy.crc)) {
            // Records past kMaxCopies are skipped, since save never writes more than kMaxCopies.
            if (copies_.size() < kMaxCopies) copies_[name] = copy;
            at += record->size;
            continue;
        }
        // Resynchronises at the next CR LF followed by "#", where the next record is taken to
        // start. Each step moves at least two bytes or to the end, so the loop always ends.
        const size_t end = bytes->find("\r\n#", at);
        const size_t next = end == std::string::npos ? bytes->size() : end + 2;
        say(file + ": " + std::to_string(next - at) + " bytes at offset " + std::to_string(at) +
            " are no record of a copy, not read back");
        at = next;
    }
}

bool WaitingCopiesDone::holds(const std::string& name, std::string_view bytes) const {
    const auto it = copies_.find(name);
    // A name counts only while both size and CRC-32 match, so different bytes under the same name
    // are not taken as the remembered copy.
    return it != copies_.end() && it->second == CopyOf(bytes);
}

void WaitingCopiesDone::remember(const std::string& name, std::string_view bytes) {
    if (holds(name, bytes)) return;
    // Past kMaxCopies the name is still kept in memory, but save writes only kMaxCopies records,
    // so the extra ones last until the station stops.
    if (!named(name) && copies_.size() >= kMaxCopies) {
        say(std::string(kFileName) + " names " + std::to_string(kMaxCopies) +
            " waiting copies already: more are remembered until the station stops only");
    }
    copies_[name] = CopyOf(bytes);
    save();
}

void WaitingCopiesDone::forget(const std::string& name) {
    if (copies_.erase(name) > 0) save();
}

void WaitingCopiesDone::save() {
    const Folder home = OpenFolder(in_, home_, false);
    const std::string file(kFileName);
    if (copies_.empty()) {
        // Nothing to remember: no file, as at a first start.
        if (home.ok() && ::unlinkat(home.fd(), file.c_str(), 0) == 0) SyncFile(home.fd());
        return;
    }
    std::string bytes;
    size_t n = 0;
    for (const auto& [name, copy] : copies_) {
        if (++n > kMaxCopies) break;
        bytes += JournalRecordOf(kEvent, RecordLine(name, copy.size, copy.crc));
    }
    // Cleared so the errno read after a failure belongs to this attempt; a failure that sets none
    // is reported as EIO.
    errno = 0;
    if (home.ok() && !WriteRefused(home_ / file) && WriteBytesAtomicIn(home, file, bytes, in_))
        return;
    const int error = home.ok() ? errno : home.error;
    say(file + " cannot be written (" + std::string(std::strerror(error ? error : EIO)) +
        "): the waiting copies done with are remembered until the station stops only");
}

}  // namespace ps
