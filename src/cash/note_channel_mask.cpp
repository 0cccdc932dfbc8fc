// The note channel mask of the framed note validator: which notes it may take. Narrowed by the
// amount due so that one accepted note never owes more than 100 in change.
#include "cash/cash.h"
#include "station/station.h"

namespace ps {
namespace {

struct NoteChannel {
    int note;
    uint8_t bit;
    int opensAt;  // smallest amount due that opens the channel
};

constexpr NoteChannel kNoteChannels[] = {
    {100, 0x01, 1}, {200, 0x02, 100}, {500, 0x04, 400}, {1000, 0x08, 900}, {2000, 0x10, 1900},
};

// While the hardware test is young every note must be testable.
constexpr int kHardwareTestAmount = 10000;

}  // namespace

uint8_t Cash::BillChannelMask() {
    const auto& on = station().settings().gCUN_Param;
    uint8_t mask = 0;
    for (size_t i = 0; i < std::size(kNoteChannels); ++i) {
        if (on[i + 1]) mask = static_cast<uint8_t>(mask | kNoteChannels[i].bit);
    }
    mBillChannelMask = mask;
    return mask;
}

uint8_t Cash::BillChannelMaskForAmount(int16_t due) {
    const auto& on = station().settings().gCUN_Param;
    const int amount = station().state().gCheckCoinHDCount > 10 ? kHardwareTestAmount : due;
    uint8_t mask = 0;
    for (size_t i = 0; i < std::size(kNoteChannels); ++i) {
        // With the smart mode on the per-channel settings are not consulted.
        const bool allowed = on[0] || on[i + 1];
        if (allowed && amount >= kNoteChannels[i].opensAt)
            mask = static_cast<uint8_t>(mask | kNoteChannels[i].bit);
    }
    mBillChannelMask = mask;
    return mask;
}

}  // namespace ps
