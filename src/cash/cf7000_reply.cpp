/*
 * Cuts the changer's byte stream into whole replies and names what each reply reports. The
 * assembler keeps unfinished bytes in pending_ between feeds and looks up each reply's length from
 * its lead byte; flush ends a reply when the pieces stop. ClassifyCf7000Reply then works on the
 * hex text of one whole reply.
 */
#include "cash/cf7000_reply.h"

namespace ps {
namespace {

constexpr uint8_t kDepositSecond = 0x10;  // 00 10 80 03 ...: a deposit of seven bytes

struct LeadRow {
    uint8_t lead;
    // kCf7000LengthOpen means the first byte alone cannot give the length.
    size_t length;  // kCf7000LengthOpen: decided by the second byte
};
constexpr LeadRow kLeads[] = {
    {0xFC, 1},                  // anomaly
    {0x00, kCf7000LengthOpen},  // 00 xx, or a deposit 00 10 80 03 c n x
    {0x7F, 2},                  // 7F FE, 7F FF
    {0x13, 20},                 // tube status
};

// Replies of two bytes beginning 00 that mean something other than an anomaly.
struct PairRow {
    std::string_view hex;
    Cf7000Report report;
};
constexpr PairRow kPairs[] = {
    {"0050", Cf7000Report::AcceptOn},
    {"0051", Cf7000Report::AcceptOff},
    {"0073", Cf7000Report::None},
};

}  // namespace

// Returns 0 for an unknown lead byte. It returns open for an empty start, or for a 00 lead whose
// second byte has not come yet. For example, 00 10 gives 7 and 00 50 gives 2.
size_t Cf7000ReplyLength(std::string_view start) {
    if (start.empty()) return kCf7000LengthOpen;
    const auto lead = static_cast<uint8_t>(start[0]);
    for (const auto& row : kLeads) {
        if (row.lead != lead) continue;
        if (row.length != kCf7000LengthOpen) return row.length;
        if (start.size() < 2) return kCf7000LengthOpen;
        return static_cast<uint8_t>(start[1]) == kDepositSecond ? 7 : 2;
    }
    return 0;
}

// The hex text is two characters per byte, so a 4-character text is a 2-byte reply. Any 00xx that
// is not in kPairs counts as an anomaly.
Cf7000Report ClassifyCf7000Reply(std::string_view hex) {
    switch (hex.size()) {
        case 2:
            return hex == "FC" ? Cf7000Report::Anomaly : Cf7000Report::None;
        case 4: {
            for (const auto& p : kPairs) {
                if (p.hex == hex) return p.report;
            }
            if (hex.substr(0, 2) == "00" || hex == "7FFE" || hex == "7FFF")
                return Cf7000Report::Anomaly;
            return Cf7000Report::None;
        }
        case 14:
            return Cf7000Report::Deposit;
        case 40:
            return hex.substr(0, 2) == "13" ? Cf7000Report::TubeStatus : Cf7000Report::None;
        default:
            return Cf7000Report::None;
    }
}

Cf7000ReplyAssembler::Result Cf7000ReplyAssembler::feed(std::string_view bytes) {
    Result r;
    pending_.append(bytes);
    size_t i = 0;
    while (i < pending_.size()) {
        const std::string_view rest = std::string_view(pending_).substr(i);
        const size_t len = Cf7000ReplyLength(rest);
        // An unknown byte is dropped alone, and the scan goes on from the next byte.
        if (len == 0) {
            r.dropped += rest[0];
            ++i;
            continue;
        }
        // An unfinished reply stays in pending_ until a later feed or a flush.
        if (len == kCf7000LengthOpen || rest.size() < len) break;
        r.replies.emplace_back(rest.substr(0, len));
        i += len;
    }
    pending_.erase(0, i);
    return r;
}

Cf7000ReplyAssembler::Result Cf7000ReplyAssembler::flush() {
    Result r;
    // Only two bytes led by 00 are handed on as a reply; anything else left over is dropped.
    if (pending_.size() == 2 && static_cast<uint8_t>(pending_[0]) == 0x00) {
        r.replies.push_back(pending_);
    } else {
        r.dropped = pending_;
    }
    pending_.clear();
    return r;
}

}  // namespace ps
