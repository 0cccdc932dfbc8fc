#include "cash/cash.h"

#include "core/station.h"

namespace ps {

Cash::~Cash() = default;

void Cash::ClearCoinWarningState() {}

// Filled by the cash work.
void Cash::SendCom(const std::string&) {}
void Cash::SendCom2(const std::string&) {}
void Cash::SendCom3(const std::string&) {}

// Filled by the coin-validator work.
void Cash::NRI_Coin_Process(int16_t) {}
void Cash::NRI_GetCoinCount() {}

SerialPort& Cash::MSComm1() {
    if (!mscomm1_) mscomm1_ = station().platform().createSerialPort();
    return *mscomm1_;
}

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

// Server commands and the coin-warning hold of the cash work; filled by its owner.
void Cash::cmdStartPay(const ServerCommand&) {}
void Cash::cmdRemotePayCoin(const ServerCommand&) {}
void Cash::StartTimer_CoinWarning() {}
// The ports and timers exist from first use; their owner gives them settings and handlers.
SerialPort& Cash::MSComm15() {
    if (!mscomm15_) mscomm15_ = station().platform().createSerialPort();
    return *mscomm15_;
}
SerialPort& Cash::MSComm17() {
    if (!mscomm17_) mscomm17_ = station().platform().createSerialPort();
    return *mscomm17_;
}
Timer& Cash::Timer2() {
    if (!timer2_) timer2_ = station().loop().createTimer("Timer2");
    return *timer2_;
}
Timer& Cash::Timer13() {
    if (!timer13_) timer13_ = station().loop().createTimer("Timer13");
    return *timer13_;
}

}  // namespace ps
