// Entrance ticket cards: slot, intake module, contactless reader and discount cards.
#pragma once

#include <cstdint>
#include <memory>

#include "core/subsystem.h"
#include "platform/event_loop.h"
#include "platform/serial_port.h"

namespace ps {

class Tickets : public Subsystem {
  public:
    using Subsystem::Subsystem;

    // Used by cash and core (serial devices at start-up); filled by its owner.
    bool mFeeReceived = false;  // the server answered the ticket query
    intptr_t mC310Handle = 0;   // motorised discount-card reader, 0 when not open
    Timer& Timer30();           // automatic ticket search
    SerialPort& MSComm_MRD();   // serial Mifare entry-card reader
    void StartC310Reader();
    void CloseC310Reader();

  private:
    std::unique_ptr<Timer> timer30_;
    std::unique_ptr<SerialPort> mscommMRD_;
};

}  // namespace ps
