#include "tickets/tickets.h"

#include "station/station.h"
#include "ui/customer_interface.h"

namespace ps {

// Filled by the ticket-card work.
void Tickets::D3000_CommClose(int32_t) {}
void Tickets::E680_Close_ComPort() {}
void Tickets::CommClose(int32_t) {}

Timer& Tickets::Timer15() {
    if (!timer15_) {
        timer15_ = station().loop().createTimer("Timer15");
        timer15_->setInterval(1000);
    }
    return *timer15_;
}

Timer& Tickets::Timer30() {
    if (!timer30_) {
        timer30_ = station().loop().createTimer("Timer30");
        timer30_->setInterval(3000);
    }
    return *timer30_;
}

// Ticket operations the server link calls; filled by the ticket-card work.
void Tickets::EnableTimer30() {}

Tickets::~Tickets() = default;

SerialPort& Tickets::MSComm_M1() {
    if (!mscommM1_) mscommM1_ = station().platform().createSerialPort();
    return *mscommM1_;
}

Timer& Tickets::Timer23() {
    if (!timer23_) {
        timer23_ = station().loop().createTimer("Timer23");
        timer23_->setInterval(1500);
        // The end of the slot's RTS pulse.
        timer23_->onTick(station().guarded("Timer23_Timer", [this] {
            timer23_->setEnabled(false);
            MSComm_M1().setRts(false);
        }));
    }
    return *timer23_;
}

// Made on first use; the ticket-card work gives it its interval and handler.
Timer& Tickets::Timer_M1_DTR() {
    if (!timerM1Dtr_) timerM1Dtr_ = station().loop().createTimer("Timer_M1_DTR");
    return *timerM1Dtr_;
}

// Minimal until the ticket-card work fills them: the held flags are cleared as every caller of
// FinishTicketCard relies on, and no ticket is moved or written.
void Tickets::FinishTicketCard() {
    station().state().gD3000Busy = false;
    station().state().gM1Busy = false;
}
void Tickets::CaptureCardOut() {}
void Tickets::EjectCardFront() {}
int32_t Tickets::E680_block_write_by_string(uint8_t, uint8_t, uint8_t, const std::string&) {
    return 0;  // no reader fitted yet: nothing written
}

// Used by payment reporting; filled by the ticket-card work, harmless until then.
void Tickets::CloseC310Reader() {}

// Made on first use. A tapped card is typed as a pay code: its receive event is the main
// screen's key source.
SerialPort& Tickets::MSComm_MRD() {
    if (!mscommMRD_) {
        mscommMRD_ = station().platform().createSerialPort();
        mscommMRD_->onReceive(
            station().guarded("MSComm_MRD_OnComm", [this] { station().ui().MSComm_MRD_OnComm(); }));
    }
    return *mscommMRD_;
}
void Tickets::StartC310Reader() {}

}  // namespace ps
