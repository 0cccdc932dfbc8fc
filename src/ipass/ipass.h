// The iPass reader, the stored-value logs and the credit-card terminal.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/event_loop.h"
#include "platform/serial_port.h"
#include "server/server_command.h"
#include "station/subsystem.h"

namespace ps {

class IPass : public Subsystem {
  public:
    using Subsystem::Subsystem;

    // Used by server link; filled by its owner.
    void cmdIPassBLUserRespone(const ServerCommand& c);
    void cmdRevIPassSuccess(const ServerCommand& c);
    void cmdGetIPassLog(const ServerCommand& c);
    // The idle iPass polling: Timer31 on.
    void EnableTimer31();
    ~IPass() override;

    // The text of a reader status for the driver; notes in gIPassWriteError whether it was a
    // failed write to the card.
    std::string IPassStatusMessage(std::string_view code);

    // Used by the payment close; filled by its owner.
    SerialPort& MSComm18();      // the iPass reader
    Timer& Timer18();            // card poll during a payment
    Timer& Timer19();            // card-result countdown of the touch screen
    Timer& Timer_IPass_Clear();  // one-shot clearing of the reader
    // Used by cash; filled by its owner.
    // Puts the reader's display back to its idle text when the reader is open.
    void InitIPassLCD();

    // Used by the kiosk window; filled by its owner.
    // The idle iPass poll (2000 ms, off at load).
    Timer& Timer31();

    // Used by cash and core (serial devices at start-up); filled by its owner.
    Timer& Timer_ForceIPass();  // starts the iPass payment on the touch form by itself
    Timer& Timer_IPass();       // hides the card panels after a card payment
    SerialPort& MSComm_CCC();   // credit-card terminal

    // Used by the touch keypad screen; filled by its owner.
    // The credit-card terminal's sale request for an amount and a reference (not sent).
    std::string CreditCard_Transaction(const std::string& amount, const std::string& reference);

  private:
    std::unique_ptr<Timer> timerForceIPass_, timerIPass_;
    std::unique_ptr<SerialPort> mscommCCC_;
    std::unique_ptr<SerialPort> mscomm18_;
    std::unique_ptr<Timer> timer18_, timer19_, timerIPassClear_, timer31_;
};

}  // namespace ps
