// Entrance ticket cards: slot, intake module, contactless reader and discount cards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/event_loop.h"
#include "platform/serial_port.h"
#include "station/subsystem.h"

namespace ps {

class Tickets : public Subsystem {
  public:
    using Subsystem::Subsystem;

    // Used by server link; filled by its owner.
    // The automatic ticket search: Timer30 at 5000 ms when it is not running, then on.
    void EnableTimer30();
    ~Tickets() override;

    // Used by the payment close; filled by its owner.
    // The ticket slot; its modem lines only: RTS drives the slot's motor.
    SerialPort& MSComm_M1();

    // Used by the customer interface; filled by its owner.
    // One shot of 1.5 s that ends an RTS pulse on the ticket slot.
    Timer& Timer23();
    // The slot's DTR timer, switched on with an RTS pulse.
    Timer& Timer_M1_DTR();
    // Releases the held ticket: taken in when paid at a gate, returned otherwise.
    void FinishTicketCard();
    void CaptureCardOut();
    void EjectCardFront();
    // Writes a block of the ticket in the contactless reader's field; 1 when written.
    int32_t E680_block_write_by_string(uint8_t block, uint8_t keyType, uint8_t keyIndex,
                                       const std::string& data);

    // Used by payment reporting; filled by its owner.
    void CloseC310Reader();
    int32_t mC310Handle = 0;  // motorised discount-card reader, 0 = not open

    // Used by the kiosk window, the shut-down and the state labels; filled by its owner.
    void D3000_CommClose(int32_t handle);
    void E680_Close_ComPort();
    void CommClose(int32_t handle);
    // The automatic ticket search while idle (3000 ms, off at load).
    Timer& Timer30();

    // Used by cash and core (serial devices at start-up); filled by its owner.
    SerialPort& MSComm_MRD();  // serial Mifare entry-card reader
    void StartC310Reader();    // arms the discount-card reader for this payment
    // The discount-card loop of the motorised reader (1 s); the token hours mode stops it.
    Timer& Timer15();

  private:
    std::unique_ptr<SerialPort> mscommMRD_;
    std::unique_ptr<Timer> timer30_, timer15_;
    std::unique_ptr<SerialPort> mscommM1_;
    std::unique_ptr<Timer> timer23_;
    std::unique_ptr<Timer> timerM1Dtr_;
};

}  // namespace ps
