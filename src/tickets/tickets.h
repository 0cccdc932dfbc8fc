// Entrance ticket cards: slot, intake module, contactless reader and discount cards.
#pragma once

#include <memory>

#include "core/subsystem.h"
#include "platform/event_loop.h"
#include "platform/serial_port.h"

namespace ps {

class Tickets : public Subsystem {
public:
    using Subsystem::Subsystem;

    // Used by the customer interface; filled by its owner.
    // The ticket slot: CTS high while a card sits in it (low with Is206Sensor), RTS pulses it.
    SerialPort& MSComm_M1();
    // One shot of 1.5 s that ends an RTS pulse on the slot.
    Timer& Timer23();
    // The automatic ticket search while idle.
    Timer& Timer30();

private:
    std::unique_ptr<SerialPort> mscommM1_;
    std::unique_ptr<Timer> timer23_;
    std::unique_ptr<Timer> timer30_;
};

}  // namespace ps
