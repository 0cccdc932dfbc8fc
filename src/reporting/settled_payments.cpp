/*
 * Keeps the last settled payment's number, with optional late-coin words, as one checksummed
 * record in a single file. last() reads it once, lazily. write() replaces it atomically for both
 * settle and keepLateCoins. next() numbers new payments past that record and past every number
 * passed to seen().
 */
#include "reporting/settled_payments.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "core/journal_record.h"
#include "core/record_fields.h"
#include "core/regular_file.h"
#include "core/text_file.h"
#include "reporting/open_payment.h"

namespace ps {
namespace {

// One checksummed record: "#settled?" length "?" checksum "?" the number, then a tab and the late
// coins' words where a payment's coins may still be on their way.
constexpr std::string_view kEvent = "settled";
// Splits the record's line: the text before the tab is the number and everything after it is the
// late coins' words; with no tab the whole line is the number.
constexpr char kLateMark = '\t';
// Far past one record: a larger file is none of the station's.
constexpr size_t kLimit = 4096;

}  // namespace

uint64_t SettledPayments::last() const {
    if (loaded_) return last_;
    // Set before the read, so a file that fails or holds junk is not read again. last_ then stays
    // 0, and why_ keeps the reason until a settle succeeds.
    loaded_ = true;
    const ReadRegular found = ReadMoneyFile(file_, kLimit);
    if (found.error == ENOENT) return last_;
    if (!found.bytes) {
        why_ = found.why.empty() ? std::string(std::strerror(found.error)) : found.why;
        return last_;
    }
    const auto r = JournalRecordAt(*found.bytes, 0);
    const std::string_view line = r ? r->line : std::string_view();
    const size_t mark = line.find(kLateMark);
    const auto number = r && r->event == kEvent
                            ? WholeNumber<uint64_t>(std::string(line.substr(0, mark)))
                            : std::nullopt;
    if (!number) {
        why_ = "not a record of the station's, " + std::to_string(found.bytes->size()) + " bytes";
        return last_;
    }
    last_ = *number;
    if (mark != std::string_view::npos) late_ = line.substr(mark + 1);
    return last_;
}

uint64_t SettledPayments::next() {
    // Example: last settled 7 with seen_ 9 gives 10; a fresh store with nothing seen gives 1.
    seen_ = std::max(seen_, last()) + 1;
    return seen_;
}

void SettledPayments::seen(uint64_t number) {
    seen_ = std::max(seen_, number);
}

bool SettledPayments::before(const OpenPayment& p) const {
    return p.number > 0 && p.number <= last() && !p.settled();
}

bool SettledPayments::settle(uint64_t number, const std::string& lateCoins) {
    if (number == 0 || number <= last()) return true;
    // Seen before the write, so a failed write still keeps next() from handing this number out
    // again.
    seen(number);
    if (!write(number, lateCoins)) return false;
    last_ = number;
    why_.clear();
    return true;
}

bool SettledPayments::keepLateCoins(const std::string& lateCoins) {
    if (lateCoins.empty() || lateCoins == this->lateCoins()) return true;
    return write(last(), lateCoins);
}

bool SettledPayments::write(uint64_t number, const std::string& lateCoins) {
    std::string line = std::to_string(number);
    if (!lateCoins.empty()) line.append(1, kLateMark) += lateCoins;
    if (!WriteBytesAtomic(file_, JournalRecordOf(kEvent, line), {}, in_)) return false;
    late_ = lateCoins;
    return true;
}

}  // namespace ps
