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

// Ticket operations the server link calls; filled by the ticket-card work.
void Tickets::EnableTimer30() {}

Tickets::~Tickets() = default;

SerialPort& Tickets::MSComm_M1() {
    if (!mscommM1_) mscommM1_ = station().platform().createSerialPort();
    return *mscommM1_;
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

}  // namespace ps
