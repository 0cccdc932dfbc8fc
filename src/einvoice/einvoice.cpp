#include "einvoice/einvoice.h"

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

SerialPort& EInvoice::MSComm_BarCode() {
    return made(mscommBarCode_, [this] { return station().platform().createSerialPort(); });
}

}  // namespace ps
