#include "tickets/tickets.h"

#include "core/station.h"

namespace ps {

SerialPort& Tickets::MSComm_M1() {
    if (!mscommM1_) mscommM1_ = station().platform().createSerialPort();
    return *mscommM1_;
}

Timer& Tickets::Timer23() {
    if (!timer23_) timer23_ = station().loop().createTimer("Timer23");
    return *timer23_;
}

Timer& Tickets::Timer30() {
    if (!timer30_) timer30_ = station().loop().createTimer("Timer30");
    return *timer30_;
}

}  // namespace ps
