#include "cash/cash.h"

#include "core/station.h"

namespace ps {

void Cash::ClearCoinWarningState() {}

// Filled by the cash work.
void Cash::SendCom(const std::string&) {}
void Cash::SendCom2(const std::string&) {}
void Cash::SendCom3(const std::string&) {}

Timer& Cash::Timer_CheckCoinHD() {
    if (!timerCheckCoinHD_) timerCheckCoinHD_ = station().loop().createTimer("Timer_CheckCoinHD");
    return *timerCheckCoinHD_;
}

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
