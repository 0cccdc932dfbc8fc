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

    // Used by the kiosk window, the shut-down and the state labels; filled by its owner.
    int32_t mC310Handle = 0;  // motorised discount-card reader, 0 when not open
    void D3000_CommClose(intptr_t handle);
    void E680_Close_ComPort();
    void CommClose(int32_t handle);
    // The automatic ticket search while idle (3000 ms, off at load).
    Timer& Timer30();
    // The ticket slot; its RTS line drives the slot's motor.
    SerialPort& MSComm_M1();

  private:
    std::unique_ptr<Timer> timer30_;
    std::unique_ptr<SerialPort> mscommM1_;
};

}  // namespace ps
