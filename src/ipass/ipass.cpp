#include "ipass/ipass.h"

#include "ipass/ipass_status.h"
#include "station/station.h"

namespace ps {

Timer& IPass::Timer31() {
    if (!timer31_) {
        timer31_ = station().loop().createTimer("Timer31");
        timer31_->setInterval(2000);
    }
    return *timer31_;
}

// Server commands and the idle polling of the iPass work; filled by its owner.
void IPass::cmdIPassBLUserRespone(const ServerCommand&) {}
void IPass::cmdRevIPassSuccess(const ServerCommand&) {}
void IPass::cmdGetIPassLog(const ServerCommand&) {}
void IPass::EnableTimer31() {}
IPass::~IPass() = default;

std::string IPass::IPassStatusMessage(std::string_view code) {
    auto status = LookUpIPassStatus(code);
    station().state().gIPassWriteError = status.writeError;
    return std::move(status.text);
}

// The port and timers exist from first use; their owner gives them settings and handlers.
SerialPort& IPass::MSComm18() {
    return lazyPort(mscomm18_);
}
Timer& IPass::Timer18() {
    if (!timer18_) timer18_ = station().loop().createTimer("Timer18");
    return *timer18_;
}
Timer& IPass::Timer19() {
    if (!timer19_) timer19_ = station().loop().createTimer("Timer19");
    return *timer19_;
}
Timer& IPass::Timer_IPass_Clear() {
    if (!timerIPassClear_) timerIPassClear_ = station().loop().createTimer("Timer_IPass_Clear");
    return *timerIPassClear_;
}

// Filled by the iPass work; until then the reader's display is left as it is.
void IPass::InitIPassLCD() {}

// Made on first use; their owners give them intervals and handlers.
Timer& IPass::Timer_ForceIPass() {
    if (!timerForceIPass_) timerForceIPass_ = station().loop().createTimer("Timer_ForceIPass");
    return *timerForceIPass_;
}
Timer& IPass::Timer_IPass() {
    if (!timerIPass_) timerIPass_ = station().loop().createTimer("Timer_IPass");
    return *timerIPass_;
}
SerialPort& IPass::MSComm_CCC() {
    return lazyPort(mscommCCC_);
}

// The terminal's request; filled by its owner. Nothing to send until then: the caller sends
// nothing for an empty request.
std::string IPass::CreditCard_Transaction(const std::string&, const std::string&) {
    return {};
}

}  // namespace ps
