// The coin lines' bytes in the open payment's journal: what each line read and has not handled
// yet, the marks that a read was handled, refused or settled, and an acceptor's off among them.
#include <algorithm>
#include <optional>
#include <string>

#include "core/journal_record.h"
#include "reporting/after_off.h"
#include "reporting/open_payment.h"
#include "reporting/open_payment_records.h"

namespace ps {

using namespace open_payment_records;

std::string& OpenPaymentFile::rawOf(const std::string& line) {
    auto it =
        std::find_if(raw_.begin(), raw_.end(), [&](const auto& e) { return e.first == line; });
    if (it == raw_.end()) return raw_.emplace_back(line, std::string()).second;
    return it->second;
}

void OpenPaymentFile::rawTaken(const std::string& line, size_t readSize, size_t waiting) {
    const auto it =
        std::find_if(raw_.begin(), raw_.end(), [&](const auto& e) { return e.first == line; });
    if (it == raw_.end()) return;
    // Bytes that reached the disk after the read was gathered are no part of it: dropped with the
    // read, a station stopped before its next read would find them nowhere. Only what the journal
    // holds past the read's own bytes can be such: the read's are never kept to be read again
    // (an arrival the journal could not take, a full disk, is in no record).
    const size_t beyond = it->second.size() > readSize ? it->second.size() - readSize : 0;
    const size_t keep = std::min(waiting, beyond);
    if (keep > 0) {
        it->second.erase(0, it->second.size() - keep);
    } else {
        raw_.erase(it);
    }
    // The read is in hand: rawInHand may say what of it is still to be credited.
    std::erase_if(hand_, [&](const auto& e) { return e.first == line; });
    hand_.emplace_back(line, std::nullopt);
    if (std::find(taken_.begin(), taken_.end(), line) == taken_.end()) taken_.push_back(line);
}

void OpenPaymentFile::rawInHand(const std::string& line, const std::string& bytes) {
    // Only a read the journal holds has a rest to carry.
    const auto it =
        std::find_if(hand_.begin(), hand_.end(), [&](const auto& e) { return e.first == line; });
    if (it == hand_.end() || it->second == bytes) return;
    it->second = bytes;
    // What the journal carries of the line may now be more than is left to handle.
    if (std::find(taken_.begin(), taken_.end(), line) == taken_.end()) taken_.push_back(line);
}

bool OpenPaymentFile::rawSettled(const std::string& line) {
    std::erase_if(hand_, [&](const auto& e) { return e.first == line; });
    const auto it = std::find(taken_.begin(), taken_.end(), line);
    if (it == taken_.end()) return true;
    taken_.erase(it);
    // With no payment open and nothing else waiting, the journal is simply empty again.
    if (!last_ && raw_.empty() && rawRecords().empty() && taken_.empty()) return remove();
    // The mark clears all the journal carries of the line: bytes that came since follow it again.
    std::string records = JournalRecordOf(kRawTaken, RawLine(line, {}), stamp());
    for (const auto& [l, bytes] : raw_)
        if (l == line) records += JournalRecordOf(kRaw, RawLine(l, bytes), stamp());
    records += offRecord(line);
    return appendRecords(records);
}

bool OpenPaymentFile::rawRefused(const std::string& line, const std::string& left) {
    std::erase_if(raw_, [&](const auto& e) { return e.first == line; });
    std::erase_if(hand_, [&](const auto& e) { return e.first == line; });
    std::erase(taken_, line);
    std::string records = JournalRecordOf(kRawTaken, RawLine(line, {}), stamp());
    if (!left.empty()) {
        raw_.emplace_back(line, left);
        records += JournalRecordOf(kRaw, RawLine(line, left), stamp());
    }
    records += offRecord(line);
    return appendRecords(records);
}

size_t OpenPaymentFile::waitingOf(const std::string& line) const {
    size_t size = 0;
    for (const auto& [l, bytes] : hand_)
        if (l == line && bytes) size += bytes->size();
    for (const auto& [l, bytes] : raw_)
        if (l == line) size += bytes.size();
    return size;
}

std::string OpenPaymentFile::offRecord(const std::string& line) {
    // The read is handled: what the line still holds is what follows it.
    const auto off = off_.find(line);
    if (off == off_.end()) return {};
    off->second = off->second.Within(waitingOf(line));
    return JournalRecordOf(kRawOff, AfterOffLine(line, off->second), stamp());
}

bool OpenPaymentFile::acceptorOff(const std::string& line) {
    // Only a payment's: bytes with none open are no payment's money, whenever they came.
    if (!scanned_) read();
    if (!last_ || bareLine_) return true;
    // The first off since the line was last on: an off said again moves nothing.
    const auto told = off_.find(line);
    if (told != off_.end() && !told->second.afterOn) return true;
    off_[line] = AfterOff{};
    return appendRecords(JournalRecordOf(kRawOff, AfterOffLine(line, AfterOff{}), stamp()));
}

bool OpenPaymentFile::acceptorOn(const std::string& line) {
    const auto told = off_.find(line);
    if (told == off_.end() || told->second.afterOn) return true;
    // What came after the off and before this on stays held; what comes from now on is the
    // payment's again.
    told->second.afterOn = 0;
    return appendRecords(JournalRecordOf(kRawOff, AfterOffLine(line, told->second), stamp()));
}

}  // namespace ps
