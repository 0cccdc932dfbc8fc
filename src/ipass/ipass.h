// The iPass reader, the stored-value logs and the credit-card terminal.
#pragma once

#include <memory>

#include "core/subsystem.h"
#include "platform/event_loop.h"
#include "platform/serial_port.h"

namespace ps {

class IPass : public Subsystem {
  public:
    using Subsystem::Subsystem;

    // Used by cash and core (serial devices at start-up); filled by its owner.
    Timer& Timer31();           // idle iPass polling
    Timer& Timer_ForceIPass();  // starts the iPass payment on the touch form by itself
    Timer& Timer_IPass();       // hides the card panels after a card payment
    SerialPort& MSComm18();     // iPass reader
    SerialPort& MSComm_CCC();   // credit-card terminal

  private:
    std::unique_ptr<Timer> timer31_, timerForceIPass_, timerIPass_;
    std::unique_ptr<SerialPort> mscomm18_, mscommCCC_;
};

}  // namespace ps
