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

// One checksummed record: "#settled?" length "?" checksum "?" the number.
constexpr std::string_view kEvent = "settled";
// Far past one record: a larger file is none of the station's.
constexpr size_t kLimit = 4096;

}  // namespace

uint64_t SettledPayments::last() const {
    if (loaded_) return last_;
    loaded_ = true;
    const ReadRegular found = ReadMoneyFile(file_, kLimit);
    if (found.error == ENOENT) return last_;
    if (!found.bytes) {
        why_ = found.why.empty() ? std::string(std::strerror(found.error)) : found.why;
        return last_;
    }
    const auto r = JournalRecordAt(*found.bytes, 0);
    const auto number =
        r && r->event == kEvent ? WholeNumber<uint64_t>(std::string(r->line)) : std::nullopt;
    if (!number) {
        why_ = "not a record of the station's, " + std::to_string(found.bytes->size()) + " bytes";
        return last_;
    }
    last_ = *number;
    return last_;
}

uint64_t SettledPayments::next() {
    seen_ = std::max(seen_, last()) + 1;
    return seen_;
}

void SettledPayments::seen(uint64_t number) {
    seen_ = std::max(seen_, number);
}

bool SettledPayments::before(const OpenPayment& p) const {
    return p.number > 0 && p.number <= last() && !p.settled();
}

bool SettledPayments::settle(uint64_t number) {
    if (number == 0 || number <= last()) return true;
    seen(number);
    if (!WriteBytesAtomic(file_, JournalRecordOf(kEvent, std::to_string(number)), {}, in_))
        return false;
    last_ = number;
    why_.clear();
    return true;
}

}  // namespace ps
