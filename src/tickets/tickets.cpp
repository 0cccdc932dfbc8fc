#include "tickets/tickets.h"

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

Timer& Tickets::Timer30() {
    return made(timer30_, [this] { return station().loop().createTimer("Timer30"); });
}
SerialPort& Tickets::MSComm_MRD() {
    return made(mscommMRD_, [this] { return station().platform().createSerialPort(); });
}
void Tickets::StartC310Reader() {}
void Tickets::CloseC310Reader() {}

}  // namespace ps
