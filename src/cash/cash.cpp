#include "cash/cash.h"

#include "core/station.h"

namespace ps {

void Cash::ClearCoinWarningState() {}

uint8_t Cash::BillChannelMask() {
    const auto& on = station().settings().gCUN_Param;
    uint8_t mask = 0;
    for (int i = 1; i <= 5; ++i) {
        if (on[static_cast<size_t>(i)]) mask = static_cast<uint8_t>(mask | (1 << (i - 1)));
    }
    mBillChannelMask = mask;
    return mask;
}

}  // namespace ps
