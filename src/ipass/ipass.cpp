#include "ipass/ipass.h"

#include "core/station.h"

namespace ps {

namespace {
// Made on first use, so a station that never touches it keeps none.
template <class T, class Make>
T& made(std::unique_ptr<T>& slot, Make make) {
    if (!slot) slot = make();
    return *slot;
}
}  // namespace

Timer& IPass::Timer31() {
    return made(timer31_, [this] { return station().loop().createTimer("Timer31"); });
}
Timer& IPass::Timer_ForceIPass() {
    return made(timerForceIPass_,
                [this] { return station().loop().createTimer("Timer_ForceIPass"); });
}
Timer& IPass::Timer_IPass() {
    return made(timerIPass_, [this] { return station().loop().createTimer("Timer_IPass"); });
}
SerialPort& IPass::MSComm18() {
    return made(mscomm18_, [this] { return station().platform().createSerialPort(); });
}
SerialPort& IPass::MSComm_CCC() {
    return made(mscommCCC_, [this] { return station().platform().createSerialPort(); });
}

}  // namespace ps
