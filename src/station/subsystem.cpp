/*
 * Builds a subsystem's serial port from the platform on first request, then reuses that same port.
 */
#include "station/subsystem.h"

#include "station/station.h"

namespace ps {

SerialPort& Subsystem::lazyPort(std::unique_ptr<SerialPort>& slot) {
    if (!slot) slot = station_.platform().createSerialPort();
    return *slot;
}

}  // namespace ps
