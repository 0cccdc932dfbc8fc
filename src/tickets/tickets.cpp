#include "tickets/tickets.h"

#include "core/station.h"

namespace ps {

// Filled by the ticket-card work.
void Tickets::D3000_CommClose(intptr_t) {}
void Tickets::E680_Close_ComPort() {}
void Tickets::CommClose(int32_t) {}

Timer& Tickets::Timer30() {
    if (!timer30_) {
        timer30_ = station().loop().createTimer("Timer30");
        timer30_->setInterval(3000);
    }
    return *timer30_;
}

SerialPort& Tickets::MSComm_M1() {
    if (!mscommM1_) mscommM1_ = station().platform().createSerialPort();
    return *mscommM1_;
}

}  // namespace ps
